// enterOperation: validation, header refresh, the "being modified" rules, the time-out sweep,
// this user's last access time and the access log; and the write bracket around a change.
#include <cstring>

#include "access_log.h"
#include "byte_order.h"
#include "journal.h"
#include "slot_release.h"
#include "operation.h"

namespace tarn {

namespace {

// Processes sharing a file serialise their operations with an operating-system lock on one
// byte far beyond any data the file can hold.
constexpr uint64_t kSharedLockOffset = 0x7FFFFFFF00000000ULL;
constexpr uint32_t kSharedLockWaitMs = 3000;

}  // namespace

namespace {

// A journal beside a shared file while this process holds the cross-process lock was left by a
// writer that is gone (a live one would hold the lock): it is played back before anything is
// read. Playing back needs the exclusive lock; a reader takes it for that moment.
int settleSharedJournal(DbfDatabase* db, bool exclusive) {
    if (!journal::present(db->file)) return kOk;
    if (!exclusive) {
        platform::unlockRange(db->file.handle, kSharedLockOffset, 1);
        if (!platform::lockRange(db->file.handle, kSharedLockOffset, 1, platform::RangeLock::Exclusive,
                                 kSharedLockWaitMs))
            return kErrBusy;
    }
    std::string setAside;
    int rc = journal::settle(db->file, true, &setAside);
    noteJournalSetAside(db, setAside);
    if (!exclusive) {
        platform::unlockRange(db->file.handle, kSharedLockOffset, 1);
        if (!platform::lockRange(db->file.handle, kSharedLockOffset, 1, platform::RangeLock::Shared, kSharedLockWaitMs))
            return kErrBusy;
    }
    return rc;
}

}  // namespace

int takeSharedFileLock(DbfDatabase* db, OpType type) {
    if (!db->multiUser) return kOk;
    bool exclusive = type != OpType::Read;
    if (db->rangeLockHeld > 0) {
        // Nested call from a callback on this thread. A write inside a read needs the
        // exclusive lock: give up the shared one and wait for the exclusive one (converting in
        // place could deadlock against another process doing the same).
        if (exclusive && !db->rangeLockExclusive) {
            platform::unlockRange(db->file.handle, kSharedLockOffset, 1);
            if (!platform::lockRange(db->file.handle, kSharedLockOffset, 1, platform::RangeLock::Exclusive,
                                     kSharedLockWaitMs)) {
                // Back to what the outer operation held.
                if (!platform::lockRange(db->file.handle, kSharedLockOffset, 1, platform::RangeLock::Shared,
                                         kSharedLockWaitMs))
                    db->rangeLockHeld = 0;
                return kErrBusy;
            }
            db->rangeLockExclusive = 1;
        }
        ++db->rangeLockHeld;
        return kOk;
    }
    auto kind = exclusive ? platform::RangeLock::Exclusive : platform::RangeLock::Shared;
    if (!platform::lockRange(db->file.handle, kSharedLockOffset, 1, kind, kSharedLockWaitMs)) return kErrBusy;
    if (int rc = settleSharedJournal(db, exclusive)) {
        platform::unlockRange(db->file.handle, kSharedLockOffset, 1);
        return rc;
    }
    db->rangeLockHeld = 1;
    db->rangeLockExclusive = exclusive ? 1 : 0;
    return kOk;
}

void dropSharedFileLock(DbfDatabase* db) {
    if (db->rangeLockHeld == 0) return;
    if (--db->rangeLockHeld == 0) {
        platform::unlockRange(db->file.handle, kSharedLockOffset, 1);
        db->rangeLockExclusive = 0;
    }
}

namespace {

int userRecordPositionChecked(DbfDatabase* db, const Header& header, int slot, int64_t* position) {
    int64_t length = 0;
    if (int rc = fileLengthOf(db->file, &length)) return rc;
    int64_t at = header.userEntry(slot);
    if (at < kFirstPositionAfterHeader || at - 1 > length - kUserRecordSize) return kErrCorrupt;
    *position = at;
    return kOk;
}

// Removes every other user that has been idle for longer than its allowed time.
int sweepTimedOutUsers(DbfDatabase* db, Header& header, int32_t timeoutOverride) {
    int64_t now = platform::systemTimeAsFileTime();
    bool removed = false;
    for (int slot = 1; slot <= kUserSlots; ++slot) {
        if (slot == db->userSlot || header.userEntry(slot) == 0) continue;
        int64_t position = 0;
        if (int rc = userRecordPositionChecked(db, header, slot, &position)) return rc;
        uint8_t record[kUserRecordSize];
        if (int rc = readBytes(db->file, position, record, kUserRecordSize)) return rc;
        int32_t ownTimeout = getI32(record + kUserTimeout);
        // A negative time-out (a damaged record, or a caller's negative argument) counts as none:
        // it must not disconnect everyone at once.
        int64_t allowed = timeoutOverride > 0 ? timeoutOverride : ownTimeout;
        if (allowed <= 0) continue;
        int64_t lastAccess = getI64(record + kUserLastAccess);
        if (lastAccess >= now - allowed * 10000000LL) continue;
        if (int rc = removeUser(db, header, slot)) return rc;
        removed = true;
    }
    if (removed) {
        header.lastWriteTime = now;
        db->lastWriteTime = now;
        header.lastWriter = db->userSlot;
        header.modifying = 0;
        if (int rc = writeHeader(db, header)) return rc;
    }
    return kOk;
}

// Every occupied user slot must point at a whole user record inside the file, and the count
// must be plausible, before the entry changes anything on behalf of the user table.
int checkUserTable(DbfDatabase* db, const Header& header) {
    if (header.userCount == 0 || header.userCount > kUserSlots) return kErrCorrupt;
    for (int slot = 1; slot <= kUserSlots; ++slot) {
        if (header.userEntry(slot) == 0) continue;
        int64_t position = 0;
        if (int rc = userRecordPositionChecked(db, header, slot, &position)) return rc;
    }
    return kOk;
}

// A handle whose user was removed by another one is dead for good: its file is let go now.
int disconnectRemovedHandle(DbfDatabase* db) {
    releaseFileLock(db);
    closeDbFile(db->file);
    unregisterFile(db->fileNumber);
    db->fileNumber = 0;
    return kErrDisconnected;
}

int enterChecked(DbfDatabase* db, Header* header, OpType type, const char* name, int32_t timeoutOverride,
                 bool* tookFileLock, bool* beganChange) {
    platform::NativeFile file = fileOf(db->fileNumber);
    if (db->fileNumber == 0 || !file.valid()) {
        db->fileNumber = 0;
        return kErrDisconnected;
    }
    if (int rc = takeSharedFileLock(db, type)) return rc;
    *tookFileLock = true;
    // A rollback of this process that failed earlier is finished before anything is read.
    if (int rc = journal::settle(db->file, false)) return rc;
    if (type != OpType::Read) {
        journal::begin(db->file);
        *beganChange = true;
    }
    // Asked of the file once per operation: on a shared file another process may have grown it
    // since the last one. From here on the file layer keeps it current.
    int64_t length = 0;
    forgetFileLength(db->file);
    if (int rc = fileLengthOf(db->file, &length)) return rc;
    rememberFileLength(db->file, length);
    if (length < kHeaderSize) return kErrCorrupt;
    if (name && *name) {
        std::strncpy(db->lastFunction, name, 127);
        db->lastFunction[127] = '\0';
    }
    if (int rc = readHeader(db, header)) return rc;
    // Removed by another user: the handle is dead for good.
    if (db->multiUser && header->userEntry(db->userSlot) == 0) return disconnectRemovedHandle(db);
    if (type == OpType::Write && db->readOnly) return kErrReadOnly;
    if (db->multiUser) {
        if (int rc = checkUserTable(db, *header)) return rc;
    }
    if (type != OpType::Close && header->modifying != 0) {
        int marker = header->modifying;
        // A single-user file is open to this handle alone: a marker in it was left by a
        // process that ended in the middle of a write.
        bool stale = !db->multiUser || !header->connected(marker);
        if (db->multiUser && marker == db->userSlot) stale = false;
        if (!stale) return kErrBusy;
        header->modifying = 0;
        if (!db->readOnly) {
            if (int rc = writeHeader(db, *header)) return rc;
        }
    }
    if (type == OpType::Write && db->multiUser) {
        if (int rc = sweepTimedOutUsers(db, *header, timeoutOverride)) return rc;
    }
    // One moment for this user's last access time and the access-log line.
    int64_t now = platform::systemTimeAsFileTime();
    if (db->multiUser) {
        if (header->userCount == 0 || header->userCount > kUserSlots) return kErrCorrupt;
        if (header->userEntry(db->userSlot) == 0) return disconnectRemovedHandle(db);
        int64_t position = 0;
        if (int rc = userRecordPositionChecked(db, *header, db->userSlot, &position)) return rc;
        uint8_t stamp[8];
        putI64(stamp, now);
        journal::Bypass unjournaled(db->file);  // a time stamp: torn or lost, it harms nothing
        if (int rc = writeBytes(db->file, position + kUserLastAccess, stamp, 8)) return rc;
    }
    if (type != OpType::Close) {
        if (int rc = writeAccessLog(db, static_cast<int>(type), name, now)) return rc;
    }
    return kOk;
}

}  // namespace

int enterOperation(DbfDatabase* db, Header* header, OpType type, const char* name, int32_t timeoutOverride) {
    engineLock();
    db = validHandle(reinterpret_cast<DBFHANDLE>(db));
    if (!db) {
        engineUnlock();
        if (!errorPending()) setError(kErrBadHandle, nullptr);
        return 0;
    }
    bool tookFileLock = false;
    bool beganChange = false;
    int rc =
        guardedCode([&] { return enterChecked(db, header, type, name, timeoutOverride, &tookFileLock, &beganChange); });
    if (rc == kOk) return 1;
    forgetFileLength(db->file);
    if (beganChange) guardedCode([&] { return journal::end(db->file, false); });
    if (tookFileLock) dropSharedFileLock(db);
    engineUnlock();
    if (!errorPending()) setError(rc, db);
    return 0;
}

int finishChange(DbfDatabase* db, int code) {
    // A rollback puts the file back from the journal, behind the file layer.
    forgetFileLength(db->file);
    int rc = journal::end(db->file, code == kOk);
    code = code != kOk ? code : rc;
    // A failed change may have left bytes changed in memory that never reached the file.
    if (code != kOk) dropResidentBytes(db->file, 0);
    return code;
}

void leaveOperation(DbfDatabase* db) {
    forgetFileLength(db->file);
    dropSharedFileLock(db);
    engineUnlock();
}

void releaseFileLock(DbfDatabase* db) {
    if (db->rangeLockHeld == 0) return;
    db->rangeLockHeld = 1;
    dropSharedFileLock(db);
}

int beginWrite(Op& op) {
    op.header.modifying = op.db->userSlot;
    // A single-user file changes only under this handle, so the header on disk equals the one
    // the operation read, and writing the marker byte alone leaves the same bytes as writing the
    // whole header. Multi-user handles write (and flush) the whole header.
    if (!op.db->multiUser) return writeBytes(op.db->file, 1 + kHeaderModifying, &op.header.modifying, 1);
    return writeHeader(op.db, op.header);
}

int commitWrite(Op& op) {
    int64_t now = platform::systemTimeAsFileTime();
    op.header.lastWriteTime = now;
    op.db->lastWriteTime = now;
    op.header.lastWriter = op.db->userSlot;
    op.header.modifying = 0;
    if (int rc = writeHeader(op.db, op.header)) return rc;
    if (op.flushOnCommit && !op.db->multiUser) return mapFileError(platform::flushFile(op.db->file.handle));
    return kOk;
}

void abandonWrite(Op& op) {
    if (journal::journaling(op.db->file)) {
        op.rollback.clear();  // the journal puts the bytes back when the operation ends
        return;
    }
    bool restored = true;
    for (auto step = op.rollback.rbegin(); step != op.rollback.rend(); ++step)
        if ((*step)() != kOk) restored = false;
    op.rollback.clear();
    if (!restored) return;
    if (readHeader(op.db, &op.header) != kOk) return;
    op.header.modifying = 0;
    writeHeader(op.db, op.header);
}

}  // namespace tarn
