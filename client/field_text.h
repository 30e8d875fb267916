// The texts of field values: a field definition applied to a record's bytes, by type and
// display option, and numbers written through a format mask. Also the raw and hex texts of
// byte strings. Plain functions, tested natively and under wine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "client/layout_file.h"

namespace tarn::client {

// The list rules bring a number read from text to the field's type (rounded, kept to the
// type's width); the editor rules use the number as read.
enum class FieldRules { List, Editor };

// The eleven type names and the dialog texts they come from, in dialog order.
inline constexpr const char* kFieldTypeNames[] = {"STRING", "BYTE",     "INTEGER", "WORD",   "LONG", "DWORD",
                                                  "QUAD",   "CURRENCY", "SINGLE",  "DOUBLE", "HEX"};
inline constexpr const char* kFieldTypeTexts[] = {"String",
                                                  "Byte (1 byte)",
                                                  "Integer (2 bytes)",
                                                  "Word (2 bytes)",
                                                  "Long (4 bytes)",
                                                  "Dword (4 bytes)",
                                                  "Quad (8 bytes)",
                                                  "Currency (8 bytes)",
                                                  "Single (4 bytes)",
                                                  "Double (8 bytes)",
                                                  "Hex"};

// The text of a field's value in a record.
std::string fieldValueText(const FieldDefinition& field, std::string_view record, FieldRules rules);

// A number written with a format mask ("0" digit always written, "#" digit when significant,
// "." decimal point, "," thousands separators; other characters copied). An empty mask writes
// the shortest decimal form.
std::string formatNumber(double value, std::string_view mask);
std::string formatInteger(int64_t value, std::string_view mask);
// A signed count of ten-thousandths (exact, no binary rounding).
std::string formatCurrency(int64_t tenThousandths, std::string_view mask);

// The number a text begins with: leading blanks skipped, optional sign, digits, optional
// decimal point and digits, optional exponent. No number gives 0.
double numberFromText(std::string_view text);

// Bytes as characters, every NUL written as "<0>".
std::string rawText(std::string_view bytes);
// Bytes as two upper-case hexadecimal digits and one blank each.
std::string hexText(std::string_view bytes);

}  // namespace tarn::client
