// Records operations, not built yet: each reports "not supported" (error 16).
#include "engine.h"

using namespace tarn;

namespace {
int32_t unsupported() {
    // The error is kept only when none is pending, so a first failure is not replaced by later
    // ones.
    if (!errorPending()) setError(kErrUnsupported, nullptr);
    return 0;
}
}  // namespace

extern "C" {

// *recordOut stays as the caller set it.
int32_t DBFAPI dbfSetRecordEx(DBFHANDLE handle, int64_t record, const void* data, int64_t length, int32_t insert, const char* key, int32_t compression, int32_t level, const char* indexName, int64_t* recordOut) { return unsupported(); }

int32_t DBFAPI dbfSetRecord(DBFHANDLE handle, int64_t record, const void* data, int64_t length, int64_t* recordOut) { return unsupported(); }

int32_t DBFAPI dbfGetRecordEx(DBFHANDLE handle, int64_t record, void* buffer, int64_t* length, const char* key, const char* indexName) { return unsupported(); }

// Both the buffer and *length are left untouched.
int32_t DBFAPI dbfGetRecord(DBFHANDLE handle, int64_t record, void* buffer, int64_t* length) { return unsupported(); }

int32_t DBFAPI dbfDeleteRecord(DBFHANDLE handle, int64_t record) { return unsupported(); }

}  // extern "C"
