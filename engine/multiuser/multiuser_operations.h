// What the multi-user subsystem's exported entry points call: record and database locks,
// messages, users and notification targets. Values are plain here: the entry points do the
// compatibility-mode conversions. On a single-user handle most of them do nothing (result 0,
// no error).
#pragma once

#include <cstdint>
#include <string>

#include "operation.h"
#include "tarn32.h"

namespace tarn {

// Record 0 is the whole-database lock.
int lockRecordOrDatabase(Op& op, int64_t record, int32_t* done);
int unlockRecordOrDatabase(Op& op, int64_t record, bool force, int32_t* done);
// Locks (or unlocks) every record of a caller's list, all or none; recordNumber turns a list
// element into a record number.
int changeLockRange(Op& op, const int64_t* list, int64_t count, bool lock, int64_t (*recordNumber)(int64_t),
                    int32_t* done);
int isRecordLocked(Op& op, int64_t record, int32_t* locked);
// The slot holding the lock of record (0: the database lock); *locked stays 0 when nobody does.
int readLockInfo(Op& op, int64_t record, int32_t* userSlot, int32_t* locked);

struct ReceivedMessage {
    int64_t time = 0;  // FILETIME of sending
    int32_t sender = 0;
    std::string text;
};
int sendMessage(Op& op, int32_t recipientSlot, const char* text, int32_t* sent);
// The message waiting for this user; a missing one sets kErrAccess without notifying.
int readMessage(Op& op, ReceivedMessage* message, int32_t* received);

// Calls callback for each user of a shared file (one operation per slot); the number counted.
int32_t enumerateUsers(DBFHANDLE handle, DBFUSERENUMPROC callback, int32_t user);
int isUserValid(Op& op, int32_t slot, int32_t* valid);
int readUserInfo(Op& op, int32_t slot, void* buffer, int32_t* done);
int editUserNames(Op& op, const char* userName, const char* computerName, int32_t* done);
int finishUserClear(Op& op, int32_t* done);

// Replaces the handle's notification targets and starts or stops the watcher thread;
// *watcherStopped asks the caller to wait for it, outside the engine lock.
int setNotifyTargets(Op& op, DBFNOTIFYPROC procedure, void* window, int32_t value, bool* watcherStopped, int32_t* done);
// DBFN_BROADCAST to one handle's targets, or without a handle to every open handle's.
int32_t broadcastNotification(DBFHANDLE handle, bool useValue, int32_t value);

}  // namespace tarn
