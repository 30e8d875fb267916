// The maintenance subsystem's exported entry points: pack, reset and repair. Each converts its
// arguments and results (compatibility-mode scaling), runs the operation and calls the
// maintenance function that does the work.
#include "interface_conventions.h"
#include "maintenance_operations.h"

using namespace tarn;

extern "C" {

int32_t DBFAPI dbfPack(DBFHANDLE handle, const char* backupFileName) {
    return runOperation(handle, OpType::Write, "dbfPack",
                        [&](Op& op, int32_t& result) { return packDatabaseFile(op, backupFileName, &result); });
}

int32_t DBFAPI dbfReset(DBFHANDLE handle, int64_t initialCapacity) {
    int64_t capacity = unscaleArgument(initialCapacity);
    return runOperation(handle, OpType::Write, "dbfReset",
                        [&](Op& op, int32_t& result) { return resetDatabaseFile(op, capacity, &result); });
}

int32_t DBFAPI dbfRepair(const char* sourceFileName, const char* targetFileName, int32_t text, const char* key,
                         int64_t* recordCount) {
    return guardedEntry(0, [&] {
        int32_t repaired = repairDatabase(sourceFileName, targetFileName, text != 0, key, recordCount);
        if (repaired && recordCount) *recordCount = scaleResult(*recordCount);
        return repaired;
    });
}

}  // extern "C"
