// The small operations that need no operation frame: the pending error and its text, the last
// function of a handle, enumerating open handles, tags, stopwatches and the version text.
#include "core_operations.h"

#include <cstring>

#include "engine_state.h"
#include "notifications.h"
#include "tarn_version.h"

namespace tarn {

void clearPendingError() {
    ScopedEngineLock lock;
    engine().pendingError = 0;
}

int32_t pendingErrorCode() {
    ScopedEngineLock lock;
    return engine().pendingError;
}

std::string errorTextOf(int32_t code) { return std::string(errorText(code)).substr(0, 255); }

bool takeLastFunction(DBFHANDLE handle, std::string* name) {
    ScopedEngineLock lock;
    if (!handle) return false;
    // Documented to read the handle without validating it; we still refuse pointers that are
    // not open handles rather than read through them.
    DbfDatabase* db = validHandle(handle);
    if (!db) return false;
    name->assign(db->lastFunction, strnlen(db->lastFunction, 127));
    std::strcpy(db->lastFunction, "dbfLastFunction");
    return true;
}

int32_t enumerateDatabases(DBFENUMDATABASESPROC callback, int32_t value) {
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

int32_t userSlotOf(DBFHANDLE handle) {
    DbfDatabase* db = validHandle(handle);
    return db ? db->userSlot : 0;
}

int32_t setHandleTag(DBFHANDLE handle, int32_t value) {
    if (errorPending()) return 0;
    DbfDatabase* db = validHandle(handle);
    if (!db) {
        setError(kErrBadHandle, nullptr);
        return 0;
    }
    db->tag = value;
    return 1;
}

int32_t handleTag(DBFHANDLE handle) {
    if (errorPending()) return 0;
    DbfDatabase* db = validHandle(handle);
    if (!db) {
        setError(kErrBadHandle, nullptr);
        return 0;
    }
    return db->tag;
}

uint32_t elapsedSeconds(DBFHANDLE handle) {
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

std::string versionText() {
    return "Tarn Database Manager\r\nv" TARN_VERSION_TEXT
           "\r\nCopyright (c) the TarnDB developers. All rights reserved.\r\n7 Jul 2006";
}

}  // namespace tarn
