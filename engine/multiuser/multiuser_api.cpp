// The multi-user subsystem's exported entry points: locks, messages, users and notifications.
// Each converts its arguments and results (compatibility-mode scaling, string results), runs
// the operation and calls the multi-user function that does the work.
#include "interface_conventions.h"
#include "multiuser_operations.h"
#include "watcher.h"

using namespace tarn;

extern "C" {

// Record 0 asks for the whole-database lock; on a single-user handle the call returns 0 without
// setting an error, because lockRecordOrDatabase leaves the result untouched there.
int32_t DBFAPI dbfLock(DBFHANDLE handle, int64_t record) {
    if (errorPending()) return 0;
    record = unscaleArgument(record);
    return runOperation(handle, OpType::Write, "dbfLock",
                        [&](Op& op, int32_t& result) { return lockRecordOrDatabase(op, record, &result); });
}

// Only count is unscaled here; each list element is unscaled inside changeLockRange through the
// passed function, after the whole list has been checked to be readable. All elements are locked
// or none are.
int32_t DBFAPI dbfLockRange(DBFHANDLE handle, const int64_t* list, int64_t count) {
    if (errorPending()) return 0;
    count = unscaleArgument(count);
    return runOperation(handle, OpType::Write, "dbfLockRange", [&](Op& op, int32_t& result) {
        return changeLockRange(op, list, count, true, unscaleArgument, &result);
    });
}

// A nonzero force releases a lock held by another slot; without it, that lock fails with an access
// error.
int32_t DBFAPI dbfUnlock(DBFHANDLE handle, int64_t record, int32_t force) {
    if (errorPending()) return 0;
    record = unscaleArgument(record);
    return runOperation(handle, OpType::Write, "dbfUnlock", [&](Op& op, int32_t& result) {
        return unlockRecordOrDatabase(op, record, force != 0, &result);
    });
}

int32_t DBFAPI dbfUnlockRange(DBFHANDLE handle, const int64_t* list, int64_t count) {
    if (errorPending()) return 0;
    count = unscaleArgument(count);
    // A range unlock never forces: changeLockRange always passes false to the single-record
    // unlock.
    return runOperation(handle, OpType::Write, "dbfUnlockRange", [&](Op& op, int32_t& result) {
        return changeLockRange(op, list, count, false, unscaleArgument, &result);
    });
}

// The result is 1 when any slot holds the lock of the record, or the database lock for record 0.
int32_t DBFAPI dbfIsLocked(DBFHANDLE handle, int64_t record) {
    if (errorPending()) return 0;
    record = unscaleArgument(record);
    return runOperation(handle, OpType::Read, "dbfIsLocked",
                        [&](Op& op, int32_t& result) { return isRecordLocked(op, record, &result); });
}

// On a shared handle userSlot must not be null; when nobody holds the lock, both *userSlot and the
// result stay as they were.
int32_t DBFAPI dbfLockInfo(DBFHANDLE handle, int64_t record, int32_t* userSlot) {
    if (errorPending()) return 0;
    record = unscaleArgument(record);
    return runOperation(handle, OpType::Read, "dbfLockInfo",
                        [&](Op& op, int32_t& result) { return readLockInfo(op, record, userSlot, &result); });
}

// There is no pending-error check and no scaling here: the recipient slot and the text go straight
// to sendMessage.
int32_t DBFAPI dbfSendMessage(DBFHANDLE handle, int32_t recipientSlot, const char* text) {
    return runOperation(handle, OpType::Write, "dbfSendMessage",
                        [&](Op& op, int32_t& result) { return sendMessage(op, recipientSlot, text, &result); });
}

int32_t DBFAPI dbfGetMessage(DBFHANDLE handle, char* textOut, int64_t* time, int32_t* sender, int64_t* length) {
    // The room is taken from *length before the operation runs; with no buffer it is -1, so the
    // size check below never applies.
    const int64_t room = textOut ? stringResultRoom(length) : -1;
    return runOperation(handle, OpType::Write, "dbfGetMessage", [&](Op& op, int32_t& result) {
        ReceivedMessage message;
        int rc = readMessage(op, &message, &result);
        // When no message waits for this user, readMessage has already set an access error and
        // left the result 0, so nothing is filled in.
        if (rc != kOk || !result) return rc;
        // For example, with room 10 and a 12-byte text, *length becomes 12, the result is 0 and
        // the error is out of memory.
        if (room >= 0 && static_cast<int64_t>(message.text.size()) > room) {
            // Another user may have replaced the message since the caller asked for its length:
            // nothing goes into the buffer, and the caller learns the length it needs now.
            *length = static_cast<int64_t>(message.text.size());
            result = 0;
            return static_cast<int>(kErrNoMemory);
        }
        if (time) *time = message.time;
        if (sender) *sender = message.sender;
        // On success the length goes out scaled, like every other result.
        if (length) *length = scaleResult(static_cast<int64_t>(message.text.size()));
        if (textOut) putStringResult(textOut, message.text);
        return rc;
    });
}

int32_t DBFAPI dbfUserEnum(DBFHANDLE handle, DBFUSERENUMPROC callback, int32_t user) {
    // There is no runOperation here: enumerateUsers enters one operation per slot itself, so the
    // callback runs between operations.
    return guardedEntry(0, [&] { return enumerateUsers(handle, callback, user); });
}

int32_t DBFAPI dbfUserValid(DBFHANDLE handle, int32_t slot) {
    return runOperation(handle, OpType::Read, "dbfUserValid",
                        [&](Op& op, int32_t& result) { return isUserValid(op, slot, &result); });
}

int32_t DBFAPI dbfUserInfo(DBFHANDLE handle, int32_t slot, void* buffer) {
    return runOperation(handle, OpType::Read, "dbfUserInfo",
                        [&](Op& op, int32_t& result) { return readUserInfo(op, slot, buffer, &result); });
}

int32_t DBFAPI dbfUserEdit(DBFHANDLE handle, const char* userName, const char* computerName) {
    return runOperation(handle, OpType::Write, "dbfUserEdit",
                        [&](Op& op, int32_t& result) { return editUserNames(op, userName, computerName, &result); });
}

int32_t DBFAPI dbfUserClear(DBFHANDLE handle, int32_t timeoutSeconds) {
    // The operation entry removes idle users, with the caller's time-out as the allowed idle time.
    return runOperation(
        handle, OpType::Write, "dbfUserClear", [](Op& op, int32_t& result) { return finishUserClear(op, &result); },
        /*exempt=*/false, timeoutSeconds);
}

int32_t DBFAPI dbfNotifyProc(DBFHANDLE handle, DBFNOTIFYPROC procedure, void* window, int32_t value) {
    bool stopped = false;
    // setNotifyTargets records the current last-write time and user count, so only later changes
    // are reported. It sets stopped when no target is left in the engine and the watcher was
    // running.
    int32_t result = runOperation(handle, OpType::Read, "dbfNotifyProc", [&](Op& op, int32_t& done) {
        return setNotifyTargets(op, procedure, window, value, &stopped, &done);
    });
    // Waited for outside the engine lock: the thread may be waiting for it.
    if (stopped) guardedEntry([] { awaitStoppedWatchers(1000); });
    return result;
}

int32_t DBFAPI dbfBroadcast(DBFHANDLE handle, int32_t useValue, int32_t value) {
    // A null handle broadcasts to every open handle and returns how many were notified. A given
    // handle returns 1, or 0 with a bad-handle error.
    return guardedEntry(0, [&] { return broadcastNotification(handle, useValue != 0, value); });
}

}  // extern "C"
