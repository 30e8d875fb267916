// Index blocks in the file: the definition record followed by the sorted
// entries (key, then the record number as signed 64-bit). Loading a block
// checks it against the header and the file; entries are located by binary
// search and scanned in large pieces. Uses the file layer only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "byte_order.h"
#include "database.h"
#include "file_format.h"
#include "file_layer.h"
#include "index_keys.h"
#include "scratch_buffer.h"

namespace tarn {

// One index block as loaded and checked for an operation.
struct IndexBlock {
    int slot = 0;
    int64_t position = 0;  // file position of the definition record
    IndexDefinition definition;
    int64_t keyWidth = 0;
    int64_t entrySize = 0;  // keyWidth + 8
    int64_t capacity = 0;   // entries the block holds
    int64_t entryAddress(int64_t n) const { return position + kIndexDefinitionSize + (n - 1) * entrySize; }
    int64_t size() const { return kIndexDefinitionSize + capacity * entrySize; }
};

// Size of an index block for a key width and capacity; -1 when it does not fit
// in 64 bits.
int64_t indexBlockSize(int64_t keyWidth, int64_t capacity);

// Reads and checks the block in a directory slot: a definition with a known
// type and a key width that fits, the block inside the file and clear of the
// header, the record table and the starts of the other index blocks, room for
// the header's record count. kErrCorrupt when damaged. capacity 0 means the record
// table's capacity in the header; entries -1 means the header's record count.
int loadIndexBlock(DbfDatabase* db, const Header& header, int slot, IndexBlock* block, int64_t capacity = 0,
                   int64_t entries = -1);

// indexFind and loadIndexBlock in one pass: the checked block of the named index, kErrNoIndex
// when there is none.
int findIndexBlock(DbfDatabase* db, const Header& header, const std::string& normalisedName, IndexBlock* block);

// The slot (1..16) of the index with this normalised name, 0 when none.
int indexFind(DbfDatabase* db, const Header& header, const std::string& normalisedName, int* slot);

// Reads entry n: its key (keyWidth bytes) and/or its record number.
int readEntryKey(DbfDatabase* db, const IndexBlock& block, int64_t n, uint8_t* key);
int readEntryRecord(DbfDatabase* db, const IndexBlock& block, int64_t n, int64_t* record);

// Reads keys for a binary search: single entries while the range is wide, then the whole
// remaining range at once, so the last probes cost no file reads.
struct KeyReader {
    DbfDatabase* db = nullptr;
    const IndexBlock* block = nullptr;
    std::vector<uint8_t> window;  // keys of entries windowFirst..windowFirst + windowCount - 1
    int64_t windowFirst = 0, windowCount = 0;
    std::vector<uint8_t> single;
    KeyReader(DbfDatabase* database, const IndexBlock& indexBlock) : db(database), block(&indexBlock) {}
    // The key of entry n while a search covers entries lo..hi; *key stays valid until the next call.
    int key(int64_t n, int64_t lo, int64_t hi, const uint8_t** key);
};

// Reads the record numbers of entries 1..count in large pieces and calls visit(position,
// record) for each until it returns false. Returns the read's error code (kOk also when visit
// stopped the scan).
template <typename Visit>
int scanRecordNumbers(DbfDatabase* db, const IndexBlock& block, int64_t count, Visit&& visit) {
    if (count > block.capacity) return kErrCorrupt;
    const int64_t perPiece = std::max<int64_t>(1, kPieceSize / block.entrySize);
    ScratchBuffer piece(static_cast<size_t>(std::min(count, perPiece) * block.entrySize));
    if (!piece.data()) return kErrNoMemory;
    for (int64_t first = 1; first <= count; first += perPiece) {
        const int64_t n = std::min(perPiece, count - first + 1);
        if (int rc = readBytes(db->file, block.entryAddress(first), piece.data(), n * block.entrySize)) return rc;
        const uint8_t* p = piece.data() + block.keyWidth;
        for (int64_t i = 0; i < n; ++i, p += block.entrySize)
            if (!visit(first + i, getI64(p))) return kOk;
    }
    return kOk;
}

// The key position of the entry holding record among entries 1..count; 0 when
// none. Reads the entries in large pieces.
int findRecordEntry(DbfDatabase* db, const IndexBlock& block, int64_t count, int64_t record, int64_t* keyPosition);

// Where key goes among entries 1..count, leaving out entry skipPosition (0 =
// none): 1 + the number of the other entries whose key is less than or equal to
// it. kErrDuplicate when an equal key exists in an index without duplicates. Binary
// search over the sorted entries.
int placeKey(DbfDatabase* db, const IndexBlock& block, int64_t count, const uint8_t* key, int64_t skipPosition,
             int64_t* keyPosition);

// The most bytes of index entries one write or delete keeps in memory, all its indexes together
// (64 MiB; a negative value restores that); larger indexes are changed in pieces through the
// file. Both ways leave the same bytes: tests run them side by side.
void setIndexChangeMemory(int64_t bytes);

}  // namespace tarn
