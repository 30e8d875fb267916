// The file layer: the only code that reads and writes database files. Positions are the
// file's own 1-based positions; every function returns an engine error code (0 = success).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "database.h"
#include "errors.h"
#include "file_format.h"

namespace tarn {

// Reads and writes go through the file's record (db_file.h), which keeps its cached pages and the
// length the running operation knows (rememberFileLength) equal to the file; writes and cuts
// are journaled first when a change is under way.
int readBytes(DbFile& file, int64_t position, void* buffer, int64_t length);
int writeBytes(DbFile& file, int64_t position, const void* buffer, int64_t length);
// Saves the original bytes of ranges the running change is about to write ({position, length}
// each) to its journal together now, in one batch while they fit one, so that the change's later
// writes there need no journal writes of their own (nothing to do without a journaled change,
// or past the file's original end).
int journalAhead(DbFile& file, std::initializer_list<std::pair<int64_t, int64_t>> ranges);
// The file's length: the one the running operation knows, else asked of the file (or its cached
// pages).
int fileLengthOf(DbFile& file, int64_t* length);
// Gathers the writes to a file for its lifetime (startGathering in db_file.h): finish() writes
// them; a scope left without it drops them, as a failed change must.
class GatheringScope {
public:
    explicit GatheringScope(DbFile& file) : file_(file) { startGathering(file_); }
    ~GatheringScope() { dropGathered(file_); }
    GatheringScope(const GatheringScope&) = delete;
    GatheringScope& operator=(const GatheringScope&) = delete;
    int finish() { return finishGathering(file_); }

private:
    DbFile& file_;
};

// Files that no other process can change (opened without sharing) may keep their pages in
// memory: reads are then served from there, writes go to the file at once as always.
void cacheFile(DbFile& file);
// Such a file that keeps no journal and is written by this handle alone may also keep its
// changes in memory (page_cache::startWriteBack): they reach the file in large writes, at the
// latest when writeBackChanges is called (closing does), and until then the file's "being
// modified" marker holds userSlot.
int startWriteBack(DbFile& file, int userSlot);
// Stops keeping them: the cached pages go (a shared file is cached only while its lock is held).
void uncacheFile(DbFile& file);
// A copy of bytes position..position + length - 1 of such a file kept in memory for owner (a
// number above 0) and kept equal to the file by every write: see page_cache::resident. *bytes is
// null when there is none (and load did not or could not read one); a failed read is an error.
int residentBytes(DbFile& file, int owner, int64_t position, int64_t length, bool load, uint8_t** bytes);
// Drops the resident copy of an owner (0: all of the file's), e.g. after changing it in memory
// without writing it back.
void dropResidentBytes(DbFile& file, int owner);
// The most bytes one file keeps resident (negative: the default, 16 MiB).
void setResidentMemory(int64_t bytes);
// Closes a file: an unfinished change is rolled back, its journal and cached pages go. Every
// file the file layer used is closed this way; closing one that is not open does nothing.
void closeDbFile(DbFile& file);

// The 3254-byte header at position 1. writeHeader flushes in multi-user mode (but inside a change
// journaled at the flushing level, whose commit flushes).
int readHeader(DbfDatabase* db, Header* header);
int writeHeader(DbfDatabase* db, const Header& header);

// A header whose record table cannot be what it says (count beyond capacity, table outside
// the file) is damaged: kErrCorrupt, and nothing may be written on its behalf.
int checkRecordTable(DbfDatabase* db, const Header& header, int64_t* fileLength = nullptr);
// Record table entries: entry n (1-based) holds the position of record n's block.
int64_t recordTableEntryPosition(const Header& header, int64_t n);
// Entries first..first + count - 1 lie after the file header and inside a file of fileLength
// bytes; otherwise kErrCorrupt.
int checkRecordTableEntries(const Header& header, int64_t first, int64_t count, int64_t fileLength);
// Record n's entry, the position of its block: n outside 1..count is kErrBadNumber; n beyond the
// capacity, an entry outside the file, or a position inside the header or without room for a
// block header before the end of the file is kErrCorrupt.
int readRecordTableEntry(DbfDatabase* db, const Header& header, int64_t n, int64_t fileLength, int64_t* blockPosition);
// Position of record n's data block as readRecordTableEntry checks it.
int recordBlockPositionIn(DbfDatabase* db, const Header& header, int64_t n, int64_t* position);

// Hands out size bytes (best fit from the free-space table, else appended at the end of the
// file, zero-filled). Changes only the in-memory header.
int allocate(DbfDatabase* db, Header& header, int64_t size, int64_t* position);
// allocate's first half: the best fit from the free-space table, or *position 0 when no entry
// fits (the table's neighbours are joined then, as allocate does); writes nothing.
int allocateInFreeSpace(DbfDatabase* db, Header& header, int64_t size, int64_t* position);
// Takes a block back: cuts the file when the block ends it, otherwise records it in the
// free-space table (when there is room) and zero-fills it. A block that does not lie wholly
// inside the file (damaged fields) is kErrCorrupt and changes nothing.
int release(DbfDatabase* db, Header& header, int64_t position, int64_t size);

int zeroFill(DbFile& file, int64_t position, int64_t length, bool truncateAtEnd);
// Cuts the file at position: it then ends just before it.
int cutFileAt(DbFile& file, int64_t position);
// Moves length bytes from one range to another (overlap-safe both ways); bytes of the source
// range outside the destination are zeroed.
int moveBlock(DbFile& file, int64_t from, int64_t to, int64_t length);
int copyBytes(DbFile& fromFile, int64_t fromPosition, DbFile& toFile, int64_t toPosition, int64_t length);

}  // namespace tarn
