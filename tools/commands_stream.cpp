// dump and load: every record out to a stream, and records from a stream appended, one at a
// time so that memory stays bounded whatever the size of the database or the input.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <istream>
#include <ostream>

#include "engine_internals.h"
#include "explorer/logic/field_text.h"
#include "explorer/logic/layout_file.h"
#include "record_text.h"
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
template <typename Take>
void readRecords(const Request& r, std::istream& in, int64_t* lineNumber, std::string* problem, Take take) {
    std::string line;
    std::vector<uint8_t> bytes;
    bool csv = r.format == "csv";
    while (readLine(in, &line)) {
        ++*lineNumber;
        bool isRecord = true;
        if (csv) {
            *problem = parseCsvLine(line, *lineNumber == 1, &bytes, &isRecord);
        } else if (line.find_first_not_of(" \t") == std::string::npos) {
            isRecord = false;  // blank lines between JSON objects
        } else {
            *problem = parseJsonlLine(line, &bytes);
        }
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

// Spool file of an atomic load: the decoded records, each an 8-byte length and its bytes.
struct Spool {
    std::string path;
    std::fstream file;
    ~Spool() {
        file.close();
        if (!path.empty()) std::remove(path.c_str());
    }
};

// The field layout of a dump's CSV columns: the one named, else the layout file's active one.
// Returns nullptr with the reason written to err.
const explorer::FieldLayout* dumpLayout(const Request& r, const explorer::LayoutState& state, std::ostream& err) {
    const explorer::FieldLayout* layout = nullptr;
    if (!r.layoutName.empty()) {
        int found = explorer::findLayout(state, r.layoutName);
        if (found < 0) {
            err << "tarn dump: " << r.layout << " has no field layout named " << r.layoutName << "\n";
            return nullptr;
        }
        layout = &state.layouts[static_cast<size_t>(found)];
    } else {
        layout = explorer::activeLayout(state);
        if (!layout) {
            err << "tarn dump: " << r.layout << " has no active field layout; name one with --layout-name\n";
            return nullptr;
        }
    }
    if (layout->fields.empty()) {
        err << "tarn dump: the field layout " << layout->name << " has no fields\n";
        return nullptr;
    }
    return layout;
}

// Reads and decodes a layout file; false with the reason written to err.
bool loadLayoutFile(const Request& r, explorer::LayoutState* state, std::ostream& err) {
    std::ifstream file(r.layout, std::ios::binary);
    if (!file) {
        err << "tarn dump: the layout file " << r.layout << " cannot be read\n";
        return false;
    }
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    explorer::LayoutLoadResult loaded = explorer::decodeLayoutFile(bytes);
    switch (loaded.outcome) {
        case explorer::LayoutLoad::Loaded:
            *state = std::move(loaded.state);
            return true;
        case explorer::LayoutLoad::NotALayout:
            err << "tarn dump: " << r.layout << " is not a layout file\n";
            return false;
        case explorer::LayoutLoad::Damaged:
            err << "tarn dump: the layout file " << r.layout << " is damaged: " << loaded.problem << "\n";
            return false;
    }
    return false;
}

std::string layoutHeader(const explorer::FieldLayout& layout) {
    std::string line;
    for (size_t i = 0; i < layout.fields.size(); ++i) {
        if (i) line += ',';
        line += csvField(layout.fields[i].name);
    }
    return line;
}

std::string layoutLine(const explorer::FieldLayout& layout, const uint8_t* data, size_t length) {
    std::string_view record(reinterpret_cast<const char*>(data), length);
    std::string line;
    for (size_t i = 0; i < layout.fields.size(); ++i) {
        if (i) line += ',';
        line += csvField(explorer::fieldValueText(layout.fields[i], record, explorer::FieldRules::List));
    }
    return line;
}

}  // namespace

int commandDump(const Request& r, std::ostream& out, std::ostream& err) {
    explorer::LayoutState layoutState;
    const explorer::FieldLayout* layout = nullptr;
    if (!r.layout.empty()) {
        if (!loadLayoutFile(r, &layoutState, err)) return kExitUsage;
        layout = dumpLayout(r, layoutState, err);
        if (!layout) return kExitUsage;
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
            reportEngineError(err, r, concat("record ", number(r.record)));
            return kExitFailed;
        }
        out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(length));
        out.flush();
        return out ? kExitOk : kExitFailed;
    }
    int64_t count = 0;
    dbfProperty(db.handle, DBFPROP_RECORDS, &count);
    bool csv = r.format == "csv";
    if (csv) out << (layout ? layoutHeader(*layout) : std::string(kCsvHexHeader)) << "\n";
    Progress progress(err, r.progress, "dump", count);
    for (int64_t k = 1; k <= count; ++k) {
        int64_t record = k;
        if (index && !dbfKeyToRecord(db.handle, index, k, &record)) {
            reportEngineError(err, r, concat("key position ", number(k)));
            return kExitFailed;
        }
        if (!readRecordBytes(db.handle, record, r, nullptr, &buffer, &length)) {
            progress.finish();
            reportEngineError(err, r, concat("record ", number(record)));
            return kExitFailed;
        }
        if (layout)
            out << layoutLine(*layout, buffer.data(), static_cast<size_t>(length)) << "\n";
        else if (csv)
            out << encodeHex(buffer.data(), static_cast<size_t>(length)) << "\n";
        else
            out << jsonlLine(record, buffer.data(), static_cast<size_t>(length)) << "\n";
        if (!out) {
            progress.finish();
            err << "tarn dump: the output cannot be written\n";
            return kExitFailed;
        }
        progress.update(k);
    }
    progress.finish();
    out.flush();
    return out ? kExitOk : kExitFailed;
}

int commandLoad(const Request& r, std::istream& in, std::ostream& out, std::ostream& err) {
    bool existed = fileExists(r.file);
    int64_t lineNumber = 0;
    std::string problem;
    auto malformed = [&](int64_t loaded) {
        err << "tarn load: line " << lineNumber << ": " << problem << "; " << loaded << " records loaded"
            << (r.atomic ? " (none written)" : " before it") << "\n";
        return kExitFailed;
    };
    // An atomic load reads and checks the whole input first, keeping the records in a spool
    // file beside the database, and opens the database only when every line was good.
    Spool spool;
    int64_t spooled = 0;
    if (r.atomic) {
        spool.path = platform::tempFileName(std::filesystem::path(r.file).parent_path().string().empty()
                                                ? std::string(".")
                                                : std::filesystem::path(r.file).parent_path().string(),
                                            "TLD");
        spool.file.open(spool.path, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
        if (spool.path.empty() || !spool.file) {
            err << "tarn load: cannot create a spool file beside " << r.file << "\n";
            return kExitFailed;
        }
        readRecords(r, in, &lineNumber, &problem, [&](const std::vector<uint8_t>& bytes) {
            uint8_t size[8];
            putI64(size, static_cast<int64_t>(bytes.size()));
            spool.file.write(reinterpret_cast<const char*>(size), 8);
            spool.file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            ++spooled;
            return static_cast<bool>(spool.file);
        });
        if (!problem.empty()) return malformed(0);
        if (!spool.file) {
            err << "tarn load: cannot write the spool file " << spool.path << "\n";
            return kExitFailed;
        }
        spool.file.seekg(0);
    }

    // The engine grows a full record table by 1000 entries at a time, moving it each time: a
    // large load into a new file is quicker with the table sized up front.
    int64_t capacity =
        r.atomic && spooled > std::max<int64_t>(r.capacity, kDefaultRecordCapacity) ? spooled : r.capacity;
    Database db;
    if (!openDatabase(r, Access::Create, &db, err, capacity)) return kExitUsage;
    int64_t before = 0;
    dbfProperty(db.handle, DBFPROP_RECORDS, &before);
    int64_t loaded = 0;
    bool failed = false;
    Progress progress(err, r.progress, "load", r.atomic ? spooled : 0);
    auto take = [&](const std::vector<uint8_t>& bytes) {
        if (!append(db.handle, r, bytes)) {
            failed = true;
            return false;
        }
        progress.update(++loaded);
        return true;
    };
    if (r.atomic) {
        std::vector<uint8_t> bytes;
        for (int64_t i = 0; i < spooled && !failed; ++i) {
            uint8_t size[8];
            spool.file.read(reinterpret_cast<char*>(size), 8);
            bytes.resize(static_cast<size_t>(getI64(size)));
            spool.file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            if (!spool.file) {
                progress.finish();
                err << "tarn load: cannot read back the spool file " << spool.path << "\n";
                failed = true;
                break;
            }
            lineNumber = i + 1;
            take(bytes);
        }
    } else {
        readRecords(r, in, &lineNumber, &problem, take);
    }
    progress.finish();
    if (failed) {
        std::string engineError = dbfGetError() != DBFERR_NONE ? takeEngineError() : std::string();
        if (!engineError.empty())
            err << "tarn load: record " << loaded + 1 << (r.atomic ? "" : concat(" (line ", number(lineNumber)) + ")")
                << ": " << engineError << "\n";
        if (r.atomic) {
            // Take back what this load appended, newest first, so the file holds what it held.
            for (int64_t n = before + loaded; n > before; --n)
                if (!dbfDeleteRecord(db.handle, n)) {
                    reportEngineError(err, r, concat("taking back record ", number(n)));
                    return kExitFailed;
                }
            if (!db.close(err, r)) return kExitFailed;
            if (!existed) platform::deleteFile(r.file);
            err << "tarn load: nothing was loaded\n";
        } else {
            err << "tarn load: " << loaded << " records loaded before it\n";
        }
        return kExitFailed;
    }
    if (!problem.empty()) return malformed(loaded);
    if (!db.close(err, r)) return kExitFailed;
    out << loaded << " records loaded\n";
    return kExitOk;
}

}  // namespace tarn::tool
