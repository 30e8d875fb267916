// The per-handle access log: dbfLogging configures it, and the operation entry appends one
// comma-separated line per logged operation. Relies on the file layer for the user's name.
#include "access_log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core_operations.h"
#include "engine_state.h"
#include "notifications.h"
#include "file_format.h"
#include "file_layer.h"

namespace tarn {

namespace {

constexpr int64_t kFileTimeUnitsPerSecond = 10000000;
constexpr int64_t kSecondsPerDay = 86400;
// Days from 1601-01-01 (the FILETIME epoch) to 1970-01-01.
constexpr int64_t kDaysFrom1601To1970 = 134774;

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
    int64_t seconds = fileTime / kFileTimeUnitsPerSecond;
    int64_t days = seconds / kSecondsPerDay;
    int64_t secondOfDay = seconds % kSecondsPerDay;
    // Civil date from a day count since 1970-01-01 (proleptic Gregorian calendar).
    int64_t z = days - kDaysFrom1601To1970 + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t dayOfEra = z - era * 146097;
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    int64_t mp = (5 * dayOfYear + 2) / 153;
    int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return LogTime{static_cast<int>(year),
                   static_cast<int>(month),
                   static_cast<int>(day),
                   static_cast<int>(secondOfDay / 3600),
                   static_cast<int>(secondOfDay / 60 % 60),
                   static_cast<int>(secondOfDay % 60)};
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
