// The rollback journal of a database file: page records written before the database is
// touched, played back over a database whose writer died, and emptied when a change is
// complete. Its state for each file lives in the file's record (DbFile::journal).
#include "journal.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "byte_order.h"
#include "crc32.h"
#include "errors.h"

namespace tarn::journal {

namespace {

// Journal header (64 bytes at offset 0): magic, version, page size, nonce (also the change's
// salt), the database's length before the change, the number of page records the database
// writes may rely on, flags, 16 reserved bytes, CRC-32 of bytes 0..59. A change's first records
// go out in the same write as it (kFlagWithRecords), at the flushing level under one flush;
// later batches are written (and flushed) before the header that counts them. Between changes
// it is all zeros: a header of zeros ends a change, and the records after it count for nothing.
constexpr char kMagic[8] = {'T', 'A', 'R', 'N', 'J', 'R', 'N', 'L'};
constexpr uint32_t kVersion = 2;
constexpr size_t kOffVersion = 8;
constexpr size_t kOffPageSize = 12;
constexpr size_t kOffNonce = 16;
constexpr size_t kOffOriginalLength = 24;
constexpr size_t kOffRecordCount = 32;
constexpr size_t kOffFlags = 40;
constexpr size_t kOffHeaderChecksum = 60;
// Page record (16 + 4096 bytes): page number, 4 reserved bytes, CRC-32 of the nonce, the page
// number and the page's bytes; then the page as it was (zeros past the original end).
constexpr size_t kOffRecordChecksum = 12;
// Records are written in batches of this many pages (bounded memory for large saves).
constexpr int64_t kPagesPerWrite = 256;
// Header flag: the header went out in one write with the first records it counted (and, at the
// flushing level, under one flush with them). A write the death of the process cut short, or a
// power cut before that flush returned, leaves part of it: possibly the header without whole
// records. Nothing of the database was written before that write (and flush) returned (the salt
// is the change's first database write), so such a journal whose salt is not in the database has
// nothing to play back. Journals written before the flushing level used it lack the flag.
constexpr uint32_t kFlagWithRecords = 1;
// A journal kept open between changes is cut back to nothing at a commit once it has grown past
// this; below it the next change writes over it (its header of zeros counts none of it).
constexpr int64_t kJournalKeepBytes = 1 << 20;
// The first disk sector of the database: it reaches the disk whole or not at all, so it either
// still holds what the journal saved of it or holds the salt (every write of the change that
// touches it comes after the salt).
constexpr int64_t kSectorSize = 512;

}  // namespace

// The journal of one database file while it is open (DbFile::journal).
struct FileJournal {
    std::string path;
    Level level = Level::Process;
    bool keepOpen = false;
    platform::NativeFile journalFile;
    bool journalClear = false;   // the open journal's header is known to be zeros or absent (this process wrote it)
    bool folderFlushed = false;  // this handle made the journal's name durable (flushing level)
    int64_t journalExtent = 0;   // bytes of the open journal this process wrote since it last cut it
    int depth = 0;
    int bypass = 0;
    bool required = false;
    bool started = false;               // the journal header of this change is written
    bool failed = false;                // a journal write failed: the change may not go on
    bool needsRecovery = false;         // a rollback failed: the journal on disk is hot
    bool salted = false;                // the salt stands in the database (or a write carried it there)
    bool saltUnflushed = false;         // the last commit's salt write-back failed to reach the disk
    uint8_t marker = 0;                 // the slot a change's writes put into the marker's byte (markChanges)
    bool unmarked = false;              // the change's writes leave the marker's byte as they have it
    bool markerStands = false;          // the last write to the marker's byte carried the marker
    uint8_t intended[kStampSize] = {};  // what bytes kSaltOffset..kStampEnd hold once the change is complete
    int64_t originalLength = 0;
    uint64_t nonce = 0;
    int64_t records = 0;
    std::unordered_map<int64_t, int64_t> saved;  // page -> record index
};

namespace {

using crc::crc32;
using State = FileJournal;

State* stateOf(DbFile& db) { return db.journal.get(); }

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
    x ^= x >> 31;
    // The nonce is also the salt: zero is what a closed database holds in its place.
    return x != 0 ? x : 1;
}

uint32_t recordChecksum(uint64_t nonce, const uint8_t* record) {
    uint8_t seed[8];
    putI64(seed, static_cast<int64_t>(nonce));
    uint32_t crc = crc32(0, seed, 8);
    crc = crc32(crc, record, 8);
    return crc32(crc, record + kRecordHeaderSize, kPageSize);
}

void encodeJournalHeader(uint8_t* out, uint64_t nonce, int64_t originalLength, int64_t records, uint32_t flags) {
    std::memset(out, 0, kJournalHeaderSize);
    std::memcpy(out, kMagic, 8);
    putU32(out + kOffVersion, kVersion);
    putU32(out + kOffPageSize, static_cast<uint32_t>(kPageSize));
    putI64(out + kOffNonce, static_cast<int64_t>(nonce));
    putI64(out + kOffOriginalLength, originalLength);
    putI64(out + kOffRecordCount, records);
    putU32(out + kOffFlags, flags);
    putU32(out + kOffHeaderChecksum, crc32(0, out, kOffHeaderChecksum));
}

// What a journal file holds.
enum class Kind {
    Empty,      // nothing: a change completed, or none began
    Unstarted,  // no header yet: no record had reached the disk, so the database was never touched
    Hot,        // a change that may have touched the database
    Damaged,    // a header or counted record that fails its checks
};
struct Inspection {
    Kind kind = Kind::Empty;
    int64_t originalLength = 0;
    uint64_t nonce = 0;
    int64_t records = 0;                    // counted records
    bool withRecords = false;               // the header carries kFlagWithRecords
    bool recordFault = false;               // Damaged by its counted records (the header is sound)
    uint8_t firstSector[kSectorSize] = {};  // of the database before the change
};

int readRecord(platform::NativeFile journalFile, int64_t index, uint8_t* record) {
    return mapFileError(platform::readAt(journalFile, kJournalHeaderSize + index * kRecordSize, record,
                                         static_cast<size_t>(kRecordSize)));
}

// A record is sound when its checksum holds and its page begins inside the original file.
bool soundRecord(const Inspection& journal, const uint8_t* record) {
    int64_t page = getI64(record);
    if (page < 0 || page > journal.originalLength / kPageSize || page * kPageSize >= journal.originalLength)
        return false;
    return getU32(record + kOffRecordChecksum) == recordChecksum(journal.nonce, record);
}

// Reads a journal's header and its first record. Records past the count are a tail that never
// counted: a batch whose writing was cut off (by a power cut, a killed process) before its
// header was rewritten, so no write of the database relied on it. Inside the count, any fault
// is damage: the database may rely on every counted record, so none of the journal is played.
int inspect(platform::NativeFile journalFile, Inspection* out) {
    int64_t length = 0;
    if (int rc = mapFileError(platform::fileLength(journalFile, &length))) return rc;
    *out = Inspection{};
    if (length == 0) return kOk;
    out->kind = Kind::Unstarted;
    if (length < kJournalHeaderSize) return kOk;
    uint8_t header[kJournalHeaderSize];
    if (int rc = mapFileError(platform::readAt(journalFile, 0, header, sizeof header))) return rc;
    if (std::all_of(header, header + kJournalHeaderSize, [](uint8_t b) { return b == 0; })) return kOk;
    out->kind = Kind::Damaged;
    if (std::memcmp(header, kMagic, 8) != 0 || getU32(header + kOffVersion) != kVersion ||
        getU32(header + kOffPageSize) != kPageSize ||
        getU32(header + kOffHeaderChecksum) != crc32(0, header, kOffHeaderChecksum))
        return kOk;
    out->originalLength = getI64(header + kOffOriginalLength);
    out->nonce = static_cast<uint64_t>(getI64(header + kOffNonce));
    out->records = getI64(header + kOffRecordCount);
    out->withRecords = (getU32(header + kOffFlags) & kFlagWithRecords) != 0;
    if (out->originalLength < 0 || out->records < 0) return kOk;
    out->recordFault = true;
    if (out->records > (length - kJournalHeaderSize) / kRecordSize) return kOk;
    // The first record of a change is the database's first page (whenever it had one).
    if (out->originalLength > 0) {
        if (out->records == 0) return kOk;
        std::vector<uint8_t> record(kRecordSize);
        if (int rc = readRecord(journalFile, 0, record.data())) return rc;
        if (getI64(record.data()) != 0 || !soundRecord(*out, record.data())) return kOk;
        std::memcpy(out->firstSector, record.data() + kRecordHeaderSize, kSectorSize);
    }
    out->recordFault = false;
    out->kind = Kind::Hot;
    return kOk;
}

// Checks every counted record after the first; a fault turns the journal into Damaged.
int checkRecords(platform::NativeFile journalFile, Inspection* journal) {
    std::vector<uint8_t> record(kRecordSize);
    for (int64_t i = 1; i < journal->records; ++i) {
        if (int rc = readRecord(journalFile, i, record.data())) return rc;
        if (!soundRecord(*journal, record.data())) {
            journal->kind = Kind::Damaged;
            journal->recordFault = true;
            return kOk;
        }
    }
    return kOk;
}

// Whether db is the database the journal was written for. Every write of a change that touches
// the database's first sector comes after the change's salt went into it, so the sector on disk
// either holds the salt or is still, byte for byte, the one the journal saved when the change
// began (salt's bytes included: a completed change's salt is written back, and at the flushing
// level flushed, before the next change can begin, so they hold what the journal saw). A copy of
// the database taken together with its journal passes this check. A database whose salt is
// another change's never does: another file's journal (a copy of one template beside another,
// journals swapped), or this database put back from a backup. Nor does one changed after the two
// were one file (its header, the first sector, changed); the one stranger that passes is a copy
// of the very state the journal saved, where playing changes nothing.
int belongsTo(DbFile& db, const Inspection& journal, bool* owned) {
    int64_t length = 0;
    if (int rc = lengthOfFile(db, &length)) return rc;
    uint8_t sector[kSectorSize] = {};
    if (int rc = readFileAt(db, 0, sector, std::min(length, kSectorSize))) return rc;
    uint8_t salt[kSaltSize];
    putI64(salt, static_cast<int64_t>(journal.nonce));
    *owned = std::memcmp(sector + kSaltOffset, salt, kSaltSize) == 0 ||
             std::memcmp(sector, journal.firstSector, kSectorSize) == 0;
    return kOk;
}

// Whether the database holds the journal's salt. A database shorter than the salt's place never
// got one, and counts as holding it (nothing can tell that none of its bytes were written).
int saltStands(DbFile& db, const Inspection& journal, bool* salted) {
    *salted = true;
    int64_t length = 0;
    if (int rc = lengthOfFile(db, &length)) return rc;
    if (journal.originalLength < kSaltOffset + kSaltSize || length < kSaltOffset + kSaltSize) return kOk;
    uint8_t bytes[kSaltSize], salt[kSaltSize];
    if (int rc = readFileAt(db, kSaltOffset, bytes, kSaltSize)) return rc;
    putI64(salt, static_cast<int64_t>(journal.nonce));
    *salted = std::memcmp(bytes, salt, kSaltSize) == 0;
    return kOk;
}

// Zeros the salt's bytes of a database file (the reserved field, zero in a closed database) when
// they hold anything. Files that do not begin as a database does are left as they are.
int clearSalt(DbFile& db, bool flush) {
    int64_t length = 0;
    if (int rc = lengthOfFile(db, &length)) return rc;
    if (length < kSaltOffset + kSaltSize) return kOk;
    uint8_t bytes[kSaltOffset + kSaltSize];
    if (int rc = readFileAt(db, 0, bytes, sizeof bytes)) return rc;
    if (std::memcmp(bytes, "KVRF", 4) != 0) return kOk;
    if (std::all_of(bytes + kSaltOffset, bytes + sizeof bytes, [](uint8_t b) { return b == 0; })) return kOk;
    const uint8_t zeros[kSaltSize] = {};
    if (int rc = writeFileAt(db, kSaltOffset, zeros, kSaltSize)) return rc;
    if (int rc = writeGathered(db)) return rc;
    return flush ? mapFileError(platform::flushFile(db.handle)) : kOk;
}

// Puts every counted record back and gives the database its original length. Repeating it after
// an interruption writes the same bytes again.
int playBack(DbFile& db, platform::NativeFile journalFile, const Inspection& journal, bool flush) {
    std::vector<uint8_t> record(kRecordSize);
    for (int64_t i = 0; i < journal.records; ++i) {
        if (int rc = readRecord(journalFile, i, record.data())) return rc;
        int64_t offset = getI64(record.data()) * kPageSize;
        int64_t bytes = std::min(kPageSize, journal.originalLength - offset);
        if (int rc = writeFileAt(db, offset, record.data() + kRecordHeaderSize, bytes)) return rc;
    }
    int64_t length = 0;
    if (int rc = lengthOfFile(db, &length)) return rc;
    if (length != journal.originalLength) {
        if (int rc = cutFileTo(db, journal.originalLength)) return rc;
    }
    if (int rc = writeGathered(db)) return rc;
    if (flush) return mapFileError(platform::flushFile(db.handle));
    return kOk;
}

// Moves a journal the engine will not play out of the database's way, under the first free name
// of "<journal>.unplayed", "<journal>.unplayed2", ...; *name receives the name it got.
bool setAside(const std::string& path, std::string* name) {
    for (int n = 1; n <= 99; ++n) {
        std::string candidate = path + ".unplayed" + (n > 1 ? std::to_string(n) : std::string());
        if (platform::fileInfo(candidate).exists) continue;
        if (platform::moveFile(path, candidate) != platform::FileError::None) return false;
        *name = candidate;
        return true;
    }
    return false;
}

// Plays a hot journal of db back and empties it (when canWrite). *foreign: the journal belongs to
// another database and is left as it is.
int settleContent(DbFile& db, platform::NativeFile journalFile, bool canWrite, bool flush, bool ownJournal,
                  bool* foreign) {
    Inspection found;
    if (int rc = inspect(journalFile, &found)) return rc;
    if (found.kind == Kind::Hot) {
        bool owned = false;
        if (int rc = belongsTo(db, found, &owned)) return rc;
        if (!owned) {
            if (ownJournal) return kErrCorrupt;  // the journal this process writes cannot be another's
            *foreign = true;
            return kOk;
        }
        if (int rc = checkRecords(journalFile, &found)) return rc;
    }
    if (found.kind == Kind::Damaged && found.recordFault && found.withRecords) {
        // The write that carried the header and the first records was cut short, unless the
        // change went on to put its salt into the database (its first write there).
        bool salted = true;
        if (int rc = saltStands(db, found, &salted)) return rc;
        if (!salted) found.kind = Kind::Unstarted;
    }
    if (found.kind == Kind::Damaged) return kErrCorrupt;
    if (found.kind == Kind::Hot) {
        if (!canWrite) return kErrBusy;
        if (int rc = playBack(db, journalFile, found, flush)) return rc;
    }
    if (!canWrite) return kOk;
    // The journal is settled and goes: a salt still in the database is a complete change's whose
    // write-back was lost (or was saved with the pages just played back). Left there with no
    // journal beside it, it would read as a change whose journal was moved away.
    if (int rc = clearSalt(db, flush)) return rc;
    if (found.kind == Kind::Empty) return kOk;
    if (int rc = mapFileError(platform::truncateFile(journalFile, 0))) return rc;
    return flush ? mapFileError(platform::flushFile(journalFile)) : kOk;
}

// Settles an open journal file for the database db. ownJournal: this process wrote it (a
// rollback of its own change). keepFile: the journal file stays open (this process keeps it);
// otherwise it is closed here, then removed when it was settled and canWrite, or set aside when
// it belongs to another database (*setAsideAs receives its new name).
int settleJournal(DbFile& db, platform::NativeFile journalFile, const std::string& path, bool canWrite, bool flush,
                  bool ownJournal, bool keepFile, std::string* setAsideAs) {
    bool foreign = false;
    int rc = settleContent(db, journalFile, canWrite, flush, ownJournal, &foreign);
    if (keepFile) return rc;
    platform::closeFile(journalFile);
    if (rc != kOk || !canWrite) return rc;
    if (foreign) {
        std::string name;
        if (setAside(path, &name) && setAsideAs) *setAsideAs = name;
        return kOk;
    }
    platform::deleteFile(path);
    return kOk;
}

void resetChange(State& s) {
    s.started = false;
    s.failed = false;
    s.salted = false;
    s.unmarked = false;
    s.markerStands = false;
    s.records = 0;
    s.saved.clear();
}

// Ends the change: its journal no longer counts. At the flushing level the database's bytes reach
// the disk first, then the journal's header is zeroed and flushed, which is the point past which
// the change stands (a header of zeros means a journal whose change never touched the database);
// should that flush fail, the header is written back and the change can still be rolled back. At
// the default level the zeroed header alone ends it (the operating system keeps the order of
// the writes when the process dies). The records behind the zeroed header stay: the next change
// writes its own over them and its header counts only those (their checksums hold its nonce);
// a journal grown past kJournalKeepBytes is cut back. A shared file's journal is closed but stays
// on the disk (the last user to leave removes it): a process that finds it under the
// cross-process lock knows no change is live (the writer would hold the lock), and its header
// tells a finished change (zeros) from a dead writer's (a header: played back). Removing and
// creating it for each change would cost a folder flush and an open, lock and delete each.
// The salt's place gets its own bytes back only after that: until then a hot journal must still
// find its salt. kOk: the change stands; an error: it can still be rolled back from the journal.
int commitChange(State& s, DbFile& db) {
    // A change that ended without a write clearing the marker gets the marker's byte its writes
    // meant (one byte, under the journal like the rest of the change).
    if (s.markerStands) {
        if (int rc = writeFileAt(db, kMarkerOffset, s.intended + (kMarkerOffset - kSaltOffset), 1)) return rc;
        s.markerStands = false;
    }
    // The change's writes reach the database before the journal lets go of it.
    if (int rc = writeGathered(db)) return rc;
    if (flushes(s)) {
        if (int rc = mapFileError(platform::flushFile(db.handle))) return rc;
    }
    const uint8_t zeros[kJournalHeaderSize] = {};
    int rc = mapFileError(platform::writeAt(s.journalFile, 0, zeros, sizeof zeros));
    if (rc == kOk && flushes(s)) rc = mapFileError(platform::flushFile(s.journalFile));
    if (rc != kOk) {
        uint8_t header[kJournalHeaderSize];
        encodeJournalHeader(header, s.nonce, s.originalLength, s.records, kFlagWithRecords);
        platform::writeAt(s.journalFile, 0, header, sizeof header);
        return rc;
    }
    s.journalClear = true;
    if (s.journalExtent > kJournalKeepBytes) {
        // A failure leaves a longer journal behind the zeroed header: harmless.
        if (platform::truncateFile(s.journalFile, 0) == platform::FileError::None) s.journalExtent = 0;
    }
    if (!s.keepOpen) {
        platform::closeFile(s.journalFile);
        s.journalFile = {};
    }
    if (s.salted) {
        // A failure is not the change's: a salt left in the reserved field beside a journal whose
        // header is zeros is a complete change's, and the next open writes the field back. At the
        // flushing level the field reaches the disk before the next change can begin: otherwise a
        // power cut in that change could leave this salt in a first sector that the next
        // change's journal never saw, and that journal would look like another database's.
        int64_t length = 0;
        if (lengthOfFile(db, &length) == kOk) {
            const int64_t bytes = std::clamp<int64_t>(length - kSaltOffset, 0, kSaltSize);
            if (bytes > 0 && writeFileAt(db, kSaltOffset, s.intended, bytes) == kOk && writeGathered(db) == kOk &&
                flushes(s))
                s.saltUnflushed = platform::flushFile(db.handle) != platform::FileError::None;
        }
    }
    return kOk;
}

// Plays the journal of this change back. When that fails the journal stays on disk, hot, and
// the next operation (or the next open) tries again.
int rollBackChange(State& s, DbFile& db) {
    int rc = settleJournal(db, s.journalFile, s.path, true, flushes(s), true, s.keepOpen, nullptr);
    if (!s.keepOpen) s.journalFile = {};
    s.needsRecovery = rc != kOk;
    return rc;
}

// Starts the journal of a change: its file is open with a header of zeros (or none), the nonce
// drawn.
int startChange(State& s, DbFile& db) {
    if (s.needsRecovery) return kErrIo;
    // The last commit's salt write-back must be on the disk before this change writes its own.
    if (s.saltUnflushed) {
        if (int rc = mapFileError(platform::flushFile(db.handle))) return rc;
        s.saltUnflushed = false;
    }
    if (int rc = lengthOfFile(db, &s.originalLength)) return rc;
    if (!s.journalFile.valid()) {
        s.journalClear = false;
        if (int rc = mapFileError(platform::openFile(s.path, platform::FileAccess::ReadWrite,
                                                     platform::FileSharing::None, true, &s.journalFile)))
            return rc;
        // A shared file's journal stays between changes. Under the cross-process lock, with any
        // journal of a dead writer settled, one whose header is zeros holds nothing that counts:
        // the change writes over it (leaving its length saves the flush of a new length).
        int64_t length = 0;
        if (int rc = mapFileError(platform::fileLength(s.journalFile, &length))) return rc;
        if (!s.keepOpen && length >= kJournalHeaderSize) {
            uint8_t header[kJournalHeaderSize];
            if (int rc = mapFileError(platform::readAt(s.journalFile, 0, header, sizeof header))) return rc;
            if (std::all_of(header, header + kJournalHeaderSize, [](uint8_t b) { return b == 0; })) {
                s.journalClear = true;
                s.journalExtent = length;
            }
        }
        // At the flushing level the journal's name must survive a power cut as well as its
        // bytes: without it, pages of the database changed after the cut could not be put back.
        // Once for each handle (a journal found on the disk may be younger than the last flush
        // of its folder), and again whenever it is found empty (created again after another
        // process removed it).
        if (flushes(s) && (!s.folderFlushed || length == 0)) {
            if (int rc = mapFileError(platform::flushFolderOf(s.path))) return rc;
            s.folderFlushed = true;
        }
    }
    if (!s.journalClear) {
        // A journal this process did not end (a rollback emptied it, or it was just opened).
        int64_t leftover = 0;
        if (int rc = mapFileError(platform::fileLength(s.journalFile, &leftover))) return rc;
        if (leftover > 0) {
            if (int rc = mapFileError(platform::truncateFile(s.journalFile, 0))) return rc;
        }
        s.journalClear = true;
        s.journalExtent = 0;
    }
    s.nonce = newNonce();
    s.records = 0;
    s.saved.clear();
    s.unmarked = false;
    s.markerStands = false;
    std::memset(s.intended, 0, sizeof s.intended);
    return kOk;
}

// Memory for one batch of records (after room for the journal header, which can go out in the
// same write) and for the original bytes they are filled from. Operations run one at a time (the
// engine lock), so one set serves every file; it is sized once and never cleared, records
// overwrite it whole.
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

// Writes a batch of records (none: the header alone, when a change starts past the original
// end) and the header that counts them; records points into the scratch buffer, with room for
// the header before it.
//
// A change's first batch goes out in one write with its header (kFlagWithRecords), followed at
// the flushing level by one flush; nothing is written to the database before it returns, and
// the salt is the first database write after it. A power cut before that flush returned leaves
// the journal whole or torn (a header over records that are missing, zeros, or an earlier
// change's, which fail their checksums salted with this change's nonce) beside a database that
// this change never touched, so without the salt: playback takes a torn journal for one whose
// change never began, and a whole one puts back the bytes the database still holds. Once the
// flush returned the journal is whole on the disk, so a counted record that fails its checksum
// beside a database holding the salt is damage, never a cut.
//
// Later batches of the same change are written behind the records already counted, flushed,
// and only then counted by a new header (flushed again) before the database pages they save
// are written: the database already relies on the earlier records and holds the salt, so a
// header that counted records a power cut took could not be told from damage. A power cut
// leaves the previous header (the new records are a tail nothing relied on) or the new one over
// records on the disk.
//
// At the default level only the death of the process has to be survived, and the operating
// system keeps every write that returned, in order: the same writes without the flushes.
int writeBatch(State& s, uint8_t* records, int64_t batch) {
    s.journalClear = false;
    uint8_t* const header = records - kJournalHeaderSize;
    encodeJournalHeader(header, s.nonce, s.originalLength, s.records + batch, kFlagWithRecords);
    const int64_t recordBytes = batch * kRecordSize;
    if (!s.started) {
        if (int rc = mapFileError(
                platform::writeAt(s.journalFile, 0, header, static_cast<size_t>(kJournalHeaderSize + recordBytes))))
            return rc;
        if (flushes(s)) {
            if (int rc = mapFileError(platform::flushFile(s.journalFile))) return rc;
        }
    } else {
        if (batch > 0) {
            if (int rc = mapFileError(platform::writeAt(s.journalFile, kJournalHeaderSize + s.records * kRecordSize,
                                                        records, static_cast<size_t>(recordBytes))))
                return rc;
            if (flushes(s)) {
                if (int rc = mapFileError(platform::flushFile(s.journalFile))) return rc;
            }
        }
        if (int rc = mapFileError(platform::writeAt(s.journalFile, 0, header, kJournalHeaderSize))) return rc;
        if (flushes(s)) {
            if (int rc = mapFileError(platform::flushFile(s.journalFile))) return rc;
        }
    }
    s.started = true;
    s.journalExtent = std::max(s.journalExtent, kJournalHeaderSize + (s.records + batch) * kRecordSize);
    for (int64_t i = 0; i < batch; ++i, records += kRecordSize) s.saved.emplace(getI64(records), s.records++);
    return kOk;
}

// Puts the change's salt into the database, once its first batch is on the disk: from then on
// every write that reaches the database's first sector carries it, which ties the database to
// this journal wherever both are copied together. Files shorter than the salt's place get it
// from the first write that covers it.
// On a shared file the same write sets the "being modified" marker: it covers the bytes up to
// the marker, the last writer and the whole-database lock as they stand (the first page's
// record holds them), so it costs no call of its own.
int writeSalt(State& s, DbFile& db) {
    if (s.originalLength < kSaltOffset + kSaltSize) return kOk;
    uint8_t stamp[kStampSize];
    putI64(stamp, static_cast<int64_t>(s.nonce));
    const bool marks = s.marker != 0 && s.originalLength >= kStampEnd;
    if (marks) {
        std::memcpy(stamp + kSaltSize, s.intended + kSaltSize, kStampSize - kSaltSize);
        stamp[kMarkerOffset - kSaltOffset] = s.marker;
    }
    if (int rc = writeFileAt(db, kSaltOffset, stamp, marks ? kStampSize : kSaltSize)) return rc;
    s.salted = true;
    s.markerStands = marks;
    return kOk;
}

// Appends records for the unsaved pages among first..last and writes them (with the header)
// before the caller touches the database: one journal write for each batch of up to
// kPagesPerWrite records. A change's first batch begins with the database's first page. An
// unsaved page still holds its original bytes, so one lying wholly inside `known` is taken from
// there; the others are read, one read for each run.
struct PageRun {
    int64_t first = 0, last = 0;  // first > last: none
};

int savePages(State& s, DbFile& db, const PageRun* runs, size_t count, const Known& known = {}) {
    Scratch& buffers = scratch();
    uint8_t* const out = buffers.out.data() + kJournalHeaderSize;
    size_t used = 0;    // bytes of out filled
    int64_t batch = 0;  // records in out
    const bool starting = !s.started;
    if (starting) {
        if (int rc = startChange(s, db)) return rc;
    }
    auto flushBatch = [&]() -> int {
        if (batch == 0 && s.started) return kOk;
        if (int rc = writeBatch(s, out, batch)) return rc;
        used = 0;
        batch = 0;
        return kOk;
    };
    auto saveRun = [&](int64_t from, int64_t to) -> int {
        for (int64_t page = from; page <= to;) {
            if (s.saved.count(page)) {
                ++page;
                continue;
            }
            // A run of unsaved pages, no longer than the room left in this batch.
            int64_t runEnd = page + 1;
            while (runEnd <= to && runEnd - page < kPagesPerWrite - batch && !s.saved.count(runEnd)) ++runEnd;
            // The pages [knownFirst, knownEnd) of the run lie wholly inside the known bytes;
            // those before and after are read into their places in the pages buffer. Only pages
            // that begin inside the original file are asked for; bytes past its end are zeros.
            int64_t knownFirst = runEnd, knownEnd = runEnd;
            if (known.bytes) {
                knownFirst = std::max(page, (known.offset + kPageSize - 1) / kPageSize);
                // A page the original end cuts keeps zeros past it: it is read.
                knownEnd = std::min({runEnd, (known.offset + known.length) / kPageSize, s.originalLength / kPageSize});
                if (knownFirst >= knownEnd) knownFirst = knownEnd = runEnd;
            }
            uint8_t* const pages = buffers.pages.data();
            auto readPages = [&](int64_t a, int64_t b) -> int {
                if (a >= b) return kOk;
                uint8_t* at = pages + (a - page) * kPageSize;
                const int64_t bytes = std::min((b - a) * kPageSize, s.originalLength - a * kPageSize);
                if (int rc = readFileAt(db, a * kPageSize, at, bytes)) return rc;
                std::memset(at + bytes, 0, static_cast<size_t>((b - a) * kPageSize - bytes));
                return kOk;
            };
            if (int rc = readPages(page, knownFirst)) return rc;
            if (int rc = readPages(knownEnd, runEnd)) return rc;
            for (int64_t p = page; p < runEnd; ++p) {
                const uint8_t* original = p >= knownFirst && p < knownEnd ? known.bytes + (p * kPageSize - known.offset)
                                                                          : pages + (p - page) * kPageSize;
                uint8_t* record = out + used;
                putI64(record, p);
                std::memset(record + 8, 0, 8);
                std::memcpy(record + kRecordHeaderSize, original, kPageSize);
                putU32(record + kOffRecordChecksum, recordChecksum(s.nonce, record));
                if (p == 0) std::memcpy(s.intended, original + kSaltOffset, kStampSize);
                used += kRecordSize;
                ++batch;
            }
            page = runEnd;
            if (batch >= kPagesPerWrite) {
                if (int rc = flushBatch()) return rc;
            }
        }
        return kOk;
    };
    int rc = kOk;
    if (starting && s.originalLength > 0 && (count == 0 || runs[0].first > 0)) rc = saveRun(0, 0);
    for (size_t i = 0; i < count && rc == kOk; ++i) rc = saveRun(runs[i].first, runs[i].last);
    if (rc == kOk) rc = flushBatch();
    if (rc == kOk && starting) rc = writeSalt(s, db);
    if (rc != kOk) s.failed = true;
    return rc;
}

}  // namespace

std::string journalPathFor(const std::string& databasePath) { return databasePath + "-journal"; }

void attach(DbFile& db, Level level, bool keepOpen) {
    db.journal.reset(new FileJournal());
    State& s = *db.journal;
    s.path = journalPathFor(db.path);
    s.level = level;
    s.keepOpen = keepOpen;
}

void detach(DbFile& db) {
    State* s = stateOf(db);
    if (!s) return;
    if (s->started) {
        s->depth = 1;
        end(db, false);
    }
    if (s->journalFile.valid()) {
        platform::closeFile(s->journalFile);
        // An empty journal is what a clean close leaves: nothing. A salt a failed write-back left
        // in the database goes first: without the journal it would read as a change whose journal
        // was moved away.
        if (!s->needsRecovery && clearSalt(db, flushes(*s)) == kOk) platform::deleteFile(s->path);
    }
    db.journal.reset();
}

Level levelOf(DbFile& db) {
    State* s = stateOf(db);
    return s ? s->level : Level::Off;
}

void markChanges(DbFile& db, uint8_t slot) {
    if (State* s = stateOf(db)) s->marker = slot;
}

void unmark(DbFile& db) {
    State* s = stateOf(db);
    if (s && s->depth == 1) s->unmarked = true;
}

void begin(DbFile& db) {
    if (State* s = stateOf(db)) ++s->depth;
}

int end(DbFile& db, bool keep) {
    State* s = stateOf(db);
    if (!s || s->depth == 0) return kOk;
    if (--s->depth > 0) return kOk;
    s->required = false;
    if (!s->started) {
        // A change whose first journal write failed: a shared file's journal is not kept open
        // between operations (another process's check opens it). What the failed write left, if
        // anything, is a journal whose salt never reached the database.
        if (!s->keepOpen && s->journalFile.valid()) {
            platform::closeFile(s->journalFile);
            s->journalFile = {};
        }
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

bool journaling(DbFile& db) {
    State* s = stateOf(db);
    return s && activeFor(*s);
}

void require(DbFile& db) {
    if (State* s = stateOf(db)) s->required = true;
}

int beforeWrite(DbFile& db, int64_t offset, int64_t length) {
    return beforeWriteKnowing(db, offset, length, nullptr, 0, 0);
}

namespace {

// Whether a write may go ahead of saving (*state null: nothing to journal) and the file's length
// before the change, past which nothing is saved.
int journalFor(DbFile& db, State** state, int64_t* originalEnd) {
    State* s = stateOf(db);
    *state = nullptr;
    if (!s || !activeFor(*s)) return kOk;
    if (s->failed) return kErrIo;
    if (!s->started && s->needsRecovery) return kErrIo;
    *originalEnd = s->originalLength;
    if (!s->started) {
        if (int rc = lengthOfFile(db, originalEnd)) return rc;
    }
    *state = s;
    return kOk;
}

}  // namespace

int beforeWriteKnowing(DbFile& db, int64_t offset, int64_t length, const void* known, int64_t knownOffset,
                       int64_t knownLength) {
    if (length <= 0) return kOk;
    State* s = nullptr;
    int64_t originalEnd = 0;
    if (int rc = journalFor(db, &s, &originalEnd); rc != kOk || !s) return rc;
    int64_t end = std::min(offset + length, originalEnd);
    if (offset >= end) return savePages(*s, db, nullptr, 0);  // beyond the original end: the header alone
    const Known current{static_cast<const uint8_t*>(known), knownOffset, known ? knownLength : 0};
    const PageRun run{offset / kPageSize, (end - 1) / kPageSize};
    return savePages(*s, db, &run, 1, current);
}

int beforeWrites(DbFile& db, const std::pair<int64_t, int64_t>* ranges, size_t count) {
    State* s = nullptr;
    int64_t originalEnd = 0;
    if (int rc = journalFor(db, &s, &originalEnd); rc != kOk || !s) return rc;
    std::vector<PageRun> runs;
    for (size_t i = 0; i < count; ++i) {
        const int64_t offset = ranges[i].first, end = std::min(offset + ranges[i].second, originalEnd);
        if (offset >= 0 && offset < end) runs.push_back(PageRun{offset / kPageSize, (end - 1) / kPageSize});
    }
    return savePages(*s, db, runs.data(), runs.size());
}

int beforeCut(DbFile& db, int64_t newLength) {
    State* s = stateOf(db);
    if (!s || !activeFor(*s)) return kOk;
    int64_t current = 0;
    if (int rc = lengthOfFile(db, &current)) return rc;
    int64_t originalEnd = s->started ? s->originalLength : current;
    if (newLength >= originalEnd) return beforeWrite(db, originalEnd, 1);
    return beforeWrite(db, newLength, originalEnd - newLength);
}

bool salt(DbFile& db, int64_t offset, int64_t length, const void* buffer, uint8_t* out) {
    State* s = stateOf(db);
    if (!s || !activeFor(*s) || !s->started) return false;
    const int64_t from = std::max(offset, kSaltOffset), to = std::min(offset + length, kStampEnd);
    if (from >= to) return false;
    std::memcpy(s->intended + (from - kSaltOffset), static_cast<const uint8_t*>(buffer) + (from - offset),
                static_cast<size_t>(to - from));
    std::memcpy(out, s->intended, kStampSize);
    putI64(out, static_cast<int64_t>(s->nonce));
    if (from < kSaltOffset + kSaltSize) s->salted = true;
    if (to == kStampEnd) {
        // The marker stands until the change's commit writes the byte itself.
        s->markerStands = s->marker != 0 && !s->unmarked;
        if (s->markerStands) out[kMarkerOffset - kSaltOffset] = s->marker;
    }
    return true;
}

Bypass::Bypass(DbFile& db) : file(db) {
    if (State* s = stateOf(db)) ++s->bypass;
}

Bypass::~Bypass() {
    if (State* s = stateOf(file)) --s->bypass;
}

int preserveAll(DbFile& db) {
    int64_t length = 0;
    if (int rc = lengthOfFile(db, &length)) return rc;
    State* s = stateOf(db);
    if (!s || !activeFor(*s)) return kErrInternal;
    if (s->started) length = s->originalLength;
    return beforeWrite(db, 0, std::max<int64_t>(length, 1));
}

int readOriginal(DbFile& db, int64_t offset, void* buffer, int64_t length) {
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

int commitNow(DbFile& db) {
    State* s = stateOf(db);
    if (!s || !s->started) return kOk;
    if (s->failed) return kErrIo;
    if (int rc = commitChange(*s, db)) return rc;  // the change stays open: its end rolls it back
    resetChange(*s);
    return kOk;
}

int recover(DbFile& db, bool canWrite, bool flush, std::string* setAsideAs) {
    std::string path = journalPathFor(db.path);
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
    return settleJournal(db, journalFile, path, canWrite && gotWrite, flush, false, false, setAsideAs);
}

namespace {

// Whether a journal lies at path with a header that is not all zeros: something a settle would
// play back, set aside or refuse. An empty journal, one cut short before its header (its change
// never touched the database), and one whose change ended are not. A failing disk is the error.
int journalHoldsChange(const std::string& path, bool* holds) {
    *holds = false;
    if (!platform::fileInfo(path).exists) return kOk;
    platform::NativeFile journalFile;
    platform::FileError error =
        platform::openFile(path, platform::FileAccess::Read, platform::FileSharing::ReadWrite, false, &journalFile);
    if (error == platform::FileError::NotFound) return kOk;
    if (error != platform::FileError::None) return mapFileError(error);
    int64_t length = 0;
    uint8_t header[kJournalHeaderSize] = {};
    int rc = mapFileError(platform::fileLength(journalFile, &length));
    if (rc == kOk && length >= kJournalHeaderSize) {
        rc = mapFileError(platform::readAt(journalFile, 0, header, sizeof header));
        *holds = rc == kOk && !std::all_of(header, header + kJournalHeaderSize, [](uint8_t b) { return b == 0; });
    }
    platform::closeFile(journalFile);
    return rc;
}

}  // namespace

int present(DbFile& db, bool* found) {
    *found = false;
    State* s = stateOf(db);
    if (!s) return kOk;
    *found = s->needsRecovery;
    if (*found) return kOk;
    return journalHoldsChange(s->path, found);
}

void removeEnded(DbFile& db) {
    State* s = stateOf(db);
    if (!s || s->keepOpen || s->started || s->needsRecovery || s->journalFile.valid()) return;
    bool holds = true;
    if (journalHoldsChange(s->path, &holds) == kOk && !holds && clearSalt(db, flushes(*s)) == kOk)
        platform::deleteFile(s->path);
}

int settle(DbFile& db, bool checkDisk, std::string* setAsideAs) {
    State* s = stateOf(db);
    if (!s || s->started) return kOk;
    if (!s->needsRecovery && !checkDisk) return kOk;
    int rc = kOk;
    if (s->journalFile.valid()) {
        rc = settleJournal(db, s->journalFile, s->path, true, flushes(*s), true, s->keepOpen, setAsideAs);
        if (!s->keepOpen) s->journalFile = {};
    } else {
        rc = recover(db, true, flushes(*s), setAsideAs);
    }
    if (rc == kOk) s->needsRecovery = false;
    return rc;
}

}  // namespace tarn::journal

namespace tarn {

void FileJournalDeleter::operator()(journal::FileJournal* state) const { delete state; }

}  // namespace tarn
