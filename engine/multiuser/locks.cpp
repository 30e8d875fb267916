// Record and whole-database locks: the lock byte at the start of each record's block header,
// the whole-database lock byte and the lock count in the header. Relies on the operation frame
// for entry and on the file layer for block positions.
#include <algorithm>
#include <climits>
#include <vector>

#include "file_layer.h"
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
    return readBytes(db->systemFile, position, holder, 1);
}

int writeLockByte(DbfDatabase* db, int64_t position, uint8_t holder) {
    return writeBytes(db->systemFile, position, &holder, 1);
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

// Applies one lock change per element of a caller's list. A failing element undoes what the
// call changed before it, so the lock count always matches the locked records.
template <typename Change>
int32_t rangeOperation(DBFHANDLE handle, const char* name, const int64_t* list, int64_t count, Change change) {
    if (errorPending()) return 0;
    count = unscaleArgument(count);
    return runOperation(handle, OpType::Write, name, [&](Op& op, int32_t& result) -> int {
        if (!op.db->multiUser) return kOk;
        if (!list || count < 1 || count > INT32_MAX ||
            !platform::isReadableMemory(list, static_cast<size_t>(count) * sizeof(int64_t)))
            return kErrBadParam;
        std::vector<LockChange> changes;
        uint8_t databaseLockBefore = op.header.databaseLock;
        for (int64_t i = 0; i < count; ++i) {
            if (int rc = change(op, unscaleArgument(list[i]), &changes)) {
                undoChanges(op.db, changes);
                op.header.databaseLock = databaseLockBefore;
                return rc;
            }
        }
        if (int rc = writeHeader(op.db, op.header)) {
            undoChanges(op.db, changes);
            return rc;
        }
        result = 1;
        return kOk;
    });
}

}  // namespace

}  // namespace tarn

using namespace tarn;

extern "C" {

int32_t DBFAPI dbfLock(DBFHANDLE handle, int64_t record) {
    if (errorPending()) return 0;
    record = unscaleArgument(record);
    return runOperation(handle, OpType::Write, "dbfLock", [&](Op& op, int32_t& result) -> int {
        if (!op.db->multiUser) return kOk;
        std::vector<LockChange> changes;
        if (int rc = lockOne(op, record, &changes)) return rc;
        if (record != 0 && changes.empty()) {  // already this user's lock: nothing to write
            result = 1;
            return kOk;
        }
        if (int rc = writeHeader(op.db, op.header)) {
            undoChanges(op.db, changes);
            return rc;
        }
        result = 1;
        return kOk;
    });
}

int32_t DBFAPI dbfLockRange(DBFHANDLE handle, const int64_t* list, int64_t count) {
    return rangeOperation(
        handle, "dbfLockRange", list, count,
        [](Op& op, int64_t record, std::vector<LockChange>* changes) -> int { return lockOne(op, record, changes); });
}

int32_t DBFAPI dbfUnlock(DBFHANDLE handle, int64_t record, int32_t force) {
    if (errorPending()) return 0;
    record = unscaleArgument(record);
    return runOperation(handle, OpType::Write, "dbfUnlock", [&](Op& op, int32_t& result) -> int {
        if (!op.db->multiUser) return kOk;
        uint8_t databaseLockBefore = op.header.databaseLock;
        std::vector<LockChange> changes;
        if (int rc = unlockOne(op, record, force != 0, &changes)) return rc;
        bool changed = !changes.empty() || op.header.databaseLock != databaseLockBefore;
        if (changed) {
            if (int rc = writeHeader(op.db, op.header)) {
                undoChanges(op.db, changes);
                return rc;
            }
        }
        result = 1;
        return kOk;
    });
}

int32_t DBFAPI dbfUnlockRange(DBFHANDLE handle, const int64_t* list, int64_t count) {
    return rangeOperation(handle, "dbfUnlockRange", list, count,
                          [](Op& op, int64_t record, std::vector<LockChange>* changes) -> int {
                              return unlockOne(op, record, false, changes);
                          });
}

int32_t DBFAPI dbfIsLocked(DBFHANDLE handle, int64_t record) {
    if (errorPending()) return 0;
    record = unscaleArgument(record);
    return runOperation(handle, OpType::Read, "dbfIsLocked", [&](Op& op, int32_t& result) -> int {
        int holder = 0;
        if (int rc = lockHolder(op, record, &holder)) return rc;
        result = holder != 0;
        return kOk;
    });
}

int32_t DBFAPI dbfLockInfo(DBFHANDLE handle, int64_t record, int32_t* userSlot) {
    if (errorPending()) return 0;
    record = unscaleArgument(record);
    return runOperation(handle, OpType::Read, "dbfLockInfo", [&](Op& op, int32_t& result) -> int {
        if (!op.db->multiUser) return kOk;
        if (!userSlot) return kErrBadParam;
        int holder = 0;
        if (int rc = lockHolder(op, record, &holder)) return rc;
        if (holder == 0) return kOk;
        *userSlot = holder;
        result = 1;
        return kOk;
    });
}

}  // extern "C"
