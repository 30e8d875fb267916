// dump and load: every record out to a stream, and records from a stream appended, in bounded
// batches so that memory stays bounded whatever the size of the database or the input. A load
// into a new file writes it beside its name without a journal and renames it into place; one
// into an existing file appends through the journal, a batch of records per change.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <ostream>

#include <nlohmann/json.hpp>

#include "client/field_text.h"
#include "client/keys.h"
#include "client/layout_file.h"
#include "client/little_endian.h"
#include "database_description.h"
#include "maintenance_tool.h"
#include "platform.h"
#include "record_text.h"
#include "spreadsheet.h"
#include "terminal.h"
#include "tool_support.h"

namespace tarn::tool {

namespace {

bool fileExists(const std::string& path) { return platform::fileInfo(path).exists; }

// Reads one line without its line end (LF or CR LF); false at the end of the input.
bool readLine(std::istream& in, std::string* line) {
    if (!std::getline(in, *line)) return false;
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return true;
}

// Decodes the input line by line. Calls take(bytes) for every record; stops at the first
// malformed line (its number in *badLine, the reason in *problem) or when take returns false.
// A jsonl input may start with the database description: describe(description) gets it and
// returns what keeps the load from using it ("" when nothing does).
// The rows of a CSV with named columns, each made into a record through the layout's fields;
// *lineNumber is the first line of the row that was read last.
template <typename Take>
void readSpreadsheet(const client::FieldLayout& layout, std::istream& in, int64_t* lineNumber, std::string* problem,
                     Take take) {
    int64_t recordLength = 0;
    if (!(*problem = layoutRecordLength(layout, &recordLength)).empty()) return;
    int64_t physical = 0;
    std::vector<std::string> cells;
    std::vector<const client::FieldDefinition*> columns;
    std::string record;
    while (readCsvRow(in, &cells, &physical, lineNumber, problem)) {
        if (!problem->empty()) return;
        if (cells.size() == 1 && cells[0].empty()) {
            *problem = "a blank line";
            return;
        }
        if (columns.empty()) {
            // The header: each column names a field of the layout.
            if (cells[0].compare(0, 3, "\xEF\xBB\xBF") == 0) cells[0].erase(0, 3);
            for (const std::string& name : cells) {
                const client::FieldDefinition* found = nullptr;
                for (const client::FieldDefinition& field : layout.fields)
                    if (field.name == name) found = &field;
                if (!found) {
                    *problem = concat("the column \"", name, "\" is no field of the layout ", layout.name);
                    return;
                }
                if (std::find(columns.begin(), columns.end(), found) != columns.end()) {
                    *problem = concat("the column \"", name, "\" comes twice");
                    return;
                }
                columns.push_back(found);
            }
            continue;
        }
        if (cells.size() != columns.size()) {
            *problem = concat(number(static_cast<int64_t>(cells.size())), " cells where the header names ",
                              number(static_cast<int64_t>(columns.size())), " columns");
            return;
        }
        record.assign(static_cast<size_t>(recordLength), '\0');
        for (size_t i = 0; i < cells.size(); ++i) {
            std::string why = storeFieldText(*columns[i], cells[i], &record);
            if (!why.empty()) {
                *problem = concat(columns[i]->name, ": ", why);
                return;
            }
        }
        if (!take(std::vector<uint8_t>(record.begin(), record.end()))) return;
    }
    if (!problem->empty()) return;
    if (in.bad()) *problem = "the input cannot be read";
    if (columns.empty() && problem->empty()) *problem = "no header row naming the columns";
}

template <typename Describe, typename Take>
void readRecords(const Request& r, const client::FieldLayout* layout, std::istream& in, int64_t* lineNumber,
                 std::string* problem, Describe describe, Take take) {
    if (layout) return readSpreadsheet(*layout, in, lineNumber, problem, take);
    std::string line;
    std::vector<uint8_t> bytes;
    bool csv = r.format == "csv", first = true;
    while (readLine(in, &line)) {
        ++*lineNumber;
        // A byte-order mark, as spreadsheets and some editors write one before UTF-8 text.
        if (*lineNumber == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        bool isRecord = true;
        if (csv) {
            *problem = parseCsvLine(line, *lineNumber == 1, &bytes, &isRecord);
        } else if (line.find_first_not_of(" \t") == std::string::npos) {
            isRecord = false;  // blank lines between JSON objects
            continue;
        } else {
            *problem = parseJsonlLine(line, &bytes);
            if (!problem->empty() && isDescriptionLine(line)) {
                isRecord = false;
                DatabaseDescription description;
                if (!first)
                    *problem = "a database description comes only on the first line";
                else if ((*problem = parseDescriptionLine(line, &description)).empty())
                    *problem = describe(description);
                if (!problem->empty() && first) *problem = "the database description: " + *problem;
            }
        }
        first = false;
        if (!problem->empty()) return;
        if (isRecord && !take(bytes)) return;
    }
    if (in.bad()) *problem = "the input cannot be read";
}

// Appends one record; false with the engine error pending.
bool append(DBFHANDLE handle, const Request& r, const std::vector<uint8_t>& bytes) {
    static const uint8_t empty = 0;
    int64_t written = 0;
    return dbfSetRecordEx(handle, 0, bytes.empty() ? &empty : bytes.data(), static_cast<int64_t>(bytes.size()), 0,
                          keyOrNull(r), compressionMethod(r.compress), 0, nullptr, &written) != 0;
}

// The largest batch a load into an existing file appends as one change: other users of a shared
// file get their turns between batches, and the tool holds at most this much of the input.
constexpr size_t kBatchRecords = 1000;
constexpr size_t kBatchBytes = size_t(4) << 20;
// An atomic load whose records take at most this much memory appends them all as one change.
constexpr int64_t kOneChangeBytes = int64_t(64) << 20;

// Gathers records and appends them to an existing file a batch at a time, each batch one
// journaled change that goes in whole or not at all.
class BatchAppender {
public:
    // exactOnFailure: when a batch fails, its records are appended one by one again, so that the
    // records before the one the engine refuses are kept and that one is named (a plain load);
    // otherwise the failed batch is simply gone (an atomic load takes back the batches before).
    BatchAppender(DBFHANDLE handle, const Request& r, size_t maxRecords, size_t maxBytes, bool exactOnFailure)
        : handle_(handle), r_(r), maxRecords_(maxRecords), maxBytes_(maxBytes), exactOnFailure_(exactOnFailure) {}

    // Adds a record read from input line `line`; appends the batch when it is full. False with
    // the engine error pending when an append failed.
    bool add(std::vector<uint8_t>&& bytes, int64_t line) {
        bytes_ += bytes.size();
        records_.push_back(std::move(bytes));
        lines_.push_back(line);
        if (records_.size() < maxRecords_ && bytes_ < maxBytes_) return true;
        return flush();
    }

    // Appends what is gathered.
    bool flush() {
        if (records_.empty()) return true;
        static const uint8_t empty = 0;
        std::vector<BatchRecord> batch(records_.size());
        for (size_t i = 0; i < records_.size(); ++i) {
            batch[i].data = records_[i].empty() ? &empty : records_[i].data();
            batch[i].length = static_cast<int64_t>(records_[i].size());
            batch[i].key = keyOrNull(r_);
            batch[i].compression = compressionMethod(r_.compress);
        }
        failedFirst_ = appended + 1;
        failedCount_ = static_cast<int64_t>(records_.size());
        bool ok = appendRecordBatch(handle_, batch.data(), batch.size(), nullptr) != 0;
        if (ok) {
            appended += failedCount_;
        } else if (exactOnFailure_) {
            dbfClearError();
            for (size_t i = 0; i < records_.size(); ++i, ++appended) {
                if (append(handle_, r_, records_[i])) continue;
                failedLine = lines_[i];
                clear();
                return false;
            }
            ok = true;
        }
        clear();
        return ok;
    }

    int64_t appended = 0;    // records of this load in the file
    int64_t failedLine = 0;  // the input line of the record the engine refused (exactOnFailure)
    // The records of the batch that failed, by their number in this load.
    std::string failedRecords() const {
        return failedCount_ == 1
                   ? concat("record ", number(failedFirst_))
                   : concat("records ", number(failedFirst_), " to ", number(failedFirst_ + failedCount_ - 1));
    }

private:
    void clear() {
        records_.clear();
        lines_.clear();
        bytes_ = 0;
    }
    DBFHANDLE handle_;
    const Request& r_;
    size_t maxRecords_, maxBytes_;
    bool exactOnFailure_;
    std::vector<std::vector<uint8_t>> records_;
    std::vector<int64_t> lines_;
    size_t bytes_ = 0;
    int64_t failedFirst_ = 0, failedCount_ = 0;
};

// Spool file of an atomic load: the decoded (decrypted) records, each an 8-byte length and its
// bytes, written and read back in large pieces. A scratch file of the platform layer: it lives
// only while the load runs and nothing of it is left when the tool ends, however it ends.
class Spool {
public:
    Spool() = default;
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;
    ~Spool() { platform::closeFile(file_); }

    bool open(const std::string& folder) {
        return platform::openScratchFile(folder, "TLD", &file_) == platform::FileError::None;
    }
    bool add(const std::vector<uint8_t>& bytes) {
        uint8_t size[8];
        client::putI64(size, static_cast<int64_t>(bytes.size()));
        return put(size, 8) && put(bytes.data(), bytes.size());
    }
    // Writes what is buffered; reading starts from the first record.
    bool finishWriting() { return flush(); }
    // The next record; false when the spool cannot be read back or does not hold one.
    bool next(std::vector<uint8_t>* bytes) {
        uint8_t size[8];
        if (!get(size, 8)) return false;
        int64_t length = client::getI64(size);
        if (length < 0 || length > length_ - readPosition_ + static_cast<int64_t>(window_.size() - windowUsed_))
            return false;
        bytes->resize(static_cast<size_t>(length));
        return get(bytes->data(), bytes->size());
    }

private:
    static constexpr size_t kPiece = 1 << 20;
    platform::NativeFile file_;
    std::vector<uint8_t> buffer_;  // written bytes not yet in the file
    int64_t length_ = 0;           // bytes in the file
    std::vector<uint8_t> window_;  // read back, from readPosition_ - window_.size() on
    size_t windowUsed_ = 0;
    int64_t readPosition_ = 0;

    bool flush() {
        if (buffer_.empty()) return true;
        if (platform::writeAt(file_, length_, buffer_.data(), buffer_.size()) != platform::FileError::None)
            return false;
        length_ += static_cast<int64_t>(buffer_.size());
        buffer_.clear();
        return true;
    }
    bool put(const uint8_t* bytes, size_t length) {
        if (buffer_.size() + length > kPiece && !flush()) return false;
        if (length >= kPiece) {
            if (platform::writeAt(file_, length_, bytes, length) != platform::FileError::None) return false;
            length_ += static_cast<int64_t>(length);
            return true;
        }
        buffer_.insert(buffer_.end(), bytes, bytes + length);
        return true;
    }
    bool get(uint8_t* out, size_t length) {
        while (length > 0) {
            if (windowUsed_ == window_.size()) {
                auto left = static_cast<size_t>(length_ - readPosition_);
                if (length > left) return false;
                size_t size = length >= kPiece ? length : std::min(kPiece, left);
                uint8_t* into = out;
                if (length < kPiece) {
                    window_.resize(size);
                    windowUsed_ = 0;
                    into = window_.data();
                }
                if (platform::readAt(file_, readPosition_, into, size) != platform::FileError::None) return false;
                readPosition_ += static_cast<int64_t>(size);
                if (into == out) return true;
            }
            size_t take = std::min(length, window_.size() - windowUsed_);
            std::memcpy(out, window_.data() + windowUsed_, take);
            windowUsed_ += take;
            out += take;
            length -= take;
        }
        return true;
    }
};

// A shared file's users could insert and delete records while an atomic load runs and shift the
// numbers of the records it appended; while the tool holds the whole-database lock they cannot.
// Retries while another process is inside an operation; false with the reason written to err.
bool lockWholeDatabase(DBFHANDLE handle, const Request& r, std::ostream& err) {
    for (int attempt = 0;; ++attempt) {
        dbfClearError();
        if (dbfLock(handle, 0)) return true;
        if (dbfGetError() != DBFERR_BUSY || attempt == 100) break;
        platform::sleepMs(20);
    }
    int32_t holder = 0;
    if (dbfGetError() == DBFERR_ACCESS) {
        dbfClearError();
        dbfLockInfo(handle, 0, &holder);
        dbfClearError();
        err << "tarn load: --atomic needs the whole-database lock of " << r.file << " while it loads, and "
            << (holder > 0 ? concat("user ", number(holder)) : std::string("another user")) << " holds it\n";
    } else {
        reportEngineError(err, r, concat("taking the whole-database lock of ", r.file));
    }
    err << "tarn load: nothing was loaded\n";
    return false;
}

// Takes back the `loaded` records this load appended after record `before`, newest first. Their
// numbers are sure: the tool had the file to itself, or held its whole-database lock, so no
// other user could insert or delete meanwhile; the count is checked all the same. A record of
// ours that another user locked in the meantime is unlocked first: it is about to go.
bool takeBack(const Database& db, const Request& r, int64_t before, int64_t loaded, std::ostream& err) {
    int64_t count = 0;
    if (!dbfProperty(db.handle, DBFPROP_RECORDS, &count)) {
        reportEngineError(err, r, "counting the records to take back");
        err << "tarn load: the records of this load may remain after record " << before << "\n";
        return false;
    }
    if (count != before + loaded) {
        err << "tarn load: " << r.file << " holds " << count << " records where this load expected " << before + loaded
            << "; nothing was taken back\n";
        return false;
    }
    for (int64_t n = count; n > before; --n) {
        if (dbfDeleteRecord(db.handle, n)) continue;
        if (db.shared && dbfGetError() == DBFERR_ACCESS) {
            dbfClearError();
            if (dbfUnlock(db.handle, n, 1) && dbfDeleteRecord(db.handle, n)) continue;
        }
        reportEngineError(err, r, concat("taking back record ", number(n)));
        err << "tarn load: records " << before + 1 << " to " << n << " of this load remain\n";
        return false;
    }
    return true;
}

// The idle time after which other users may disconnect the user of an atomic load that was
// killed on a shared file, releasing its whole-database lock. A running load renews it with
// every batch it writes.
constexpr int32_t kAtomicLoadTimeOut = 600;

// The file a bulk load writes beside its target: removed again unless it was renamed into place.
class TemporaryDatabase {
public:
    TemporaryDatabase() = default;
    TemporaryDatabase(const TemporaryDatabase&) = delete;
    TemporaryDatabase& operator=(const TemporaryDatabase&) = delete;
    ~TemporaryDatabase() {
        if (!path.empty()) platform::deleteFile(path);
    }
    std::string path;  // "" once renamed (or never made)
};

// Writes the file's bytes to the disk; false when it cannot.
bool flushFileByName(const std::string& path) {
    platform::NativeFile file;
    if (platform::openFile(path, platform::FileAccess::ReadWrite, platform::FileSharing::None, false, &file) !=
        platform::FileError::None)
        return false;
    bool flushed = platform::flushFile(file) == platform::FileError::None;
    platform::closeFile(file);
    return flushed;
}

// The bulk path of a load into a file that does not exist yet: the spooled records go into a
// temporary file in the same folder, written without a journal (nobody else can know of it) and
// with its record table sized for them, which is flushed and then renamed to the target's name
// in one step. Until then the target does not exist; on any failure the temporary file goes and
// the target stays missing. Records before a malformed line (badLine > 0, without --atomic) are
// kept, as on the journaled path.
int bulkLoad(const Request& r, Spool& spool, int64_t spooled, int64_t badLine, const std::string& problem,
             const DatabaseDescription* description, std::ostream& out, std::ostream& err) {
    auto nothingLoaded = [&] {
        err << "tarn load: nothing was loaded\n";
        return kExitFailed;
    };
    std::string folder = std::filesystem::path(r.file).parent_path().string();
    TemporaryDatabase temporary;
    temporary.path = platform::tempFileName(folder.empty() ? std::string(".") : folder, "TLB");
    if (temporary.path.empty()) {
        err << "tarn load: cannot create a temporary file beside " << r.file << "\n";
        return kExitFailed;
    }
    // The engine makes the file itself; the name only had to be unique.
    platform::deleteFile(temporary.path);
    InterruptionHold hold(true);
    // The record table of the dumped database, unless --capacity names another; at least the count.
    int64_t wanted = r.capacity > 0 || !description ? r.capacity : description->capacity;
    int64_t capacity = spooled > std::max<int64_t>(wanted, DBF_DEFAULT_CAPACITY) ? spooled : wanted;
    Database db;
    dbfClearError();
    db.handle = dbfOpenEx(temporary.path.c_str(), 0, 0, DBFOPEN_NOJOURNAL, capacity, 0);
    if (!db.handle) {
        reportEngineError(err, r, concat("cannot create ", temporary.path));
        return nothingLoaded();
    }
    Progress progress(err, r.progress, "load", spooled);
    // Batches as for a load into an existing file: one engine operation (and one header write)
    // for up to 1000 records. A refused batch ends the load, which then leaves nothing behind.
    BatchAppender appender(db.handle, r, kBatchRecords, kBatchBytes, false);
    auto refused = [&] {
        progress.finish();
        reportEngineError(err, r, appender.failedRecords());
        return nothingLoaded();
    };
    std::vector<uint8_t> bytes;
    for (int64_t i = 0; i < spooled; ++i) {
        if (interrupted()) {
            progress.finish();
            err << "tarn load: interrupted\n";
            return nothingLoaded();
        }
        if (!spool.next(&bytes)) {
            progress.finish();
            err << "tarn load: cannot read back the spool file\n";
            return nothingLoaded();
        }
        if (!appender.add(std::move(bytes), i + 1)) return refused();
        bytes = {};
        progress.update(appender.appended);
    }
    if (!appender.flush()) return refused();
    const int64_t loaded = appender.appended;
    std::vector<std::string> createdIndexes;
    std::string describeFailed;
    if (description && !applyDescription(db.handle, *description, keyOrNull(r), &createdIndexes, &describeFailed)) {
        progress.finish();
        reportEngineError(err, r, describeFailed);
        return nothingLoaded();
    }
    progress.update(loaded);
    progress.finish();
    if (!db.close(err, r)) return nothingLoaded();
    if (!flushFileByName(temporary.path)) {
        err << "tarn load: cannot write " << temporary.path << " to the disk\n";
        return nothingLoaded();
    }
    // The rename refuses a name that another program has taken meanwhile.
    if (platform::moveFile(temporary.path, r.file) != platform::FileError::None) {
        err << "tarn load: cannot rename " << temporary.path << " to " << r.file
            << (fileExists(r.file) ? ", which another program made while the load ran" : "") << "\n";
        return nothingLoaded();
    }
    temporary.path.clear();
    platform::flushFolderOf(r.file);
    if (badLine > 0) {
        err << "tarn load: line " << badLine << ": " << problem << "; " << loaded << " records loaded before it\n";
        return kExitFailed;
    }
    out << loaded << " records loaded (bulk: a new file, written beside it and renamed into place)\n";
    return kExitOk;
}

// The field layout of a dump's CSV columns: the one named, else the layout file's active one.
// Returns nullptr with the reason written to err.
const client::FieldLayout* dumpLayout(const Request& r, const client::LayoutState& state, std::ostream& err) {
    const client::FieldLayout* layout = nullptr;
    if (!r.layoutName.empty()) {
        int found = client::findLayout(state, r.layoutName);
        if (found < 0) {
            err << "tarn " << r.command << ": " << r.layout << " has no field layout named " << r.layoutName << "\n";
            return nullptr;
        }
        layout = &state.layouts[static_cast<size_t>(found)];
    } else {
        layout = client::activeLayout(state);
        if (!layout) {
            err << "tarn " << r.command << ": " << r.layout
                << " has no active field layout; name one with --layout-name\n";
            return nullptr;
        }
    }
    if (layout->fields.empty()) {
        err << "tarn " << r.command << ": the field layout " << layout->name << " has no fields\n";
        return nullptr;
    }
    return layout;
}

// Reads and decodes a layout file; false with the reason written to err.
bool loadLayoutFile(const Request& r, client::LayoutState* state, std::ostream& err) {
    std::ifstream file(r.layout, std::ios::binary);
    if (!file) {
        err << "tarn " << r.command << ": the layout file " << r.layout << " cannot be read\n";
        return false;
    }
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    client::LayoutLoadResult loaded = client::decodeLayoutFile(bytes);
    switch (loaded.outcome) {
        case client::LayoutLoad::Loaded:
            *state = std::move(loaded.state);
            return true;
        case client::LayoutLoad::NotALayout:
            err << "tarn " << r.command << ": " << r.layout << " is not a layout file\n";
            return false;
        case client::LayoutLoad::Damaged:
            err << "tarn " << r.command << ": the layout file " << r.layout << " is damaged: " << loaded.problem
                << "\n";
            return false;
    }
    return false;
}

// The layout file of --layout, read, and its layout that --layout-name names (or the active one);
// null with the reason written to err.
const client::FieldLayout* readChosenLayout(const Request& r, client::LayoutState* state, std::ostream& err) {
    if (!loadLayoutFile(r, state, err)) return nullptr;
    return dumpLayout(r, *state, err);
}

std::string layoutHeader(const client::FieldLayout& layout) {
    std::string line;
    for (size_t i = 0; i < layout.fields.size(); ++i) {
        if (i) line += ',';
        line += csvField(layout.fields[i].name);
    }
    return line;
}

// A record's fields as CSV cells: plain machine values, or with masks the texts the explorer's
// record list shows.
std::string layoutLine(const client::FieldLayout& layout, bool masks, const uint8_t* data, size_t length) {
    std::string_view record(reinterpret_cast<const char*>(data), length);
    std::string line;
    for (size_t i = 0; i < layout.fields.size(); ++i) {
        if (i) line += ',';
        line += csvField(masks ? client::fieldValueText(layout.fields[i], record, client::FieldRules::List)
                               : fieldMachineText(layout.fields[i], record));
    }
    return line;
}

// A record's fields as one JSON object after its number: numbers as JSON numbers (a value JSON
// has no number for, such as infinity, as text), everything else as text.
std::string layoutJsonLine(const client::FieldLayout& layout, bool masks, int64_t number, const uint8_t* data,
                           size_t length) {
    std::string_view record(reinterpret_cast<const char*>(data), length);
    nlohmann::ordered_json line;
    line["record"] = number;
    for (const client::FieldDefinition& field : layout.fields) {
        std::string text =
            masks ? client::fieldValueText(field, record, client::FieldRules::List) : fieldMachineText(field, record);
        nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
        if (!masks && isNumericField(field) && !value.is_discarded() && value.is_number())
            line[field.name] = value;
        else
            line[field.name] = text;
    }
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

int commandDump(const Request& given, std::ostream& out, std::ostream& err) {
    Request r = given;
    client::LayoutState layoutState;
    const client::FieldLayout* layout = nullptr;
    if (!r.layout.empty()) {
        layout = readChosenLayout(r, &layoutState, err);
        if (!layout) return kExitUsage;
        // The layout's decryption keys read the records, as in the explorer; --key wins.
        if (r.key.empty()) r.key = client::effectiveKeys(layoutState);
    }
    Database db;
    if (!openDatabase(r, Access::Read, &db, err)) return kExitUsage;
    const char* index = r.index.empty() ? nullptr : r.index.c_str();
    if (index && !dbfIsIndex(db.handle, index)) {
        err << "tarn dump: " << r.file << " has no index " << r.index << "\n";
        return kExitFailed;
    }
    std::vector<uint8_t> buffer;
    int64_t length = 0;
    if (r.format == "raw") {
        if (!readRecordBytes(db.handle, r.record, r, index, &buffer, &length)) {
            reportRecordError(err, r, db.handle, r.record, RecordAccess::Read, concat("record ", number(r.record)));
            return kExitFailed;
        }
        out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(length));
        out.flush();
        return out ? kExitOk : kExitFailed;
    }
    int64_t count = 0;
    dbfProperty(db.handle, DBFPROP_RECORDS, &count);
    bool csv = r.format == "csv";
    // Lines gather in one block that goes out in large writes; each record is one engine read
    // into the same buffer.
    constexpr size_t kBlock = 1 << 20;
    std::string block;
    block.reserve(kBlock + 4096);
    auto writeBlock = [&] {
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
        block.clear();
        return static_cast<bool>(out);
    };
    if (csv) block.append(layout ? layoutHeader(*layout) : std::string(kCsvHexHeader)).push_back('\n');
    // A jsonl dump of the records starts with what a new file needs to be the same database.
    if (!csv && !layout && !r.recordsOnly) {
        DatabaseDescription description;
        if (!describeDatabase(db.handle, &description)) {
            reportEngineError(err, r, concat("reading the indexes and user data of ", r.file));
            return kExitFailed;
        }
        block.append(descriptionLine(description)).push_back('\n');
    }
    Progress progress(err, r.progress, "dump", count);
    auto addLine = [&](int64_t record, const uint8_t* data, size_t length) {
        if (layout && csv)
            block.append(layoutLine(*layout, r.masks, data, length));
        else if (layout)
            block.append(layoutJsonLine(*layout, r.masks, record, data, length));
        else if (csv && length == 0)
            block.append("\"\"");  // a blank line would end a spreadsheet's rows: an empty field instead
        else if (csv)
            appendHex(&block, data, length);
        else
            appendJsonlLine(&block, record, data, length);
        block.push_back('\n');
        return block.size() < kBlock;
    };
    // In record order, runs of records are read in one engine operation each; a run ends when
    // the block is full, so that no output is written while it holds a shared file's lock, and
    // after kRun records, so that other users of a shared file wait for it briefly only.
    constexpr int64_t kRun = 1000;
    for (int64_t k = 1; k <= count;) {
        if (index) {
            int64_t record = k;
            if (!dbfKeyToRecord(db.handle, index, k, &record)) {
                progress.finish();
                reportEngineError(err, r, concat("key position ", number(k)));
                return kExitFailed;
            }
            if (!readRecordBytes(db.handle, record, r, nullptr, &buffer, &length)) {
                progress.finish();
                reportRecordError(err, r, db.handle, record, RecordAccess::Read, concat("record ", number(record)));
                return kExitFailed;
            }
            addLine(record, buffer.data(), static_cast<size_t>(length));
            ++k;
        } else {
            int64_t done = 0;
            if (!readRecordRun(db.handle, k, std::min(kRun, count - k + 1), keyOrNull(r), addLine, &done)) {
                progress.finish();
                reportRecordError(err, r, db.handle, k + done, RecordAccess::Read, concat("record ", number(k + done)));
                return kExitFailed;
            }
            k += done;
        }
        if (block.size() >= kBlock && !writeBlock()) {
            progress.finish();
            err << "tarn dump: the output cannot be written\n";
            return kExitFailed;
        }
        progress.update(k - 1);
    }
    progress.finish();
    if (!writeBlock()) {
        err << "tarn dump: the output cannot be written\n";
        return kExitFailed;
    }
    out.flush();
    return out ? kExitOk : kExitFailed;
}

int commandLoad(const Request& r, std::istream& in, std::ostream& out, std::ostream& err) {
    client::LayoutState layoutState;
    const client::FieldLayout* layout = nullptr;
    if (!r.layout.empty()) {
        layout = readChosenLayout(r, &layoutState, err);
        if (!layout) return kExitUsage;
    }
    bool existed = fileExists(r.file);
    // A load into a new file takes the bulk path; one into an existing file, which other
    // programs may open meanwhile, changes it through the journal.
    bool bulk = !existed;
    int64_t lineNumber = 0;
    std::string problem;
    DatabaseDescription description;
    bool described = false;
    auto malformed = [&](int64_t loaded) {
        err << "tarn load: line " << lineNumber << ": " << problem << "; " << loaded << " records loaded"
            << (r.atomic ? " (none written)" : " before it") << "\n";
        return kExitFailed;
    };
    // An atomic load reads and checks the whole input first, keeping the records in a spool
    // file beside the database, and opens the database only when every line was good. A bulk
    // load spools too: the count sizes the new file's record table.
    Spool spool;
    int64_t spooled = 0, spooledBytes = 0;
    if (r.atomic || bulk) {
        std::string folder = std::filesystem::path(r.file).parent_path().string();
        if (!spool.open(folder.empty() ? std::string(".") : folder)) {
            err << "tarn load: cannot create a spool file beside " << r.file << "\n";
            return kExitFailed;
        }
        bool written = true;
        auto keep = [&](const DatabaseDescription& read) {
            description = read;
            described = true;
            return std::string();
        };
        readRecords(r, layout, in, &lineNumber, &problem, keep, [&](const std::vector<uint8_t>& bytes) {
            written = spool.add(bytes);
            spooled += written;
            spooledBytes += static_cast<int64_t>(bytes.size());
            return written;
        });
        if (!problem.empty() && r.atomic) return malformed(0);
        if (!written || !spool.finishWriting()) {
            err << "tarn load: cannot write the spool file beside " << r.file << "\n";
            return kExitFailed;
        }
    }
    if (bulk)
        return bulkLoad(r, spool, spooled, problem.empty() ? 0 : lineNumber, problem,
                        described ? &description : nullptr, out, err);

    // From here an atomic load changes the database: an interruption makes it take back what it
    // wrote before it ends.
    InterruptionHold hold(r.atomic);
    // The engine grows a full record table by 1000 entries at a time, moving it each time: a
    // large load into a new file is quicker with the table sized up front.
    int64_t capacity = r.atomic && spooled > std::max<int64_t>(r.capacity, DBF_DEFAULT_CAPACITY) ? spooled : r.capacity;
    Database db;
    if (!openDatabase(r, Access::Create, &db, err, capacity, r.atomic ? kAtomicLoadTimeOut : 0)) return kExitUsage;
    if (r.atomic && db.shared && !lockWholeDatabase(db.handle, r, err)) return kExitFailed;
    // A dump's description merges into an existing file when nothing in it conflicts; the check
    // comes before any record is written.
    auto conflictWith = [&](const DatabaseDescription& wanted) {
        std::string conflict;
        if (!descriptionConflict(db.handle, wanted, &conflict)) return "cannot be compared: " + takeEngineError();
        return conflict.empty() ? conflict : concat(r.file, " differs from it: ", conflict);
    };
    if (described) {
        problem = conflictWith(description);
        if (!problem.empty()) {
            err << "tarn load: the database description: " << problem << "\ntarn load: nothing was loaded\n";
            return kExitFailed;
        }
    }
    int64_t before = 0;
    dbfProperty(db.handle, DBFPROP_RECORDS, &before);
    // An atomic load whose records fit in memory appends them as one change; a larger one, and a
    // plain load, append batches, each its own change. An atomic load takes back the batches it
    // appended when one fails; a plain load keeps the records before the one the engine refuses.
    const bool oneChange = r.atomic && spooledBytes + 64 * spooled <= kOneChangeBytes;
    BatchAppender appender(db.handle, r, oneChange ? static_cast<size_t>(spooled) + 1 : kBatchRecords,
                           oneChange ? static_cast<size_t>(kOneChangeBytes) + 1 : kBatchBytes, !r.atomic);
    bool failed = false, stopped = false;
    Progress progress(err, r.progress, "load", r.atomic ? spooled : 0);
    auto take = [&](std::vector<uint8_t>&& bytes, int64_t line) {
        if (r.atomic && interrupted()) stopped = true;
        if (stopped || !appender.add(std::move(bytes), line)) {
            failed = true;
            return false;
        }
        progress.update(appender.appended);
        return true;
    };
    if (r.atomic) {
        std::vector<uint8_t> bytes;
        for (int64_t i = 0; i < spooled && !failed; ++i) {
            if (!spool.next(&bytes)) {
                progress.finish();
                err << "tarn load: cannot read back the spool file\n";
                failed = true;
                break;
            }
            take(std::move(bytes), i + 1);
            bytes = {};
        }
    } else {
        auto check = [&](const DatabaseDescription& read) {
            description = read;
            described = true;
            return conflictWith(read);
        };
        readRecords(r, layout, in, &lineNumber, &problem, check,
                    [&](const std::vector<uint8_t>& bytes) { return take(std::vector<uint8_t>(bytes), lineNumber); });
    }
    // The last, partial batch (an atomic load that fits in memory: all of it). An interruption
    // that came while it was written takes it back as well: the load had not ended.
    if (!failed && !appender.flush()) failed = true;
    if (!failed && r.atomic && interrupted()) failed = stopped = true;
    // The indexes the description adds are built once each, over all the records.
    std::vector<std::string> createdIndexes;
    std::string describeFailed;
    if (!failed && described && problem.empty() &&
        !applyDescription(db.handle, description, keyOrNull(r), &createdIndexes, &describeFailed))
        failed = true;
    progress.update(appender.appended);
    progress.finish();
    const int64_t loaded = appender.appended;
    if (failed) {
        std::string engineError = dbfGetError() != DBFERR_NONE ? takeEngineError() : std::string();
        if (stopped)
            err << "tarn load: interrupted\n";
        else if (!describeFailed.empty())
            err << "tarn load: " << describeFailed << ": " << engineError << "\n";
        else if (!engineError.empty() && r.atomic)
            err << "tarn load: " << appender.failedRecords() << ": " << engineError << "\n";
        else if (!engineError.empty())
            err << "tarn load: record " << loaded + 1 << " (line " << appender.failedLine << "): " << engineError
                << "\n";
        if (r.atomic) {
            for (const std::string& name : createdIndexes) dbfIndexDelete(db.handle, name.c_str());
            dbfClearError();
            if (!takeBack(db, r, before, loaded, err)) return kExitFailed;
            if (!db.close(err, r)) return kExitFailed;
            // A file this load made is removed again; a file other processes hold was not ours.
            if (!existed && !db.shared) platform::deleteFile(r.file);
            err << "tarn load: nothing was loaded\n";
        } else {
            err << "tarn load: " << loaded << " records loaded" << (describeFailed.empty() ? " before it" : "") << "\n";
        }
        return kExitFailed;
    }
    if (!problem.empty()) return malformed(loaded);
    if (!db.close(err, r)) return kExitFailed;
    out << loaded << " records loaded (journaled, "
        << (oneChange ? std::string("as one change")
                      : concat("in batches of up to ", number(static_cast<int64_t>(kBatchRecords)), " records or ",
                               number(static_cast<int64_t>(kBatchBytes >> 20)), " MiB"))
        << (db.shared ? ", as a user of a file other programs share" : "") << ")\n";
    return kExitOk;
}

}  // namespace tarn::tool
