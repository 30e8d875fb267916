// The process-wide engine state: initialisation, the engine lock, the open-database table and
// the file numbers of open files. Handles that cannot be closed are given back at process end.
#include <cstring>

#include "engine_state.h"
#include "zlib_library.h"

namespace tarn {

namespace {

EngineState state;

// Handles found disconnected cannot be closed by their callers (every operation on them fails
// with kErrDisconnected), nor can those whose close failed on a damaged file; their records and files
// are given back when the process ends.
struct UnclosableHandleReaper {
    ~UnclosableHandleReaper() {
        for (DbfDatabase*& db : state.openTable) {
            if (!db || (db->fileNumber != 0 && !db->closeFailed)) continue;
            if (db->file.valid()) platform::closeFile(db->file.handle);
            delete db;
            db = nullptr;
        }
    }
} reaper;

}  // namespace

EngineState& engine() {
    if (!state.initialised) initialiseEngine();
    return state;
}

void initialiseEngine() {
    if (state.initialised) return;
    state.lock = platform::createRecursiveMutex();
    state.openTable.assign(1, nullptr);
    state.nextFree = 0;
    state.initialised = true;
    loadCompressionLibrary();
}

void engineLock() { platform::lockMutex(engine().lock); }
void engineUnlock() { platform::unlockMutex(engine().lock); }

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

void reserveOpenSlot() {
    ScopedEngineLock lock;
    state.openTable.reserve(state.openTable.size() + 1);
    state.openFiles.reserve(state.openFiles.size() + 1);
}

void removeFromOpenTable(DbfDatabase* db) {
    ScopedEngineLock lock;
    auto index = static_cast<size_t>(db->tableIndex);
    if (index < state.openTable.size() && state.openTable[index] == db) {
        state.openTable[index] = nullptr;
        state.nextFree = db->tableIndex;
    }
}

platform::NativeFile fileOf(int32_t fileNumber) {
    ScopedEngineLock lock;
    if (fileNumber < 1 || static_cast<size_t>(fileNumber) > state.openFiles.size()) return {};
    return state.openFiles[static_cast<size_t>(fileNumber - 1)];
}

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

}  // namespace tarn
