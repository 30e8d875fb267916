// The text forms of records that dump writes and load reads: base64 and hex, one JSON object
// per line, and the one-column hex CSV. Pure functions over bytes; no engine calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::tool {

std::string encodeBase64(const uint8_t* data, size_t length);
// Appends the encoding to *out (dump builds its output this way, many lines to a block).
void appendBase64(std::string* out, const uint8_t* data, size_t length);
// False for text that is not padded standard base64 (length a multiple of 4, '=' only at the end).
bool decodeBase64(const std::string& text, std::vector<uint8_t>* out);

// Upper case digits.
std::string encodeHex(const uint8_t* data, size_t length);
void appendHex(std::string* out, const uint8_t* data, size_t length);
// Upper or lower case digits, an even count; false otherwise.
bool decodeHex(const std::string& text, std::vector<uint8_t>* out);

// {"record":N,"data":"<base64>"}
std::string jsonlLine(int64_t record, const uint8_t* data, size_t length);
void appendJsonlLine(std::string* out, int64_t record, const uint8_t* data, size_t length);

// Reads one input line of a load (without its line end) into the record's bytes. Returns an
// empty text when the line is good, else what is wrong with it. A CSV line is one hex field;
// the header line "data" yields no record (*isRecord false).
std::string parseJsonlLine(const std::string& line, std::vector<uint8_t>* out);
// The same through the full JSON parse alone: parseJsonlLine takes a shortcut for lines in the
// dump's own shape and must give what this gives for every line.
std::string parseJsonlObject(const std::string& line, std::vector<uint8_t>* out);
std::string parseCsvLine(const std::string& line, bool firstLine, std::vector<uint8_t>* out, bool* isRecord);

// One CSV field: the text as it is, or in double quotes (inner quotes doubled) when it holds a
// comma, a quote, a line end or leading/trailing blanks.
std::string csvField(const std::string& text);
void appendCsvField(std::string* out, std::string_view text);

// The CSV header that dump writes before the hex column.
inline const char* kCsvHexHeader = "data";

}  // namespace tarn::tool
