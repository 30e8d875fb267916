// What the record store asks of the indexes when records are written, inserted and deleted.
// Every function returns an engine error code and changes only index blocks, the index
// directory in the in-memory header, and free space. The index subsystem implements them: it
// builds on the record store (it reads records to build keys), so the store names here only
// what it needs and never includes an index header.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "database.h"
#include "file_format.h"

namespace tarn {

struct IndexChangeState;

// What the indexes loaded for one write or delete, kept from the step that checks and plans it
// to the steps that carry it out, so that each index block is read and each key extracted once.
// Filled and used by the index subsystem only.
struct IndexChange {
    IndexChange();
    ~IndexChange();
    IndexChange(const IndexChange&) = delete;
    IndexChange& operator=(const IndexChange&) = delete;
    std::unique_ptr<IndexChangeState> state;
};

// In every function below header.recordCount is the count before the write (it still counts a
// record being deleted); header.recordTableSize may already be the grown table's.

// Before anything is written: the places of the new key in every index in use and, for a
// replaced record, the place of its current entry. A duplicate in an index without
// duplicates is kErrDuplicate; a replaced record without an entry is kErrCorrupt, and so is, for an
// insert (which renumbers), a stored record number outside 1..count in any index.
int indexPlanWrite(DbfDatabase* db, const Header& header, int64_t recordNumber, bool isNew, const uint8_t* data,
                   int64_t length, IndexChange* change);

// Insert in front of existing records: every stored record number >= recordNumber rises by 1.
int indexRenumberForInsert(DbfDatabase* db, Header& header, int64_t recordNumber, IndexChange& change);

// For every index in use, in slot order: when the record table grew (newCapacity > 0), move
// the index block to a block sized for newCapacity; for a replaced record remove its old
// entry; then insert the planned entry with recordNumber at its planned place.
int indexApplyWrite(DbfDatabase* db, Header& header, IndexChange& change, int64_t newCapacity, int64_t recordNumber,
                    bool isNew);

// Before a delete writes anything: every index loads, holds only record numbers in 1..count,
// and holds the record; else kErrCorrupt (a delete stopped half-way would leave the indexes it
// already changed out of step with the record table).
int indexCheckRemove(DbfDatabase* db, const Header& header, int64_t recordNumber, IndexChange* change);
// Delete: removes the record's entry from every index and lowers stored numbers above it.
int indexRemoveRecord(DbfDatabase* db, Header& header, int64_t recordNumber, IndexChange& change);

// A key number of the named index (trimmed and upper-cased) as a record number: no such
// index is kErrNoIndex, a key number outside 1..count kErrBadNumber, a stored number outside
// 0..count kErrCorrupt.
int indexKeyToRecordNumber(DbfDatabase* db, const Header& header, const char* indexName, int64_t keyNumber,
                           int64_t* recordNumber);

}  // namespace tarn
