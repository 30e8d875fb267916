// What the tarn tool reads of a database beyond the public operations, in one internal header:
// the consistency check, the sharing state and users read straight from the file (without
// joining as a user, which would change them), the rollback journal's size, and the index key
// rules for keys typed as text and their order; and the batch append of a load. Engine-internal,
// not exported; includes no storage header.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "consistency_check.h"
#include "tarn32.h"

namespace tarn {

// The header's sharing state and the connected users' records, read from the file while
// others may have it open.
struct SharedFileFacts {
    bool isDatabase = false;  // the header carries the database magic
    int64_t freeBytes = 0;    // in the free-space table
    int64_t freeBlocks = 0;
    int64_t lockCount = 0;
    int databaseLock = 0;  // slot of the user that holds the database lock, 0 none
    int modifying = 0;     // slot of the user whose change is under way, 0 none
    bool modifierConnected = false;
    struct User {
        int slot = 0;
        std::string name, computer, program;
        int64_t connected = 0, lastAccess = 0;
        int32_t timeout = 0;
    };
    std::vector<User> users;  // slot order; a slot whose record lies outside the file is left out
};

// False when the file cannot be opened or holds no whole header.
bool readSharedFileFacts(const std::string& path, SharedFileFacts* facts);

// The size of the database's rollback journal, -1 when there is none.
int64_t journalFileSize(const std::string& databasePath);

// An index's name as the engine keeps it (trimmed, upper case, at most 127 characters).
std::string normalisedIndexName(const std::string& name);

// The stored key an index of this type, translation mode and key field would make of a record
// whose key field holds text (cut or zero-filled to the field): how a key typed by a user
// becomes the key the engine compares. Empty when the field lies outside 1..16 MB.
std::vector<uint8_t> indexKeyOfFieldText(uint8_t type, uint8_t mode, int64_t position, int64_t length,
                                         const std::string& text);

// The engine's key order for an index type: <0, 0 or >0 (see compareKeys in index_keys.h).
int compareIndexKeys(uint8_t type, const uint8_t* a, const uint8_t* b, size_t width);

// One record of a batch append, with the options dbfSetRecordEx takes for it.
struct BatchRecord {
    const void* data = nullptr;
    int64_t length = 0;
    const char* key = nullptr;                // encryption key, null or empty = none
    int32_t compression = DBF_COMPRESS_NONE;  // DBF_COMPRESS_*
    int32_t level = 0;                        // 0 = 7
};

// Appends records[0..count) after the last record of the open handle as one change: one
// operation, one write bracket, one journal and one commit (its flushes where the mode flushes),
// the indexes kept as for single appends, one DBFN_CHANGED (other processes see one new
// last-write time). Any failure takes the whole batch back and leaves the file as it was.
// Runs in the operation frame like an exported operation: returns 1 with the first new
// record's number in *firstRecord (null allowed), or 0 with the error set: those of
// dbfSetRecordEx (DBFERR_ACCESS while another user holds the whole-database lock), and
// DBFERR_BADPARAM for an empty batch. Plain values: no compatibility-mode scaling.
int32_t appendRecordBatch(DBFHANDLE handle, const BatchRecord* records, size_t count, int64_t* firstRecord);

// Reads records first..first + count - 1 of the open handle in one read operation (one lock, one
// header, one access-log line, as dbfGetRecordEx) and hands each to visit with its number and
// bytes, which stay valid during the call only; key decrypts them as dbfGetRecordEx's does.
// visit returns false to end the run after that record. Returns 1 with *done the number of
// records visited, or 0 with the error set (those of dbfGetRecordEx; DBFERR_BADNUMBER for a
// range outside the records) and *done the number visited before the one that failed.
// The caller keeps runs short on a shared file: others wait for the lock meanwhile.
int32_t readRecordRun(DBFHANDLE handle, int64_t first, int64_t count, const char* key,
                      const std::function<bool(int64_t, const uint8_t*, size_t)>& visit, int64_t* done);

}  // namespace tarn
