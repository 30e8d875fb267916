// The file layer: the only code that reads and writes database files. Positions are the
// file's own 1-based positions; every function returns an engine error code (0 = success).
#pragma once

#include <cstdint>

#include "engine.h"
#include "file_format.h"

namespace tarn {

int readBytes(platform::NativeFile file, int64_t position, void* buffer, int64_t length);
int writeBytes(platform::NativeFile file, int64_t position, const void* buffer, int64_t length);
int fileLengthOf(platform::NativeFile file, int64_t* length);
// Files that no other process can change (opened without sharing) may keep their pages in
// memory: reads are then served from there, writes go to the file at once as always.
void cacheFile(platform::NativeFile file);
// Closes a file, dropping its cached pages. Every file the file layer used is closed this way.
void closeDatabaseFile(platform::NativeFile file);

// The 3254-byte header at position 1. writeHeader flushes in multi-user mode.
int readHeader(DbfDatabase* db, Header* header);
int writeHeader(DbfDatabase* db, const Header& header);

// A header whose record table cannot be what it says (count beyond capacity, table outside
// the file) is damaged: error 11, and nothing may be written on its behalf.
int checkRecordTable(DbfDatabase* db, const Header& header, int64_t* fileLength = nullptr);
// Position of record n's data block: re-reads the header; n outside 1..count is error 8, a
// table entry below 1 or beyond the file is error 11.
int recordBlockPosition(DbfDatabase* db, int64_t n, int64_t* position);
// The same from a header the caller already holds.
int recordBlockPositionIn(DbfDatabase* db, const Header& header, int64_t n, int64_t* position);

// Hands out size bytes (best fit from the free-space table, else appended at the end of the
// file, zero-filled). Changes only the in-memory header.
int allocate(DbfDatabase* db, Header& header, int64_t size, int64_t* position);
// Takes a block back: cuts the file when the block ends it, otherwise records it in the
// free-space table (when there is room) and zero-fills it. A block that does not lie wholly
// inside the file (damaged fields) is error 11 and changes nothing.
int release(DbfDatabase* db, Header& header, int64_t position, int64_t size);

int zeroFill(platform::NativeFile file, int64_t position, int64_t length, bool truncateAtEnd);
// Cuts the file so that it ends just before position.
int truncateFromCurrent(platform::NativeFile file, int64_t position);
// Moves length bytes from one range to another (overlap-safe both ways); bytes of the source
// range outside the destination are zeroed.
int moveBlock(platform::NativeFile file, int64_t from, int64_t to, int64_t length);
int copyBytes(platform::NativeFile fromFile, int64_t fromPosition, platform::NativeFile toFile, int64_t toPosition,
              int64_t length);

}  // namespace tarn
