// The database handle: one record per open database, created by dbfOpen and freed by dbfClose.
// Callers hold a pointer to it and never look inside. Its fields are grouped by the part of the
// engine that owns them; the file layer reads its file through `file`.
#pragma once

#include <cstdint>

#include "tarn32.h"
#include "db_file.h"
#include "file_format.h"

struct DbfDatabase {
    // The handle itself (core: open table, operation frame, properties).
    char signature[4];  // "KVRF"
    int64_t tableIndex;
    int32_t fileNumber;  // 0 once the handle was found disconnected
    uint8_t readOnly;
    char lastFunction[128];
    int64_t lastWriteTime;
    int32_t tag;
    uint32_t stopwatchMark;
    uint8_t closeFailed;  // a dbfClose on it failed (a damaged file): freed at process end

    // The file (storage).
    char fullPath[2048];
    tarn::DbFile file;  // the open file and what the storage layer keeps about it
    // The header as readHeader decoded it last, and tarn::fileChanges() then (0: none).
    tarn::Header headerSeen;
    uint64_t headerSeenAt;

    // The shared file's session (core/shared_session): this user's slot and the cross-process
    // lock held by the running operation.
    uint8_t multiUser;
    uint8_t userSlot;            // 1..250 multi-user, 1 single-user, 0 read-only
    uint8_t rangeLockHeld;       // nesting depth of the held lock
    uint8_t rangeLockExclusive;  // the held cross-process lock is the exclusive one
    uint8_t lockPageCache;       // the file's page cache lives while the lock is held (see below)

    // The operations of this handle open on the thread that holds the engine lock: a callback
    // run inside an operation nests others (core/operation_entry). While the outermost one is a
    // read and nothing nested has changed the file, nested reads join it: they take the header
    // it read (joinedHeader) and skip what it has done already.
    int32_t operationDepth;
    uint8_t readsJoin;
    tarn::Header joinedHeader;

    // The access log (core/access_log): its mode and file, and the name a journal of another
    // database was set aside under, for the next line ("" = none).
    uint8_t logMode;
    char logFile[260];
    char journalSetAside[260];

    // Notifications (core/notifications, raised also by the multi-user watcher).
    uint8_t notificationState;
    void* notifyWindow;
    DBFNOTIFYPROC notifyProcedure;
    int32_t notifyValue;
};
