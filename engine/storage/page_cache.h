// A write-through cache of file pages for database files that no other process can change:
// single-user and read-only handles open their file without sharing, so what this process
// wrote is what the file holds. Small reads are served from memory; every write and cut made
// through the file layer updates the cached pages, and a failed write or cut drops them all,
// since the file's bytes are unknown after it. Large reads go to the file directly (it is
// always up to date). Used by the file layer only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform.h"

namespace tarn::page_cache {

// Starts caching a file (nothing happens when it is cached already).
void attach(platform::NativeFile file);
// Stops caching a file and frees its pages; call before the file is closed.
void detach(platform::NativeFile file);

// Serves a read at a 0-based offset. Returns false when the cache does not take the read (the
// file is not cached, the read is large or goes past the end): the caller reads the file.
// Otherwise *error is the outcome.
bool read(platform::NativeFile file, int64_t offset, void* buffer, size_t length, platform::FileError* error);
// Reports the outcome of a write or a cut that went to the file.
void wrote(platform::NativeFile file, int64_t offset, const void* buffer, size_t length, bool succeeded);
void truncated(platform::NativeFile file, int64_t length, bool succeeded);
// The file's length when it is cached; false otherwise.
bool length(platform::NativeFile file, int64_t* length, platform::FileError* error);

}  // namespace tarn::page_cache
