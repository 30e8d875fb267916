// The index subsystem's exported entry points: index creation and upkeep, seek, key mapping and
// search. Each converts its arguments and results (compatibility-mode scaling), runs the
// operation and calls the index function that does the work.
#include "index_operations.h"
#include "interface_conventions.h"

using namespace tarn;

extern "C" {

// Creates a named index as a write operation.
int32_t DBFAPI dbfIndexCreate(DBFHANDLE handle, const char* name, int64_t position, int64_t length, int32_t type,
                              int32_t mode, int32_t duplicates, const char* key) {
    // In compatibility mode the Currency-scaled values are brought back to plain numbers first (a
    // position passed as 50000 means 5), before runOperation sees them.
    position = unscaleArgument(position);
    length = unscaleArgument(length);
    // The lambda returns the engine error code, and createNamedIndex fills result.
    return runOperation(handle, OpType::Write, "dbfIndexCreate", [&](Op& op, int32_t& result) {
        return createNamedIndex(op, name, position, length, type, mode, duplicates, key, &result);
    });
}

// This is a write operation because removing an index changes the file.
int32_t DBFAPI dbfIndexDelete(DBFHANDLE handle, const char* name) {
    return runOperation(handle, OpType::Write, "dbfIndexDelete",
                        [&](Op& op, int32_t& result) { return deleteNamedIndex(op, name, &result); });
}

// Removes every index in one write operation.
int32_t DBFAPI dbfIndexDeleteAll(DBFHANDLE handle) {
    return runOperation(handle, OpType::Write, "dbfIndexDeleteAll",
                        [&](Op& op, int32_t& result) { return deleteAllIndexes(op, &result); });
}

// This is a read, so under a multi-user handle it runs under the shared cross-process lock.
int32_t DBFAPI dbfIsIndex(DBFHANDLE handle, const char* name) {
    return runOperation(handle, OpType::Read, "dbfIsIndex",
                        [&](Op& op, int32_t& result) { return isIndexName(op, name, &result); });
}

// The caller's own handle and user value are passed through so that the callback receives them.
int32_t DBFAPI dbfIndexEnum(DBFHANDLE handle, DBFINDEXENUMPROC callback, int32_t user) {
    return runOperation(handle, OpType::Read, "dbfIndexEnum",
                        [&](Op& op, int32_t& result) { return enumerateIndexes(op, handle, callback, user, &result); });
}

// A null result is rejected inside the operation, so it is reported like any other operation
// error. The property value is Currency-scaled only when the read succeeded.
int32_t DBFAPI dbfIndexProperty(DBFHANDLE handle, const char* name, int32_t property, int64_t* result) {
    return runOperation(handle, OpType::Read, "dbfIndexProperty", [&](Op& op, int32_t& ok) {
        if (!result) return static_cast<int>(kErrBadParam);
        int rc = readIndexProperty(op, name, property, result, &ok);
        if (rc == kOk) *result = scaleResult(*result);
        return rc;
    });
}

// The start position arrives scaled and is unscaled before the operation runs.
int32_t DBFAPI dbfSeek(DBFHANDLE handle, const char* name, const void* key, int32_t reserved, int64_t startPosition,
                       int64_t* resultPosition) {
    startPosition = unscaleArgument(startPosition);
    return runOperation(handle, OpType::Read, "dbfSeek", [&](Op& op, int32_t& found) {
        int rc = seekKey(op, name, key, startPosition, resultPosition, &found);
        // The found position goes back Currency-scaled; a null resultPosition is skipped here.
        if (resultPosition) *resultPosition = scaleResult(*resultPosition);
        return rc;
    });
}

// The key's bytes are copied into buffer; the key position arrives scaled.
int32_t DBFAPI dbfKeyValue(DBFHANDLE handle, const char* name, int64_t keyPosition, void* buffer) {
    keyPosition = unscaleArgument(keyPosition);
    return runOperation(handle, OpType::Read, "dbfKeyValue",
                        [&](Op& op, int32_t& ok) { return readKeyValue(op, name, keyPosition, buffer, &ok); });
}

int32_t DBFAPI dbfKeyToRecord(DBFHANDLE handle, const char* name, int64_t keyPosition, int64_t* record) {
    keyPosition = unscaleArgument(keyPosition);
    return runOperation(handle, OpType::Read, "dbfKeyToRecord", [&](Op& op, int32_t& ok) {
        // A null record pointer is rejected with kErrBadParam before keyToRecord runs.
        if (!record) return static_cast<int>(kErrBadParam);
        int rc = keyToRecord(op, name, keyPosition, record, &ok);
        *record = scaleResult(*record);
        return rc;
    });
}

// This is the reverse mapping: it takes a record number and gives its key position in the named
// index.
int32_t DBFAPI dbfRecordToKey(DBFHANDLE handle, const char* name, int64_t record, int64_t* keyPosition) {
    record = unscaleArgument(record);
    return runOperation(handle, OpType::Read, "dbfRecordToKey", [&](Op& op, int32_t& ok) {
        if (!keyPosition) return static_cast<int>(kErrBadParam);
        int rc = recordToKey(op, name, record, keyPosition, &ok);
        *keyPosition = scaleResult(*keyPosition);
        return rc;
    });
}

int32_t DBFAPI dbfSearch(DBFHANDLE handle, int64_t startRecord, const void* data, int64_t dataLength,
                         int64_t bytePosition, int64_t byteLength, const char* key, int32_t reserved,
                         DBFSEARCHPROC callback, int32_t user, int64_t* result) {
    // Every 64-bit count and position is unscaled once, before the operation, while the data and
    // key pointers pass through unchanged.
    SearchRequest request;
    request.startRecord = unscaleArgument(startRecord);
    request.data = data;
    request.dataLength = unscaleArgument(dataLength);
    request.bytePosition = unscaleArgument(bytePosition);
    request.byteLength = unscaleArgument(byteLength);
    request.key = key;
    return runOperation(handle, OpType::Read, "dbfSearch", [&](Op& op, int32_t& found) {
        // A callback that callbackUsable turns down ends the search with kErrBadParam before any
        // record is read.
        if (!callbackUsable(reinterpret_cast<const void*>(callback))) return static_cast<int>(kErrBadParam);
        SearchVisitor visit;  // built inside the frame: it may allocate
        if (callback) {
            // Record and place are Currency-scaled again before they reach the caller. With no
            // callback, visit stays empty.
            visit = [&](int64_t record, int64_t place) {
                return callback(handle, scaleResult(record), scaleResult(place), user);
            };
        }
        int rc = searchRecords(op, request, visit, result, &found);
        // The result is scaled back only when the caller gave a pointer for it.
        if (result) *result = scaleResult(*result);
        return rc;
    });
}

}  // extern "C"
