// One record per open database file: its operating-system handle and everything the storage
// layer keeps about the file while it is open (the path it was opened under, its identity, the
// length the running operation knows, the journal's state, the page cache with its resident
// ranges). The handle record holds one; maintenance holds its own for the copies it writes.
// Below the journal and the file layer, the raw positioned I/O that keeps the cached pages and
// the known length equal to the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform.h"

namespace tarn {

namespace journal {
struct FileJournal;
}
namespace page_cache {
struct FileCache;
}
// Defined beside the types they free (journal.cpp, page_cache.cpp).
struct FileJournalDeleter {
    void operator()(journal::FileJournal* state) const;
};
struct FileCacheDeleter {
    void operator()(page_cache::FileCache* cache) const;
};

// Writes held back while a change gathers them (startGathering): runs of adjacent bytes, kept in
// the order each run began, so that they reach the file in that order.
struct GatheredWrites {
    struct Run {
        int64_t offset = 0;
        std::vector<uint8_t> bytes;
    };
    bool active = false;
    std::vector<Run> runs;  // runs[0..used) hold bytes; the others keep their memory for reuse
    size_t used = 0;
};

struct DbFile {
    DbFile() = default;
    ~DbFile();
    DbFile(const DbFile&) = delete;
    DbFile& operator=(const DbFile&) = delete;

    bool valid() const { return handle.valid(); }

    platform::NativeFile handle;
    std::string path;       // full path: the journal lies beside it
    uint64_t identity = 0;  // the file's identity once asked (fileIdentityOf), 0 before
    // The length the running operation knows (rememberFileLength), -1 when none: one file at a
    // time holds it.
    int64_t knownLength = -1;
    std::unique_ptr<journal::FileJournal, FileJournalDeleter> journal;  // null: not journaled
    std::unique_ptr<page_cache::FileCache, FileCacheDeleter> cache;     // null: pages not kept
    GatheredWrites gathered;
};

// Opens path into file (see platform::openFile); file.path is the full path of the name.
int openDbFile(const std::string& path, platform::FileAccess access, platform::FileSharing sharing, bool create,
               DbFile* file, bool* gotWrite = nullptr);
// The file's identity (platform::fileIdentity), asked of the system once.
int fileIdentityOf(DbFile& file, uint64_t* identity);

// The running operation learns its file's length once, as it starts, and the writes and cuts
// below keep it current, so that checking positions against the length costs no system call
// (shared files have no cached pages). Only an operation may do this: it holds the engine lock
// and, on a shared file, the cross-process lock, so no one else changes the length meanwhile.
// One file knows its length at a time: an operation started from a callback of another (on any
// handle) takes it over and forgets it when it ends, and the outer operation then asks the file
// again. A failed write or cut forgets the length too, since the file's length is unknown then.
void rememberFileLength(DbFile& file, int64_t length);
void forgetFileLength(DbFile& file);

// Raw positioned I/O at 0-based offsets, through the cached pages when the file keeps them; no
// journal. Results are engine error codes.
int readFileAt(DbFile& file, int64_t offset, void* buffer, int64_t length);
int writeFileAt(DbFile& file, int64_t offset, const void* buffer, int64_t length);
int cutFileTo(DbFile& file, int64_t length);
// The known length, else the cached one, else the file's.
int lengthOfFile(DbFile& file, int64_t* length);

// A number that changes with every write, cut and open of any database file made through
// here (never 0): what was read from a file before stays true while it is the same.
uint64_t fileChanges();

// Gathering: a change that makes many small writes side by side (a batch of appended records
// writes table entries in one place and blocks in another) has them held in memory and written
// in a few large writes. While it gathers, writeFileAt keeps each write in a run it extends (up
// to four runs of up to 1 MiB) and counts it in the known length; every run is written, in the
// order the runs began, before a read, a cut, a question for the file's length, a write that
// overlaps a held run or does not fit, and at finishGathering. Writes that did not reach the
// file are no part of it yet, so a change that fails drops them (dropGathered) before it is
// rolled back. Write-back files keep their changes in their pages instead and do not gather.
void startGathering(DbFile& file);
// Writes what is held and stops gathering; an error is the first failed write's.
int finishGathering(DbFile& file);
// Stops gathering and forgets what is held (and the known length, which counted it).
void dropGathered(DbFile& file);
// Writes what is held (gathering goes on); nothing to do when nothing is.
int writeGathered(DbFile& file);
// Writes every change a write-back file holds in memory to the file and clears its "being
// modified" marker there (see page_cache::startWriteBack); nothing to do for other files. A
// failure keeps the changes in memory and the marker set.
int writeBackChanges(DbFile& file);

}  // namespace tarn
