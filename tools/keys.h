// Index definitions as the tool reads them, and index keys turned into text and back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine_internals.h"
#include "include/tarn32.h"

namespace tarn::tool {

// Every index definition of the database in slot order; false when the enumeration failed
// (the engine error is left pending).
bool listIndexes(DBFHANDLE handle, std::vector<IndexDefinition>* definitions);

const char* indexTypeName(int type);
// "2026-12-13 04:52:27" (UTC) for a FILETIME, or the number when it is no valid moment.
std::string formatFileTime(int64_t fileTime);
// A stored key as text: the number, amount or date, or the bytes (printable) / hex.
std::string formatKey(const IndexDefinition& definition, const uint8_t* key);
// The stored key for the text a user typed, or an empty vector with *problem set.
std::vector<uint8_t> keyFromText(const IndexDefinition& definition, const std::string& text, bool hex,
                                 std::string* problem);

}  // namespace tarn::tool
