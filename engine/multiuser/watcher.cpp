// Notification targets (dbfNotifyProc), caller broadcasts (dbfBroadcast) and the watcher
// thread: every 500 ms it reads the header of each watched shared file and reports messages for
// the handle's user, writes by others and changes in the number of users.
#include "watcher.h"

#include <atomic>
#include <vector>

#include "journal.h"
#include "multiuser_operations.h"
#include "operation.h"

namespace tarn {

namespace {

constexpr uint32_t kPollMs = 500;
constexpr uint32_t kSliceMs = 25;  // a stopped thread notices within this time

struct WatcherThread {
    platform::Thread* thread = nullptr;
    uint64_t generation = 0;
    std::atomic<bool> finished{false};
};

// The generation of the thread that should run; 0 = none. A thread whose generation is no
// longer current ends without touching engine state.
std::atomic<uint64_t> liveGeneration{0};
uint64_t lastGeneration = 0;                 // under the engine lock
std::vector<WatcherThread*> watcherThreads;  // under the engine lock; joined once finished

bool live(const WatcherThread* self) { return liveGeneration.load() == self->generation; }

void sleepWhileLive(const WatcherThread* self, uint32_t milliseconds) {
    for (uint32_t slept = 0; slept < milliseconds && live(self); slept += kSliceMs) platform::sleepMs(kSliceMs);
}

// Joins threads that have ended. Under the engine lock.
void reapFinished() {
    for (size_t i = 0; i < watcherThreads.size();) {
        WatcherThread* t = watcherThreads[i];
        if (t->finished.load()) {
            platform::joinThread(t->thread);
            delete t;
            watcherThreads.erase(watcherThreads.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

// At process end the thread is told to stop and, once it has, joined; a thread held up in a
// caller's notification target is left to the process exit.
struct WatcherThreadsAtExit {
    ~WatcherThreadsAtExit() {
        liveGeneration.store(0);
        for (int waited = 0; waited < 400; waited += static_cast<int>(kSliceMs)) {
            bool allFinished = true;
            for (const WatcherThread* t : watcherThreads) allFinished = allFinished && t->finished.load();
            if (allFinished) break;
            platform::sleepMs(kSliceMs);
        }
        reapFinished();
    }
} watcherThreadsAtExit;

bool hasTargets(const DbfDatabase* db) { return db->notifyProcedure || db->notifyWindow; }

// Removes the message that was announced, unless it was replaced or removed meanwhile. The
// header is read again: the handler may have changed the file while the lock was released.
void removeAnnouncedMessage(DbfDatabase* db, const Header& announced) {
    if (takeSharedFileLock(db, OpType::Write) != kOk) return;  // announced again next cycle
    journal::begin(db->file);
    bool removed = false;
    Header header;
    int64_t length = 0;
    if (readHeader(db, &header) == kOk && fileLengthOf(db->file, &length) == kOk &&
        header.messageRecipient == announced.messageRecipient && header.messageSender == announced.messageSender &&
        header.messagePosition == announced.messagePosition && header.messageSize == announced.messageSize) {
        bool blockInFile = header.messagePosition >= kFirstPositionAfterHeader && header.messageSize >= 8 &&
                           header.messagePosition - 1 <= length - header.messageSize;
        if (!blockInFile || release(db, header, header.messagePosition, header.messageSize) == kOk) {
            header.messageSender = 0;
            header.messageRecipient = 0;
            header.messagePosition = 0;
            header.messageSize = 0;
            removed = writeHeader(db, header) == kOk;
        }
    }
    journal::end(db->file, removed);
    dropSharedFileLock(db);
}

void disconnect(DbfDatabase* db, bool closeItsFile) {
    if (closeItsFile) {
        releaseFileLock(db);
        closeDbFile(db->file);
        unregisterFile(db->fileNumber);
    }
    db->fileNumber = 0;
    engineUnlock();
    setError(kErrDisconnected, db);
}

// One watched handle. Entered with the engine lock held; returns with it released.
void watchOne(DbfDatabase* db) {
    if (!fileOf(db->fileNumber).valid()) return disconnect(db, false);
    if (takeSharedFileLock(db, OpType::Read) != kOk) return engineUnlock();  // busy: next cycle
    Header header;
    int rc = readHeader(db, &header);
    dropSharedFileLock(db);
    if (rc != kOk || !hasValidMagic(header) || db->userSlot < 1) return engineUnlock();
    if (header.userEntry(db->userSlot) == 0) return disconnect(db, true);

    bool viaHandler = engine().compatibilityMode;
    int code = 0;
    if (header.messageRecipient != 0 && header.messageRecipient == db->userSlot) {
        code = DBFN_MESSAGE;
    } else if (header.lastWriteTime != db->lastWriteTime) {
        code = DBFN_CHANGED;
        db->lastWriteTime = header.lastWriteTime;
    }
    // A change seen in the middle of another user's write is reported when that write ends.
    if (code != 0 && header.modifying == 0) {
        NotifyTargets targets = notifyTargetsOf(db);
        engineUnlock();
        deliverNotification(code, reinterpret_cast<DBFHANDLE>(db), targets, viaHandler);
        engineLock();
        // Closed, or disconnected, while the targets ran.
        if (validHandle(reinterpret_cast<DBFHANDLE>(db)) != db || db->fileNumber == 0) return engineUnlock();
        if (code == DBFN_MESSAGE) removeAnnouncedMessage(db, header);
    }
    bool usersChanged = db->notificationState > 0 && db->notificationState != header.userCount;
    db->notificationState = header.userCount;
    NotifyTargets targets = notifyTargetsOf(db);
    engineUnlock();
    if (usersChanged) deliverNotification(DBFN_USERS, reinterpret_cast<DBFHANDLE>(db), targets, viaHandler);
}

void watchCycle(WatcherThread* self) {
    for (size_t i = 0;; ++i) {
        engineLock();
        EngineState& state = engine();
        if (!live(self) || i >= state.openTable.size()) {
            engineUnlock();
            return;
        }
        DbfDatabase* db = state.openTable[i];
        if (!db || !db->multiUser || !hasTargets(db) || db->fileNumber == 0) {
            engineUnlock();
            continue;
        }
        watchOne(db);
    }
}

void watcherMain(void* argument) {
    auto* self = static_cast<WatcherThread*>(argument);
    if (!engine().initialised) {
        setError(kErrInternal, nullptr);
    } else {
        sleepWhileLive(self, kPollMs);
        while (live(self)) {
            sleepWhileLive(self, kPollMs);
            if (!live(self) || errorPending()) continue;
            {
                // No live shared handle with a target left (closed, unregistered or
                // disconnected for good): the thread is no longer needed.
                ScopedEngineLock lock;
                bool watched = false;
                for (const DbfDatabase* db : engine().openTable)
                    watched = watched || (db && db->multiUser && hasTargets(db) && db->fileNumber != 0);
                if (!watched && live(self)) {
                    liveGeneration.store(0);
                    break;
                }
            }
            watchCycle(self);
        }
    }
    self->finished.store(true);
}

}  // namespace

NotifyTargets notifyTargetsOf(const DbfDatabase* db) {
    NotifyTargets targets;
    targets.procedure = db->notifyProcedure;
    targets.window = db->notifyWindow;
    targets.value = db->notifyValue;
    return targets;
}

void deliverNotification(int code, DBFHANDLE handle, const NotifyTargets& targets, bool throughHandlerWindow) {
    if (targets.procedure) {
        void* handler = engine().handlerWindow;
        if (throughHandlerWindow && platform::windowExists(handler)) {
            platform::sendWindowMessage(handler, static_cast<uint32_t>(code), reinterpret_cast<uintptr_t>(handle),
                                        targets.value);
        } else {
            targets.procedure(code, handle, targets.value);
        }
    }
    if (platform::windowExists(targets.window))
        platform::sendWindowMessage(targets.window, static_cast<uint32_t>(code), reinterpret_cast<uintptr_t>(handle),
                                    targets.value);
}

void startWatcher() {
    reapFinished();
    if (liveGeneration.load() != 0) return;
    auto* thread = new WatcherThread;
    thread->generation = ++lastGeneration;
    liveGeneration.store(thread->generation);
    thread->thread = platform::startThread(watcherMain, thread);
    if (!thread->thread) {
        liveGeneration.store(0);
        delete thread;
        return;
    }
    watcherThreads.push_back(thread);
}

void stopWatcher() { liveGeneration.store(0); }

bool watcherRunning() { return liveGeneration.load() != 0; }

void awaitStoppedWatchers(uint32_t milliseconds) {
    for (uint32_t waited = 0;; waited += kSliceMs) {
        bool allEnded = true;
        {
            ScopedEngineLock lock;
            reapFinished();
            uint64_t current = liveGeneration.load();
            for (const WatcherThread* t : watcherThreads) allEnded = allEnded && t->generation == current;
        }
        if (allEnded || waited >= milliseconds) return;
        platform::sleepMs(kSliceMs);
    }
}

int setNotifyTargets(Op& op, DBFNOTIFYPROC procedure, void* window, int32_t value, bool* watcherStopped,
                     int32_t* done) {
    DbfDatabase* db = op.db;
    EngineState& state = engine();
    // Only what happens from now on is reported.
    db->lastWriteTime = op.header.lastWriteTime;
    db->notificationState = op.header.userCount;
    db->notifyValue = value;
    if (db->notifyWindow) {
        db->notifyWindow = nullptr;
        --state.notifyTargetCount;
    }
    if (db->notifyProcedure) {
        db->notifyProcedure = nullptr;
        --state.notifyTargetCount;
    }
    if (platform::windowExists(window)) {
        db->notifyWindow = window;
        ++state.notifyTargetCount;
    }
    if (procedure && platform::isCodeAddress(reinterpret_cast<const void*>(procedure))) {
        db->notifyProcedure = procedure;
        ++state.notifyTargetCount;
    }
    if (state.notifyTargetCount <= 0 && watcherRunning()) {
        stopWatcher();
        *watcherStopped = true;
    } else if (state.notifyTargetCount > 0 && !watcherRunning()) {
        startWatcher();
    }
    *done = 1;
    return kOk;
}

int32_t broadcastNotification(DBFHANDLE handle, bool useValue, int32_t value) {
    if (errorPending()) return 0;
    auto targetsFor = [&](DbfDatabase* db) {
        NotifyTargets targets = notifyTargetsOf(db);
        if (useValue) targets.value = value;
        return targets;
    };
    if (handle) {
        NotifyTargets targets;
        {
            // Only an open handle's targets are read; anything else is refused.
            ScopedEngineLock lock;
            DbfDatabase* db = validHandle(handle);
            if (!db) {
                setError(kErrBadHandle, nullptr);
                return 0;
            }
            targets = targetsFor(db);
        }
        deliverNotification(DBFN_BROADCAST, handle, targets, false);
        return 1;
    }
    // The handles open now, each checked again before it is notified: a target may open or
    // close databases meanwhile.
    std::vector<DbfDatabase*> handles;
    {
        ScopedEngineLock lock;
        for (DbfDatabase* db : engine().openTable)
            if (db) handles.push_back(db);
    }
    int32_t notified = 0;
    for (DbfDatabase* candidate : handles) {
        NotifyTargets targets;
        {
            ScopedEngineLock lock;
            DbfDatabase* db = validHandle(reinterpret_cast<DBFHANDLE>(candidate));
            if (!db) continue;
            targets = targetsFor(db);
        }
        deliverNotification(DBFN_BROADCAST, reinterpret_cast<DBFHANDLE>(candidate), targets, false);
        ++notified;
    }
    return notified;
}

}  // namespace tarn
