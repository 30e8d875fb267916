// The rollback journal: before a change first overwrites or cuts off a page of a database file,
// the page's original bytes go to a side file (the database path plus "-journal"); when the
// change is complete the journal is emptied. A journal left behind by a process that died is
// played back before the file is read again. The file layer calls in before every write and
// cut; the operation frame opens and closes the changes. Layout: docs/file-format.md.
#pragma once

#include <cstdint>
#include <utility>
#include <string>

#include "db_file.h"
#include "file_format.h"

namespace tarn::journal {

// How much a change survives: nothing (bulk loads, by explicit request), the death of the
// process (journal and database reach the operating system), or a power cut (journal flushed
// before the database is touched, database flushed before the journal is emptied).
enum class Level : uint8_t { Off = 0, Process = 1, Flush = 2 };

constexpr int64_t kPageSize = 4096;
constexpr int64_t kJournalHeaderSize = 64;
constexpr int64_t kRecordHeaderSize = 16;
constexpr int64_t kRecordSize = kRecordHeaderSize + kPageSize;

// While a journaled change is under way, these bytes of the database (reserved, zero, in a closed
// .kvr file) hold the change's salt, the nonce its journal is written with. A database and its
// journal copied or moved together so stay a pair; a journal beside any other database is never
// played over it. The commit puts back what the change wrote there.
constexpr int64_t kSaltOffset = 14;
constexpr int64_t kSaltSize = 8;
// The header bytes from the salt to the "being modified" marker (salt, last writer, whole-database
// lock, marker): on a shared file the change's first database write covers all of them, so that
// it sets the marker along with the salt (see markChanges).
constexpr int64_t kMarkerOffset = kHeaderModifying;
constexpr int64_t kStampEnd = kMarkerOffset + 1;
constexpr int64_t kStampSize = kStampEnd - kSaltOffset;

std::string journalPathFor(const std::string& databasePath);

// Ties an open database file to its journal (beside db.path). keepOpen: the journal stays open
// between changes and is emptied at commit (files no other process opens); otherwise it is
// opened for each change and closed after it, staying on the disk with its header zeroed
// (shared files: removeEnded takes it away when the last user leaves).
void attach(DbFile& db, Level level, bool keepOpen);
// Forgets the file (before it is closed): an unfinished change is rolled back, an empty
// journal is deleted. Files never attached are ignored.
void detach(DbFile& db);
Level levelOf(DbFile& db);
// A shared file's changes keep its "being modified" marker (header byte 24) set to slot from
// their first database write, the one that carries the salt, to their commit: processes that
// know only the file's own rules see the marker, not a half-done change. Until unmark, every write
// of the change that covers the marker's byte carries slot there. 0: the file's changes leave the
// byte as their writes have it (files no other process opens).
void markChanges(DbFile& db, uint8_t slot);
// The outermost change's remaining writes put into the marker's byte what they hold (its commit's
// header write clears it). A change that commits without this has the byte written back as its
// writes meant it before its journal is let go.
void unmark(DbFile& db);

// A change: begin .. end. Begins nest; the outermost end commits (keep) or rolls back. Nothing
// touches the disk until the first write of the change. end returns an engine error code: a
// commit that cannot empty the journal rolls the change back and fails.
void begin(DbFile& db);
int end(DbFile& db, bool keep);
// True inside a change that is journaled (attached, level above Off or required).
bool journaling(DbFile& db);
// Journals the current change even at Level::Off (pack and reset rewrite the whole file).
void require(DbFile& db);

// Called by the file layer before it writes bytes [offset, offset + length) (0-based) or cuts
// the file to newLength. An error means the write must not happen.
int beforeWrite(DbFile& db, int64_t offset, int64_t length);
// As beforeWrite, from a caller that holds bytes [knownOffset, knownOffset + knownLength) of the
// file as they are now (a block it is moving): pages wholly inside them are not read again.
int beforeWriteKnowing(DbFile& db, int64_t offset, int64_t length, const void* known, int64_t knownOffset,
                       int64_t knownLength);
int beforeCut(DbFile& db, int64_t newLength);
// As beforeWrite for several ranges the change is about to write, {offset, length} each
// (0-based): their pages are saved together, in one batch while they fit one.
int beforeWrites(DbFile& db, const std::pair<int64_t, int64_t>* ranges, size_t count);
// Called by the file layer for a write of bytes [offset, offset + length) that beforeWrite let
// through: when it reaches into the bytes [kSaltOffset, kStampEnd) during a journaled change,
// notes what the caller meant for them (the commit writes that) and puts into out (kStampSize
// bytes, for that whole range) what goes to the file in their place: the salt, the caller's own
// bytes, and the change's marker while it stands; false when the write goes out as it is.
bool salt(DbFile& db, int64_t offset, int64_t length, const void* buffer, uint8_t* out);

// Writes made while one of these lives bypass the journal: bytes whose loss or tearing does
// no harm (a user's last access time, idle space cut off after a change).
struct Bypass {
    explicit Bypass(DbFile& db);
    ~Bypass();
    Bypass(const Bypass&) = delete;
    Bypass& operator=(const Bypass&) = delete;
    DbFile& file;
};

// Saves every page of the file in the current change (pack rewrites the file from its start),
// so that readOriginal can serve any part of it.
int preserveAll(DbFile& db);
// Reads bytes of the file as they were when the change began, from the journal; the pages must
// have been saved (preserveAll). Offsets are 0-based.
int readOriginal(DbFile& db, int64_t offset, void* buffer, int64_t length);

// Commits the change so far (the journal is emptied); later writes of the same change start a
// new journal. Used before cutting off idle space that a rollback could not give back cheaply.
int commitNow(DbFile& db);

// Looks for a journal beside the database open as db (at db.path) and settles it: a hot journal of this
// database is played back and removed; an empty one, or one whose change never touched the
// database (no record had reached the disk), is removed; a hot journal of another database (the
// salt and first sector tell) is never played: it is set aside as "<journal>.unplayed" (or
// ".unplayed2", ...) and *setAsideAs receives that name. canWrite: db is open for writing and
// the journal may be removed. Returns kOk when the database can be read; kErrBusy when a hot
// journal needs a handle that can write; kErrCorrupt when the journal is damaged (both files are
// left as they are); or the error of a failing disk (the journal stays for the next try).
int recover(DbFile& db, bool canWrite, bool flush, std::string* setAsideAs = nullptr);
// For an attached file: recover when a change of this process could not be rolled back, or
// (checkDisk, shared files) when any journal lies beside the database.
int settle(DbFile& db, bool checkDisk, std::string* setAsideAs = nullptr);
// For an attached file: *found receives whether settle has anything to look at (a journal
// beside it holds a change that did not end, or a rollback of this process failed). A shared
// file's journal stays beside it between changes, its header zeroed. Returns the error of a
// failing disk.
int present(DbFile& db, bool* found);
// For an attached shared file, under the exclusive cross-process lock once the last user has
// left: removes the journal kept between changes unless it holds a change.
void removeEnded(DbFile& db);

}  // namespace tarn::journal
