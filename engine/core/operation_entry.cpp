// enterOperation: validation, header refresh, the "being modified" rules and the access log, with
// the shared file's session (shared_session.h) where the handle is multi-user; and the write
// bracket around a change.
#include <cstring>

#include "access_log.h"
#include "journal.h"
#include "operation.h"
#include "shared_session.h"

namespace tarn {

namespace {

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
    if (db->multiUser) {
        if (int rc = checkSharedUsers(db, *header)) return rc;
    }
    if (type == OpType::Write && db->readOnly) return kErrReadOnly;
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
        if (int rc = removeIdleUsers(db, *header, timeoutOverride)) return rc;
    }
    // One moment for this user's last access time and the access-log line.
    int64_t now = platform::systemTimeAsFileTime();
    if (db->multiUser) {
        if (int rc = stampLastAccess(db, *header, now)) return rc;
    }
    if (type != OpType::Close) {
        if (int rc = writeAccessLog(db, static_cast<int>(type), name, now)) return rc;
    }
    return kOk;
}

// A read nested inside an open read of the same handle (a callback of that read calls the
// engine). The outer operation holds the file lock, settled the journal, read the header, checked
// the users and the "being modified" marker and stamped this user's last access; nobody else can
// change the file until it ends, so all that stands. What the read adds is its log line. On a
// shared file its reads are served from the file's page cache while the lock is held.
int enterJoined(DbfDatabase* db, Header* header, const char* name, bool* tookFileLock) {
    if (db->fileNumber == 0 || !fileOf(db->fileNumber).valid()) {
        db->fileNumber = 0;
        return kErrDisconnected;
    }
    if (int rc = takeSharedFileLock(db, OpType::Read)) return rc;
    *tookFileLock = true;
    if (db->multiUser && db->rangeLockHeld > 0 && !db->rangeLockExclusive) cacheFileWhileLocked(db);
    if (name && *name) {
        std::strncpy(db->lastFunction, name, 127);
        db->lastFunction[127] = '\0';
    }
    *header = db->joinedHeader;
    return writeAccessLog(db, static_cast<int>(OpType::Read), name, platform::systemTimeAsFileTime());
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
    const bool joins = type == OpType::Read && db->operationDepth > 0 && db->readsJoin;
    // Anything else nested in an open operation (a change, a close) may change the file, or let
    // another process change it while the lock turns exclusive, even when it then fails: reads
    // join no more.
    if (db->operationDepth > 0 && !joins) db->readsJoin = 0;
    int rc = guardedCode([&] {
        return joins ? enterJoined(db, header, name, &tookFileLock)
                     : enterChecked(db, header, type, name, timeoutOverride, &tookFileLock, &beganChange);
    });
    if (rc == kOk) {
        // The outermost operation decides whether reads may join it.
        if (db->operationDepth == 0) {
            db->readsJoin = type == OpType::Read;
            if (db->readsJoin) db->joinedHeader = *header;
        }
        ++db->operationDepth;
        return 1;
    }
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
    if (db->operationDepth > 0) --db->operationDepth;
    // A joined read leaves the known length to the operation it joined.
    if (db->operationDepth == 0 || !db->readsJoin) forgetFileLength(db->file);
    dropSharedFileLock(db);
    engineUnlock();
}

int beginWrite(Op& op) {
    op.header.modifying = op.db->userSlot;
    // When the change is journaled the marker is not written here. A change cut short is played
    // back from the journal, header included, before this engine reads the file again. On a shared
    // file, which other programs may read knowing only the file's own rules (and none of our
    // operating-system locks), the journal's first database write, the salt, sets the marker in
    // the same write (journal::markChanges), and commitWrite's header write clears it. So the
    // change's first journal batch holds the pages it really changes, not the header alone, and
    // the marker costs no write of its own.
    if (journal::journaling(op.db->file)) return kOk;
    // A single-user file changes only under this handle, so the header on disk equals the one
    // the operation read, and writing the marker byte alone leaves the same bytes as writing the
    // whole header. Multi-user handles write the whole header.
    if (!op.db->multiUser) return writeBytes(op.db->file, 1 + kHeaderModifying, &op.header.modifying, 1);
    return writeHeader(op.db, op.header);
}

int commitWrite(Op& op) {
    int64_t now = platform::systemTimeAsFileTime();
    op.header.lastWriteTime = now;
    op.db->lastWriteTime = now;
    op.header.lastWriter = op.db->userSlot;
    op.header.modifying = 0;
    journal::unmark(op.db->file);
    if (int rc = writeHeader(op.db, op.header)) return rc;
    if (op.flushOnCommit && !op.db->multiUser) {
        if (int rc = writeBackChanges(op.db->file)) return rc;
        return mapFileError(platform::flushFile(op.db->file.handle));
    }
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
