// File primitives: header I/O, the free-space rules (best fit, coalescing, truncation at the
// end of the file) and bounded-memory block moves and fills.
#include "file_layer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "byte_order.h"
#include "journal.h"
#include "page_cache.h"
#include "scratch_buffer.h"

namespace tarn {

int readBytes(DbFile& file, int64_t position, void* buffer, int64_t length) {
    if (length == 0) return kOk;
    if (position < 1 || length < 0) return kErrBadNumber;
    return readFileAt(file, position - 1, buffer, length);
}

namespace {

// Writes buffer at position. sourcePosition > 0: the buffer also holds the file's current bytes
// at sourcePosition (a block being moved), which the journal takes instead of reading them again.
int writeBytesFrom(DbFile& file, int64_t position, const void* buffer, int64_t length, int64_t sourcePosition) {
    if (length == 0) return kOk;
    if (position < 1 || length < 0) return kErrBadNumber;
    if (int rc = sourcePosition > 0
                     ? journal::beforeWriteKnowing(file, position - 1, length, buffer, sourcePosition - 1, length)
                     : journal::beforeWrite(file, position - 1, length))
        return rc;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    const int64_t offset = position - 1;
    uint8_t salt[journal::kStampSize];
    if (!journal::salt(file, offset, length, buffer, salt)) return writeFileAt(file, offset, bytes, length);
    // A write into the header during a change carries the journal's salt in place of the bytes
    // the caller meant for the salt's place (the journal writes those at commit), and on a shared
    // file the change's "being modified" marker until the commit clears it. The start of the
    // write is copied with them in it; a header write fits the copy whole.
    uint8_t start[4096];
    const int64_t copied = std::min<int64_t>(length, static_cast<int64_t>(sizeof start));
    std::memcpy(start, bytes, static_cast<size_t>(copied));
    for (int64_t at = std::max(offset, journal::kSaltOffset); at < std::min(offset + copied, journal::kStampEnd); ++at)
        start[at - offset] = salt[at - journal::kSaltOffset];
    if (int rc = writeFileAt(file, offset, start, copied)) return rc;
    return copied < length ? writeFileAt(file, offset + copied, bytes + copied, length - copied) : kOk;
}

}  // namespace

int writeBytes(DbFile& file, int64_t position, const void* buffer, int64_t length) {
    return writeBytesFrom(file, position, buffer, length, 0);
}

int journalAhead(DbFile& file, std::initializer_list<std::pair<int64_t, int64_t>> ranges) {
    std::vector<std::pair<int64_t, int64_t>> offsets;
    for (const auto& [position, length] : ranges) {
        if (position < 1 || length < 0) return kErrBadNumber;
        offsets.emplace_back(position - 1, length);
    }
    return journal::beforeWrites(file, offsets.data(), offsets.size());
}

int fileLengthOf(DbFile& file, int64_t* length) { return lengthOfFile(file, length); }

void cacheFile(DbFile& file) { page_cache::attach(file); }

int startWriteBack(DbFile& file, int userSlot) {
    return mapFileError(page_cache::startWriteBack(file, kHeaderModifying, static_cast<uint8_t>(userSlot)));
}
void uncacheFile(DbFile& file) { page_cache::detach(file); }

int residentBytes(DbFile& file, int owner, int64_t position, int64_t length, bool load, uint8_t** bytes) {
    // The copy is read from the file itself.
    if (int rc = writeGathered(file)) return rc;
    platform::FileError error = platform::FileError::None;
    *bytes = page_cache::resident(file, owner, position - 1, length, load, &error);
    return mapFileError(error);
}

void dropResidentBytes(DbFile& file, int owner) { page_cache::dropResident(file, owner); }

void setResidentMemory(int64_t bytes) { page_cache::setResidentLimit(bytes); }

void closeDbFile(DbFile& file) {
    dropGathered(file);
    forgetFileLength(file);
    journal::detach(file);
    page_cache::detach(file);
    if (file.valid()) platform::closeFile(file.handle);
    file.handle = {};
    file.identity = 0;
}

int readHeader(DbfDatabase* db, Header* header) {
    uint8_t bytes[kHeaderSize];
    int64_t length = 0;
    if (int rc = fileLengthOf(db->file, &length)) return rc;
    if (length < kHeaderSize) return kErrCorrupt;
    // A file no other process can change (single-user: its pages are cached) still holds the
    // header this handle decoded last while no file was written, cut or opened since.
    const bool keep = !db->multiUser && db->file.cache;
    if (keep && db->headerSeenAt == fileChanges()) {
        *header = db->headerSeen;
        return kOk;
    }
    if (int rc = readBytes(db->file, 1, bytes, kHeaderSize)) return rc;
    decodeHeader(bytes, header);
    if (keep) {
        db->headerSeen = *header;
        db->headerSeenAt = fileChanges();
    }
    return kOk;
}

int writeHeader(DbfDatabase* db, const Header& header) {
    uint8_t bytes[kHeaderSize];
    encodeHeader(header, bytes);
    if (int rc = writeBytes(db->file, 1, bytes, kHeaderSize)) return rc;
    // Inside a change journaled at the flushing level the commit flushes the database before the
    // journal lets go of it: a flush here would be a second one.
    if (db->multiUser && !(journal::journaling(db->file) && journal::levelOf(db->file) == journal::Level::Flush)) {
        if (int rc = writeGathered(db->file)) return rc;
        return mapFileError(platform::flushFile(db->file.handle));
    }
    return kOk;
}

int checkRecordTable(DbfDatabase* db, const Header& h, int64_t* fileLengthOut) {
    if (h.recordCount < 0 || h.recordTableSize < 0 || h.recordTableSize % 8 != 0) return kErrCorrupt;
    if (h.recordCount > h.recordCapacity()) return kErrCorrupt;
    int64_t fileLength = 0;
    if (int rc = fileLengthOf(db->file, &fileLength)) return rc;
    if (fileLengthOut) *fileLengthOut = fileLength;
    if (h.recordTableSize == 0) return kOk;
    if (h.recordTablePosition < kFirstPositionAfterHeader || h.recordTablePosition - 1 > fileLength - h.recordTableSize)
        return kErrCorrupt;
    return kOk;
}

int64_t recordTableEntryPosition(const Header& header, int64_t n) { return header.recordTablePosition + 8 * (n - 1); }

int checkRecordTableEntries(const Header& header, int64_t first, int64_t count, int64_t fileLength) {
    if (header.recordTablePosition < kFirstPositionAfterHeader || first < 1 || count < 0) return kErrCorrupt;
    if (recordTableEntryPosition(header, first) - 1 > fileLength - 8 * count) return kErrCorrupt;
    return kOk;
}

int readRecordTableEntry(DbfDatabase* db, const Header& header, int64_t n, int64_t fileLength, int64_t* blockPosition) {
    if (n < 1 || n > header.recordCount) return kErrBadNumber;
    if (n > header.recordCapacity()) return kErrCorrupt;
    if (int rc = checkRecordTableEntries(header, n, 1, fileLength)) return rc;
    uint8_t entry[8];
    if (int rc = readBytes(db->file, recordTableEntryPosition(header, n), entry, 8)) return rc;
    const int64_t position = getI64(entry);
    if (position < kFirstPositionAfterHeader || position > fileLength - (kBlockHeaderSize - 1)) return kErrCorrupt;
    *blockPosition = position;
    return kOk;
}

int recordBlockPositionIn(DbfDatabase* db, const Header& header, int64_t n, int64_t* position) {
    int64_t length = 0;
    if (int rc = fileLengthOf(db->file, &length)) return rc;
    return readRecordTableEntry(db, header, n, length, position);
}

namespace {

// A recorded free run is usable only when it lies wholly after the header and inside the file;
// a damaged entry is never handed out.
bool usableEntry(const FreeSpaceEntry& e, int64_t fileLen) {
    return e.position >= kFirstPositionAfterHeader && e.size > 0 && e.position - 1 <= fileLen - e.size;
}

// Merges adjacent free runs. Damaged entries take no part: they are never handed out, and
// their sums could overflow.
void coalesce(Header& header, int64_t fileLen) {
    bool merged = true;
    while (merged) {
        merged = false;
        for (int i = 0; i < kFreeSpaceEntries && !merged; ++i) {
            FreeSpaceEntry& a = header.freeSpace[i];
            if (a.position == 0 || !usableEntry(a, fileLen)) continue;
            for (int j = 0; j < kFreeSpaceEntries; ++j) {
                FreeSpaceEntry& b = header.freeSpace[j];
                if (j == i || b.position == 0 || !usableEntry(b, fileLen)) continue;
                if (b.position == a.position + a.size) {
                    a.size += b.size;
                    b = FreeSpaceEntry{};
                    if (header.freeEntriesInUse > 0) --header.freeEntriesInUse;
                    merged = true;
                    break;
                }
            }
        }
    }
}

}  // namespace

int allocateInFreeSpace(DbfDatabase* db, Header& header, int64_t size, int64_t* position) {
    *position = 0;
    if (size < 1) return kErrBadParam;
    if (header.freeEntriesInUse == 0) return kOk;
    int64_t length = 0;
    if (int rc = fileLengthOf(db->file, &length)) return rc;
    int best = -1;
    for (int k = 0; k < kFreeSpaceEntries; ++k) {
        const FreeSpaceEntry& e = header.freeSpace[k];
        if (e.position == 0 || e.size < size || !usableEntry(e, length)) continue;
        if (best < 0 || e.size < header.freeSpace[best].size) best = k;
    }
    if (best < 0) {
        coalesce(header, length);
        return kOk;
    }
    FreeSpaceEntry& e = header.freeSpace[best];
    *position = e.position;
    if (e.size > size) {
        e.position += size;
        e.size -= size;
    } else {
        e = FreeSpaceEntry{};
        --header.freeEntriesInUse;
    }
    return kOk;
}

int allocate(DbfDatabase* db, Header& header, int64_t size, int64_t* position) {
    if (int rc = allocateInFreeSpace(db, header, size, position)) return rc;
    if (*position != 0) return kOk;
    int64_t length = 0;
    if (int rc = fileLengthOf(db->file, &length)) return rc;
    if (int rc = zeroFill(db->file, length + 1, size, false)) return rc;
    *position = length + 1;
    return kOk;
}

int release(DbfDatabase* db, Header& header, int64_t position, int64_t size) {
    if (size < 1) return kOk;
    int64_t length = 0;
    if (int rc = fileLengthOf(db->file, &length)) return rc;
    if (position < kFirstPositionAfterHeader) return kErrCorrupt;
    // A block that does not lie wholly inside the file comes from damaged fields: cutting the
    // file at its start would throw away whatever follows it.
    if (position - 1 > length - size) return kErrCorrupt;
    if (position - 1 == length - size) return cutFileAt(db->file, position);
    if (header.freeEntriesInUse < kFreeSpaceEntries) {
        for (auto& e : header.freeSpace) {
            if (e.position == 0) {
                e = FreeSpaceEntry{position, size};
                ++header.freeEntriesInUse;
                break;
            }
        }
    } else {
        int smallest = -1;
        for (int k = 0; k < kFreeSpaceEntries; ++k) {
            const FreeSpaceEntry& e = header.freeSpace[k];
            if (e.size >= size) continue;
            if (smallest < 0 || e.size < header.freeSpace[smallest].size) smallest = k;
        }
        if (smallest >= 0) header.freeSpace[smallest] = FreeSpaceEntry{position, size};
    }
    return zeroFill(db->file, position, size, false);
}

int zeroFill(DbFile& file, int64_t position, int64_t length, bool truncateAtEnd) {
    if (length <= 0) return kOk;
    if (position < 1) return kErrBadNumber;
    int64_t fileLen = 0;
    if (int rc = fileLengthOf(file, &fileLen)) return rc;
    // Zeroes that the cut removes again need not be written.
    if (truncateAtEnd && position + length - 1 >= fileLen) return cutFileAt(file, position);
    const size_t zeroBytes = static_cast<size_t>(std::min(length, kPieceSize));
    ScratchBuffer zeros(zeroBytes);
    if (!zeros.data()) return kErrNoMemory;
    std::memset(zeros.data(), 0, zeroBytes);
    for (int64_t done = 0; done < length;) {
        int64_t piece = std::min(length - done, kPieceSize);
        if (int rc = writeBytes(file, position + done, zeros.data(), piece)) return rc;
        done += piece;
    }
    return kOk;
}

int cutFileAt(DbFile& file, int64_t position) {
    if (position < 1) return kErrBadNumber;
    if (int rc = journal::beforeCut(file, position - 1)) return rc;
    return cutFileTo(file, position - 1);
}

int moveBlock(DbFile& file, int64_t from, int64_t to, int64_t length) {
    if (length <= 0 || from == to) return kOk;
    if (from < 1 || to < 1) return kErrBadNumber;
    ScratchBuffer piece(static_cast<size_t>(std::min(length, kPieceSize)));
    if (!piece.data()) return kErrNoMemory;
    // Moving up copies from the end backwards and moving down from the start forwards, so
    // every piece is read before a write could overwrite it.
    bool upwards = to > from;
    for (int64_t done = 0; done < length;) {
        int64_t size = std::min(length - done, kPieceSize);
        int64_t offset = upwards ? length - done - size : done;
        if (int rc = readBytes(file, from + offset, piece.data(), size)) return rc;
        if (int rc = writeBytesFrom(file, to + offset, piece.data(), size, from + offset)) return rc;
        done += size;
    }
    // Zero what is left of the source outside the destination.
    if (upwards) {
        int64_t end = std::min(from + length, to);  // source bytes below the destination
        return zeroFill(file, from, end - from, false);
    }
    int64_t start = std::max(from, to + length);  // source bytes above the destination
    return zeroFill(file, start, from + length - start, false);
}

int copyBytes(DbFile& fromFile, int64_t fromPosition, DbFile& toFile, int64_t toPosition, int64_t length) {
    if (length <= 0) return kOk;
    ScratchBuffer piece(static_cast<size_t>(std::min(length, kPieceSize)));
    if (!piece.data()) return kErrNoMemory;
    for (int64_t done = 0; done < length;) {
        int64_t size = std::min(length - done, kPieceSize);
        if (int rc = readBytes(fromFile, fromPosition + done, piece.data(), size)) return rc;
        if (int rc = writeBytes(toFile, toPosition + done, piece.data(), size)) return rc;
        done += size;
    }
    return kOk;
}

}  // namespace tarn
