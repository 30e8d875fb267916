// Index blocks in the file: loading and checking a block, reading entries,
// finding a record's entry in large pieces and placing a key by binary search.
// Only file-layer calls touch the file.
#include "index_block.h"

#include <algorithm>
#include <cstring>

#include "byte_order.h"
#include "file_layer.h"

namespace tarn {

// A block is its definition followed by capacity entries, each the key plus an 8-byte record
// number; keyWidth 10 and capacity 100 give 18 × 100 + kIndexDefinitionSize bytes. It returns -1
// for a width below 1, a negative capacity, or any step that overflows.
int64_t indexBlockSize(int64_t keyWidth, int64_t capacity) {
    if (keyWidth < 1 || capacity < 0) return -1;
    int64_t entrySize = 0, entries = 0, size = 0;
    if (__builtin_add_overflow(keyWidth, int64_t{8}, &entrySize)) return -1;
    if (__builtin_mul_overflow(entrySize, capacity, &entries)) return -1;
    if (__builtin_add_overflow(entries, int64_t{kIndexDefinitionSize}, &size)) return -1;
    return size;
}

namespace {

// Checks a block whose definition bytes were read from position (see loadIndexBlock).
int checkIndexBlock(const Header& header, int slot, int64_t position, const uint8_t* bytes, int64_t fileLength,
                    int64_t capacity, int64_t entries, IndexBlock* block) {
    // These fields are set before the checks, so on kErrCorrupt the block is left partly filled.
    block->slot = slot;
    block->position = position;
    decodeDefinition(bytes, &block->definition);
    const IndexDefinition& def = block->definition;
    if (def.type > DBFIDX_DATE || def.position < 1 || def.length < 1) return kErrCorrupt;
    block->keyWidth = indexKeyWidth(def);
    // A key wider than any index may have, or than the whole file, would size allocations and
    // zero-fills (the next growth of the block) by a number nothing has checked.
    if (block->keyWidth > kMaxKeyWidth || block->keyWidth > fileLength) return kErrCorrupt;
    block->entrySize = block->keyWidth + 8;
    // A capacity of 0 takes the header's record capacity and entries below 0 take the record
    // count; findIndexBlock passes exactly these two values.
    block->capacity = capacity > 0 ? capacity : header.recordCapacity();
    if (entries < 0) entries = header.recordCount;
    if (entries > block->capacity) return kErrCorrupt;
    int64_t size = indexBlockSize(block->keyWidth, block->capacity);
    // The whole block must end inside the file; with fileLength 1000 and size 200, the position
    // may be at most 801.
    if (size < 0 || size > fileLength || position > fileLength - size + 1) return kErrCorrupt;
    // The block must not overlap the record table nor contain the start of another index block.
    int64_t end = position + size;
    // The record table and the block are half-open ranges, and any shared byte counts as overlap.
    int64_t tableStart = header.recordTablePosition, tableEnd = tableStart + header.recordTableSize;
    if (header.recordTableSize > 0 && position < tableEnd && tableStart < end) return kErrCorrupt;
    // Another slot whose block starts inside this one means the two would write over each other.
    for (int other = 1; other <= kIndexSlots; ++other) {
        int64_t start = header.indexBlock[static_cast<size_t>(other - 1)];
        if (other != slot && start != 0 && start >= position && start < end) return kErrCorrupt;
    }
    return kOk;
}

}  // namespace

int loadIndexBlock(DbfDatabase* db, const Header& header, int slot, IndexBlock* block, int64_t capacity,
                   int64_t entries) {
    if (slot < 1 || slot > kIndexSlots) return kErrNoIndex;
    int64_t position = header.indexBlock[static_cast<size_t>(slot - 1)];
    if (position == 0) return kErrNoIndex;
    int64_t fileLength = 0;
    if (int rc = fileLengthOf(db->file, &fileLength)) return rc;
    // The definition must start after the header and lie wholly inside the file before it is read.
    if (position < kFirstPositionAfterHeader || position > fileLength - kIndexDefinitionSize + 1) return kErrCorrupt;
    uint8_t bytes[kIndexDefinitionSize];
    if (int rc = readBytes(db->file, position, bytes, kIndexDefinitionSize)) return rc;
    return checkIndexBlock(header, slot, position, bytes, fileLength, capacity, entries, block);
}

int findIndexBlock(DbfDatabase* db, const Header& header, const std::string& normalisedName, IndexBlock* block) {
    if (header.indexCount == 0 || normalisedName.empty()) return kErrNoIndex;
    int64_t fileLength = 0;
    if (int rc = fileLengthOf(db->file, &fileLength)) return rc;
    for (int slot = 1; slot <= kIndexSlots; ++slot) {
        int64_t position = header.indexBlock[static_cast<size_t>(slot - 1)];
        if (position == 0) continue;
        if (position < kFirstPositionAfterHeader || position > fileLength - kIndexDefinitionSize + 1)
            return kErrCorrupt;
        uint8_t bytes[kIndexDefinitionSize];
        if (int rc = readBytes(db->file, position, bytes, kIndexDefinitionSize)) return rc;
        // The last name byte is forced to 0 so that the comparison stops within the name field.
        bytes[kIndexNameWidth - 1] = 0;
        if (normalisedName == reinterpret_cast<const char*>(bytes))
            return checkIndexBlock(header, slot, position, bytes, fileLength, 0, -1, block);
    }
    return kErrNoIndex;
}

// Unlike findIndexBlock, a missing name is not an error here: the result is kOk with slot 0, and
// only the name field is read and bounds-checked.
int indexFind(DbfDatabase* db, const Header& header, const std::string& normalisedName, int* slot) {
    *slot = 0;
    if (header.indexCount == 0) return kOk;
    int64_t fileLength = 0;
    if (int rc = fileLengthOf(db->file, &fileLength)) return rc;
    for (int s = 1; s <= kIndexSlots; ++s) {
        int64_t position = header.indexBlock[static_cast<size_t>(s - 1)];
        if (position == 0) continue;
        if (position < kFirstPositionAfterHeader || position > fileLength - kIndexNameWidth + 1) return kErrCorrupt;
        char name[kIndexNameWidth];
        if (int rc = readBytes(db->file, position, name, kIndexNameWidth)) return rc;
        name[kIndexNameWidth - 1] = 0;
        if (normalisedName == name) {
            *slot = s;
            return kOk;
        }
    }
    return kOk;
}

int readEntryKey(DbfDatabase* db, const IndexBlock& block, int64_t n, uint8_t* key) {
    // The entry number is checked against the block's capacity, not against the record count.
    if (n < 1 || n > block.capacity) return kErrCorrupt;
    return readBytes(db->file, block.entryAddress(n), key, block.keyWidth);
}

int readEntryRecord(DbfDatabase* db, const IndexBlock& block, int64_t n, int64_t* record) {
    if (n < 1 || n > block.capacity) return kErrCorrupt;
    uint8_t bytes[8];
    // The record number is stored in the 8 bytes after the key.
    if (int rc = readBytes(db->file, block.entryAddress(n) + block.keyWidth, bytes, 8)) return rc;
    *record = getI64(bytes);
    return kOk;
}

int findRecordEntry(DbfDatabase* db, const IndexBlock& block, int64_t count, int64_t record, int64_t* keyPosition) {
    *keyPosition = 0;
    // The visitor returns false at the matching entry and notes its position; keyPosition stays 0
    // when no entry holds record.
    return scanRecordNumbers(db, block, count, [&](int64_t position, int64_t stored) {
        if (stored == record) *keyPosition = position;
        return stored != record;
    });
}

namespace {
// This is the largest run of entries read in one go; with 18-byte entries that is 455 entries.
constexpr int64_t kKeyWindowBytes = 8192;
}  // namespace

// Key n is served from the cached window when it holds n. Otherwise the clamped range lo..hi is
// read as the new window when it contains n and fits in kKeyWindowBytes. Failing both, only n's
// key is read. The returned pointer is valid until the next call.
int KeyReader::key(int64_t n, int64_t lo, int64_t hi, const uint8_t** key) {
    const IndexBlock& b = *block;
    if (n < 1 || n > b.capacity) return kErrCorrupt;
    if (n >= windowFirst && n < windowFirst + windowCount) {
        *key = window.data() + (n - windowFirst) * b.entrySize;
        return kOk;
    }
    lo = std::max<int64_t>(lo, 1);
    hi = std::min(hi, b.capacity);
    if (lo <= n && n <= hi && (hi - lo + 1) * b.entrySize <= kKeyWindowBytes) {
        window.resize(static_cast<size_t>((hi - lo + 1) * b.entrySize));
        if (int rc = readBytes(db->file, b.entryAddress(lo), window.data(), (hi - lo + 1) * b.entrySize)) {
            // The window is marked empty so that a partly read buffer is never served.
            windowCount = 0;
            return rc;
        }
        windowFirst = lo;
        windowCount = hi - lo + 1;
        *key = window.data() + (n - lo) * b.entrySize;
        return kOk;
    }
    // The single-key buffer is reused on each call, which replaces the previous key.
    single.resize(static_cast<size_t>(b.keyWidth));
    if (int rc = readEntryKey(db, b, n, single.data())) return rc;
    *key = single.data();
    return kOk;
}

// The result is the position the key takes among count entries once the entry at skipPosition is
// taken out (skipPosition below 1 skips nothing).
int placeKey(DbfDatabase* db, const IndexBlock& block, int64_t count, const uint8_t* key, int64_t skipPosition,
             int64_t* keyPosition) {
    *keyPosition = 0;
    if (count > block.capacity) return kErrCorrupt;
    const size_t width = static_cast<size_t>(block.keyWidth);
    const uint8_t type = block.definition.type;
    KeyReader reader(db, block);
    const uint8_t* probe = nullptr;
    // Upper bound: the first entry whose key is greater than the new key (count + 1 if none).
    // Rising keys are common: the last entry is looked at first.
    int64_t lo = 1, hi = count + 1;
    // When the last key is at most the new key, lo = hi = count + 1 and the binary search does no
    // steps.
    if (count >= 1) {
        if (int rc = reader.key(count, count, count, &probe)) return rc;
        if (compareKeys(type, probe, key, width) <= 0)
            lo = hi;
        else
            hi = count;
    }
    while (lo < hi) {
        int64_t mid = lo + (hi - lo) / 2;
        // The open range is given as the window hint, so once it shrinks to kKeyWindowBytes it is
        // read once and later probes come from memory.
        if (int rc = reader.key(mid, lo, hi - 1, &probe)) return rc;
        if (compareKeys(type, probe, key, width) <= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    int64_t upper = lo;
    // Equal keys sit just before the upper bound; the skipped entry does not count.
    if (!block.definition.duplicates) {
        int64_t before = upper - 1;
        // The skipped entry cannot make a duplicate of itself, so the entry before it is compared
        // instead.
        if (before == skipPosition) --before;
        if (before >= 1) {
            if (int rc = reader.key(before, before, before, &probe)) return rc;
            if (compareKeys(type, probe, key, width) == 0) return kErrDuplicate;
        }
    }
    // Keys 1,3,3,5,7 with new key 4 and skip 2 give upper 4, so lessOrEqual goes 3 → 2 and the
    // position is 3, between 3 and 5 in 1,3,5,7.
    int64_t lessOrEqual = upper - 1;
    if (skipPosition >= 1 && skipPosition <= lessOrEqual) --lessOrEqual;
    *keyPosition = lessOrEqual + 1;
    return kOk;
}

}  // namespace tarn
