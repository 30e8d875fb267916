// Commands that change a database: put, delete, index create and drop, pack, repair, reset.
#include <istream>
#include <iterator>
#include <ostream>

#include "platform.h"
#include "tool_support.h"

namespace tarn::tool {

int commandPut(const Request& r, std::istream& in, std::ostream& out, std::ostream& err) {
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        err << "tarn put: the input cannot be read\n";
        return kExitFailed;
    }
    // An --insert without a record number is refused, since the insert needs a position to insert
    // at.
    if (r.insert && !r.recordGiven) {
        err << "tarn put: --insert needs the record number N to insert at\n";
        return kExitUsage;
    }
    if (r.recordGiven && r.record < 1) {
        err << "tarn put: the record number must be 1 or more\n";
        return kExitUsage;
    }
    if (r.key.find(' ') != std::string::npos) {
        // The engine refuses it too (error 9): every read splits a key at its spaces.
        err << "tarn put: the --key holds a space: a record encrypted with it could never be read back (every read "
               "takes a key with spaces as one key per record); give the record's own key, without spaces\n";
        return kExitUsage;
    }
    Database db;
    if (!openDatabase(r, Access::Create, &db, err)) return kExitUsage;
    static const uint8_t empty = 0;
    int64_t written = 0;
    // The record number passes as given, or as 0 when none was given, which the error text below
    // calls appending. Empty input still needs a readable pointer, because data() of an empty
    // vector may be null. So it points at a static byte, with length 0. The insert flag, the
    // record key and the compression method go along. The engine sets written, which is printed
    // only after a successful close.
    if (!dbfSetRecordEx(db.handle, r.recordGiven ? r.record : 0, data.empty() ? &empty : data.data(),
                        static_cast<int64_t>(data.size()), r.insert ? 1 : 0, keyOrNull(r),
                        compressionMethod(r.compress), 0, nullptr, &written)) {
        reportRecordError(err, r, db.handle, r.recordGiven ? r.record : 0, RecordAccess::Change,
                          r.recordGiven ? concat("record ", number(r.record)) : std::string("appending"));
        return kExitFailed;
    }
    // The database closes before anything goes to out. A failed close returns kExitFailed, and no
    // count is printed.
    if (!db.close(err, r)) return kExitFailed;
    out << written << "\n";
    return kExitOk;
}

int commandDelete(const Request& r, std::ostream& out, std::ostream& err) {
    Database db;
    if (!openDatabase(r, Access::Write, &db, err)) return kExitUsage;
    if (!dbfDeleteRecord(db.handle, r.record)) {
        reportRecordError(err, r, db.handle, r.record, RecordAccess::Change, concat("record ", number(r.record)));
        return kExitFailed;
    }
    return db.close(err, r) ? kExitOk : kExitFailed;
}

// Each name's position in the list is the code passed to the engine, and the code compares it with
// DBFIDX_DATE. So the order of both lists must match the engine's codes. A name found in neither
// list leaves 0, the first entry.
int commandIndexCreate(const Request& r, std::ostream& out, std::ostream& err) {
    static const char* const types[] = {"binary", "integer", "float", "currency", "date"};
    static const char* const dates[] = {"timestruct", "systemtime", "yyyymmdd", "mmddyyyy", "ddmmyyyy"};
    int32_t type = 0, mode = 0;
    // For example, --type date with --date ddmmyyyy gives type 4 and mode 4. An unknown --type
    // becomes type 0.
    for (int32_t i = 0; i < 5; ++i) {
        if (r.type == types[i]) type = i;
        if (r.dateFormat == dates[i]) mode = i;
    }
    // A --date option is refused unless the index type resolved to the date type.
    if (!r.dateFormat.empty() && type != DBFIDX_DATE) {
        err << "tarn index create: --date is for date indexes\n";
        return kExitUsage;
    }
    // Mode means different things by type. For non-date indexes it is 1 with text keys and 0
    // without. Date indexes keep the --date format when one is given; with text keys and no
    // --date, the format falls back to YYYYMMDD.
    if (type != DBFIDX_DATE)
        mode = r.textKeys ? 1 : 0;
    else if (r.textKeys && r.dateFormat.empty())
        mode = DBFDATE_YYYYMMDD;
    Database db;
    if (!openDatabase(r, Access::Write, &db, err)) return kExitUsage;
    if (!dbfIndexCreate(db.handle, r.index.c_str(), r.position, r.length, type, mode, r.duplicates ? 1 : 0,
                        keyOrNull(r))) {
        reportEngineError(err, r, "index " + r.index);
        return kExitFailed;
    }
    return db.close(err, r) ? kExitOk : kExitFailed;
}

int commandIndexDrop(const Request& r, std::ostream& out, std::ostream& err) {
    Database db;
    if (!openDatabase(r, Access::Write, &db, err)) return kExitUsage;
    if (!dbfIndexDelete(db.handle, r.index.c_str())) {
        reportEngineError(err, r, "index " + r.index);
        return kExitFailed;
    }
    return db.close(err, r) ? kExitOk : kExitFailed;
}

int commandPack(const Request& r, std::ostream& out, std::ostream& err) {
    Database db;
    if (!openDatabase(r, Access::Write, &db, err)) return kExitUsage;
    int64_t before = 0, after = 0;
    // The file size is read before and after the pack to report the change. The results of these
    // reads are not checked, so a failed read leaves 0.
    dbfProperty(db.handle, DBFPROP_FILESIZE, &before);
    // The total is 0, so update(0) only starts the display; finish() is called whether or not the
    // pack succeeds.
    Progress progress(err, r.progress, "pack", 0);
    progress.update(0);
    // An empty --backup passes null rather than an empty path.
    int32_t ok = dbfPack(db.handle, r.backup.empty() ? nullptr : r.backup.c_str());
    progress.finish();
    if (!ok) {
        reportEngineError(err, r, "packing " + r.file);
        return kExitFailed;
    }
    dbfProperty(db.handle, DBFPROP_FILESIZE, &after);
    if (!db.close(err, r)) return kExitFailed;
    out << "packed " << r.file << ": " << before << " -> " << after << " bytes\n";
    return kExitOk;
}

int commandRepair(const Request& r, std::ostream& out, std::ostream& err) {
    // The target is replaced: it must not be the source, by its own name or another (a hard
    // link, another spelling on a case-insensitive folder).
    uint64_t source = 0, target = 0;
    // The check runs only when both identities can be read. A target that does not exist yet fails
    // the lookup, so repair goes ahead.
    if (platform::fileIdentityByName(r.file, &source) == platform::FileError::None &&
        platform::fileIdentityByName(r.target, &target) == platform::FileError::None && source == target) {
        err << "tarn repair: the target must be another file than the source\n";
        return kExitUsage;
    }
    // The error is cleared first, so that after a failed repair dbfGetError tells an engine error
    // apart from a source that had no readable record.
    dbfClearError();
    int64_t written = 0;
    Progress progress(err, r.progress, "repair", 0);
    progress.update(0);
    int32_t ok = dbfRepair(r.file.c_str(), r.target.c_str(), r.text ? 1 : 0, keyOrNull(r), &written);
    progress.finish();
    if (!ok && dbfGetError() != DBFERR_NONE) {
        int32_t code = dbfGetError();
        reportEngineError(err, r, "repairing " + r.file);
        // An engine error of DBFERR_NOTFOUND exits as a usage error; any other engine error exits
        // as a failure.
        return code == DBFERR_NOTFOUND ? kExitUsage : kExitFailed;
    }
    // A failure with no engine error set means nothing could be read and no target was written.
    if (!ok) {
        err << "tarn repair: no record of " << r.file << " could be read; nothing was written\n";
        return kExitFailed;
    }
    out << written << " records written to " << r.target << "\n";
    return kExitOk;
}

int commandReset(const Request& r, std::ostream& out, std::ostream& err) {
    Database db;
    if (!openDatabase(r, Access::Write, &db, err)) return kExitUsage;
    if (!dbfReset(db.handle, r.capacity)) {
        reportEngineError(err, r, "resetting " + r.file);
        return kExitFailed;
    }
    return db.close(err, r) ? kExitOk : kExitFailed;
}

}  // namespace tarn::tool
