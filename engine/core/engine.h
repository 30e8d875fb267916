// The engine frame: the process-wide engine state (open handles and files, the engine lock, the
// sticky error), notifications and the conventions for 64-bit and string results. The handle
// record and the error codes come from the storage layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "database.h"
#include "errors.h"
#include "tarn32.h"
#include "platform.h"

namespace tarn {

struct EngineState {
    int32_t pendingError = 0;
    std::vector<DbfDatabase*> openTable;  // index 0 upwards; null entries are free
    int64_t nextFree = 0;
    platform::RecursiveMutex* lock = nullptr;
    bool compatibilityMode = false;
    void* handlerWindow = nullptr;                // compatibility-mode handler window (Windows)
    uint64_t handlerThread = 0;                   // thread that switched compatibility mode on
    int32_t notifyTargetCount = 0;                // registered notification targets, all handles
    std::vector<platform::NativeFile> openFiles;  // file number n is openFiles[n - 1]
    uint32_t globalStopwatch = 0;
    void* moduleInstance = nullptr;
    bool initialised = false;
};

EngineState& engine();
// Initialises the engine once (library load; also called lazily by the first operation).
void initialiseEngine();
void engineLock();
void engineUnlock();

// Scoped engine lock for code paths that do not run through enterOperation.
struct ScopedEngineLock {
    ScopedEngineLock() { engineLock(); }
    ~ScopedEngineLock() { engineUnlock(); }
    ScopedEngineLock(const ScopedEngineLock&) = delete;
    ScopedEngineLock& operator=(const ScopedEngineLock&) = delete;
};

bool errorPending();
// Stores code as the pending error; with a handle, raises DBFN_ERROR to its owner.
void setError(int code, DbfDatabase* db);
void raiseNotification(int code, DbfDatabase* db, bool useGivenValue, int32_t value, bool throughHandlerWindow);

// The handle pointer if it names an open handle of this process, else null. Never reads
// through a pointer that is not in the open-database table.
DbfDatabase* validHandle(DBFHANDLE handle);
void enterIntoOpenTable(DbfDatabase* db);
void removeFromOpenTable(DbfDatabase* db);

// The open file behind a file number, or an invalid file.
platform::NativeFile fileOf(int32_t fileNumber);
int32_t registerFile(platform::NativeFile file);  // returns the new file number
void unregisterFile(int32_t fileNumber);

// Compatibility mode: 64-bit counts, numbers, lengths and positions cross the interface as
// Currency values (times 10000).
int64_t unscaleArgument(int64_t value);
int64_t scaleResult(int64_t value);
// Stores a string result: into the caller's buffer, or as a BSTR in compatibility mode.
// Returns the text length.
int32_t putStringResult(char* out, const std::string& text);

}  // namespace tarn
