// A write-through cache of file pages for database files that no other process can change:
// single-user and read-only handles open their file without sharing, so what this process
// wrote is what the file holds. Small reads are served from memory; every write and cut made
// through the file layer updates the cached pages, and a failed write or cut drops them all,
// since the file's bytes are unknown after it. Large reads go to the file directly (it is
// always up to date). Used by the file layer only.
//
// A file that keeps no journal and that only this handle writes may also write back
// (startWriteBack): writes and cuts then change the cached pages and the length in memory only,
// and the changed pages reach the file in ascending order, neighbours together in large writes,
// when writeBackAll is called (the handle's close and flush), when they exceed a bound (4 MiB),
// when a page is needed and every slot holds a changed one, and before any read that goes to
// the file itself (large reads, resident ranges). Memory stays bounded (6 MiB of pages a file).
// The file's "being modified" marker byte is set in the file before the first changed page is
// kept, stays set in every page written back, and takes the value the writes gave it only once
// writeBackAll has written every change: a process that dies in between leaves it set. A failed
// write-back is the error of the call that caused it and keeps the pages changed.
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

// Starts writing back a cached file; the marker byte lies at markerOffset (inside the file), and
// markerValue is what it holds while the file misses changes.
platform::FileError startWriteBack(DbFile& file, int64_t markerOffset, uint8_t markerValue);
bool writesBack(const DbFile& file);
// Take a write or a cut of a write-back file (true, *error the outcome); false for other files,
// whose writes and cuts go to the file and are reported with wrote and truncated.
bool write(DbFile& file, int64_t offset, const void* buffer, size_t length, platform::FileError* error);
bool cut(DbFile& file, int64_t length, platform::FileError* error);
// Writes every changed page and then the marker byte's own value to the file.
platform::FileError writeBackAll(DbFile& file);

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
