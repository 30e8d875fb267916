// Maintenance operations, not built yet: each reports "not supported" (error 16).
#include "engine.h"

using namespace tarn;

namespace {
int32_t unsupported() {
    if (!errorPending()) setError(kErrUnsupported, nullptr);
    return 0;
}
}  // namespace

extern "C" {

int32_t DBFAPI dbfPack(DBFHANDLE handle, const char* backupFileName) { return unsupported(); }

int32_t DBFAPI dbfRepair(const char* sourceFileName, const char* targetFileName, int32_t text, const char* key, int64_t* recordCount) { return unsupported(); }

int32_t DBFAPI dbfReset(DBFHANDLE handle, int64_t initialCapacity) { return unsupported(); }

}  // extern "C"
