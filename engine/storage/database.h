// The database handle: one record per open database, created by dbfOpen and freed by dbfClose.
// Callers hold a pointer to it and never look inside; the file layer reads its file through it.
#pragma once

#include <cstdint>

#include "tarn32.h"
#include "db_file.h"

struct DbfDatabase {
    char signature[4];  // "KVRF"
    int64_t tableIndex;
    char fullPath[2048];
    int32_t fileNumber;  // 0 once the handle was found disconnected
    tarn::DbFile file;   // the open file and what the storage layer keeps about it
    uint8_t userSlot;    // 1..250 multi-user, 1 single-user, 0 read-only
    uint8_t readOnly;
    uint8_t multiUser;
    uint8_t logMode;
    char logFile[260];
    char lastFunction[128];
    int64_t lastWriteTime;
    uint8_t notificationState;
    void* notifyWindow;
    DBFNOTIFYPROC notifyProcedure;
    int32_t notifyValue;
    int32_t tag;
    uint32_t stopwatchMark;
    // Engine-private: the cross-process lock held by the running operation (multi-user).
    uint8_t rangeLockHeld;
    uint8_t rangeLockExclusive;  // the held cross-process lock is the exclusive one
    uint8_t closeFailed;         // a dbfClose on it failed (a damaged file): freed at process end
    // Engine-private: the name a journal of another database was set aside under, for the next
    // line of the access log ("" = none).
    char journalSetAside[260];
};
