// The operation entry and the frame every handle operation runs in: pending-error check,
// enterOperation (lock, validation, header refresh, multi-user bookkeeping, access log),
// the body under the lock, then lock release, error or notification.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "engine_state.h"
#include "notifications.h"
#include "file_format.h"
#include "file_layer.h"
#include "shared_session.h"

namespace tarn {

enum class OpType { Read = 0, Write = 1, Close = 2 };

// Returns 1 with the engine lock held and the current header in *header, or 0 with the lock
// released and the error set. timeoutOverride is non-zero only for dbfUserClear.
int enterOperation(DbfDatabase* db, Header* header, OpType type, const char* name, int32_t timeoutOverride = 0);
// Releases what enterOperation took (cross-process lock, engine lock).
void leaveOperation(DbfDatabase* db);
// Ends the change that enterOperation opened for a write or close: commits it when code is kOk,
// otherwise rolls it back from the journal. Returns the operation's final code (a commit that
// fails turns success into that failure).
int finishChange(DbfDatabase* db, int code);

// State of one running operation.
struct Op {
    DbfDatabase* db = nullptr;
    Header header;
    OpType type = OpType::Read;
    bool notifyChanged = false;  // raise DBFN_CHANGED after the lock is released
    // Inside runWrite: what puts back bytes the write changed in place, run newest first when
    // the write fails (the header on disk still describes the old state then). A step returns
    // an engine error code; when one fails, the "being modified" marker stays set, since the
    // file no longer matches its header.
    std::vector<std::function<int()>> rollback;
    bool flushOnCommit = false;  // the committed header is flushed; a failed flush fails the write
};

// Runs body(op, result) -> error code under the operation frame. On success returns result
// (and raises DBFN_CHANGED when the body asked for it); on failure sets the error for the
// handle and returns 0. exempt: runs even while an error is pending (dbfClose).
// An exception thrown by the body (out of memory: error 12; anything else: error 1) fails the
// operation like an error code would: a change is rolled back and the locks are released.
template <typename Body>
int32_t runOperation(DBFHANDLE handle, OpType type, const char* name, Body&& body, bool exempt = false,
                     int32_t timeoutOverride = 0) {
    if (!exempt && errorPending()) return 0;
    Op op;
    op.db = reinterpret_cast<DbfDatabase*>(handle);
    op.type = type;
    if (!enterOperation(op.db, &op.header, type, name, timeoutOverride)) return 0;
    int32_t result = 0;
    int code = guardedCode([&] { return std::forward<Body>(body)(op, result); });
    DbfDatabase* db = validHandle(handle);  // dbfClose frees the handle on success
    if (db) {
        if (type != OpType::Read) code = guardedCode([&] { return finishChange(db, code); });
        leaveOperation(db);
    } else {
        engineUnlock();
    }
    if (code != kOk) {
        setError(code, db);
        return 0;
    }
    if (op.notifyChanged && db) raiseNotification(DBFN_CHANGED, db, false, 0, false);
    return result;
}

// The write bracket: every operation that changes the database runs its changes through here.
// beginWrite sets the "being modified" marker in the header on disk; body(op) -> code makes the
// changes (on the in-memory header and the file); commitWrite stamps the last write (time,
// writer), clears the marker and writes the header. On failure, when the change is journaled,
// the journal puts every byte back as the operation ends; otherwise (the journal switched off)
// abandonWrite runs the rollback steps, re-reads the header, clears the marker and writes it
// back, leaving blocks already written or released as they are. Sets notifyChanged on success.
int beginWrite(Op& op);
int commitWrite(Op& op);
void abandonWrite(Op& op);

template <typename Body>
int runWrite(Op& op, Body&& body) {
    op.rollback.clear();
    // Caught here rather than only in the frame: without a journal, abandonWrite is what puts
    // the file back, and it must run for an exception as for any other failure.
    int rc = guardedCode([&] {
        int code = beginWrite(op);
        if (code == kOk) code = std::forward<Body>(body)(op);
        if (code == kOk) code = commitWrite(op);
        return code;
    });
    if (rc != kOk) {
        guardedCode([&] {
            abandonWrite(op);
            return static_cast<int>(kOk);
        });
        op.rollback.clear();
        return rc;
    }
    op.rollback.clear();
    op.notifyChanged = true;
    return kOk;
}

}  // namespace tarn
