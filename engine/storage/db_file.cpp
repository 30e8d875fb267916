// The per-file record and its raw I/O: every byte the storage layer writes to a database file or
// cuts off it goes through here, so that the cached pages and the known length follow it.
#include "db_file.h"

#include <algorithm>

#include "errors.h"
#include "page_cache.h"

namespace tarn {

namespace {

// The file that holds the known length (see rememberFileLength). Under the engine lock.
DbFile* lengthHolder = nullptr;

}  // namespace

DbFile::~DbFile() {
    if (lengthHolder == this) lengthHolder = nullptr;
}

int openDbFile(const std::string& path, platform::FileAccess access, platform::FileSharing sharing, bool create,
               DbFile* file, bool* gotWrite) {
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
    platform::FileError error = platform::FileError::None;
    if (page_cache::read(file, offset, buffer, static_cast<size_t>(length), &error)) return mapFileError(error);
    return mapFileError(platform::readAt(file.handle, offset, buffer, static_cast<size_t>(length)));
}

int writeFileAt(DbFile& file, int64_t offset, const void* buffer, int64_t length) {
    platform::FileError error = platform::FileError::None;
    if (!page_cache::write(file, offset, buffer, static_cast<size_t>(length), &error)) {
        error = platform::writeAt(file.handle, offset, buffer, static_cast<size_t>(length));
        page_cache::wrote(file, offset, buffer, static_cast<size_t>(length), error == platform::FileError::None);
    }
    if (file.knownLength >= 0) {
        if (error == platform::FileError::None)
            file.knownLength = std::max(file.knownLength, offset + length);
        else
            forgetFileLength(file);
    }
    return mapFileError(error);
}

int cutFileTo(DbFile& file, int64_t length) {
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
    platform::FileError error = platform::FileError::None;
    if (page_cache::length(file, length, &error)) return mapFileError(error);
    return mapFileError(platform::fileLength(file.handle, length));
}

}  // namespace tarn
