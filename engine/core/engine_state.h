// The process-wide engine state: the open-database table, the open files behind file numbers,
// the engine lock, compatibility mode, the handler window and the global stopwatch. Every
// handle operation reaches the state through engine(); the table and files under the lock.
#pragma once

#include <cstdint>
#include <vector>

#include "database.h"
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

// The handle pointer if it names an open handle of this process, else null. Never reads
// through a pointer that is not in the open-database table.
DbfDatabase* validHandle(DBFHANDLE handle);
void enterIntoOpenTable(DbfDatabase* db);
// Makes room for one more open database in the tables, so that entering an opened one into
// them cannot fail (throws std::bad_alloc when memory is short, before anything is opened).
void reserveOpenSlot();
void removeFromOpenTable(DbfDatabase* db);

// The open file behind a file number, or an invalid file.
platform::NativeFile fileOf(int32_t fileNumber);
int32_t registerFile(platform::NativeFile file);  // returns the new file number
void unregisterFile(int32_t fileNumber);

}  // namespace tarn
