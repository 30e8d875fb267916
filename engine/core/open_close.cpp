// Opening (and creating) a database, taking a user slot in a shared file, and closing.
#include <algorithm>
#include <cstring>
#include <memory>

#include "access_log.h"
#include "byte_order.h"
#include "journal.h"
#include "core_operations.h"
#include "operation.h"
#include "shared_session.h"

namespace tarn {

namespace {

struct OpenRequest {
    std::string fileName;
    bool mustExist = false;
    bool readOnly = false;
    bool multiUser = false;
    int64_t capacity = 0;
    int32_t timeout = 0;
    bool flush = false;      // DBFOPEN_FLUSH
    bool noJournal = false;  // DBFOPEN_NOJOURNAL
};

// The multi-user argument of dbfOpenEx: 0 single-user; any negative value (Visual Basic's True)
// plain multi-user; otherwise the DBFOPEN_* bits, where any bit besides the durability ones
// asks for multi-user mode, as any non-zero value always did.
void parseOpenMode(int32_t mode, OpenRequest* request) {
    if (mode < 0) {
        request->multiUser = true;
        return;
    }
    const int32_t durability = DBFOPEN_FLUSH | DBFOPEN_NOJOURNAL;
    request->multiUser = (mode & ~durability) != 0;
    request->flush = (mode & DBFOPEN_FLUSH) != 0;
    request->noJournal = (mode & DBFOPEN_NOJOURNAL) != 0;
}

// A journal beside a file opened read-only: played back when the file can be opened for
// writing for that moment, otherwise the open fails (kErrBusy) rather than read half a change.
int settleJournalBeforeReadOnlyOpen(const std::string& path, const std::string& fullPath, std::string* setAside) {
    if (!platform::fileInfo(journal::journalPathFor(fullPath)).exists) return kOk;
    DbFile file;
    bool gotWrite = false;
    if (openDbFile(path, platform::FileAccess::ReadWrite, platform::FileSharing::None, false, &file, &gotWrite) != kOk)
        return kOk;  // the open itself reports why the file cannot be had
    file.path = fullPath;
    int rc = journal::recover(file, gotWrite, false, setAside);
    closeDbFile(file);
    return rc;
}

void copyText(uint8_t* field, size_t width, const std::string& text) {
    size_t n = std::min(text.size(), width - 1);
    std::memcpy(field, text.data(), n);
}

// Reads the header of an existing file: a foreign file is kErrUnsupported, a database file that is
// cut short is kErrCorrupt. *staleSalt: the journal's salt is still in the header (a power cut
// took the commit's last write).
int checkExistingHeader(DbfDatabase* db, int64_t length, Header* header, bool* staleSalt) {
    uint8_t bytes[kHeaderSize] = {};
    int64_t available = std::min<int64_t>(length, kHeaderSize);
    if (int rc = readBytes(db->file, 1, bytes, available)) return rc;
    if (available < 6 || std::memcmp(bytes, "KVRF", 4) != 0 || getU16(bytes + kHeaderVersion) != 1)
        return kErrUnsupported;
    if (available < kHeaderSize) return kErrCorrupt;
    decodeHeader(bytes, header);
    *staleSalt = std::any_of(bytes + journal::kSaltOffset, bytes + journal::kSaltOffset + journal::kSaltSize,
                             [](uint8_t b) { return b != 0; });
    if (header->userCount >= kUserSlots) return kErrTooManyUsers;
    return kOk;
}

int createDatabase(DbfDatabase* db, int64_t capacity, Header* header) {
    *header = newHeader(capacity);
    if (int rc = writeHeader(db, *header)) return rc;
    return zeroFill(db->file, kFirstPositionAfterHeader, header->recordTableSize, false);
}

// Runs the open on a prepared handle image; on failure the file is closed again.
int openInto(DbfDatabase* db, const OpenRequest& request) {
    platform::FileInfo info = platform::fileInfo(request.fileName);
    bool readOnly = request.readOnly || (info.exists && info.readOnly);
    bool multiUser = request.multiUser && !readOnly;
    if (info.directory) return kErrAccess;
    if (!info.exists && (request.mustExist || readOnly)) return kErrNotFound;

    uint8_t userRecord[kUserRecordSize] = {};
    if (multiUser) {
        copyText(userRecord + kUserName, 128, platform::userName());
        copyText(userRecord + kUserComputer, 128, platform::computerName());
        copyText(userRecord + kUserProgram, 260, platform::modulePath());
        int64_t now = platform::systemTimeAsFileTime();
        putI64(userRecord + kUserLoggedOn, now);
        putI64(userRecord + kUserLastAccess, now);
        putI32(userRecord + kUserTimeout, request.timeout);
    }

    std::memcpy(db->signature, "KVRF", 4);
    std::string fullPath = platform::fullPathName(request.fileName);
    if (fullPath.size() >= sizeof db->fullPath) return kErrNotFound;
    std::memcpy(db->fullPath, fullPath.c_str(), fullPath.size() + 1);
    db->readOnly = readOnly;
    db->multiUser = multiUser;
    if (multiUser && request.noJournal) return kErrBadParam;  // others could not recover its changes
    // A journal that belongs to another database is set aside; the handle notes it in its
    // access log.
    std::string setAside;
    const bool journalFound = platform::fileInfo(journal::journalPathFor(fullPath)).exists;
    if (readOnly) {
        if (int rc = settleJournalBeforeReadOnlyOpen(request.fileName, fullPath, &setAside)) return rc;
    }

    auto access = readOnly ? platform::FileAccess::Read : platform::FileAccess::ReadWrite;
    auto sharing = multiUser ? platform::FileSharing::ReadWrite : platform::FileSharing::None;
    DbFile& file = db->file;
    if (int rc = openDbFile(request.fileName, access, sharing, !readOnly, &file)) return rc;
    file.path = fullPath;
    if (!multiUser) cacheFile(file);  // no other process can open the file now
    if (!readOnly) {
        journal::Level level = request.noJournal              ? journal::Level::Off
                               : (multiUser || request.flush) ? journal::Level::Flush
                                                              : journal::Level::Process;
        // A file no other process opens keeps its journal open between changes.
        journal::attach(file, level, /*keepOpen=*/!multiUser);
    }

    int rc = kOk;
    bool locked = false;
    if (multiUser) {
        // Opening changes the shared header: exclude every other process while it does.
        locked = lockForOpening(file);
        if (!locked) rc = kErrBusy;
    }
    // A journal left by a writer that died is played back before the header is read.
    if (rc == kOk && !readOnly) rc = journal::recover(file, true, multiUser || request.flush, &setAside);
    if (!readOnly) journal::begin(file);
    Header header;
    int64_t length = 0;
    bool staleSalt = false;
    if (rc == kOk) rc = fileLengthOf(file, &length);
    if (rc == kOk)
        rc = length > 0 ? checkExistingHeader(db, length, &header, &staleSalt)
                        : createDatabase(db, request.capacity, &header);
    // A change's salt stands in the header while its journal is away: no journal lay beside the
    // file (it was moved or deleted), or the one there was another database's and went aside.
    // The change may be half done and nothing here can roll it back: the file is damaged until
    // its own journal is put back beside it. (A salt beside a journal of zeros is a complete
    // change's, whose last write a power cut or the writer's death took: cleared below.)
    if (rc == kOk && staleSalt && (!journalFound || !setAside.empty())) rc = kErrCorrupt;
    if (rc == kOk) {
        if (readOnly) {
            db->userSlot = 0;
        } else if (!multiUser) {
            db->userSlot = 1;
            // The file is open to this handle alone: a "being modified" marker in it was left
            // by a process that stopped in the middle of a write. A header write also clears a
            // stray salt (the header is rewritten whole).
            if (header.modifying != 0 || staleSalt) {
                header.modifying = 0;
                rc = writeHeader(db, header);
            }
        } else {
            rc = takeUserSlot(db, header, userRecord);
            // From now on each change of this handle marks the shared file with its slot.
            if (rc == kOk) journal::markChanges(file, db->userSlot);
        }
    }
    if (!readOnly) {
        int ended = journal::end(file, rc == kOk);
        if (rc == kOk) rc = ended;
    }
    // Without a journal and with no one else writing, changes stay in memory and reach the file
    // in large writes; DBFOPEN_FLUSH as well asks for them in the file at once.
    if (rc == kOk && !readOnly && !multiUser && request.noJournal && !request.flush)
        rc = startWriteBack(file, db->userSlot);
    if (locked) unlockAfterOpening(file);
    if (rc != kOk) {
        closeDbFile(file);
        return rc;
    }
    db->fileNumber = registerFile(file.handle);
    noteJournalSetAside(db, setAside);
    return kOk;
}

DBFHANDLE openDatabase(const OpenRequest& request, const char* operationName) {
    if (errorPending()) return nullptr;
    if (request.fileName.empty() || (request.readOnly && request.multiUser)) {
        setError(kErrBadParam, nullptr);
        return nullptr;
    }
    auto db = std::make_unique<DbfDatabase>();  // value-initialised: every field zero
    ScopedEngineLock lock;
    if (int rc = guardedCode([&] {
            reserveOpenSlot();
            return openInto(db.get(), request);
        })) {
        // openInto closes the file on every failure it returns; one that an exception cut short
        // may have left it open (detaching it rolls back a change the open had begun).
        if (db->file.valid()) {
            guardedCode([&] {
                unlockAfterOpening(db->file);
                closeDbFile(db->file);
                return static_cast<int>(kOk);
            });
        }
        setError(rc, nullptr);
        return nullptr;
    }
    std::strcpy(db->lastFunction, operationName);
    DbfDatabase* handle = db.release();
    enterIntoOpenTable(handle);
    return reinterpret_cast<DBFHANDLE>(handle);
}

int closeDatabase(Op& op) {
    DbfDatabase* db = op.db;
    raiseNotification(DBFN_CLOSING, db, false, 0, false);
    if (db->multiUser) {
        if (int rc = leaveSharedFile(db, op.header)) return rc;
    }
    EngineState& state = engine();
    if (db->notifyWindow) --state.notifyTargetCount;
    if (db->notifyProcedure) --state.notifyTargetCount;
    db->notifyWindow = nullptr;
    db->notifyProcedure = nullptr;
    // The close's own changes are complete before the file goes.
    if (int rc = journal::end(db->file, true)) return rc;
    // Changes kept in memory reach the file now; should that fail the handle stays open, its
    // changes kept and the file marked as being modified.
    if (int rc = writeBackChanges(db->file)) return rc;
    // A shared file keeps its journal between changes; the last user to leave takes it away.
    if (db->multiUser && op.header.userCount == 0) journal::removeEnded(db->file);
    removeFromOpenTable(db);
    releaseFileLock(db);
    closeDbFile(db->file);
    unregisterFile(db->fileNumber);
    std::memset(db->signature, 0, 4);
    delete db;
    return kOk;
}

}  // namespace

DBFHANDLE openDatabaseFile(const char* fileName, bool mustExist, bool readOnly, int32_t mode, int64_t capacity,
                           int32_t timeoutSeconds, const char* operationName) {
    OpenRequest request;
    request.fileName = fileName ? fileName : "";
    request.mustExist = mustExist;
    request.readOnly = readOnly;
    parseOpenMode(mode, &request);
    request.capacity = capacity;
    request.timeout = timeoutSeconds;
    return openDatabase(request, operationName);
}

int closeDatabaseHandle(Op& op, int32_t* closed) {
    int rc = closeDatabase(op);
    *closed = rc == kOk;
    return rc;
}

void markCloseFailed(DBFHANDLE handle) {
    // The handle stays allocated; it is given back at process end unless a later close works.
    ScopedEngineLock lock;
    if (DbfDatabase* db = validHandle(handle)) db->closeFailed = 1;
}

}  // namespace tarn
