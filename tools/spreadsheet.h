// Records as a spreadsheet sees them, through a field layout: each field's plain machine value
// (numbers as numbers, no display masks) for dump, and for load the rows of an RFC 4180 CSV file
// with named columns turned back into records, each cell through its field.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "client/layout_file.h"

namespace tarn::tool {

// The field's value as a machine reads it: integers and amounts in plain decimal, floating
// numbers in their shortest form, text up to its first NUL, HEX as contiguous hex digits.
std::string fieldMachineText(const client::FieldDefinition& field, std::string_view record);
// Whether the field's values are numbers (written without quotes in jsonl).
bool isNumericField(const client::FieldDefinition& field);

// Reads one CSV row (RFC 4180: fields in double quotes may hold commas, doubled quotes and line
// ends; rows end with CR LF or LF). *lineNumber is the number of the row's last line, counted
// on from its value; *firstLine receives the row's first line. False at the end of the input or
// with *problem set for a malformed row.
bool readCsvRow(std::istream& in, std::vector<std::string>* cells, int64_t* lineNumber, int64_t* firstLine,
                std::string* problem);

// Stores a cell's text into its field of the record (which is long enough for every field): an
// empty cell leaves the field's zero bytes. Empty text when it is stored, else why not.
std::string storeFieldText(const client::FieldDefinition& field, const std::string& cell, std::string* record);

// The largest record a spreadsheet row makes.
inline constexpr int64_t kLargestRecord = int64_t(16) << 20;
// The length of a record that holds every field of the layout in *length; empty text, or the
// field that lies outside the first kLargestRecord bytes.
std::string layoutRecordLength(const client::FieldLayout& layout, int64_t* length);

}  // namespace tarn::tool
