// Index keys turned into text and back (the definitions come from the client library).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/listings.h"
#include "include/tarn32.h"

namespace tarn::tool {

const char* indexTypeName(int type);
// "2026-12-13 04:52:27" (UTC) for a FILETIME, or the number when it is no valid moment.
std::string formatFileTime(int64_t fileTime);
// A stored key as text: the number, amount or date, or the bytes (printable) / hex.
std::string formatKey(const client::IndexInfo& definition, const uint8_t* key);
// The stored key for the text a user typed, or an empty vector with *problem set.
std::vector<uint8_t> keyFromText(const client::IndexInfo& definition, const std::string& text, bool hex,
                                 std::string* problem);

}  // namespace tarn::tool
