// The per-file record and its raw I/O: every byte the storage layer writes to a database file or
// cuts off it goes through here, so that the cached pages and the known length follow it.
#include "db_file.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "errors.h"
#include "page_cache.h"

namespace tarn {

namespace {

// The file that holds the known length (see rememberFileLength). Under the engine lock.
DbFile* lengthHolder = nullptr;

std::atomic<uint64_t> changes{1};

constexpr size_t kGatheredRuns = 4;
constexpr size_t kGatheredRunBytes = 1 << 20;

// The known length after a write that ended at `end` (or failed, when the length is unknown).
int knownAfterWrite(DbFile& file, int64_t end, platform::FileError error) {
    if (file.knownLength >= 0) {
        if (error == platform::FileError::None)
            file.knownLength = std::max(file.knownLength, end);
        else
            forgetFileLength(file);
    }
    return mapFileError(error);
}

// A write that goes to the file now (writeFileAt counted it among the changes): the cached pages
// and the known length follow it.
int writeThrough(DbFile& file, int64_t offset, const void* buffer, int64_t length) {
    platform::FileError error = platform::writeAt(file.handle, offset, buffer, static_cast<size_t>(length));
    page_cache::wrote(file, offset, buffer, static_cast<size_t>(length), error == platform::FileError::None);
    return knownAfterWrite(file, offset + length, error);
}

// Holds a write back in a run: the one it continues, else a new one. False when it cannot be
// held as things are (it overlaps a held run, is too large, or there is no room): the caller
// writes what is held and tries once more, or writes it itself.
bool holdWrite(GatheredWrites& g, int64_t offset, const uint8_t* bytes, int64_t length) {
    if (length <= 0) return true;
    if (static_cast<uint64_t>(length) > kGatheredRunBytes) return false;
    const int64_t end = offset + length;
    GatheredWrites::Run* continued = nullptr;
    for (size_t i = 0; i < g.used; ++i) {
        GatheredWrites::Run& run = g.runs[i];
        const int64_t runEnd = run.offset + static_cast<int64_t>(run.bytes.size());
        if (offset == runEnd && !continued)
            continued = &run;
        else if (offset < runEnd && end > run.offset)
            return false;
    }
    if (continued && continued->bytes.size() + static_cast<size_t>(length) > kGatheredRunBytes) return false;
    if (!continued) {
        if (g.used == kGatheredRuns) return false;
        if (g.runs.size() == g.used) g.runs.emplace_back();
        continued = &g.runs[g.used];
        continued->offset = offset;
        continued->bytes.clear();
    }
    try {
        if (continued->bytes.capacity() < kGatheredRunBytes) continued->bytes.reserve(kGatheredRunBytes);
    } catch (const std::bad_alloc&) {
        return false;  // no memory to hold it: it is written at once
    }
    continued->bytes.insert(continued->bytes.end(), bytes, bytes + length);
    if (continued == &g.runs[g.used]) ++g.used;
    return true;
}

}  // namespace

DbFile::~DbFile() {
    if (lengthHolder == this) lengthHolder = nullptr;
}

int openDbFile(const std::string& path, platform::FileAccess access, platform::FileSharing sharing, bool create,
               DbFile* file, bool* gotWrite) {
    ++changes;
    if (int rc = mapFileError(platform::openFile(path, access, sharing, create, &file->handle, gotWrite))) return rc;
    file->path = platform::fullPathName(path);
    return kOk;
}

int fileIdentityOf(DbFile& file, uint64_t* identity) {
    if (file.identity == 0) {
        if (int rc = mapFileError(platform::fileIdentity(file.handle, &file.identity))) return rc;
    }
    *identity = file.identity;
    return kOk;
}

void rememberFileLength(DbFile& file, int64_t length) {
    if (lengthHolder && lengthHolder != &file) lengthHolder->knownLength = -1;
    lengthHolder = &file;
    file.knownLength = length;
}

void forgetFileLength(DbFile& file) {
    file.knownLength = -1;
    if (lengthHolder == &file) lengthHolder = nullptr;
}

int readFileAt(DbFile& file, int64_t offset, void* buffer, int64_t length) {
    if (int rc = writeGathered(file)) return rc;
    platform::FileError error = platform::FileError::None;
    if (page_cache::read(file, offset, buffer, static_cast<size_t>(length), &error)) return mapFileError(error);
    return mapFileError(platform::readAt(file.handle, offset, buffer, static_cast<size_t>(length)));
}

int writeFileAt(DbFile& file, int64_t offset, const void* buffer, int64_t length) {
    ++changes;
    if (file.gathered.active && !page_cache::writesBack(file)) {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        if (!holdWrite(file.gathered, offset, bytes, length)) {
            if (int rc = writeGathered(file)) return rc;
            if (!holdWrite(file.gathered, offset, bytes, length)) return writeThrough(file, offset, buffer, length);
        }
        if (file.knownLength >= 0) file.knownLength = std::max(file.knownLength, offset + length);
        return kOk;
    }
    platform::FileError error = platform::FileError::None;
    if (!page_cache::write(file, offset, buffer, static_cast<size_t>(length), &error))
        return writeThrough(file, offset, buffer, length);
    return knownAfterWrite(file, offset + length, error);
}

int cutFileTo(DbFile& file, int64_t length) {
    ++changes;
    if (int rc = writeGathered(file)) return rc;
    platform::FileError error = platform::FileError::None;
    if (!page_cache::cut(file, length, &error)) {
        error = platform::truncateFile(file.handle, length);
        page_cache::truncated(file, length, error == platform::FileError::None);
    }
    if (file.knownLength >= 0) {
        if (error == platform::FileError::None)
            file.knownLength = length;
        else
            forgetFileLength(file);
    }
    return mapFileError(error);
}

int writeBackChanges(DbFile& file) { return mapFileError(page_cache::writeBackAll(file)); }

int lengthOfFile(DbFile& file, int64_t* length) {
    if (file.knownLength >= 0) {
        *length = file.knownLength;
        return kOk;
    }
    if (int rc = writeGathered(file)) return rc;
    platform::FileError error = platform::FileError::None;
    if (page_cache::length(file, length, &error)) return mapFileError(error);
    return mapFileError(platform::fileLength(file.handle, length));
}

uint64_t fileChanges() { return changes.load(); }

void startGathering(DbFile& file) {
    file.gathered.active = true;
    file.gathered.used = 0;
}

int writeGathered(DbFile& file) {
    GatheredWrites& g = file.gathered;
    // Counted before the writes: a failed one drops the rest, since the file's bytes are
    // unknown after it and the change that made them fails.
    const size_t used = g.used;
    g.used = 0;
    for (size_t i = 0; i < used; ++i) {
        const GatheredWrites::Run& run = g.runs[i];
        if (int rc = writeThrough(file, run.offset, run.bytes.data(), static_cast<int64_t>(run.bytes.size())))
            return rc;
    }
    return kOk;
}

int finishGathering(DbFile& file) {
    int rc = writeGathered(file);
    file.gathered.active = false;
    return rc;
}

void dropGathered(DbFile& file) {
    if (!file.gathered.active && file.gathered.used == 0) return;
    const bool held = file.gathered.used > 0;
    file.gathered.active = false;
    file.gathered.used = 0;
    if (held) forgetFileLength(file);
}

}  // namespace tarn
