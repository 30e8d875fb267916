// The records' exported entry points: write, read and delete records, and the user data. Each
// converts its arguments and results (compatibility-mode scaling), runs the operation and
// calls the record store.
#include "interface_conventions.h"
#include "records_operations.h"

using namespace tarn;

namespace {

// Runs writeRecord as a write operation and reports the store's return code through ok. The
// written record number is scaled back into *recordOut only when runOperation's result is nonzero
// and the caller gave recordOut.
int32_t setRecord(const char* name, DBFHANDLE handle, const RecordWrite& request, int64_t* recordOut) {
    int64_t written = 0;
    int32_t result = runOperation(handle, OpType::Write, name, [&](Op& op, int32_t& ok) -> int {
        int rc = writeRecord(op, request, &written);
        ok = rc == kOk;
        return rc;
    });
    if (result && recordOut) *recordOut = scaleResult(written);
    return result;
}

int32_t getRecord(const char* name, DBFHANDLE handle, int64_t record, void* buffer, int64_t* length, const char* key,
                  const char* indexName) {
    // Returns 0 without starting an operation while errorPending() is true.
    if (errorPending()) return 0;
    int64_t delivered = 0;
    int32_t result = runOperation(handle, OpType::Read, name, [&](Op& op, int32_t& ok) -> int {
        // A null length is refused as kErrBadParam from inside the operation.
        if (!length) return kErrBadParam;
        // Without a buffer the size passed is 0 and *length is never read. readRecord then
        // delivers the record's full decoded length, so a null buffer asks only how long the
        // record is.
        int rc = readRecord(op, unscaleArgument(record), buffer, buffer ? unscaleArgument(*length) : 0, key, indexName,
                            &delivered);
        ok = rc == kOk;
        return rc;
    });
    // Failure leaves 0. With a buffer, success leaves the smaller of the record's length and the
    // buffer's size: a 300-byte record read into a 100-byte buffer reports 100.
    if (length) *length = result ? scaleResult(delivered) : 0;
    return result;
}

}  // namespace

extern "C" {

int32_t DBFAPI dbfSetRecordEx(DBFHANDLE handle, int64_t record, const void* data, int64_t length, int32_t insert,
                              const char* key, int32_t compression, int32_t level, const char* indexName,
                              int64_t* recordOut) {
    RecordWrite request;
    // Only record and length are unscaled; insert is any nonzero value, and the other arguments go
    // to the store unchanged.
    request.record = unscaleArgument(record);
    request.data = static_cast<const uint8_t*>(data);
    request.length = unscaleArgument(length);
    request.insert = insert != 0;
    request.key = key;
    request.method = compression;
    request.level = level;
    request.indexName = indexName;
    return setRecord("dbfSetRecordEx", handle, request, recordOut);
}

int32_t DBFAPI dbfSetRecord(DBFHANDLE handle, int64_t record, const void* data, int64_t length, int64_t* recordOut) {
    // The RecordWrite defaults stay in place: no insert, key or index name, DBF_COMPRESS_NONE, and
    // level 0. So record 0, a negative record or one beyond the count appends.
    RecordWrite request;
    request.record = unscaleArgument(record);
    request.data = static_cast<const uint8_t*>(data);
    request.length = unscaleArgument(length);
    return setRecord("dbfSetRecord", handle, request, recordOut);
}

int32_t DBFAPI dbfGetRecordEx(DBFHANDLE handle, int64_t record, void* buffer, int64_t* length, const char* key,
                              const char* indexName) {
    return getRecord("dbfGetRecordEx", handle, record, buffer, length, key, indexName);
}

int32_t DBFAPI dbfGetRecord(DBFHANDLE handle, int64_t record, void* buffer, int64_t* length) {
    return getRecord("dbfGetRecord", handle, record, buffer, length, nullptr, nullptr);
}

int32_t DBFAPI dbfDeleteRecord(DBFHANDLE handle, int64_t record) {
    int64_t n = unscaleArgument(record);
    return runOperation(handle, OpType::Write, "dbfDeleteRecord", [&](Op& op, int32_t& ok) -> int {
        int rc = deleteRecord(op, n);
        ok = rc == kOk;
        return rc;
    });
}

int32_t DBFAPI dbfSetUserData(DBFHANDLE handle, const void* data, int64_t length) {
    length = unscaleArgument(length);
    return runOperation(handle, OpType::Write, "dbfSetUserData",
                        [&](Op& op, int32_t& result) { return setUserData(op, data, length, &result); });
}

int32_t DBFAPI dbfGetUserData(DBFHANDLE handle, void* buffer, int64_t* length) {
    // On entry *length is the caller's buffer size. It is cleared before the operation so that a
    // failure reports 0, unless getUserData set a size.
    int64_t bufferSize = length ? unscaleArgument(*length) : 0;
    if (length) *length = 0;
    int64_t size = 0;
    int32_t found = runOperation(handle, OpType::Read, "dbfGetUserData", [&](Op& op, int32_t& result) {
        return getUserData(op, buffer, bufferSize, &size, &result);
    });
    // Reported on success, and after a buffer too short for the data (error 12).
    if (length && (found || size > 0)) *length = scaleResult(size);
    return found;
}

}  // extern "C"
