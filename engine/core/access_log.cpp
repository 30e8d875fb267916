// The per-handle access log: dbfLogging configures it, and the operation entry appends one
// comma-separated line per logged operation. Relies on the file layer for the user's name and
// on the calendar for the line's date.
#include "access_log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "calendar.h"
#include "core_operations.h"
#include "engine_state.h"
#include "notifications.h"
#include "file_format.h"
#include "file_layer.h"

namespace tarn {

namespace {

bool logsType(const DbfDatabase* db, int type) {
    if (db->logFile[0] == '\0') return false;
    if (type == 0) return db->logMode == DBFLOG_READ || db->logMode == DBFLOG_READWRITE;
    if (type == 1) return db->logMode == DBFLOG_WRITE || db->logMode == DBFLOG_READWRITE;
    return false;  // close is never logged
}

// The user field: the name in this handle's user record, or the single-user marker.
int userField(DbfDatabase* db, std::string* user) {
    if (!db->multiUser) {
        *user = "[SingleUserMode]";
        return kOk;
    }
    Header header;
    if (int rc = readHeader(db, &header)) return rc;
    int64_t position = header.userEntry(db->userSlot);
    int64_t length = 0;
    if (int rc = fileLengthOf(db->file, &length)) return rc;
    if (position < kFirstPositionAfterHeader || position - 1 > length - kUserRecordSize) return kErrCorrupt;
    char name[128];
    if (int rc = readBytes(db->file, position + kUserName, name, sizeof name)) return rc;
    user->assign(name, strnlen(name, sizeof name));
    return kOk;
}

}  // namespace

LogTime splitLogTime(int64_t fileTime) {
    // The engine's own calendar, not the system's: the line reads the same on every platform.
    // A clock before 1601 does not occur; such a time is written as the epoch.
    SystemTime time;
    calendarFileTimeToSystemTime(fileTime < 0 ? 0 : fileTime, &time);
    return LogTime{time.year, time.month, time.day, time.hour, time.minute, time.second};
}

int writeAccessLog(DbfDatabase* db, int type, const char* name, int64_t now) {
    if (!logsType(db, type)) return kOk;
    std::string user;
    if (int rc = userField(db, &user)) return rc;
    LogTime t = splitLogTime(now);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d,%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    std::string operation = name && *name ? name : std::string(db->lastFunction, strnlen(db->lastFunction, 127));
    std::string lines;
    // A journal the engine would not play, set aside when the handle opened the file or met it
    // since, is reported in a line of its own before the operation's.
    const size_t setAside = strnlen(db->journalSetAside, sizeof db->journalSetAside);
    if (setAside > 0)
        lines = std::string(stamp) + "," + db->fullPath + ",journal set aside as " +
                std::string(db->journalSetAside, setAside) + "," + user + ",Write\r\n";
    lines += std::string(stamp) + "," + db->fullPath + "," + operation + "," + user + (type == 0 ? ",Read" : ",Write") +
             "\r\n";
    if (int rc = mapFileError(platform::appendToFile(db->logFile, lines))) return rc;
    db->journalSetAside[0] = '\0';
    return kOk;
}

void noteJournalSetAside(DbfDatabase* db, const std::string& name) {
    if (name.empty()) return;
    // The file name alone: it lies beside the database the line names.
    const std::string base = name.substr(name.find_last_of("/\\") + 1);
    const size_t n = std::min(base.size(), sizeof db->journalSetAside - 1);
    std::memcpy(db->journalSetAside, base.data(), n);
    db->journalSetAside[n] = '\0';
}

int32_t setLogging(DBFHANDLE handle, int32_t mode, const char* logFile, int32_t deleteLog) {
    if (errorPending()) return 0;
    DbfDatabase* db = validHandle(handle);
    if (!db) {
        setError(kErrBadHandle, nullptr);
        return 0;
    }
    std::strcpy(db->lastFunction, "dbfLogging");
    auto fail = [db](int code) {
        setError(code, db);
        return 0;
    };
    if (mode == DBFLOG_DISABLE) {
        if (deleteLog && db->logFile[0] != '\0') {
            platform::FileInfo info = platform::fileInfo(db->logFile);
            if (info.exists) {
                if (int rc = mapFileError(platform::deleteFile(db->logFile))) return fail(rc);
            }
        }
        db->logMode = DBFLOG_DISABLE;
        return 1;
    }
    if (mode < DBFLOG_READ || mode > DBFLOG_READWRITE) return fail(kErrBadParam);
    std::string path = logFile ? logFile : "";
    // The handle keeps at most 259 characters; a longer path would log somewhere else than
    // the file opened here, so it is refused rather than cut.
    if (path.size() >= sizeof db->logFile) return fail(kErrBadParam);
    if (deleteLog && !path.empty()) {
        platform::FileInfo info = platform::fileInfo(path);
        if (info.exists && !info.directory) {
            if (int rc = mapFileError(platform::deleteFile(path))) return fail(rc);
        }
    }
    if (path.empty() || platform::appendToFile(path, "") != platform::FileError::None) return fail(kErrAccess);
    std::memcpy(db->logFile, path.c_str(), path.size() + 1);
    db->logMode = static_cast<uint8_t>(mode);
    return 1;
}

}  // namespace tarn
