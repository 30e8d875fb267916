// The index operations callers see: create (and rebuild), delete, delete all,
// enumerate, properties and the name test. Creation reads every record once,
// sorts once and writes the block in large pieces. Relies on index_block for
// the stored layout and on the record scan.
#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>

#include "byte_order.h"
#include "file_layer.h"
#include "index_block.h"
#include "index_record_scan.h"
#include "index_operations.h"
#include "operation.h"

using namespace tarn;

namespace {

// The keys of records 1..count, in record order, keyWidth bytes each.
struct BuiltKeys {
    std::vector<uint8_t> keys;
    // The 32-bit element type is why createIndex refuses more than UINT32_MAX records.
    std::vector<uint32_t> order;  // record numbers - 1, sorted by key
};

// Sorts records 0..count-1 by key (record order among equal keys); true when
// two are equal.
bool sortKeys(const IndexDefinition& def, size_t width, int64_t count, BuiltKeys& built) {
    // count can be less than the number of keys buildKeys allocated; only the first count keys
    // take part.
    built.order.resize(static_cast<size_t>(count));
    std::iota(built.order.begin(), built.order.end(), 0u);
    const uint8_t* keys = built.keys.data();
    // Ties are broken by index, so the comparator stays a strict ordering and equal keys keep
    // record order, e.g. keys B,A,B give order 1,0,2.
    std::sort(built.order.begin(), built.order.end(), [&](uint32_t a, uint32_t b) {
        int c = compareKeys(def.type, keys + a * width, keys + b * width, width);
        return c != 0 ? c < 0 : a < b;
    });
    // After sorting, equal keys sit next to each other, so one pass over neighbours finds any
    // duplicate; in the B,A,B example, indices 0 and 2 compare equal.
    for (size_t i = 1; i < built.order.size(); ++i)
        if (compareKeys(def.type, keys + built.order[i - 1] * width, keys + built.order[i] * width, width) == 0)
            return true;
    return false;
}

// Reads every record and extracts its key. A record that cannot be read ends
// the creation with its error, unless the records before it already hold a
// duplicate.
int buildKeys(Op& op, const IndexDefinition& def, const char* keyText, BuiltKeys& built) {
    const int64_t count = op.header.recordCount;
    const size_t width = static_cast<size_t>(indexKeyWidth(def));
    // createIndex has already checked that count times width stays below SIZE_MAX/4, so this
    // product cannot overflow; a failed allocation throws bad_alloc, which createIndex catches.
    built.keys.resize(static_cast<size_t>(count) * width);
    RecordScan scan;
    if (int rc = beginRecordScan(op.db, op.header, keyText, &scan)) return rc;
    for (int64_t n = 1; n <= count; ++n) {
        const uint8_t* bytes = nullptr;
        int64_t length = 0;
        if (int rc = scanRecord(scan, n, &bytes, &length)) {
            // Only records 1..n-1 have keys at this point. A duplicate among them in a unique
            // index is reported in place of the read error.
            if (!def.duplicates && sortKeys(def, width, n - 1, built)) return kErrDuplicate;
            return rc;
        }
        extractKeyInto(def, bytes, length, built.keys.data() + static_cast<size_t>(n - 1) * width);
    }
    // sortKeys runs first so order is filled even when duplicates are allowed; swapping the
    // operands would short-circuit and leave order empty.
    if (sortKeys(def, width, count, built) && !def.duplicates) return kErrDuplicate;
    return kOk;
}

// Writes the definition and the sorted entries at position, in large pieces.
int writeBlock(DbfDatabase* db, int64_t position, const IndexDefinition& def, const BuiltKeys& built) {
    const size_t width = static_cast<size_t>(indexKeyWidth(def));
    // Each entry is the key bytes followed by the 8-byte record number.
    const size_t entrySize = width + 8;
    std::vector<uint8_t> piece;
    // The piece is flushed as soon as it reaches kPieceSize, so it never exceeds
    // kPieceSize-1+entrySize bytes and this reserve avoids reallocation.
    piece.reserve(static_cast<size_t>(kPieceSize) + entrySize + kIndexDefinitionSize);
    // The definition occupies the first kIndexDefinitionSize bytes of the block, ahead of the
    // entries.
    piece.resize(kIndexDefinitionSize);
    encodeDefinition(def, piece.data());
    int64_t at = position;
    for (size_t i = 0; i < built.order.size(); ++i) {
        uint32_t r = built.order[i];
        size_t offset = piece.size();
        piece.resize(offset + entrySize);
        std::memcpy(piece.data() + offset, built.keys.data() + r * width, width);
        // order holds zero-based indices, so the stored record number is r+1.
        putI64(piece.data() + offset + width, static_cast<int64_t>(r) + 1);
        if (piece.size() >= static_cast<size_t>(kPieceSize)) {
            if (int rc = writeBytes(db->file, at, piece.data(), static_cast<int64_t>(piece.size()))) return rc;
            // at advances by exactly the bytes written, so successive pieces lie back to back.
            at += static_cast<int64_t>(piece.size());
            piece.clear();
        }
    }
    // Writes whatever remains, which is the definition alone when there are no records.
    return writeBytes(db->file, at, piece.data(), static_cast<int64_t>(piece.size()));
}

// Frees an index block when its definition can be trusted; a damaged block is
// only unhooked from the directory (its space stays idle until the database is
// packed).
int releaseIndexBlock(Op& op, int slot) {
    IndexBlock block;
    int rc = loadIndexBlock(op.db, op.header, slot, &block);
    // The directory entry is cleared before the load result is examined, so a corrupt block is
    // unhooked and reported as kOk.
    op.header.indexBlock[static_cast<size_t>(slot - 1)] = 0;
    if (rc == kErrCorrupt) return kOk;
    if (rc != kOk) return rc;
    return release(op.db, op.header, block.position, block.size());
}

int createIndex(Op& op, const std::string& name, int64_t position, int64_t length, int32_t type, int32_t mode,
                int32_t duplicates, const char* keyText) {
    IndexDefinition def;
    def.name = name;
    def.type = static_cast<uint8_t>(type);
    // Only the low byte of mode is kept.
    def.mode = static_cast<uint8_t>(mode & 0xFF);
    def.duplicates = duplicates != 0 ? 1 : 0;
    def.inUse = 1;
    def.position = position;
    def.length = length;
    const int64_t width = indexKeyWidth(def);
    const int64_t capacity = op.header.recordCapacity();
    // The block is sized for the record capacity, not the current count; a negative size rejects
    // the key width.
    const int64_t size = indexBlockSize(width, capacity);
    if (size < 0) return kErrBadParam;
    const int64_t count = op.header.recordCount;
    if (int rc = checkRecordTable(op.db, op.header)) return rc;  // the block is sized by it
    if (count > static_cast<int64_t>(UINT32_MAX)) return kErrCorrupt;
    if (count > 0 && width > static_cast<int64_t>(SIZE_MAX / 4) / count) return kErrNoMemory;
    return runWrite(op, [&](Op& o) -> int {
        int slot = 0;
        // A name that already exists is rebuilt in its own slot; otherwise the lowest free slot is
        // taken.
        if (int rc = indexFind(o.db, o.header, name, &slot)) return rc;
        bool rebuild = slot != 0;
        if (!rebuild) {
            for (int s = 1; s <= kIndexSlots && slot == 0; ++s)
                if (o.header.indexBlock[static_cast<size_t>(s - 1)] == 0) slot = s;
            if (slot == 0) return kErrTooManyIndexes;
        }
        BuiltKeys built;
        try {
            if (int rc = buildKeys(o, def, keyText, built)) return rc;
        } catch (const std::bad_alloc&) {
            return kErrNoMemory;
        }
        int64_t blockPosition = 0;
        // The new block is allocated and written before the old one is released, so a failure up
        // to here leaves the old index and its slot untouched.
        if (int rc = allocate(o.db, o.header, size, &blockPosition)) return rc;
        // Position 0 marks an empty slot, so it cannot be stored as a block position.
        if (blockPosition == 0) return kErrInternal;
        if (int rc = writeBlock(o.db, blockPosition, def, built)) return rc;
        if (rebuild) {
            if (int rc = releaseIndexBlock(o, slot)) return rc;
        } else {
            ++o.header.indexCount;
        }
        // The slot is pointed at the new block only after everything else has succeeded.
        o.header.indexBlock[static_cast<size_t>(slot - 1)] = blockPosition;
        return kOk;
    });
}

// The named index's slot: an empty name is kErrBadParam, an unknown one kErrNoIndex.
int lookUp(Op& op, const char* name, int* slot) {
    std::string normalised = normaliseIndexName(name);
    if (normalised.empty()) return kErrBadParam;
    if (int rc = indexFind(op.db, op.header, normalised, slot)) return rc;
    return *slot == 0 ? kErrNoIndex : kOk;
}

}  // namespace

namespace tarn {

int createNamedIndex(Op& op, const char* name, int64_t position, int64_t length, int32_t type, int32_t mode,
                     int32_t duplicates, const char* key, int32_t* done) {
    std::string normalised = normaliseIndexName(name);
    // Position and length count from 1, and type must lie between DBFIDX_BINARY and DBFIDX_DATE.
    // These rejections return before *done is written.
    if (normalised.empty() || position < 1 || length < 1 || type < DBFIDX_BINARY || type > DBFIDX_DATE)
        return kErrBadParam;
    if (type == DBFIDX_BINARY && length > kMaxKeyWidth) return kErrBadParam;
    int rc = createIndex(op, normalised, position, length, type, mode, duplicates, key);
    *done = rc == kOk;
    return rc;
}

int deleteNamedIndex(Op& op, const char* name, int32_t* done) {
    int slot = 0;
    std::string normalised = normaliseIndexName(name);
    // With no indexes, the result is kErrNoIndex without a lookup.
    if (op.header.indexCount == 0) return kErrNoIndex;
    if (int rc = indexFind(op.db, op.header, normalised, &slot)) return rc;
    if (slot == 0) return kErrNoIndex;
    int rc = runWrite(op, [&](Op& o) -> int {
        if (int rc2 = releaseIndexBlock(o, slot)) return rc2;
        // The check keeps the count from going below zero if it disagrees with the slots.
        if (o.header.indexCount > 0) --o.header.indexCount;
        return kOk;
    });
    *done = rc == kOk;
    return rc;
}

int deleteAllIndexes(Op& op, int32_t* done) {
    int rc = runWrite(op, [&](Op& o) -> int {
        // The first failed release stops the loop; indexCount is zeroed only when every slot was
        // released.
        for (int slot = 1; slot <= kIndexSlots; ++slot) {
            if (o.header.indexBlock[static_cast<size_t>(slot - 1)] == 0) continue;
            if (int rc2 = releaseIndexBlock(o, slot)) return rc2;
        }
        o.header.indexCount = 0;
        return kOk;
    });
    *done = rc == kOk;
    return rc;
}

int isIndexName(Op& op, const char* name, int32_t* exists) {
    std::string normalised = normaliseIndexName(name);
    if (normalised.empty()) return kErrBadParam;
    int slot = 0;
    int rc = indexFind(op.db, op.header, normalised, &slot);
    *exists = slot != 0;
    return rc;
}

int enumerateIndexes(Op& op, DBFHANDLE handle, DBFINDEXENUMPROC callback, int32_t user, int32_t* count) {
    if (callback && !platform::isCodeAddress(reinterpret_cast<const void*>(callback))) return kErrBadParam;
    int64_t fileLength = 0;
    if (int rc = fileLengthOf(op.db->file, &fileLength)) return rc;
    // The loop works from this copy, so slots changed by the callback do not affect the
    // enumeration.
    const Header header = op.header;  // the callback may run other operations meanwhile
    for (int slot = 1; slot <= kIndexSlots; ++slot) {
        int64_t position = header.indexBlock[static_cast<size_t>(slot - 1)];
        if (position == 0) continue;
        // The definition must start after the header and fit inside the file; with 1-based
        // positions, a 1000-byte file and a 64-byte definition allow at most position 937.
        if (position < kFirstPositionAfterHeader || position > fileLength - kIndexDefinitionSize + 1)
            return kErrCorrupt;
        uint8_t definition[kIndexDefinitionSize];
        if (int rc = readBytes(op.db->file, position, definition, kIndexDefinitionSize)) return rc;
        // *count is added to, not reset, and is incremented before the callback, so the definition
        // whose callback stops the loop is still counted.
        ++*count;
        if (callback && callback(handle, definition, user) == 0) break;
    }
    return kOk;
}

int readIndexProperty(Op& op, const char* name, int32_t property, int64_t* value, int32_t* done) {
    int slot = 0;
    if (int rc = lookUp(op, name, &slot)) return rc;
    IndexBlock block;
    if (int rc = loadIndexBlock(op.db, op.header, slot, &block)) return rc;
    const IndexDefinition& def = block.definition;
    switch (property) {
        case DBFIDXPROP_TYPE:
            *value = def.type;
            break;
        case DBFIDXPROP_POSITION:
            *value = def.position;
            break;
        case DBFIDXPROP_LENGTH:
            *value = def.length;
            break;
        case DBFIDXPROP_TRANSLATE:
            *value = def.mode;
            break;
        case DBFIDXPROP_DUPLICATES:
            *value = def.duplicates ? 1 : 0;
            break;
        // The key size comes from the loaded block, not from the definition's length.
        case DBFIDXPROP_KEYSIZE:
            *value = block.keyWidth;
            break;
        // An unknown property leaves *done unchanged.
        default:
            *value = 0;
            return kErrBadParam;
    }
    *done = 1;
    return kOk;
}

}  // namespace tarn
