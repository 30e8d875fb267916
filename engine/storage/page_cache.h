// A write-through cache of file pages for database files that no other process can change:
// single-user and read-only handles open their file without sharing, so what this process
// wrote is what the file holds. Small reads are served from memory; every write and cut made
// through the file layer updates the cached pages, and a failed write or cut drops them all,
// since the file's bytes are unknown after it. Large reads go to the file directly (it is
// always up to date). Used by the file layer only.
//
// A cached file may also keep resident ranges: one contiguous copy each of a range of the file
// (an index's entries), read once and then kept equal to the file by the same reports, so that
// its owner can work on the bytes in memory and write back only what changed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "db_file.h"

namespace tarn::page_cache {

// The pages live in the file's record (DbFile::cache); one lock guards all files' caches and the
// memory they take together.
// Starts caching a file (nothing happens when it is cached already).
void attach(DbFile& file);
// Stops caching a file and frees its pages; call before the file is closed.
void detach(DbFile& file);

// Serves a read at a 0-based offset. Returns false when the cache does not take the read (the
// file is not cached, the read is large or goes past the end): the caller reads the file.
// Otherwise *error is the outcome.
bool read(DbFile& file, int64_t offset, void* buffer, size_t length, platform::FileError* error);
// Reports the outcome of a write or a cut that went to the file.
void wrote(DbFile& file, int64_t offset, const void* buffer, size_t length, bool succeeded);
void truncated(DbFile& file, int64_t length, bool succeeded);
// The file's length when it is cached; false otherwise.
bool length(DbFile& file, int64_t* length, platform::FileError* error);

// The resident copy of bytes offset..offset + length - 1 kept for owner (one range per owner and
// file; a request for another range replaces the owner's old one). When load is set and there is
// none, the range is read from the file if it lies inside it and fits the memory allowed.
// Returns null when there is no copy (the file is not cached, the range does not fit, a read
// failed: *error says which). The memory stays valid until a write or cut of the file fails or
// cuts into the range, the owner asks for another range, or dropResident.
// The owner may change the bytes in memory only to write the same bytes to the same place
// through the file layer at once, from this memory; if it cannot, it drops the range. Owners are
// numbers above 0 chosen by the callers.
uint8_t* resident(DbFile& file, int owner, int64_t offset, int64_t length, bool load, platform::FileError* error);
// Drops the resident range of an owner (0: every range of the file).
void dropResident(DbFile& file, int owner);
// The most bytes the resident ranges of one file may hold (16 MiB; a negative value restores
// that); all files together hold at most twice as much.
void setResidentLimit(int64_t bytes);

}  // namespace tarn::page_cache
