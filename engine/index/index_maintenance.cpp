// The index side of record writes, inserts and deletes (the hooks the record
// store calls): places keys before anything is written, renumbers on insert,
// grows blocks with the record table, shifts entries, removes and renumbers on
// delete. Works through index_block and the file layer.
#include <algorithm>
#include <cstring>

#include "byte_order.h"
#include "file_layer.h"
#include "index_block.h"
#include "index_hooks.h"
#include "scratch_buffer.h"

namespace tarn {

namespace {

// Rewrites the record numbers of entries 1..count in place, in large pieces:
// every number must lie within 1..highest; change(number) gives its new value.
template <typename Change>
int renumberEntries(DbfDatabase* db, const IndexBlock& block, int64_t count, int64_t highest, Change change) {
    int64_t perPiece = std::max<int64_t>(1, kPieceSize / block.entrySize);
    ScratchBuffer piece(static_cast<size_t>(std::min(count, perPiece) * block.entrySize));
    if (!piece.data()) return kErrNoMemory;
    for (int64_t first = 1; first <= count; first += perPiece) {
        int64_t n = std::min(perPiece, count - first + 1);
        int64_t bytes = n * block.entrySize;
        if (int rc = readBytes(db->systemFile, block.entryAddress(first), piece.data(), bytes)) return rc;
        bool changed = false;
        uint8_t* p = piece.data() + block.keyWidth;
        for (int64_t i = 0; i < n; ++i, p += block.entrySize) {
            int64_t record = getI64(p);
            if (record < 1 || record > highest) return kErrCorrupt;
            int64_t renumbered = change(record);
            if (renumbered != record) {
                putI64(p, renumbered);
                changed = true;
            }
        }
        if (changed) {
            if (int rc = writeBytes(db->systemFile, block.entryAddress(first), piece.data(), bytes)) return rc;
        }
    }
    return kOk;
}

// Reads entries 1..count in large pieces and checks that every stored record number lies in
// 1..count, so that a renumbering cannot stop half-way on a damaged entry after other pieces
// (or other indexes) were already rewritten. *holdsRecord tells whether `record` is among them.
int checkEntries(DbfDatabase* db, const IndexBlock& block, int64_t count, int64_t record, bool* holdsRecord) {
    *holdsRecord = false;
    bool damaged = false;
    int rc = scanRecordNumbers(db, block, count, [&](int64_t, int64_t stored) {
        damaged = stored < 1 || stored > count;
        if (stored == record) *holdsRecord = true;
        return !damaged;
    });
    return rc != kOk ? rc : damaged ? kErrCorrupt : kOk;
}

// Moves entries from..to (inclusive) by one entry: up (towards the end) or
// down.
int shiftEntries(DbfDatabase* db, const IndexBlock& block, int64_t from, int64_t to, bool up) {
    if (to < from) return kOk;
    int64_t source = block.entryAddress(from);
    int64_t target = up ? block.entryAddress(from + 1) : block.entryAddress(from - 1);
    return moveBlock(db->systemFile, source, target, (to - from + 1) * block.entrySize);
}

// Moves a block to a new one sized for newCapacity (entries 1..count are
// carried over).
int growBlock(DbfDatabase* db, Header& header, IndexBlock& block, int64_t count, int64_t newCapacity) {
    int64_t newSize = indexBlockSize(block.keyWidth, newCapacity);
    if (newSize < 0) return kErrCorrupt;
    int64_t position = 0;
    if (int rc = allocate(db, header, newSize, &position)) return rc;
    if (position == 0) return kErrInternal;
    int64_t used = kIndexDefinitionSize + count * block.entrySize;
    if (int rc = copyBytes(db->systemFile, block.position, db->systemFile, position, used)) return rc;
    header.indexBlock[static_cast<size_t>(block.slot - 1)] = position;
    if (int rc = release(db, header, block.position, block.size())) return rc;
    block.position = position;
    block.capacity = newCapacity;
    return kOk;
}

}  // namespace

int indexPlanWrite(DbfDatabase* db, const Header& header, int64_t recordNumber, bool isNew, const uint8_t* data,
                   int64_t length, IndexWritePlan* plan) {
    plan->placements.clear();
    if (header.indexCount == 0) return kOk;
    const int64_t count = header.recordCount;  // entries in every index now
    for (int slot = 1; slot <= kIndexSlots; ++slot) {
        if (header.indexBlock[static_cast<size_t>(slot - 1)] == 0) continue;
        IndexBlock block;
        if (int rc = loadIndexBlock(db, header, slot, &block)) return rc;
        if (isNew && recordNumber <= count) {  // an insert renumbers every index: check them all first
            bool unused = false;
            if (int rc = checkEntries(db, block, count, 0, &unused)) return rc;
        }
        IndexPlacement placement;
        placement.slot = slot;
        placement.blockCapacity = block.capacity;
        std::vector<uint8_t> key = indexExtractKey(block.definition, data, length);
        if (isNew) {
            if (int rc = placeKey(db, block, count, key.data(), 0, &placement.newKeyPosition)) return rc;
        } else {
            if (int rc = findRecordEntry(db, block, count, recordNumber, &placement.oldKeyPosition)) return rc;
            if (placement.oldKeyPosition == 0) return kErrCorrupt;
            if (int rc = placeKey(db, block, count, key.data(), placement.oldKeyPosition, &placement.newKeyPosition))
                return rc;
        }
        plan->placements.push_back(placement);
    }
    return kOk;
}

int indexRenumberForInsert(DbfDatabase* db, Header& header, int64_t recordNumber) {
    if (header.indexCount == 0) return kOk;
    const int64_t count = header.recordCount;
    if (count < 1) return kOk;
    for (int slot = 1; slot <= kIndexSlots; ++slot) {
        if (header.indexBlock[static_cast<size_t>(slot - 1)] == 0) continue;
        // The record table may have grown already; only the entries in use are
        // touched here.
        IndexBlock block;
        if (int rc = loadIndexBlock(db, header, slot, &block, count, count)) return rc;
        if (int rc = renumberEntries(db, block, count, count, [&](int64_t r) { return r >= recordNumber ? r + 1 : r; }))
            return rc;
    }
    return kOk;
}

int indexApplyWrite(DbfDatabase* db, Header& header, const IndexWritePlan& plan, int64_t newCapacity,
                    int64_t recordNumber, bool isNew, const uint8_t* data, int64_t length) {
    const int64_t existing = header.recordCount;
    const int64_t count = isNew ? existing + 1 : existing;  // entries once this write is done
    for (const IndexPlacement& placement : plan.placements) {
        IndexBlock block;
        if (int rc = loadIndexBlock(db, header, placement.slot, &block, placement.blockCapacity, existing)) return rc;
        if (newCapacity > 0) {
            if (int rc = growBlock(db, header, block, existing, newCapacity)) return rc;
        }
        if (count > block.capacity) return kErrCorrupt;
        const int64_t target = placement.newKeyPosition;
        if (target < 1 || target > count) return kErrCorrupt;
        if (isNew) {
            // Open a gap at the new place.
            if (int rc = shiftEntries(db, block, target, existing, true)) return rc;
        } else {
            // Closing the old gap and opening the new one is one shift of the entries
            // between.
            const int64_t old = placement.oldKeyPosition;
            if (old < 1 || old > count) return kErrCorrupt;
            if (old < target) {
                if (int rc = shiftEntries(db, block, old + 1, target, false)) return rc;
            } else if (old > target) {
                if (int rc = shiftEntries(db, block, target, old - 1, true)) return rc;
            }
        }
        std::vector<uint8_t> entry(static_cast<size_t>(block.entrySize));
        extractKeyInto(block.definition, data, length, entry.data());
        putI64(entry.data() + block.keyWidth, recordNumber);
        if (int rc = writeBytes(db->systemFile, block.entryAddress(target), entry.data(), block.entrySize)) return rc;
    }
    return kOk;
}

int indexCheckRemove(DbfDatabase* db, const Header& header, int64_t recordNumber) {
    if (header.indexCount == 0) return kOk;
    for (int slot = 1; slot <= kIndexSlots; ++slot) {
        if (header.indexBlock[static_cast<size_t>(slot - 1)] == 0) continue;
        IndexBlock block;
        if (int rc = loadIndexBlock(db, header, slot, &block)) return rc;
        bool holdsRecord = false;
        if (int rc = checkEntries(db, block, header.recordCount, recordNumber, &holdsRecord)) return rc;
        if (!holdsRecord) return kErrCorrupt;
    }
    return kOk;
}

int indexRemoveRecord(DbfDatabase* db, Header& header, int64_t recordNumber) {
    if (header.indexCount == 0) return kOk;
    const int64_t count = header.recordCount;  // still counting the deleted record
    for (int slot = 1; slot <= kIndexSlots; ++slot) {
        if (header.indexBlock[static_cast<size_t>(slot - 1)] == 0) continue;
        IndexBlock block;
        if (int rc = loadIndexBlock(db, header, slot, &block)) return rc;
        int64_t gone = 0;
        if (int rc = findRecordEntry(db, block, count, recordNumber, &gone)) return rc;
        if (gone == 0) return kErrCorrupt;
        if (int rc = shiftEntries(db, block, gone + 1, count, false)) return rc;
        if (int rc =
                renumberEntries(db, block, count - 1, count, [&](int64_t r) { return r > recordNumber ? r - 1 : r; }))
            return rc;
    }
    return kOk;
}

int indexKeyToRecordNumber(DbfDatabase* db, const Header& header, const char* indexName, int64_t keyNumber,
                           int64_t* recordNumber) {
    IndexBlock block;
    if (int rc = findIndexBlock(db, header, normaliseIndexName(indexName), &block)) return rc;
    if (keyNumber < 1 || keyNumber > header.recordCount) return kErrBadNumber;
    int64_t record = 0;
    if (int rc = readEntryRecord(db, block, keyNumber, &record)) return rc;
    // A stored 0 would turn the write into an append: it is as damaged as any
    // other stray number.
    if (record < 1 || record > header.recordCount) return kErrCorrupt;
    *recordNumber = record;
    return kOk;
}

}  // namespace tarn
