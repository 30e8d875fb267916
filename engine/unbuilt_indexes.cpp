// Indexes operations, not built yet: each reports "not supported" (error 16).
#include "engine.h"

using namespace tarn;

namespace {
int32_t unsupported() {
    // A pending error is never overwritten here. The caller therefore sees the first failure since
    // the last clear, not necessarily this one.
    if (!errorPending()) setError(kErrUnsupported, nullptr);
    // 0 is the failure result for every index call below.
    return 0;
}
}  // namespace

extern "C" {

int32_t DBFAPI dbfIndexCreate(DBFHANDLE handle, const char* name, int64_t position, int64_t length, int32_t type, int32_t mode, int32_t duplicates, const char* key) { return unsupported(); }

int32_t DBFAPI dbfIndexDelete(DBFHANDLE handle, const char* name) { return unsupported(); }

int32_t DBFAPI dbfIndexDeleteAll(DBFHANDLE handle) { return unsupported(); }

// This returns 0 rather than an "is not an index" answer, so the two cases differ only in the
// pending error.
int32_t DBFAPI dbfIsIndex(DBFHANDLE handle, const char* name) { return unsupported(); }

int32_t DBFAPI dbfIndexEnum(DBFHANDLE handle, DBFINDEXENUMPROC callback, int32_t user) { return unsupported(); }

int32_t DBFAPI dbfIndexProperty(DBFHANDLE handle, const char* name, int32_t property, int64_t* result) { return unsupported(); }

int32_t DBFAPI dbfKeyValue(DBFHANDLE handle, const char* name, int64_t keyPosition, void* buffer) { return unsupported(); }

int32_t DBFAPI dbfSeek(DBFHANDLE handle, const char* name, const void* key, int32_t reserved, int64_t startPosition, int64_t* resultPosition) { return unsupported(); }

// The callback is never called and *result is never written.
int32_t DBFAPI dbfSearch(DBFHANDLE handle, int64_t startRecord, const void* data, int64_t dataLength, int64_t bytePosition, int64_t byteLength, const char* key, int32_t reserved, DBFSEARCHPROC callback, int32_t user, int64_t* result) { return unsupported(); }

// A loop that walks key positions until this returns 0, as the sample program's NAME walk does,
// stops at once, before its first record.
int32_t DBFAPI dbfKeyToRecord(DBFHANDLE handle, const char* name, int64_t keyPosition, int64_t* record) { return unsupported(); }

int32_t DBFAPI dbfRecordToKey(DBFHANDLE handle, const char* name, int64_t record, int64_t* keyPosition) { return unsupported(); }

}  // extern "C"
