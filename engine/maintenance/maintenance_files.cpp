// The windowed reader, the buffered sequential writer and the target identity check of the
// maintenance operations.
#include "maintenance_files.h"

#include <algorithm>
#include <cstring>

#include "file_format.h"
#include "file_layer.h"
#include "journal.h"

namespace tarn {

// The length is found with strnlen up to the array's size less one, so a path with no terminating
// zero still gives a bounded string. A path with no "\" or "/" gives an empty folder, and a bare
// name joined to it stays as it was.
std::string databaseFolder(const DbfDatabase* db) {
    std::string path(db->fullPath, strnlen(db->fullPath, sizeof db->fullPath - 1));
    size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

int nameReachesFile(const std::string& name, DbFile& file, bool* reaches) {
    *reaches = true;
    uint64_t named = 0, open = 0;
    platform::FileError found = platform::fileIdentityByName(name, &named);
    if (found == platform::FileError::NotFound) {
        *reaches = false;
        return kOk;
    }
    if (int rc = mapFileError(found)) return rc;
    if (int rc = fileIdentityOf(file, &open)) return rc;
    *reaches = named == open;
    return kOk;
}

int WindowedReader::read(int64_t position, void* out, int64_t length) {
    if (length <= 0) return kOk;
    // The test subtracts instead of forming position + length, so a huge length cannot overflow.
    // Example: window at 100 holding 4096 bytes, read at 4190 of 8 bytes: 4090 > 4088, so it
    // misses, because the bytes run past the window's last position, 4195.
    if (position >= start_ && position - start_ <= static_cast<int64_t>(window_.size()) - length) {
        std::memcpy(out, window_.data() + (position - start_), static_cast<size_t>(length));
        return kOk;
    }
    // Long reads go straight into the caller's buffer and leave the window as it was.
    if (length > kPieceSize / 2) return fetch(position, out, length);
    // Reading on from the end of the window fetches a large piece; a jump elsewhere fetches
    // a small one, so that blocks in no particular order do not each cost a large read.
    int64_t end = start_ + static_cast<int64_t>(window_.size());
    // A read starting less than one piece past the window's end counts as reading on, so it gets a
    // full piece.
    bool onwards = position >= end && position - end < kPieceSize;
    int64_t size = std::max<int64_t>(length, onwards ? kPieceSize : 4096);
    // Positions start at 1, so fileLength - position + 1 bytes are left. Example: length 10000,
    // read of 16 at 9990 leaves 11, which is less than 16, so it is reported as corrupt rather
    // than read short.
    size = std::min(size, fileLength_ - position + 1);
    if (size < length) return kErrCorrupt;
    window_.resize(static_cast<size_t>(size));
    start_ = position;
    if (int rc = fetch(position, window_.data(), size)) {
        // The window is emptied so that its new start_ cannot serve bytes that were never read.
        window_.clear();
        return rc;
    }
    std::memcpy(out, window_.data(), static_cast<size_t>(length));
    return kOk;
}

int WindowedReader::fetch(int64_t position, void* out, int64_t length) {
    // readOriginal takes a zero-based offset, while readBytes takes the file layer's one-based
    // position.
    if (original_) return journal::readOriginal(file_, position - 1, out, length);
    return readBytes(file_, position, out, length);
}

int SequentialWriter::appendFrom(WindowedReader& source, int64_t from, int64_t length) {
    while (length > 0) {
        // A full buffer is written before the next piece, and room caps each piece, so the buffer
        // never grows past kPieceSize. The bytes are read straight into its tail.
        if (static_cast<int64_t>(buffer_.size()) >= kPieceSize) {
            if (int rc = finish()) return rc;
        }
        int64_t room = kPieceSize - static_cast<int64_t>(buffer_.size());
        int64_t n = std::min(room, length);
        size_t at = buffer_.size();
        buffer_.resize(at + static_cast<size_t>(n));
        if (int rc = source.read(from, buffer_.data() + at, n)) return rc;
        from += n;
        length -= n;
        next_ += n;
    }
    return kOk;
}

int SequentialWriter::append(const void* bytes, int64_t length) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (length > 0) {
        if (static_cast<int64_t>(buffer_.size()) >= kPieceSize) {
            if (int rc = finish()) return rc;
        }
        int64_t room = kPieceSize - static_cast<int64_t>(buffer_.size());
        int64_t n = std::min(room, length);
        buffer_.insert(buffer_.end(), p, p + n);
        p += n;
        length -= n;
        next_ += n;
    }
    return kOk;
}

int SequentialWriter::appendZeros(int64_t length) {
    // Long runs of zeros go through append in chunks of this static block.
    static const uint8_t zeros[65536] = {};
    while (length > 0) {
        int64_t n = std::min<int64_t>(length, sizeof zeros);
        if (int rc = append(zeros, n)) return rc;
        length -= n;
    }
    return kOk;
}

// Reads the source directly with readBytes, with no window.
int SequentialWriter::appendFrom(DbFile& source, int64_t from, int64_t length) {
    while (length > 0) {
        if (static_cast<int64_t>(buffer_.size()) >= kPieceSize) {
            if (int rc = finish()) return rc;
        }
        int64_t room = kPieceSize - static_cast<int64_t>(buffer_.size());
        int64_t n = std::min(room, length);
        size_t at = buffer_.size();
        buffer_.resize(at + static_cast<size_t>(n));
        if (int rc = readBytes(source, from, buffer_.data() + at, n)) return rc;
        from += n;
        length -= n;
        next_ += n;
    }
    return kOk;
}

int SequentialWriter::finish() {
    if (buffer_.empty()) return kOk;
    int rc = writeBytes(file_, start_, buffer_.data(), static_cast<int64_t>(buffer_.size()));
    // start_ moves on by what was buffered, so start_ plus the buffer's size always equals next_.
    start_ += static_cast<int64_t>(buffer_.size());
    buffer_.clear();
    return rc;
}

}  // namespace tarn
