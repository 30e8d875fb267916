// Commands that read and change nothing: info, check, users, index list, get, seek, search.
#include <cstring>
#include <ostream>

#include "client/records.h"
#include "keys.h"
#include "maintenance_tool.h"
#include "record_text.h"
#include "tool_support.h"

namespace tarn::tool {

namespace {

// value starts at 0 and the call's result is not checked, so a failed lookup returns 0.
int64_t property(DBFHANDLE handle, int32_t id) {
    int64_t value = 0;
    dbfProperty(handle, id, &value);
    return value;
}

}  // namespace

bool readRecordBytes(DBFHANDLE handle, int64_t n, const Request& r, const char* index, std::vector<uint8_t>* buffer,
                     int64_t* length) {
    // The key comes from the request, and index is null when no index is named.
    return client::readWholeRecord(handle, n, keyOrNull(r), index, buffer, length);
}

int commandInfo(const Request& r, std::ostream& out, std::ostream& err) {
    // Looked at before the open, which plays back a journal that a writer left when it died.
    const int64_t journalBefore = journalFileSize(r.file);
    Database db;
    if (!openDatabase(r, Access::Read, &db, err)) return kExitUsage;
    DBFHANDLE h = db.handle;
    char path[2048] = {};
    dbfGetFileName(h, path);
    out << "file: " << path << "\n";
    out << "records: " << property(h, DBFPROP_RECORDS) << "\n";
    out << "capacity: " << property(h, DBFPROP_CAPACITY) << "\n";
    out << "file size: " << property(h, DBFPROP_FILESIZE) << "\n";
    int64_t userData = 0;
    // A null buffer asks only for the size of the user data. The error is then cleared so this
    // probe leaves no error for later calls to report.
    dbfGetUserData(h, nullptr, &userData);
    dbfClearError();
    out << "user data: " << userData << " bytes\n";
    int64_t lastWrite = 0;
    int32_t writer = 0;
    dbfLastWrite(h, &lastWrite, &writer);
    // A last-write time of 0 prints as never. Writer 0 adds no user.
    out << "last write: " << (lastWrite ? formatFileTime(lastWrite) + " UTC" : std::string("never"));
    if (writer != 0) out << " by user " << writer;
    out << "\n";

    std::vector<client::IndexInfo> indexes;
    if (!client::listIndexes(h, &indexes)) {
        reportEngineError(err, r, "reading the indexes");
        return kExitFailed;
    }
    // The record count is read again here and sets the range of key positions read for each index
    // below.
    int64_t records = property(h, DBFPROP_RECORDS);
    out << "indexes: " << indexes.size() << "\n";
    for (const client::IndexInfo& d : indexes) {
        // The byte range is inclusive: position 10 with length 4 prints 10..13.
        out << "  " << d.name << ": " << indexTypeName(d.type) << ", bytes " << d.position << ".."
            << d.position + d.length - 1 << ", " << (d.duplicates ? "duplicates" : "unique");
        if (d.mode != 0) out << ", translation " << static_cast<int>(d.mode);
        // Room for the widest key there is: on a shared file the index may be rebuilt meanwhile.
        std::vector<uint8_t> first(static_cast<size_t>(std::max<int64_t>(client::indexKeyWidth(d), DBF_MAX_KEY_SIZE)));
        std::vector<uint8_t> last(first.size());
        // The first and last keys are read at key positions 1 and records. Nothing is read when
        // the file has no records. A failed read prints the engine's error on the line.
        if (records > 0 && dbfKeyValue(h, d.name.c_str(), 1, first.data()) &&
            dbfKeyValue(h, d.name.c_str(), records, last.data()))
            out << ", keys " << formatKey(d, first.data()) << " .. " << formatKey(d, last.data());
        else if (records > 0)
            out << ", keys unreadable: " << takeEngineError();
        out << "\n";
    }
    // db.shared is saved before the close, because the user count below is read from the file
    // after this tool's connection has ended.
    bool shared = db.shared;
    if (!db.close(err, r)) return kExitFailed;

    SharedFileFacts facts;
    // The header facts are read from the file by name, after the close, so this tool no longer
    // counts as a connected user.
    if (!readSharedFileFacts(r.file, &facts)) {
        err << "tarn info: cannot read the header of " << r.file << "\n";
        return kExitFailed;
    }
    out << "free space: " << facts.freeBytes << " bytes in " << facts.freeBlocks << " blocks\n";
    out << "users connected: " << facts.users.size() << (shared ? " (this tool's own connection has ended)" : "")
        << "\n";
    out << "record locks: " << facts.lockCount << (facts.databaseLock ? ", database locked by user " : "");
    if (facts.databaseLock) out << facts.databaseLock;
    out << "\n";
    out << "being modified: ";
    if (facts.modifying == 0)
        out << "no\n";
    else
        out << "yes, by user " << facts.modifying << (facts.modifierConnected ? "" : " (gone)") << "\n";
    out << "journal: ";
    const int64_t journalAfter = journalFileSize(r.file);
    // A negative size means there was no journal file. A journal that is still non-empty after the
    // open belongs to another process's change in progress. A journal that emptied was rolled back
    // by this command's open.
    if (journalBefore < 0)
        out << "none\n";
    else if (journalBefore == 0)
        out << "empty (left by a program that ended without closing the file; nothing to roll back)\n";
    else if (journalAfter > 0)
        out << journalBefore << " bytes: a change is in progress in another process\n";
    else
        out << journalBefore
            << " bytes, left by a change that did not finish: rolled back when this command opened the file\n";
    return kExitOk;
}

int commandCheck(const Request& r, std::ostream& out, std::ostream& err) {
    // The engine's open decides whether this is a database at all and gives the reason when
    // it cannot be opened; a file held by another process or rejected as damaged is still
    // checked, read-only and sharing it.
    dbfClearError();
    DBFHANDLE handle = dbfOpenEx(r.file.c_str(), 1, 1, 0, 0, 0);
    std::string openError;
    int32_t openCode = DBFERR_NONE;
    // A successful open only proves the file opens; it is closed at once and checkDatabase reads
    // the file by name.
    if (handle) {
        dbfClose(handle);
        dbfClearError();
    } else {
        openCode = dbfGetError();
        openError = takeEngineError();
        // Only DBFERR_ACCESS and DBFERR_CORRUPT let the check go on; any other open error is a
        // usage error.
        if (openCode != DBFERR_ACCESS && openCode != DBFERR_CORRUPT) {
            err << "tarn check: cannot open " << r.file << ": " << openError << "\n";
            return kExitUsage;
        }
    }
    Progress progress(err, r.progress, "check", 0);
    ConsistencyReport report = checkDatabase(r.file, [&](int64_t done, int64_t total) {
        // The bar moves only when the checker reports a known total.
        if (total > 0) progress.update(done);
    });
    progress.finish();
    if (!report.readable) {
        // The open error captured above is preferred, because it gives the engine's reason.
        err << "tarn check: cannot open " << r.file << ": "
            << (openError.empty() ? std::string("the file cannot be read") : openError) << "\n";
        return kExitUsage;
    }
    for (const std::string& problem : report.problems) out << problem << "\n";
    // Problems go to out one per line. The exit is kExitOk only when there are none; otherwise err
    // gets their count.
    if (report.problems.empty()) {
        out << r.file << ": consistent\n";
        return kExitOk;
    }
    err << "tarn check: " << report.problems.size() << " problem" << (report.problems.size() == 1 ? "" : "s")
        << " found\n";
    return kExitFailed;
}

int commandUsers(const Request& r, std::ostream& out, std::ostream& err) {
    // Read from the file itself: joining as a user to list the users would change the file.
    SharedFileFacts facts;
    // If the first header read fails, the file is opened normally once, which reports its own
    // error and exits as a usage error if it fails. It is closed, and the header is read a second
    // time.
    if (!readSharedFileFacts(r.file, &facts)) {
        Database db;
        if (!openDatabase(r, Access::Read, &db, err)) return kExitUsage;
        db.close(err, r);
        if (!readSharedFileFacts(r.file, &facts)) {
            err << "tarn users: cannot read the header of " << r.file << "\n";
            return kExitFailed;
        }
    }
    // A readable header that does not mark a database is a usage error.
    if (!facts.isDatabase) {
        err << "tarn users: " << r.file << " is not a TarnDB database\n";
        return kExitUsage;
    }
    out << "slot\tuser\tcomputer\tconnected\tlast activity\ttime-out\tprogram\n";
    for (const SharedFileFacts::User& u : facts.users)
        out << u.slot << "\t" << u.name << "\t" << u.computer << "\t" << formatFileTime(u.connected) << "\t"
            << formatFileTime(u.lastAccess) << "\t" << u.timeout << "\t" << u.program << "\n";
    return kExitOk;
}

int commandIndexList(const Request& r, std::ostream& out, std::ostream& err) {
    Database db;
    if (!openDatabase(r, Access::Read, &db, err)) return kExitUsage;
    std::vector<client::IndexInfo> indexes;
    if (!client::listIndexes(db.handle, &indexes)) {
        reportEngineError(err, r, "reading the indexes");
        return kExitFailed;
    }
    out << "name\ttype\tposition\tlength\ttranslation\tduplicates\n";
    for (const client::IndexInfo& d : indexes)
        out << d.name << "\t" << indexTypeName(d.type) << "\t" << d.position << "\t" << d.length << "\t"
            << static_cast<int>(d.mode) << "\t" << (d.duplicates ? "yes" : "no") << "\n";
    return kExitOk;
}

int commandGet(const Request& r, std::ostream& out, std::ostream& err) {
    Database db;
    if (!openDatabase(r, Access::Read, &db, err)) return kExitUsage;
    std::vector<uint8_t> buffer;
    int64_t length = 0;
    if (!readRecordBytes(db.handle, r.record, r, r.index.empty() ? nullptr : r.index.c_str(), &buffer, &length)) {
        reportRecordError(err, r, db.handle, r.record, RecordAccess::Read, concat("record ", number(r.record)));
        return kExitFailed;
    }
    // Exactly length bytes are written. The buffer may be larger than the record.
    out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(length));
    out.flush();
    // The flush makes a failed write show in the stream state that sets the exit code.
    return out ? kExitOk : kExitFailed;
}

int commandSeek(const Request& r, std::ostream& out, std::ostream& err) {
    Database db;
    if (!openDatabase(r, Access::Read, &db, err)) return kExitUsage;
    std::vector<client::IndexInfo> indexes;
    if (!client::listIndexes(db.handle, &indexes)) {
        reportEngineError(err, r, "reading the indexes");
        return kExitFailed;
    }
    std::string name = normalisedIndexName(r.index);
    const client::IndexInfo* definition = nullptr;
    // If two indexes share the normalised name, the last one listed is used.
    for (const client::IndexInfo& d : indexes)
        if (d.name == name) definition = &d;
    if (!definition) {
        err << "tarn seek: " << r.file << " has no index " << name << "\n";
        return kExitFailed;
    }
    std::string problem;
    // A parse problem in the value or in its hex is a usage error.
    std::vector<uint8_t> key = keyFromText(*definition, r.value, r.hex, &problem);
    if (!problem.empty()) {
        err << "tarn seek: " << problem << "\n";
        return kExitUsage;
    }
    int64_t position = 0;
    // A failed seek with no engine error set means no key matched; both cases exit as failures.
    if (!dbfSeek(db.handle, name.c_str(), key.data(), 0, 1, &position)) {
        if (dbfGetError() != DBFERR_NONE) {
            reportEngineError(err, r, "seeking in " + name);
            return kExitFailed;
        }
        err << "tarn seek: no record has that key\n";
        return kExitFailed;
    }
    // Equal keys lie side by side: widen the hit to all of them.
    auto width = static_cast<size_t>(client::indexKeyWidth(*definition));
    std::vector<uint8_t> other(std::max<size_t>(width, DBF_MAX_KEY_SIZE));  // the index may be rebuilt meanwhile
    auto equalAt = [&](int64_t p) {
        return dbfKeyValue(db.handle, name.c_str(), p, other.data()) &&
               compareIndexKeys(definition->type, other.data(), key.data(), width) == 0;
    };
    // Suppose the hit is at key position 5 and keys 3 to 6 are equal. The scan backward stops at 3
    // and the scan forward stops at 6, so the records of positions 3..6 are printed.
    int64_t first = position, last = position;
    while (first > 1 && equalAt(first - 1)) --first;
    int64_t count = 0;
    dbfClearError();
    dbfProperty(db.handle, DBFPROP_RECORDS, &count);
    while (last < count && equalAt(last + 1)) ++last;
    // A key read that failed at the edge of the run leaves an error set; it is cleared so it is
    // not reported later.
    dbfClearError();
    for (int64_t p = first; p <= last; ++p) {
        int64_t record = 0;
        if (!dbfKeyToRecord(db.handle, name.c_str(), p, &record)) {
            reportEngineError(err, r, concat("key position ", number(p)));
            return kExitFailed;
        }
        out << record << "\n";
    }
    return kExitOk;
}

namespace {

// The callback gets no context argument, so this state reaches it through a thread-local pointer.
// That pointer is set only while dbfSearch runs.
struct SearchState {
    std::ostream* out;
    Progress* progress;
    int64_t matches = 0;
};
thread_local SearchState* searchState = nullptr;

// Each match prints the record and position, adds to the count and moves the progress bar to the
// record number.
int32_t DBFAPI searchMatch(DBFHANDLE, int64_t record, int64_t position, int32_t) {
    *searchState->out << record << " " << position << "\n";
    ++searchState->matches;
    searchState->progress->update(record);
    return 1;
}

}  // namespace

int commandSearch(const Request& r, std::ostream& out, std::ostream& err) {
    std::vector<uint8_t> pattern(r.value.begin(), r.value.end());
    if (r.hex && !decodeHex(r.value, &pattern)) {
        err << "tarn search: the pattern is not an even number of hex digits\n";
        return kExitUsage;
    }
    // An empty pattern, given as text or as hex, is refused before the file is opened.
    if (pattern.empty()) {
        err << "tarn search: the pattern is empty\n";
        return kExitUsage;
    }
    Database db;
    if (!openDatabase(r, Access::Read, &db, err)) return kExitUsage;
    int64_t count = 0;
    dbfProperty(db.handle, DBFPROP_RECORDS, &count);
    // An empty file, or a --from past the last record, exits as a failure with no message.
    if (count == 0 || r.from > count) return kExitFailed;
    Progress progress(err, r.progress, "search", count);
    SearchState state{&out, &progress};
    searchState = &state;
    int64_t result = 0;
    int32_t ok = dbfSearch(db.handle, r.from, pattern.data(), static_cast<int64_t>(pattern.size()), 1, 0, keyOrNull(r),
                           0, searchMatch, 0, &result);
    searchState = nullptr;
    progress.finish();
    if (!ok && dbfGetError() != DBFERR_NONE) {
        reportEngineError(err, r, "searching");
        return kExitFailed;
    }
    // Finding no match exits as a failure even though the search itself succeeded.
    return state.matches > 0 ? kExitOk : kExitFailed;
}

}  // namespace tarn::tool
