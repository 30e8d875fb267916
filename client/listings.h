// The indexes and users of a database as plain records: the definition and user records the
// engine hands out (laid out in include/tarn32.h) decoded, and the enumerations that collect them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "include/tarn32.h"

namespace tarn::client {

// One index definition.
struct IndexInfo {
    std::string name;  // as the engine keeps it: upper case, at most 127 characters
    uint8_t type = 0;  // DBFIDX_*
    uint8_t mode = 0;  // translation mode
    uint8_t duplicates = 0;
    uint8_t inUse = 0;
    int64_t position = 0;  // 1-based byte position of the key field in the record
    int64_t length = 0;    // the key field's length in bytes
};

// Decodes a definition record of DBF_INDEX_DEFINITION_SIZE bytes.
IndexInfo decodeIndexDefinition(const uint8_t* definition);

// The width of the index's stored keys: 8 for the integer, float, currency and date types, the
// field length for binary keys, 0 for a type the engine does not know.
int64_t indexKeyWidth(const IndexInfo& index);

// Every index of the database in slot order; false when the enumeration failed (the engine's
// error is left pending for the caller to report).
bool listIndexes(DBFHANDLE handle, std::vector<IndexInfo>* indexes);

// One user of a shared file.
struct UserInfo {
    std::string name;
    std::string computer;
    std::string program;
    int64_t connected = 0;   // FILETIME (UTC) of the connection
    int64_t lastAccess = 0;  // FILETIME (UTC) of the last operation
    int32_t timeOut = 0;     // seconds of idleness after which others may disconnect the user
};

// Decodes a user record of DBF_USER_RECORD_SIZE bytes.
UserInfo decodeUserRecord(const uint8_t* record);

// The user in slot (1..DBF_USER_SLOTS); false, with the error cleared, when the slot is empty
// or the record cannot be read.
bool readUser(DBFHANDLE handle, int32_t slot, UserInfo* user);

// The occupied slots in slot order, from one walk of the user table; errors are cleared.
std::vector<int32_t> listUserSlots(DBFHANDLE handle);

}  // namespace tarn::client
