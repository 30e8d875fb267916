// The multi-user session around operations: the cross-process lock and the journal settled under
// it, the user table's checks, idle-user removal, the last-access stamp, and taking and giving
// back user slots. Relies on the file layer and the journal; the operation entry calls in.
#include "shared_session.h"

#include <algorithm>

#include "byte_order.h"
#include "engine_state.h"
#include "file_layer.h"
#include "journal.h"
#include "access_log.h"
#include "operation.h"

namespace tarn {

namespace {

void dropLockPageCache(DbfDatabase* db);

// A journal holding a change beside a shared file while this process holds the cross-process
// lock was left by a writer that is gone (a live one would hold the lock): it is played back
// before anything is read. Between changes the journal stays with its header zeroed. Playing back needs the exclusive
// lock; a reader takes it for that moment.
int settleSharedJournal(DbfDatabase* db, bool exclusive) {
    bool found = false;
    if (int rc = journal::present(db->file, &found)) return rc;
    if (!found) return kOk;
    if (!exclusive) {
        platform::unlockRange(db->file.handle, kSharedLockOffset, 1);
        dropLockPageCache(db);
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

int userRecordPositionChecked(DbfDatabase* db, const Header& header, int slot, int64_t* position) {
    int64_t length = 0;
    if (int rc = fileLengthOf(db->file, &length)) return rc;
    int64_t at = header.userEntry(slot);
    if (at < kFirstPositionAfterHeader || at - 1 > length - kUserRecordSize) return kErrCorrupt;
    *position = at;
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

void dropLockPageCache(DbfDatabase* db) {
    if (!db->lockPageCache) return;
    uncacheFile(db->file);
    db->lockPageCache = 0;
}

}  // namespace

void cacheFileWhileLocked(DbfDatabase* db) {
    if (!db->multiUser || db->rangeLockHeld == 0 || db->rangeLockExclusive || db->lockPageCache) return;
    if (db->file.cache) return;  // kept for the file's lifetime already
    cacheFile(db->file);
    db->lockPageCache = 1;
}

int takeSharedFileLock(DbfDatabase* db, OpType type) {
    if (!db->multiUser) return kOk;
    bool exclusive = type != OpType::Read;
    if (db->rangeLockHeld > 0) {
        // Nested call from a callback on this thread. A write inside a read needs the
        // exclusive lock: give up the shared one and wait for the exclusive one (converting in
        // place could deadlock against another process doing the same).
        if (exclusive && !db->rangeLockExclusive) {
            // From the moment the shared lock is let go another process may change the file,
            // whether or not the exclusive lock is had after it: nothing cached under the shared
            // lock is used again.
            platform::unlockRange(db->file.handle, kSharedLockOffset, 1);
            dropLockPageCache(db);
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
        dropLockPageCache(db);
        platform::unlockRange(db->file.handle, kSharedLockOffset, 1);
        db->rangeLockExclusive = 0;
    }
}

void releaseFileLock(DbfDatabase* db) {
    if (db->rangeLockHeld == 0) return;
    db->rangeLockHeld = 1;
    dropSharedFileLock(db);
}

bool lockForOpening(DbFile& file) {
    return platform::lockRange(file.handle, kSharedLockOffset, 1, platform::RangeLock::Exclusive, kSharedLockWaitMs);
}

void unlockAfterOpening(DbFile& file) { platform::unlockRange(file.handle, kSharedLockOffset, 1); }

int checkSharedUsers(DbfDatabase* db, const Header& header) {
    if (header.userEntry(db->userSlot) == 0) return disconnectRemovedHandle(db);
    if (header.userCount == 0 || header.userCount > kUserSlots) return kErrCorrupt;
    for (int slot = 1; slot <= kUserSlots; ++slot) {
        if (header.userEntry(slot) == 0) continue;
        int64_t position = 0;
        if (int rc = userRecordPositionChecked(db, header, slot, &position)) return rc;
    }
    return kOk;
}

int removeIdleUsers(DbfDatabase* db, Header& header, int32_t timeoutOverride) {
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

int stampLastAccess(DbfDatabase* db, const Header& header, int64_t now) {
    if (header.userCount == 0 || header.userCount > kUserSlots) return kErrCorrupt;
    if (header.userEntry(db->userSlot) == 0) return disconnectRemovedHandle(db);
    int64_t position = 0;
    if (int rc = userRecordPositionChecked(db, header, db->userSlot, &position)) return rc;
    uint8_t stamp[8];
    putI64(stamp, now);
    journal::Bypass unjournaled(db->file);
    return writeBytes(db->file, position + kUserLastAccess, stamp, 8);
}

int takeUserSlot(DbfDatabase* db, Header& header, const uint8_t* userRecord) {
    int slot = 0;
    for (int s = 1; s <= kUserSlots; ++s) {
        if (header.userEntry(s) == 0) {
            slot = s;
            break;
        }
    }
    if (slot == 0) return kErrTooManyUsers;
    header.userCount = static_cast<uint8_t>(header.userCount + 1);
    int64_t position = 0;
    if (int rc = allocate(db, header, kUserRecordSize, &position)) return rc;
    header.userEntry(slot) = position;
    if (int rc = writeBytes(db->file, position, userRecord, kUserRecordSize)) return rc;
    if (int rc = writeHeader(db, header)) return rc;
    db->userSlot = static_cast<uint8_t>(slot);
    return kOk;
}

int releaseLocksOfSlot(DbfDatabase* db, Header& header, int slot) {
    static const uint8_t kUnlocked = 0;
    if (header.databaseLock == slot) header.databaseLock = 0;
    if (header.lockCount <= 0) return kOk;
    // Entries past the table's capacity or the end of the file hold no lock that can be
    // released; a damaged record count must not make the close walk them all.
    int64_t fileLength = 0;
    if (int rc = fileLengthOf(db->file, &fileLength)) return rc;
    int64_t last = std::min(header.recordCount, header.recordCapacity());
    if (checkRecordTableEntries(header, 1, 1, fileLength) == kOk)
        last = std::min(last, (fileLength - recordTableEntryPosition(header, 1) + 1) / 8);
    else
        last = 0;
    for (int64_t n = 1; n <= last && header.lockCount > 0; ++n) {
        int64_t position = 0;
        int rc = readRecordTableEntry(db, header, n, fileLength, &position);
        // A damaged table entry holds no lock that can be released; it must not stop a close.
        if (rc == kErrCorrupt) continue;
        if (rc != kOk) return rc;
        uint8_t holder = 0;
        if (int code = readBytes(db->file, position, &holder, 1)) return code;
        if (holder != slot) continue;
        if (int rc = writeBytes(db->file, position, &kUnlocked, 1)) return rc;
        --header.lockCount;
    }
    return kOk;
}

int removeUser(DbfDatabase* db, Header& header, int slot) {
    if (header.modifying == slot) header.modifying = 0;
    if (int rc = releaseLocksOfSlot(db, header, slot)) return rc;
    if (header.userCount > 0) --header.userCount;
    int64_t position = header.userEntry(slot);
    header.userEntry(slot) = 0;
    return release(db, header, position, kUserRecordSize);
}

int leaveSharedFile(DbfDatabase* db, Header& header) {
    if (int rc = releaseLocksOfSlot(db, header, db->userSlot)) return rc;
    if (header.messageRecipient != 0) {
        if (int rc = release(db, header, header.messagePosition, header.messageSize)) return rc;
        header.messageSender = 0;
        header.messageRecipient = 0;
        header.messagePosition = 0;
        header.messageSize = 0;
    }
    if (int rc = removeUser(db, header, db->userSlot)) return rc;
    journal::unmark(db->file);  // this header write clears the "being modified" marker
    return writeHeader(db, header);
}

}  // namespace tarn
