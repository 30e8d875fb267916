// The index side of record writes, inserts and deletes (the hooks the record
// store calls): places keys before anything is written, renumbers on insert,
// grows blocks with the record table, shifts entries, removes and renumbers on
// delete. Works through index_block and the file layer.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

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
        if (int rc = readBytes(db->file, block.entryAddress(first), piece.data(), bytes)) return rc;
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
            if (int rc = writeBytes(db->file, block.entryAddress(first), piece.data(), bytes)) return rc;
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
    return moveBlock(db->file, source, target, (to - from + 1) * block.entrySize);
}

// Moves a block to a new one sized for newCapacity (entries 1..count are
// carried over).
int growBlock(DbfDatabase* db, Header& header, IndexBlock& block, int64_t count, int64_t newCapacity) {
    // A resident copy of the old block's entries is of no further use.
    dropResidentBytes(db->file, block.slot);
    int64_t newSize = indexBlockSize(block.keyWidth, newCapacity);
    if (newSize < 0) return kErrCorrupt;
    int64_t position = 0;
    if (int rc = allocate(db, header, newSize, &position)) return rc;
    if (position == 0) return kErrInternal;
    int64_t used = kIndexDefinitionSize + count * block.entrySize;
    if (int rc = copyBytes(db->file, block.position, db->file, position, used)) return rc;
    header.indexBlock[static_cast<size_t>(block.slot - 1)] = position;
    if (int rc = release(db, header, block.position, block.size())) return rc;
    block.position = position;
    block.capacity = newCapacity;
    return kOk;
}

// Entries of all indexes together that a change holds in memory at most; larger indexes are
// read and written in pieces.
constexpr int64_t kResidentBytes = 64 << 20;
int64_t residentLimit = kResidentBytes;
// An append's key search probes the file until the place is known within this many bytes of
// entries, then reads from there to the last entry in one piece: those are the entries the
// insert moves, so the rest of the search costs no reads of its own.
constexpr int64_t kTailSearchBytes = 256 << 10;

}  // namespace

// One index's part of a change.
struct IndexSlotChange {
    IndexBlock block;
    int64_t newKeyPosition = 0;  // 1-based key position the new entry takes
    int64_t oldKeyPosition = 0;  // replace and delete: the record's current entry
    std::vector<uint8_t> entry;  // the new entry: key, then the record number (set when applied)
    // The whole index in memory: either the file's resident copy of entries 1..capacity, which
    // single-user and read-only handles keep between operations (kept, below), or entries
    // 1..residentCount read at the start of the change, with room for one more (at residentOffset
    // in IndexChangeState::resident).
    bool kept = false;
    int64_t residentOffset = -1;
    int64_t residentCount = 0;
    int64_t firstChanged = 0;  // lowest entry changed in memory (0 = none)
    // An append: entries tailFirst..the last, read while placing the key (the entries the insert
    // moves and a few before them), with room for one entry in front (offset into
    // IndexChangeState::resident; -1 when not read).
    int64_t tailOffset = -1;
    int64_t tailFirst = 0;
};

struct IndexChangeState {
    std::vector<IndexSlotChange> slots;
    std::unique_ptr<ScratchBuffer> resident;
};

void setIndexChangeMemory(int64_t bytes) { residentLimit = bytes < 0 ? kResidentBytes : bytes; }

IndexChange::IndexChange() = default;
IndexChange::~IndexChange() = default;

namespace {

// The file's resident copy of an index's entries 1..capacity (see residentBytes): loaded when
// load is set and the file keeps such copies, else only found. Owner is the index's slot.
int keptEntries(DbfDatabase* db, const IndexBlock& block, bool load, uint8_t** entries) {
    return residentBytes(db->file, block.slot, block.entryAddress(1), block.capacity * block.entrySize, load, entries);
}

bool inMemory(const IndexSlotChange& c) { return c.kept || c.residentOffset >= 0; }

// The entries of an index held in memory (inMemory). The resident copy is looked up again each
// time: a write or cut of the file can take it away, which only damaged files with overlapping
// blocks cause (kErrCorrupt).
int entriesOf(DbfDatabase* db, const IndexChangeState& state, const IndexSlotChange& c, uint8_t** entries) {
    if (!c.kept) {
        *entries = state.resident->data() + c.residentOffset;
        return kOk;
    }
    if (int rc = keptEntries(db, c.block, false, entries)) return rc;
    return *entries ? kOk : kErrCorrupt;
}

// Checks that every stored record number of entries 1..count lies in 1..count (so that a
// renumbering cannot stop half-way on a damaged entry after other indexes were already
// rewritten); with record > 0 notes the record's entry as oldKeyPosition (0 when none).
int checkEntriesInMemory(IndexSlotChange& c, const uint8_t* entries, int64_t count, int64_t record) {
    // One pass without branches: the scan runs over every entry of every index on each delete.
    const uint8_t* number = entries + c.block.keyWidth;
    uint64_t outside = 0;
    int64_t found = 0;
    for (int64_t i = 1; i <= count; ++i, number += c.block.entrySize) {
        const int64_t stored = getI64(number);
        outside |= static_cast<uint64_t>(stored) - 1 >= static_cast<uint64_t>(count) ? 1 : 0;
        found = stored == record ? i : found;
    }
    c.oldKeyPosition = found;
    return outside ? kErrCorrupt : kOk;
}

// Loads the block of every index in use into a fresh change.
int loadChangedBlocks(DbfDatabase* db, const Header& header, IndexChange* change) {
    change->state.reset();
    if (header.indexCount == 0) return kOk;
    auto state = std::make_unique<IndexChangeState>();
    for (int slot = 1; slot <= kIndexSlots; ++slot) {
        if (header.indexBlock[static_cast<size_t>(slot - 1)] == 0) continue;
        IndexSlotChange& c = state->slots.emplace_back();
        if (int rc = loadIndexBlock(db, header, slot, &c.block)) return rc;
    }
    change->state = std::move(state);
    return kOk;
}

// Brings entries 1..count of every index into memory and checks them (checkEntriesInMemory):
// the file's resident copy where it keeps one (useKept; not while the blocks move to grown
// ones), else one read each when they fit together. Indexes left out (not inMemory) are not
// checked: the caller checks them through the file.
int readResidentEntries(DbfDatabase* db, IndexChangeState& state, int64_t count, int64_t record, bool useKept) {
    int64_t total = 0;
    for (IndexSlotChange& c : state.slots) {
        if (count > c.block.capacity) return kErrCorrupt;
        uint8_t* entries = nullptr;
        if (useKept) {
            if (int rc = keptEntries(db, c.block, true, &entries)) return rc;
        }
        c.kept = entries != nullptr;
        if (c.kept) {
            if (int rc = checkEntriesInMemory(c, entries, count, record)) return rc;
        } else {
            total += (count + 1) * c.block.entrySize;
        }
    }
    if (total == 0 || total > residentLimit) return kOk;
    state.resident.reset(new (std::nothrow) ScratchBuffer(static_cast<size_t>(total)));
    if (!state.resident || !state.resident->data()) {
        state.resident.reset();
        return kOk;  // the pieces need less memory
    }
    int64_t offset = 0;
    for (IndexSlotChange& c : state.slots) {
        if (c.kept) continue;
        uint8_t* entries = state.resident->data() + offset;
        if (int rc = readBytes(db->file, c.block.entryAddress(1), entries, count * c.block.entrySize)) return rc;
        if (int rc = checkEntriesInMemory(c, entries, count, record)) return rc;
        c.residentOffset = offset;
        c.residentCount = count;
        offset += (count + 1) * c.block.entrySize;
    }
    return kOk;
}

void noteChanged(IndexSlotChange& c, int64_t entry) {
    if (c.firstChanged == 0 || entry < c.firstChanged) c.firstChanged = entry;
}

// Writes entries firstChanged..count held in memory (count = the entries the index holds now;
// the entry after them is written too when it was vacated).
int writeResidentEntries(DbfDatabase* db, const IndexSlotChange& c, const uint8_t* entries, int64_t count,
                         bool vacatedLast) {
    if (c.firstChanged == 0) return kOk;
    const int64_t last = vacatedLast ? count + 1 : count;
    if (c.firstChanged > last) return kOk;
    const int64_t at = (c.firstChanged - 1) * c.block.entrySize;
    return writeBytes(db->file, c.block.entryAddress(c.firstChanged), entries + at,
                      (last - c.firstChanged + 1) * c.block.entrySize);
}

// Opens a gap at entry target among entries target..existing and writes the new entry into it:
// one read of the entries that move and one write of them with the new entry in front.
int insertEntry(DbfDatabase* db, const IndexChangeState& state, const IndexSlotChange& c, int64_t target,
                int64_t existing) {
    const IndexBlock& block = c.block;
    const int64_t moved = existing - target + 1;
    if (c.tailOffset >= 0 && target >= c.tailFirst) {
        // The entries from target on were read while placing the key: the new entry goes in
        // front of them (over an entry before target, which is not written) and one write
        // stores them all.
        uint8_t* from = state.resident->data() + c.tailOffset + (target - c.tailFirst) * block.entrySize;
        std::memcpy(from, c.entry.data(), c.entry.size());
        return writeBytes(db->file, block.entryAddress(target), from, (moved + 1) * block.entrySize);
    }
    if (moved > 0 && moved * block.entrySize <= residentLimit) {
        ScratchBuffer buffer(static_cast<size_t>((moved + 1) * block.entrySize));
        if (buffer.data()) {
            std::memcpy(buffer.data(), c.entry.data(), c.entry.size());
            if (int rc = readBytes(db->file, block.entryAddress(target), buffer.data() + block.entrySize,
                                   moved * block.entrySize))
                return rc;
            return writeBytes(db->file, block.entryAddress(target), buffer.data(), (moved + 1) * block.entrySize);
        }
    }
    if (int rc = shiftEntries(db, block, target, existing, true)) return rc;
    return writeBytes(db->file, block.entryAddress(target), c.entry.data(), block.entrySize);
}

// Ends a key search among entries held in memory: the place of the new key is the first entry
// in lo..hi - 1 whose key is greater (hi when none). keyOf(n) is entry n's key for n >=
// firstHeld; an equal key before the place in an index without duplicates is kErrDuplicate.
template <typename KeyOf>
int placeAmongHeld(DbfDatabase* db, IndexSlotChange& c, int64_t lo, int64_t hi, int64_t firstHeld, KeyOf keyOf) {
    const IndexBlock& block = c.block;
    const size_t width = static_cast<size_t>(block.keyWidth);
    const uint8_t type = block.definition.type;
    while (lo < hi) {
        int64_t mid = lo + (hi - lo) / 2;
        if (compareKeys(type, keyOf(mid), c.entry.data(), width) <= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Equal keys sit just before the place.
    const int64_t before = lo - 1;
    if (!block.definition.duplicates && before >= 1) {
        std::vector<uint8_t> probe(width);
        const uint8_t* previous = probe.data();
        if (before >= firstHeld) {
            previous = keyOf(before);
        } else if (int rc = readEntryKey(db, block, before, probe.data())) {
            return rc;
        }
        if (compareKeys(type, previous, c.entry.data(), width) == 0) return kErrDuplicate;
    }
    c.newKeyPosition = lo;
    return kOk;
}

// Places the new key of every index of an append (see placeKey) reading the entries the insert
// will move only once. An index whose entries the file keeps resident (useKept) is searched
// there; one whose new key goes before its last entry is made resident when the file keeps
// such copies, so the next append reads nothing. Otherwise probes narrow each place down to
// kTailSearchBytes of entries, the entries from there to the last are read in one piece and
// kept for indexApplyWrite, and the search ends among them. Falls back to placeKey when the
// pieces do not fit in memory.
int placeAppendedKeys(DbfDatabase* db, IndexChangeState& state, int64_t count, bool useKept) {
    struct Range {
        int64_t lo, hi;
    };
    std::vector<Range> ranges;
    int64_t total = 0;
    for (IndexSlotChange& c : state.slots) {
        const IndexBlock& block = c.block;
        if (count > block.capacity) return kErrCorrupt;
        const size_t width = static_cast<size_t>(block.keyWidth);
        const uint8_t type = block.definition.type;
        const int64_t size = block.entrySize;
        uint8_t* kept = nullptr;
        if (useKept) {
            if (int rc = keptEntries(db, block, false, &kept)) return rc;
        }
        std::vector<uint8_t> probe(width);
        int64_t lo = 1, hi = count + 1;
        // Rising keys are common: the last entry is looked at first.
        if (count >= 1 && !kept) {
            if (int rc = readEntryKey(db, block, count, probe.data())) return rc;
            if (compareKeys(type, probe.data(), c.entry.data(), width) <= 0)
                lo = hi;
            else
                hi = count;
            if (lo < hi && useKept) {
                if (int rc = keptEntries(db, block, true, &kept)) return rc;
            }
        }
        if (kept) {
            c.kept = true;
            ranges.push_back({0, 0});
            if (int rc = placeAmongHeld(db, c, lo, hi, 1, [&](int64_t n) { return kept + (n - 1) * size; })) return rc;
            continue;
        }
        while (lo < hi && (hi - lo) * size > kTailSearchBytes) {
            int64_t mid = lo + (hi - lo) / 2;
            if (int rc = readEntryKey(db, block, mid, probe.data())) return rc;
            if (compareKeys(type, probe.data(), c.entry.data(), width) <= 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        ranges.push_back({lo, hi});
        total += (count - lo + 2) * size;
    }
    if (total > 0 && total <= residentLimit) {
        state.resident.reset(new (std::nothrow) ScratchBuffer(static_cast<size_t>(total)));
        if (state.resident && !state.resident->data()) state.resident.reset();
    }
    int64_t offset = 0;
    for (size_t i = 0; i < state.slots.size(); ++i) {
        IndexSlotChange& c = state.slots[i];
        if (c.kept) continue;
        const IndexBlock& block = c.block;
        int64_t lo = ranges[i].lo, hi = ranges[i].hi;
        if (!state.resident) {
            if (int rc = placeKey(db, block, count, c.entry.data(), 0, &c.newKeyPosition)) return rc;
            continue;
        }
        const int64_t tailCount = count - lo + 1;
        uint8_t* tail = state.resident->data() + offset;
        if (tailCount > 0) {
            if (int rc =
                    readBytes(db->file, block.entryAddress(lo), tail + block.entrySize, tailCount * block.entrySize))
                return rc;
        }
        c.tailOffset = offset;
        c.tailFirst = lo;
        offset += (tailCount + 1) * block.entrySize;
        // Entry n of the index lies in the piece at slot n - tailFirst + 1.
        auto keyOf = [&](int64_t n) { return tail + (n - c.tailFirst + 1) * block.entrySize; };
        if (int rc = placeAmongHeld(db, c, lo, hi, c.tailFirst, keyOf)) return rc;
    }
    return kOk;
}

}  // namespace

int indexPlanWrite(DbfDatabase* db, const Header& header, int64_t recordNumber, bool isNew, const uint8_t* data,
                   int64_t length, IndexChange* change) {
    if (int rc = loadChangedBlocks(db, header, change)) return rc;
    if (!change->state) return kOk;
    IndexChangeState& state = *change->state;
    const int64_t count = header.recordCount;  // entries in every index now
    // Resident copies are used unless the blocks move to grown ones during this write.
    const bool useKept = !isNew || count < header.recordCapacity();
    // An insert renumbers every index: check them all first, and keep them for the renumbering.
    if (isNew && recordNumber <= count) {
        if (int rc = readResidentEntries(db, state, count, 0, useKept)) return rc;
        for (IndexSlotChange& c : state.slots) {
            bool unused = false;
            if (!inMemory(c)) {
                if (int rc = checkEntries(db, c.block, count, 0, &unused)) return rc;
            }
        }
    }
    for (IndexSlotChange& c : state.slots) {
        c.entry.resize(static_cast<size_t>(c.block.entrySize));
        extractKeyInto(c.block.definition, data, length, c.entry.data());
    }
    if (isNew && recordNumber > count) return placeAppendedKeys(db, state, count, useKept);
    for (IndexSlotChange& c : state.slots) {
        if (isNew) {
            if (int rc = placeKey(db, c.block, count, c.entry.data(), 0, &c.newKeyPosition)) return rc;
        } else {
            if (int rc = findRecordEntry(db, c.block, count, recordNumber, &c.oldKeyPosition)) return rc;
            if (c.oldKeyPosition == 0) return kErrCorrupt;
            if (int rc = placeKey(db, c.block, count, c.entry.data(), c.oldKeyPosition, &c.newKeyPosition)) return rc;
        }
    }
    return kOk;
}

int indexRenumberForInsert(DbfDatabase* db, Header& header, int64_t recordNumber, IndexChange& change) {
    if (!change.state) return kOk;
    IndexChangeState& state = *change.state;
    const int64_t count = header.recordCount;
    if (count < 1) return kOk;
    for (IndexSlotChange& c : state.slots) {
        if (inMemory(c)) {
            // Renumbered in memory; written with the new entry.
            uint8_t* entries = nullptr;
            if (int rc = entriesOf(db, state, c, &entries)) return rc;
            uint8_t* number = entries + c.block.keyWidth;
            for (int64_t i = 1; i <= count; ++i, number += c.block.entrySize) {
                int64_t record = getI64(number);
                if (record >= recordNumber) {
                    putI64(number, record + 1);
                    noteChanged(c, i);
                }
            }
            continue;
        }
        // The record table may have grown already; only the entries in use are touched here.
        if (int rc =
                renumberEntries(db, c.block, count, count, [&](int64_t r) { return r >= recordNumber ? r + 1 : r; }))
            return rc;
    }
    return kOk;
}

int indexApplyWrite(DbfDatabase* db, Header& header, IndexChange& change, int64_t newCapacity, int64_t recordNumber,
                    bool isNew) {
    if (!change.state) return kOk;
    IndexChangeState& state = *change.state;
    const int64_t existing = header.recordCount;
    const int64_t count = isNew ? existing + 1 : existing;  // entries once this write is done
    for (IndexSlotChange& c : state.slots) {
        IndexBlock& block = c.block;
        if (newCapacity > 0) {
            if (int rc = growBlock(db, header, block, existing, newCapacity)) return rc;
        }
        if (count > block.capacity) return kErrCorrupt;
        const int64_t target = c.newKeyPosition;
        if (target < 1 || target > count) return kErrCorrupt;
        putI64(c.entry.data() + block.keyWidth, recordNumber);
        if (isNew && inMemory(c)) {
            // The whole index is in memory (renumbered there for an insert): the new entry goes
            // in there too, and one write stores what changed.
            uint8_t* entries = nullptr;
            if (int rc = entriesOf(db, state, c, &entries)) return rc;
            const size_t size = static_cast<size_t>(block.entrySize);
            std::memmove(entries + target * size, entries + (target - 1) * size,
                         static_cast<size_t>(existing - target + 1) * size);
            std::memcpy(entries + (target - 1) * size, c.entry.data(), size);
            ++c.residentCount;
            noteChanged(c, target);
            if (int rc = writeResidentEntries(db, c, entries, count, false)) return rc;
        } else if (isNew) {
            if (int rc = insertEntry(db, state, c, target, existing)) return rc;
        } else {
            // Closing the old gap and opening the new one is one shift of the entries
            // between.
            const int64_t old = c.oldKeyPosition;
            if (old < 1 || old > count) return kErrCorrupt;
            if (old < target) {
                if (int rc = shiftEntries(db, block, old + 1, target, false)) return rc;
            } else if (old > target) {
                if (int rc = shiftEntries(db, block, target, old - 1, true)) return rc;
            }
            if (int rc = writeBytes(db->file, block.entryAddress(target), c.entry.data(), block.entrySize)) return rc;
        }
    }
    return kOk;
}

int indexCheckRemove(DbfDatabase* db, const Header& header, int64_t recordNumber, IndexChange* change) {
    if (int rc = loadChangedBlocks(db, header, change)) return rc;
    if (!change->state) return kOk;
    IndexChangeState& state = *change->state;
    if (int rc = readResidentEntries(db, state, header.recordCount, recordNumber, true)) return rc;
    for (IndexSlotChange& c : state.slots) {
        if (inMemory(c)) {
            if (c.oldKeyPosition == 0) return kErrCorrupt;
            continue;
        }
        bool holdsRecord = false;
        if (int rc = checkEntries(db, c.block, header.recordCount, recordNumber, &holdsRecord)) return rc;
        if (!holdsRecord) return kErrCorrupt;
    }
    return kOk;
}

int indexRemoveRecord(DbfDatabase* db, Header& header, int64_t recordNumber, IndexChange& change) {
    if (!change.state) return kOk;
    IndexChangeState& state = *change.state;
    const int64_t count = header.recordCount;  // still counting the deleted record
    for (IndexSlotChange& c : state.slots) {
        const IndexBlock& block = c.block;
        if (inMemory(c)) {
            // Drop the entry and lower the numbers above the record in memory, then write the
            // entries from the first one that changed. When entries moved down, the vacated last
            // one becomes zero.
            uint8_t* entries = nullptr;
            if (int rc = entriesOf(db, state, c, &entries)) return rc;
            const size_t size = static_cast<size_t>(block.entrySize);
            const int64_t gone = c.oldKeyPosition;
            const bool moved = gone < count;
            std::memmove(entries + (gone - 1) * size, entries + gone * size, static_cast<size_t>(count - gone) * size);
            if (moved) std::memset(entries + (count - 1) * size, 0, size);
            int64_t first = moved ? gone : count;
            for (int64_t i = 1; i < first; ++i) {
                if (getI64(entries + (i - 1) * size + block.keyWidth) > recordNumber) {
                    first = i;
                    break;
                }
            }
            // Every number is stored again, lowered or not: a loop without branches.
            for (int64_t i = first; i < count; ++i) {
                uint8_t* number = entries + (i - 1) * size + block.keyWidth;
                int64_t record = getI64(number);
                putI64(number, record - (record > recordNumber ? 1 : 0));
            }
            if (first < count || moved) noteChanged(c, first);
            c.residentCount = count - 1;
            if (int rc = writeResidentEntries(db, c, entries, count - 1, moved)) return rc;
            continue;
        }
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
