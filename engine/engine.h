// The engine frame: the database handle record, the process-wide engine state, error codes,
// notifications and the conventions for 64-bit and string results. Every engine file uses it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "include/tarn32.h"
#include "platform/platform.h"

// The database handle. Callers hold a pointer to it and never look inside.
struct DbfDatabase {
    char signature[4];  // "KVRF"
    int64_t tableIndex;
    char fullPath[2048];
    int32_t fileNumber;  // 0 once the handle was found disconnected
    tarn::platform::NativeFile systemFile;
    uint8_t userSlot;  // 1..250 multi-user, 1 single-user, 0 read-only
    uint8_t readOnly;
    uint8_t multiUser;
    uint8_t logMode;
    char logFile[260];
    char lastFunction[128];
    int64_t lastWriteTime;
    uint8_t notificationState;
    void* notifyWindow;
    DBFNOTIFYPROC notifyProcedure;
    int32_t notifyValue;
    int32_t tag;
    uint32_t stopwatchMark;
    // Engine-private: the cross-process lock held by the running operation (multi-user).
    uint8_t rangeLockHeld;
    uint8_t rangeLockExclusive;  // the held cross-process lock is the exclusive one
    uint8_t closeFailed;         // a dbfClose on it failed (a damaged file): freed at process end
};

namespace tarn {

// Error codes (the DBFERR_* values of the public header).
enum ErrorCode : int {
    kOk = 0,
    kErrInternal = 1,
    kErrNotFound = 2,
    kErrAccess = 3,
    kErrBusy = 4,
    kErrIo = 5,
    kErrAlreadyOpen = 6,
    kErrBadHandle = 7,
    kErrBadNumber = 8,
    kErrBadParam = 9,
    kErrNoIndex = 10,
    kErrCorrupt = 11,
    kErrNoMemory = 12,
    kErrTooManyFiles = 13,
    kErrTooManyUsers = 14,
    kErrTooManyIndexes = 15,
    kErrUnsupported = 16,
    kErrDisconnected = 17,
    kErrReadOnly = 18,
    kErrDuplicate = 19,
};

const char* errorText(int code);  // "" for unknown codes

using ZlibCompress2 = int (*)(unsigned char*, unsigned long*, const unsigned char*, unsigned long, int);
using ZlibCompressBound = unsigned long (*)(unsigned long);
using ZlibUncompress = int (*)(unsigned char*, unsigned long*, const unsigned char*, unsigned long);

struct EngineState {
    int32_t pendingError = 0;
    std::vector<DbfDatabase*> openTable;  // index 0 upwards; null entries are free
    int64_t nextFree = 0;
    platform::RecursiveMutex* lock = nullptr;
    bool compatibilityMode = false;
    void* handlerWindow = nullptr;   // compatibility-mode handler window (Windows)
    uint64_t handlerThread = 0;      // thread that switched compatibility mode on
    int32_t notifyTargetCount = 0;   // registered notification targets, all handles
    std::vector<platform::NativeFile> openFiles;  // file number n is openFiles[n - 1]
    ZlibCompress2 compress2 = nullptr;
    ZlibCompressBound compressBound = nullptr;
    ZlibUncompress uncompress = nullptr;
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
int mapFileError(platform::FileError error);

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

// Process identity of the compression library (looked up once at initialisation).
bool compressionAvailable();

}  // namespace tarn
