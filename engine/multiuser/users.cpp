// The exported user operations over the user table of a shared file: enumeration, validity,
// a user's record, editing this user's names and clearing idle users. Taking and giving back
// slots and removing idle users belong to the shared file's session (core/shared_session.h),
// which open, close and the operation entry call.
#include <cstring>

#include "multiuser_operations.h"
#include "operation.h"

namespace tarn {

namespace {

// Position of an occupied slot's user record, checked to lie wholly inside the file.
int userRecordPosition(DbfDatabase* db, const Header& header, int slot, int64_t* position) {
    int64_t at = header.userEntry(slot);
    int64_t length = 0;
    if (int rc = fileLengthOf(db->file, &length)) return rc;
    if (at < kFirstPositionAfterHeader || at - 1 > length - kUserRecordSize) return kErrCorrupt;
    *position = at;
    return kOk;
}

void putName(uint8_t* field, const char* text) {
    std::memset(field, 0, 128);
    std::memcpy(field, text, strnlen(text, 127));
}

}  // namespace

int32_t enumerateUsers(DBFHANDLE handle, DBFUSERENUMPROC callback, int32_t user) {
    if (errorPending()) return 0;
    if (callback && !platform::isCodeAddress(reinterpret_cast<const void*>(callback))) {
        setError(kErrBadParam, validHandle(handle));
        return 0;
    }
    int32_t counted = 0;
    // Every slot is one operation of its own: a fresh header, a last-access stamp and a log
    // line per slot, and the callback may call the engine (even close the handle).
    for (int slot = 1; slot <= kUserSlots; ++slot) {
        Header header;
        auto* db = reinterpret_cast<DbfDatabase*>(handle);
        if (!enterOperation(db, &header, OpType::Read, "dbfUserEnum")) return 0;
        if (!db->multiUser) {
            leaveOperation(db);
            return 0;
        }
        bool stop = false;
        if (header.userEntry(slot) != 0) {
            ++counted;
            if (callback && callback(handle, slot, counted, user) == 0) stop = true;
        }
        DbfDatabase* still = validHandle(handle);
        if (still)
            leaveOperation(still);
        else
            engineUnlock();
        if (stop || !still) break;
    }
    return counted;
}

int isUserValid(Op& op, int32_t slot, int32_t* valid) {
    if (!op.db->multiUser) return kOk;
    *valid = slot >= 1 && slot <= kUserSlots && op.header.userEntry(slot) != 0;
    return kOk;
}

int readUserInfo(Op& op, int32_t slot, void* buffer, int32_t* done) {
    if (!op.db->multiUser) return kOk;
    if (slot < 1 || slot > kUserSlots || !buffer) return kErrBadParam;
    std::memset(buffer, 0, kUserRecordSize);
    if (op.header.userEntry(slot) == 0) return kErrBadParam;
    int64_t position = 0;
    if (int rc = userRecordPosition(op.db, op.header, slot, &position)) return rc;
    if (int rc = readBytes(op.db->file, position, buffer, kUserRecordSize)) return rc;
    *done = 1;
    return kOk;
}

int editUserNames(Op& op, const char* userName, const char* computerName, int32_t* done) {
    if (!op.db->multiUser) return kOk;
    if (!userName || !*userName || !computerName || !*computerName) return kErrBadParam;
    int rc = runWrite(op, [&](Op& w) -> int {
        int64_t position = 0;
        if (int code = userRecordPosition(w.db, w.header, w.db->userSlot, &position)) return code;
        uint8_t names[256];
        putName(names + kUserName, userName);
        putName(names + kUserComputer, computerName);
        return writeBytes(w.db->file, position, names, sizeof names);
    });
    *done = rc == kOk;
    return rc;
}

// The operation entry's removal of idle users has done the work, with the caller's time-out as
// the allowed idle time.
int finishUserClear(Op& op, int32_t* done) {
    *done = op.db->multiUser ? 1 : 0;
    return kOk;
}

}  // namespace tarn
