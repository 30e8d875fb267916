// Record and whole-database locks: the lock byte at the start of each record's block header,
// the whole-database lock byte and the lock count in the header. Relies on the operation frame
// for entry and on the file layer for block positions.
#include <algorithm>
#include <climits>
#include <vector>

#include "file_layer.h"
#include "multiuser_operations.h"
#include "operation.h"

namespace tarn {

namespace {

// Position of record n's block, checked so that its lock byte lies inside the file.
int lockBytePosition(DbfDatabase* db, const Header& header, int64_t n, int64_t* position) {
    if (n < 0 || n > header.recordCount) return kErrBadNumber;
    if (int rc = recordBlockPositionIn(db, header, n, position)) return rc;
    if (*position < kFirstPositionAfterHeader) return kErrCorrupt;
    return kOk;
}

int readLockByte(DbfDatabase* db, int64_t position, uint8_t* holder) {
    return readBytes(db->file, position, holder, 1);
}

int writeLockByte(DbfDatabase* db, int64_t position, uint8_t holder) {
    return writeBytes(db->file, position, &holder, 1);
}

// One change of a record's lock byte made by a range call, so that a failing element can undo
// the changes made before it.
struct LockChange {
    int64_t position;
    uint8_t before;
};

void undoChanges(DbfDatabase* db, const std::vector<LockChange>& changes) {
    for (auto it = changes.rbegin(); it != changes.rend(); ++it) writeLockByte(db, it->position, it->before);
}

// Takes the lock of record n (n >= 1) for this handle's slot; *changed tells whether the byte
// was written. Changes the lock count in the in-memory header.
int lockRecord(Op& op, int64_t n, std::vector<LockChange>* changes) {
    int64_t position = 0;
    if (int rc = lockBytePosition(op.db, op.header, n, &position)) return rc;
    uint8_t holder = 0;
    if (int rc = readLockByte(op.db, position, &holder)) return rc;
    if (holder == op.db->userSlot) return kOk;
    if (holder != 0) return kErrAccess;
    if (int rc = writeLockByte(op.db, position, op.db->userSlot)) return rc;
    if (changes) changes->push_back({position, 0});
    ++op.header.lockCount;
    return kOk;
}

// Releases the lock of record n: this slot's, or anyone's with force.
int unlockRecord(Op& op, int64_t n, bool force, std::vector<LockChange>* changes) {
    int64_t position = 0;
    if (int rc = lockBytePosition(op.db, op.header, n, &position)) return rc;
    uint8_t holder = 0;
    if (int rc = readLockByte(op.db, position, &holder)) return rc;
    if (holder == 0) return kOk;
    if (holder != op.db->userSlot && !force) return kErrAccess;
    if (int rc = writeLockByte(op.db, position, 0)) return rc;
    if (changes) changes->push_back({position, holder});
    if (op.header.lockCount > 0) --op.header.lockCount;
    return kOk;
}

int lockOne(Op& op, int64_t record, std::vector<LockChange>* changes) {
    if (record < 0 || record > op.header.recordCount) return kErrBadNumber;
    if (record == 0) {
        if (op.header.databaseLock != 0) return kErrAccess;  // held by anyone, this user included
        op.header.databaseLock = op.db->userSlot;
        return kOk;
    }
    return lockRecord(op, record, changes);
}

int unlockOne(Op& op, int64_t record, bool force, std::vector<LockChange>* changes) {
    if (record < 0 || record > op.header.recordCount) return kErrBadNumber;
    if (record == 0) {
        if (op.header.databaseLock == 0) return kOk;
        if (op.header.databaseLock != op.db->userSlot && !force) return kErrAccess;
        op.header.databaseLock = 0;
        return kOk;
    }
    return unlockRecord(op, record, force, changes);
}

// The holder of the database lock (record 0) or of a record's lock; 0 when not locked.
int lockHolder(Op& op, int64_t record, int* holder) {
    if (record < 0 || record > op.header.recordCount) return kErrBadNumber;
    if (record == 0) {
        *holder = op.header.databaseLock;
        return kOk;
    }
    int64_t position = 0;
    if (int rc = lockBytePosition(op.db, op.header, record, &position)) return rc;
    uint8_t byte = 0;
    if (int rc = readLockByte(op.db, position, &byte)) return rc;
    *holder = byte;
    return kOk;
}

}  // namespace

int lockRecordOrDatabase(Op& op, int64_t record, int32_t* done) {
    if (!op.db->multiUser) return kOk;
    std::vector<LockChange> changes;
    if (int rc = lockOne(op, record, &changes)) return rc;
    if (record != 0 && changes.empty()) {  // already this user's lock: nothing to write
        *done = 1;
        return kOk;
    }
    if (int rc = writeHeader(op.db, op.header)) {
        undoChanges(op.db, changes);
        return rc;
    }
    *done = 1;
    return kOk;
}

int unlockRecordOrDatabase(Op& op, int64_t record, bool force, int32_t* done) {
    if (!op.db->multiUser) return kOk;
    uint8_t databaseLockBefore = op.header.databaseLock;
    std::vector<LockChange> changes;
    if (int rc = unlockOne(op, record, force, &changes)) return rc;
    bool changed = !changes.empty() || op.header.databaseLock != databaseLockBefore;
    if (changed) {
        if (int rc = writeHeader(op.db, op.header)) {
            undoChanges(op.db, changes);
            return rc;
        }
    }
    *done = 1;
    return kOk;
}

// A failing element undoes what the call changed before it, so the lock count always matches
// the locked records.
int changeLockRange(Op& op, const int64_t* list, int64_t count, bool lock, int64_t (*recordNumber)(int64_t),
                    int32_t* done) {
    if (!op.db->multiUser) return kOk;
    if (!list || count < 1 || count > INT32_MAX ||
        !platform::isReadableMemory(list, static_cast<size_t>(count) * sizeof(int64_t)))
        return kErrBadParam;
    std::vector<LockChange> changes;
    uint8_t databaseLockBefore = op.header.databaseLock;
    for (int64_t i = 0; i < count; ++i) {
        int64_t record = recordNumber(list[i]);
        int rc = lock ? lockOne(op, record, &changes) : unlockOne(op, record, false, &changes);
        if (rc != kOk) {
            undoChanges(op.db, changes);
            op.header.databaseLock = databaseLockBefore;
            return rc;
        }
    }
    if (int rc = writeHeader(op.db, op.header)) {
        undoChanges(op.db, changes);
        return rc;
    }
    *done = 1;
    return kOk;
}

int isRecordLocked(Op& op, int64_t record, int32_t* locked) {
    int holder = 0;
    if (int rc = lockHolder(op, record, &holder)) return rc;
    *locked = holder != 0;
    return kOk;
}

int readLockInfo(Op& op, int64_t record, int32_t* userSlot, int32_t* locked) {
    if (!op.db->multiUser) return kOk;
    if (!userSlot) return kErrBadParam;
    int holder = 0;
    if (int rc = lockHolder(op, record, &holder)) return rc;
    if (holder == 0) return kOk;
    *userSlot = holder;
    *locked = 1;
    return kOk;
}

}  // namespace tarn
