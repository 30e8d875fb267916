// Whole records: a read that grows its buffer until the record fits, for records of any length
// on files other users may change between two calls.
#pragma once

#include <cstdint>
#include <vector>

#include "include/tarn32.h"

namespace tarn::client {

// Reads record n (or, with index, the record at key position n) whole into buffer, which grows
// for long records and is kept for the next read; *length receives the record's length. key is
// the decryption key or null. A read delivers at most the buffer's size, so a record is known
// whole only when it leaves room to spare or its length says so; one that another user
// lengthened between the calls is read again. False with the engine's error pending.
bool readWholeRecord(DBFHANDLE handle, int64_t n, const char* key, const char* index, std::vector<uint8_t>* buffer,
                     int64_t* length);

}  // namespace tarn::client
