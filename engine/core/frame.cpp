// The engine frame: process-wide state, the sticky error, the open-database table,
// notifications, compatibility-mode scaling and string results, and the small frame exports.
#include <cmath>
#include <cstring>

#include "zlib_library.h"
#include "engine.h"
#include "tarn_version.h"

namespace tarn {

namespace {

// Every function in this file reads or writes this one state object, either directly or through
// engine(); the reaper below reads it during static destruction.
EngineState state;

// Handles found disconnected cannot be closed by their callers (every operation on them fails
// with kErrDisconnected), nor can those whose close failed on a damaged file; their records and files
// are given back when the process ends.
struct UnclosableHandleReaper {
    // At process end this frees every table entry that has no file number or whose close failed,
    // closing its system file first. Entries that have a file number and did not fail a close are
    // left alone.
    ~UnclosableHandleReaper() {
        for (DbfDatabase*& db : state.openTable) {
            if (!db || (db->fileNumber != 0 && !db->closeFailed)) continue;
            if (db->systemFile.valid()) platform::closeFile(db->systemFile);
            delete db;
            db = nullptr;
        }
    }
} reaper;

}  // namespace

// Initialises lazily, so any entry point can be the first call in the process without a separate
// setup step.
EngineState& engine() {
    if (!state.initialised) initialiseEngine();
    return state;
}

void initialiseEngine() {
    if (state.initialised) return;
    state.lock = platform::createRecursiveMutex();
    // The table starts with one free slot at index 0, and nextFree points at it.
    state.openTable.assign(1, nullptr);
    state.nextFree = 0;
    state.initialised = true;
    loadCompressionLibrary();
}

// Both go through engine(), so taking the lock first initialises the engine. The mutex is
// recursive, so a locked caller can call validHandle or errorPending, which lock again.
void engineLock() { platform::lockMutex(engine().lock); }
void engineUnlock() { platform::unlockMutex(engine().lock); }

bool errorPending() {
    ScopedEngineLock lock;
    return state.pendingError != 0;
}

// The lock covers only the store; the owner's notification is raised after it is released.
void setError(int code, DbfDatabase* db) {
    {
        ScopedEngineLock lock;
        state.pendingError = code;
    }
    if (db) raiseNotification(DBFN_ERROR, db, false, 0, false);
}

// The value sent is the handle's notifyValue unless useGivenValue is set. The procedure is called
// directly or reached through the handler window's message, and the handle's own window, if it
// exists, gets the same code as well.
void raiseNotification(int code, DbfDatabase* db, bool useGivenValue, int32_t value, bool throughHandlerWindow) {
    if (!db) return;
    if (!useGivenValue) value = db->notifyValue;
    if (db->notifyProcedure) {
        if (!throughHandlerWindow) {
            db->notifyProcedure(code, reinterpret_cast<DBFHANDLE>(db), value);
        } else {
            platform::sendWindowMessage(state.handlerWindow, static_cast<uint32_t>(code),
                                        reinterpret_cast<uintptr_t>(db), value);
        }
    }
    if (platform::windowExists(db->notifyWindow))
        platform::sendWindowMessage(db->notifyWindow, static_cast<uint32_t>(code), reinterpret_cast<uintptr_t>(db),
                                    value);
}

DbfDatabase* validHandle(DBFHANDLE handle) {
    if (!handle) return nullptr;
    ScopedEngineLock lock;
    for (DbfDatabase* db : state.openTable) {
        if (db && db == reinterpret_cast<DbfDatabase*>(handle)) {
            return std::memcmp(db->signature, "KVRF", 4) == 0 ? db : nullptr;
        }
    }
    return nullptr;
}

// For example, with table size 4 and nextFree 1, the handle goes into slot 1 and nextFree becomes
// 4 unless the scan from index 1 finds an empty slot first. With all four slots full and nextFree
// 4, the table grows to 5 and nextFree becomes 5.
void enterIntoOpenTable(DbfDatabase* db) {
    ScopedEngineLock lock;
    auto highest = static_cast<int64_t>(state.openTable.size()) - 1;
    int64_t n = state.nextFree;
    if (n <= highest) {
        state.openTable[static_cast<size_t>(n)] = db;
        db->tableIndex = n;
        state.nextFree = highest + 1;
        for (int64_t i = 1; i <= highest; ++i) {
            if (!state.openTable[static_cast<size_t>(i)]) {
                state.nextFree = i;
                break;
            }
        }
    } else {
        state.openTable.resize(static_cast<size_t>(n + 1), nullptr);
        state.openTable[static_cast<size_t>(n)] = db;
        db->tableIndex = n;
        state.nextFree = n + 1;
    }
}

// Only a slot that still holds this handle is cleared; it then becomes the next slot to fill.
void removeFromOpenTable(DbfDatabase* db) {
    ScopedEngineLock lock;
    auto index = static_cast<size_t>(db->tableIndex);
    if (index < state.openTable.size() && state.openTable[index] == db) {
        state.openTable[index] = nullptr;
        state.nextFree = db->tableIndex;
    }
}

// File numbers are 1-based, so 0, a negative number or a number past the end gives a
// default-constructed file.
platform::NativeFile fileOf(int32_t fileNumber) {
    ScopedEngineLock lock;
    if (fileNumber < 1 || static_cast<size_t>(fileNumber) > state.openFiles.size()) return {};
    return state.openFiles[static_cast<size_t>(fileNumber - 1)];
}

// The first invalid slot is reused, so the number of a closed file can be handed out again.
int32_t registerFile(platform::NativeFile file) {
    ScopedEngineLock lock;
    for (size_t i = 0; i < state.openFiles.size(); ++i) {
        if (!state.openFiles[i].valid()) {
            state.openFiles[i] = file;
            return static_cast<int32_t>(i + 1);
        }
    }
    state.openFiles.push_back(file);
    return static_cast<int32_t>(state.openFiles.size());
}

void unregisterFile(int32_t fileNumber) {
    ScopedEngineLock lock;
    if (fileNumber >= 1 && static_cast<size_t>(fileNumber) <= state.openFiles.size())
        state.openFiles[static_cast<size_t>(fileNumber - 1)] = {};
}

// For example, 25000 gives quotient 2 and remainder 5000, so 3. -15000 gives -1 and -5000, so -2.
// 14999 gives 1.
int64_t unscaleArgument(int64_t value) {
    if (!engine().compatibilityMode) return value;
    // Currency: divide by 10000, rounded to nearest (halves away from zero).
    int64_t quotient = value / 10000, remainder = value % 10000;
    if (remainder >= 5000) ++quotient;
    if (remainder <= -5000) --quotient;
    return quotient;
}

int64_t scaleResult(int64_t value) { return engine().compatibilityMode ? value * 10000 : value; }

// Outside compatibility mode the caller's buffer must take size + 1 bytes. In compatibility mode
// out is taken as the address of a BSTR, which is replaced.
int32_t putStringResult(char* out, const std::string& text) {
    if (out) {
        if (engine().compatibilityMode) {
            platform::replaceAnsiBstr(reinterpret_cast<void**>(out), text.data(), text.size());
        } else {
            std::memcpy(out, text.c_str(), text.size() + 1);
        }
    }
    return static_cast<int32_t>(text.size());
}

}  // namespace tarn

using namespace tarn;

extern "C" {

void DBFAPI dbfClearError(void) {
    ScopedEngineLock lock;
    engine().pendingError = 0;
}

int32_t DBFAPI dbfGetError(void) {
    ScopedEngineLock lock;
    return engine().pendingError;
}

// Text is cut to 255 characters. For an empty text a plain buffer gets a lone terminator, no BSTR
// is written, and the call returns 0.
int32_t DBFAPI dbfErrorText(int32_t code, char* textOut) {
    std::string text = errorText(code);
    text = text.substr(0, 255);
    if (text.empty()) {
        if (textOut && !engine().compatibilityMode) textOut[0] = '\0';
        return 0;
    }
    return putStringResult(textOut, text);
}

// At most 127 characters are read; the name is then overwritten, so a second call reports
// "dbfLastFunction" itself.
int32_t DBFAPI dbfLastFunction(DBFHANDLE handle, char* textOut) {
    ScopedEngineLock lock;
    if (!handle) return 0;
    // Documented to read the handle without validating it; we still refuse pointers that are
    // not open handles rather than read through them.
    DbfDatabase* db = validHandle(handle);
    if (!db) return 0;
    std::string name(db->lastFunction, strnlen(db->lastFunction, 127));
    int32_t length = putStringResult(textOut, name);
    std::strcpy(db->lastFunction, "dbfLastFunction");
    return length;
}

// The call returns how many open handles were visited. A callback returning 0 stops the walk after
// the current handle is counted, and a null callback just counts.
int32_t DBFAPI dbfEnumDatabases(DBFENUMDATABASESPROC callback, int32_t value) {
    if (errorPending()) return 0;
    if (callback && !platform::isCodeAddress(reinterpret_cast<const void*>(callback))) {
        setError(kErrBadParam, nullptr);
        return 0;
    }
    ScopedEngineLock lock;
    int32_t count = 0;
    // Index-based walk: the callback may open or close databases.
    for (size_t i = 0; i < engine().openTable.size(); ++i) {
        DbfDatabase* db = engine().openTable[i];
        if (!db) continue;
        ++count;
        if (callback && callback(reinterpret_cast<DBFHANDLE>(db), value) == 0) break;
    }
    return count;
}

// Unlike the calls below, this ignores a pending error and sets none; any handle that is not valid
// gives 0.
int32_t DBFAPI dbfUserSlot(DBFHANDLE handle) {
    DbfDatabase* db = validHandle(handle);
    return db ? db->userSlot : 0;
}

// While an error is pending, these calls return 0 without acting.
int32_t DBFAPI dbfSetTag(DBFHANDLE handle, int32_t value) {
    if (errorPending()) return 0;
    DbfDatabase* db = validHandle(handle);
    if (!db) {
        setError(kErrBadHandle, nullptr);
        return 0;
    }
    db->tag = value;
    return 1;
}

int32_t DBFAPI dbfGetTag(DBFHANDLE handle) {
    if (errorPending()) return 0;
    DbfDatabase* db = validHandle(handle);
    if (!db) {
        setError(kErrBadHandle, nullptr);
        return 0;
    }
    return db->tag;
}

// The call returns whole seconds since the previous call on the same mark, then restarts the mark.
// A mark of 0 means never started, so the first call returns 0, and a tick of 0 is stored as 1.
// For example, mark 1000 and now 4500 give 3. Unsigned subtraction survives tick wraparound.
uint32_t DBFAPI dbfElapsed(DBFHANDLE handle) {
    if (errorPending()) return 0;
    ScopedEngineLock lock;
    uint32_t* mark = &engine().globalStopwatch;
    if (handle) {
        DbfDatabase* db = validHandle(handle);
        if (!db) {
            setError(kErrBadHandle, nullptr);
            return 0;
        }
        mark = &db->stopwatchMark;
    }
    uint32_t now = platform::tickCount();
    uint32_t result = *mark != 0 ? (now - *mark) / 1000u : 0;
    *mark = now == 0 ? 1 : now;
    return result;
}

// A null buffer still returns the length, so the caller can size its buffer first.
int32_t DBFAPI dbfVersion(char* textOut) {
    std::string text = "Tarn Database Manager\r\nv" TARN_VERSION_TEXT
                       "\r\nCopyright (c) the TarnDB developers. All rights reserved.\r\n7 Jul 2006";
    if (!textOut) return static_cast<int32_t>(text.size());
    return putStringResult(textOut, text);
}

}  // extern "C"
