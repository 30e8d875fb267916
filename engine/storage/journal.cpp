// The rollback journal of a database file: page records written before the database is
// touched, played back over a database whose writer died, and emptied when a change is
// complete. Per-file state lives here, keyed by the open database file, like the page cache.
#include "journal.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "byte_order.h"
#include "crc32.h"
#include "errors.h"
#include "page_cache.h"

namespace tarn::journal {

namespace {

// Journal header (64 bytes): magic, version, page size, nonce, the database's length before the
// change, the database's identity, 20 reserved bytes, CRC-32 of bytes 0..59.
constexpr char kMagic[8] = {'T', 'A', 'R', 'N', 'J', 'R', 'N', 'L'};
constexpr uint32_t kVersion = 1;
constexpr size_t kOffVersion = 8;
constexpr size_t kOffPageSize = 12;
constexpr size_t kOffNonce = 16;
constexpr size_t kOffOriginalLength = 24;
constexpr size_t kOffIdentity = 32;
constexpr size_t kOffHeaderChecksum = 60;
// Page record (16 + 4096 bytes): page number, 4 reserved bytes, CRC-32 of the nonce, the page
// number and the page's bytes; then the page as it was (zeros past the original end).
constexpr size_t kOffRecordChecksum = 12;
// Records are written in batches of this many pages (bounded memory for large saves).
constexpr int64_t kPagesPerWrite = 256;

using crc::crc32;

struct State {
    std::string databasePath;
    std::string path;
    Level level = Level::Process;
    bool keepOpen = false;
    platform::NativeFile journalFile;
    bool journalEmpty = false;  // the open journal file is known to be empty (this process emptied it)
    bool identityKnown = false;
    uint64_t identity = 0;  // of the open database file: it names the file, so it never changes
    int depth = 0;
    int bypass = 0;
    bool required = false;
    bool started = false;        // the journal header of this change is written
    bool failed = false;         // a journal write failed: the change may not go on
    bool needsRecovery = false;  // a rollback failed: the journal on disk is hot
    int64_t originalLength = 0;
    uint64_t nonce = 0;
    int64_t records = 0;
    std::unordered_map<int64_t, int64_t> saved;  // page -> record index
};

std::unordered_map<intptr_t, State>& states() {
    static auto* map = new std::unordered_map<intptr_t, State>();
    return *map;
}

State* stateOf(platform::NativeFile db) {
    auto it = states().find(db.value);
    return it == states().end() ? nullptr : &it->second;
}

bool activeFor(const State& s) { return s.depth > 0 && s.bypass == 0 && (s.level != Level::Off || s.required); }
bool flushes(const State& s) { return s.level == Level::Flush; }

uint64_t newNonce() {
    static std::atomic<uint64_t> counter{0};
    uint64_t x = static_cast<uint64_t>(platform::systemTimeAsFileTime()) ^
                 (static_cast<uint64_t>(platform::tickCount()) << 32) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL) ^
                 reinterpret_cast<uintptr_t>(&counter);
    // splitmix64 finaliser: spreads the sources over all bits.
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

int readDatabase(platform::NativeFile db, int64_t offset, void* buffer, int64_t length) {
    platform::FileError error = platform::FileError::None;
    if (page_cache::read(db, offset, buffer, static_cast<size_t>(length), &error)) return mapFileError(error);
    return mapFileError(platform::readAt(db, offset, buffer, static_cast<size_t>(length)));
}

int databaseLength(platform::NativeFile db, int64_t* length) {
    platform::FileError error = platform::FileError::None;
    if (page_cache::length(db, length, &error)) return mapFileError(error);
    return mapFileError(platform::fileLength(db, length));
}

int writeDatabase(platform::NativeFile db, int64_t offset, const void* buffer, int64_t length) {
    platform::FileError error = platform::writeAt(db, offset, buffer, static_cast<size_t>(length));
    page_cache::wrote(db, offset, buffer, static_cast<size_t>(length), error == platform::FileError::None);
    return mapFileError(error);
}

int cutDatabase(platform::NativeFile db, int64_t length) {
    platform::FileError error = platform::truncateFile(db, length);
    page_cache::truncated(db, length, error == platform::FileError::None);
    return mapFileError(error);
}

uint32_t recordChecksum(uint64_t nonce, const uint8_t* record) {
    uint8_t seed[8];
    putI64(seed, static_cast<int64_t>(nonce));
    uint32_t crc = crc32(0, seed, 8);
    crc = crc32(crc, record, 8);
    return crc32(crc, record + kRecordHeaderSize, kPageSize);
}

void encodeJournalHeader(uint8_t* out, uint64_t nonce, int64_t originalLength, uint64_t identity) {
    std::memset(out, 0, kJournalHeaderSize);
    std::memcpy(out, kMagic, 8);
    putU32(out + kOffVersion, kVersion);
    putU32(out + kOffPageSize, static_cast<uint32_t>(kPageSize));
    putI64(out + kOffNonce, static_cast<int64_t>(nonce));
    putI64(out + kOffOriginalLength, originalLength);
    putI64(out + kOffIdentity, static_cast<int64_t>(identity));
    putU32(out + kOffHeaderChecksum, crc32(0, out, kOffHeaderChecksum));
}

// What a journal file holds.
enum class Kind { Empty, Torn, Foreign, Hot, Damaged };
struct Inspection {
    Kind kind = Kind::Empty;
    int64_t originalLength = 0;
    uint64_t nonce = 0;
    int64_t records = 0;
};

// Reads and checks a whole journal. A header cut short means its change never reached the
// database; a record cut short at the end is one whose page was not yet written over. A
// complete header or record that fails its checksum is damage: playing the rest could put
// back half a change, so the journal is refused.
int inspect(platform::NativeFile journalFile, uint64_t identity, Inspection* out) {
    int64_t length = 0;
    if (int rc = mapFileError(platform::fileLength(journalFile, &length))) return rc;
    *out = Inspection{};
    if (length == 0) return kOk;
    if (length < kJournalHeaderSize) {
        out->kind = Kind::Torn;
        return kOk;
    }
    uint8_t header[kJournalHeaderSize];
    if (int rc = mapFileError(platform::readAt(journalFile, 0, header, sizeof header))) return rc;
    out->kind = Kind::Damaged;
    if (std::memcmp(header, kMagic, 8) != 0 || getU32(header + kOffVersion) != kVersion ||
        getU32(header + kOffPageSize) != kPageSize ||
        getU32(header + kOffHeaderChecksum) != crc32(0, header, kOffHeaderChecksum))
        return kOk;
    out->originalLength = getI64(header + kOffOriginalLength);
    out->nonce = static_cast<uint64_t>(getI64(header + kOffNonce));
    if (out->originalLength < 0) return kOk;
    if (static_cast<uint64_t>(getI64(header + kOffIdentity)) != identity) {
        out->kind = Kind::Foreign;
        return kOk;
    }
    int64_t records = (length - kJournalHeaderSize) / kRecordSize;
    std::vector<uint8_t> record(kRecordSize);
    for (int64_t i = 0; i < records; ++i) {
        if (int rc = mapFileError(
                platform::readAt(journalFile, kJournalHeaderSize + i * kRecordSize, record.data(), record.size())))
            return rc;
        int64_t page = getI64(record.data());
        if (page < 0 || page > out->originalLength / kPageSize || page * kPageSize >= out->originalLength) return kOk;
        if (getU32(record.data() + kOffRecordChecksum) != recordChecksum(out->nonce, record.data())) return kOk;
    }
    out->records = records;
    out->kind = Kind::Hot;
    return kOk;
}

// Puts every saved page back and gives the database its original length. Repeating it after
// an interruption writes the same bytes again.
int playBack(platform::NativeFile db, platform::NativeFile journalFile, const Inspection& journal, bool flush) {
    std::vector<uint8_t> record(kRecordSize);
    for (int64_t i = 0; i < journal.records; ++i) {
        if (int rc = mapFileError(
                platform::readAt(journalFile, kJournalHeaderSize + i * kRecordSize, record.data(), record.size())))
            return rc;
        int64_t offset = getI64(record.data()) * kPageSize;
        int64_t bytes = std::min(kPageSize, journal.originalLength - offset);
        if (int rc = writeDatabase(db, offset, record.data() + kRecordHeaderSize, bytes)) return rc;
    }
    int64_t length = 0;
    if (int rc = databaseLength(db, &length)) return rc;
    if (length != journal.originalLength) {
        if (int rc = cutDatabase(db, journal.originalLength)) return rc;
    }
    if (flush) return mapFileError(platform::flushFile(db));
    return kOk;
}

// Settles an open journal file for the database db. emptyOnly: the journal file stays (this
// process keeps it open); otherwise it is removed when canWrite.
int settleJournal(platform::NativeFile db, platform::NativeFile journalFile, const std::string& path, bool canWrite,
                  bool flush, bool keepFile) {
    uint64_t identity = 0;
    if (int rc = mapFileError(platform::fileIdentity(db, &identity))) return rc;
    Inspection found;
    if (int rc = inspect(journalFile, identity, &found)) return rc;
    if (found.kind == Kind::Damaged) return kErrCorrupt;
    if (found.kind == Kind::Hot) {
        if (!canWrite) return kErrBusy;
        if (int rc = playBack(db, journalFile, found, flush)) return rc;
    }
    if (!canWrite) return kOk;
    if (found.kind != Kind::Empty) {
        if (int rc = mapFileError(platform::truncateFile(journalFile, 0))) return rc;
        if (flush) platform::flushFile(journalFile);
    }
    if (!keepFile) {
        platform::closeFile(journalFile);
        platform::deleteFile(path);
    }
    return kOk;
}

void resetChange(State& s) {
    s.started = false;
    s.failed = false;
    s.records = 0;
    s.saved.clear();
}

// Empties the journal: the change is complete.
int commitChange(State& s, platform::NativeFile db) {
    if (flushes(s)) {
        if (int rc = mapFileError(platform::flushFile(db))) return rc;
    }
    if (int rc = mapFileError(platform::truncateFile(s.journalFile, 0))) return rc;
    s.journalEmpty = true;
    if (flushes(s)) platform::flushFile(s.journalFile);
    if (!s.keepOpen) {
        platform::closeFile(s.journalFile);
        s.journalFile = {};
        platform::deleteFile(s.path);
    }
    return kOk;
}

// Plays the journal of this change back. When that fails the journal stays on disk, hot, and
// the next operation (or the next open) tries again.
int rollBackChange(State& s, platform::NativeFile db) {
    int rc = settleJournal(db, s.journalFile, s.path, true, flushes(s), s.keepOpen);
    if (rc == kOk) {
        if (!s.keepOpen) s.journalFile = {};
        s.needsRecovery = false;
        return kOk;
    }
    s.needsRecovery = true;
    if (!s.keepOpen) {
        platform::closeFile(s.journalFile);
        s.journalFile = {};
    }
    return rc;
}

// Starts the journal of a change; out receives its header (kJournalHeaderSize bytes).
int startChange(State& s, platform::NativeFile db, uint8_t* out) {
    if (s.needsRecovery) return kErrIo;
    if (int rc = databaseLength(db, &s.originalLength)) return rc;
    if (!s.identityKnown) {
        if (int rc = mapFileError(platform::fileIdentity(db, &s.identity))) return rc;
        s.identityKnown = true;
    }
    if (!s.journalFile.valid()) {
        s.journalEmpty = false;
        if (int rc = mapFileError(platform::openFile(s.path, platform::FileAccess::ReadWrite,
                                                     platform::FileSharing::None, true, &s.journalFile)))
            return rc;
        // At the flushing level the journal's name must survive a power cut as well as its
        // bytes: without it, pages of the database changed after the cut could not be put back.
        if (flushes(s)) {
            if (int rc = mapFileError(platform::flushFolderOf(s.path))) return rc;
        }
    }
    if (!s.journalEmpty) {
        int64_t leftover = 0;
        if (int rc = mapFileError(platform::fileLength(s.journalFile, &leftover))) return rc;
        if (leftover > 0) {
            if (int rc = mapFileError(platform::truncateFile(s.journalFile, 0))) return rc;
        }
        s.journalEmpty = true;
    }
    s.nonce = newNonce();
    s.records = 0;
    s.saved.clear();
    encodeJournalHeader(out, s.nonce, s.originalLength, s.identity);
    return kOk;
}

// Memory for one journal write (the header and up to kPagesPerWrite records) and for the
// original bytes the records are filled from. Operations run one at a time (the engine lock), so
// one set serves every file; it is sized once and never cleared, records overwrite it whole.
struct Scratch {
    std::vector<uint8_t> out =
        std::vector<uint8_t>(static_cast<size_t>(kJournalHeaderSize + kPagesPerWrite * kRecordSize));
    std::vector<uint8_t> pages = std::vector<uint8_t>(static_cast<size_t>(kPagesPerWrite * kPageSize));
};
Scratch& scratch() {
    static auto* buffers = new Scratch();
    return *buffers;
}

// Bytes of the database that the caller holds as they are in the file now (0-based offset).
struct Known {
    const uint8_t* bytes = nullptr;
    int64_t offset = 0;
    int64_t length = 0;
};

// Appends records for the unsaved pages among first..last and writes them (with the header when
// the change starts here) before the caller touches the database: one journal write for each
// batch of up to kPagesPerWrite records. An unsaved page still holds its original bytes, so one
// lying wholly inside `known` is taken from there; the others are read, one read for each run.
int savePages(State& s, platform::NativeFile db, int64_t first, int64_t last, const Known& known = {}) {
    Scratch& buffers = scratch();
    uint8_t* const out = buffers.out.data();
    size_t used = 0;    // bytes of out filled
    int64_t batch = 0;  // records in out
    int64_t writeAt = kJournalHeaderSize + s.records * kRecordSize;
    if (!s.started) {
        if (int rc = startChange(s, db, out)) {
            s.failed = true;
            return rc;
        }
        used = kJournalHeaderSize;
        writeAt = 0;
    }
    auto writeBatch = [&]() -> int {
        if (used == 0) return kOk;
        s.journalEmpty = false;
        if (int rc = mapFileError(platform::writeAt(s.journalFile, writeAt, out, used))) return rc;
        if (flushes(s)) {
            if (int rc = mapFileError(platform::flushFile(s.journalFile))) return rc;
        }
        s.started = true;
        const uint8_t* record = out + used - batch * kRecordSize;
        for (int64_t i = 0; i < batch; ++i, record += kRecordSize) s.saved.emplace(getI64(record), s.records++);
        writeAt += static_cast<int64_t>(used);
        used = 0;
        batch = 0;
        return kOk;
    };
    for (int64_t page = first; page <= last;) {
        if (s.saved.count(page)) {
            ++page;
            continue;
        }
        // A run of unsaved pages, no longer than the room left in this batch.
        int64_t runEnd = page + 1;
        while (runEnd <= last && runEnd - page < kPagesPerWrite - batch && !s.saved.count(runEnd)) ++runEnd;
        // The pages [knownFirst, knownEnd) of the run lie wholly inside the known bytes; those
        // before and after are read into their places in the pages buffer. Only pages that begin
        // inside the original file are asked for; bytes past its end are zeros in the record.
        int64_t knownFirst = runEnd, knownEnd = runEnd;
        if (known.bytes) {
            knownFirst = std::max(page, (known.offset + kPageSize - 1) / kPageSize);
            // A page the original end cuts keeps zeros past it: it is read.
            knownEnd = std::min({runEnd, (known.offset + known.length) / kPageSize, s.originalLength / kPageSize});
            if (knownFirst >= knownEnd) knownFirst = knownEnd = runEnd;
        }
        uint8_t* const pages = buffers.pages.data();
        auto readPages = [&](int64_t from, int64_t to) -> int {
            if (from >= to) return kOk;
            uint8_t* at = pages + (from - page) * kPageSize;
            const int64_t bytes = std::min((to - from) * kPageSize, s.originalLength - from * kPageSize);
            if (int rc = readDatabase(db, from * kPageSize, at, bytes)) return rc;
            std::memset(at + bytes, 0, static_cast<size_t>((to - from) * kPageSize - bytes));
            return kOk;
        };
        if (int rc = readPages(page, knownFirst)) {
            s.failed = true;
            return rc;
        }
        if (int rc = readPages(knownEnd, runEnd)) {
            s.failed = true;
            return rc;
        }
        for (int64_t p = page; p < runEnd; ++p) {
            const uint8_t* original = p >= knownFirst && p < knownEnd ? known.bytes + (p * kPageSize - known.offset)
                                                                      : pages + (p - page) * kPageSize;
            uint8_t* record = out + used;
            putI64(record, p);
            std::memset(record + 8, 0, 8);
            std::memcpy(record + kRecordHeaderSize, original, kPageSize);
            putU32(record + kOffRecordChecksum, recordChecksum(s.nonce, record));
            used += kRecordSize;
            ++batch;
        }
        page = runEnd;
        if (batch >= kPagesPerWrite) {
            if (int rc = writeBatch()) {
                s.failed = true;
                return rc;
            }
        }
    }
    if (int rc = writeBatch()) {
        s.failed = true;
        return rc;
    }
    return kOk;
}

}  // namespace

std::string journalPathFor(const std::string& databasePath) { return databasePath + "-journal"; }

void attach(platform::NativeFile db, const std::string& databasePath, Level level, bool keepOpen) {
    State& s = states()[db.value];
    s = State{};
    s.databasePath = databasePath;
    s.path = journalPathFor(databasePath);
    s.level = level;
    s.keepOpen = keepOpen;
}

void detach(platform::NativeFile db) {
    State* s = stateOf(db);
    if (!s) return;
    if (s->started) {
        s->depth = 1;
        end(db, false);
    }
    if (s->journalFile.valid()) {
        platform::closeFile(s->journalFile);
        // An empty journal is what a clean close leaves: nothing.
        if (!s->needsRecovery) platform::deleteFile(s->path);
    }
    states().erase(db.value);
}

Level levelOf(platform::NativeFile db) {
    State* s = stateOf(db);
    return s ? s->level : Level::Off;
}

void begin(platform::NativeFile db) {
    if (State* s = stateOf(db)) ++s->depth;
}

int end(platform::NativeFile db, bool keep) {
    State* s = stateOf(db);
    if (!s || s->depth == 0) return kOk;
    if (--s->depth > 0) return kOk;
    s->required = false;
    if (!s->started) {
        resetChange(*s);
        return kOk;
    }
    int rc = kOk;
    if (keep && !s->failed) {
        rc = commitChange(*s, db);
        if (rc == kOk) {
            resetChange(*s);
            return kOk;
        }
    } else if (keep) {
        rc = kErrIo;
    }
    int undone = rollBackChange(*s, db);
    resetChange(*s);
    return keep ? rc : undone;
}

bool journaling(platform::NativeFile db) {
    State* s = stateOf(db);
    return s && activeFor(*s);
}

void require(platform::NativeFile db) {
    if (State* s = stateOf(db)) s->required = true;
}

int beforeWrite(platform::NativeFile db, int64_t offset, int64_t length) {
    return beforeWriteKnowing(db, offset, length, nullptr, 0, 0);
}

int beforeWriteKnowing(platform::NativeFile db, int64_t offset, int64_t length, const void* known, int64_t knownOffset,
                       int64_t knownLength) {
    State* s = stateOf(db);
    if (!s || !activeFor(*s) || length <= 0) return kOk;
    if (s->failed) return kErrIo;
    if (!s->started && s->needsRecovery) return kErrIo;
    int64_t originalEnd = s->started ? s->originalLength : -1;
    if (!s->started) {
        int64_t length0 = 0;
        if (int rc = databaseLength(db, &length0)) return rc;
        originalEnd = length0;
    }
    int64_t end = std::min(offset + length, originalEnd);
    if (offset >= end) return savePages(*s, db, 1, 0);  // beyond the original end: the header alone
    const Known current{static_cast<const uint8_t*>(known), knownOffset, known ? knownLength : 0};
    return savePages(*s, db, offset / kPageSize, (end - 1) / kPageSize, current);
}

int beforeCut(platform::NativeFile db, int64_t newLength) {
    State* s = stateOf(db);
    if (!s || !activeFor(*s)) return kOk;
    int64_t current = 0;
    if (int rc = databaseLength(db, &current)) return rc;
    int64_t originalEnd = s->started ? s->originalLength : current;
    if (newLength >= originalEnd) return beforeWrite(db, originalEnd, 1);
    return beforeWrite(db, newLength, originalEnd - newLength);
}

Bypass::Bypass(platform::NativeFile db) : file(db) {
    if (State* s = stateOf(db)) ++s->bypass;
}

Bypass::~Bypass() {
    if (State* s = stateOf(file)) --s->bypass;
}

int preserveAll(platform::NativeFile db) {
    int64_t length = 0;
    if (int rc = databaseLength(db, &length)) return rc;
    State* s = stateOf(db);
    if (!s || !activeFor(*s)) return kErrInternal;
    if (s->started) length = s->originalLength;
    return beforeWrite(db, 0, std::max<int64_t>(length, 1));
}

int readOriginal(platform::NativeFile db, int64_t offset, void* buffer, int64_t length) {
    State* s = stateOf(db);
    if (!s || !s->started) return kErrInternal;
    if (offset < 0 || length < 0 || offset > s->originalLength - length) return kErrCorrupt;
    auto* out = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        int64_t page = offset / kPageSize;
        int64_t within = offset - page * kPageSize;
        int64_t n = std::min(length, kPageSize - within);
        auto it = s->saved.find(page);
        if (it == s->saved.end()) return kErrInternal;
        int64_t at = kJournalHeaderSize + it->second * kRecordSize + kRecordHeaderSize + within;
        if (int rc = mapFileError(platform::readAt(s->journalFile, at, out, static_cast<size_t>(n)))) return rc;
        out += n;
        offset += n;
        length -= n;
    }
    return kOk;
}

int commitNow(platform::NativeFile db) {
    State* s = stateOf(db);
    if (!s || !s->started) return kOk;
    if (s->failed) return kErrIo;
    if (int rc = commitChange(*s, db)) return rc;
    resetChange(*s);
    return kOk;
}

int recover(platform::NativeFile db, const std::string& databasePath, bool canWrite, bool flush) {
    std::string path = journalPathFor(databasePath);
    platform::FileInfo info = platform::fileInfo(path);
    if (!info.exists) return kOk;
    if (info.directory) return kErrCorrupt;
    platform::NativeFile journalFile;
    bool gotWrite = false;
    platform::FileError error =
        platform::openFile(path, canWrite ? platform::FileAccess::ReadWrite : platform::FileAccess::Read,
                           platform::FileSharing::ReadWrite, false, &journalFile, &gotWrite);
    if (error == platform::FileError::NotFound) return kOk;
    if (error != platform::FileError::None) return mapFileError(error);
    int rc = settleJournal(db, journalFile, path, canWrite && gotWrite, flush, false);
    if (rc != kOk || !(canWrite && gotWrite)) platform::closeFile(journalFile);
    return rc;
}

bool present(platform::NativeFile db) {
    State* s = stateOf(db);
    if (!s) return false;
    return s->needsRecovery || platform::fileInfo(s->path).exists;
}

int settle(platform::NativeFile db, bool checkDisk) {
    State* s = stateOf(db);
    if (!s || s->started) return kOk;
    if (!s->needsRecovery && !checkDisk) return kOk;
    int rc = kOk;
    if (s->journalFile.valid()) {
        rc = settleJournal(db, s->journalFile, s->path, true, flushes(*s), s->keepOpen);
        if (rc == kOk && !s->keepOpen) s->journalFile = {};
    } else {
        rc = recover(db, s->databasePath, true, flushes(*s));
    }
    if (rc == kOk) s->needsRecovery = false;
    return rc;
}

}  // namespace tarn::journal
