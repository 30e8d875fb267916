// Record write, read and delete: where a record's block goes, how the record table grows and
// shifts when records are inserted and deleted, and the calls that keep the indexes in step.
#include "record_store.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "byte_order.h"
#include "codecs.h"
#include "file_layer.h"
#include "index_hooks.h"
#include "scratch_buffer.h"

namespace tarn {

namespace {

bool keyTooLong(const char* key) { return key && std::strlen(key) > static_cast<size_t>(kMaxKeyLength); }

// Every read splits a key text at its spaces into one key per record number, so a record
// encrypted with a key holding a space could never be read back: such a key is refused on write.
bool keyHasSpace(const char* key) { return key && std::strchr(key, ' ') != nullptr; }

int writeTableEntry(DbfDatabase* db, const Header& h, int64_t n, int64_t position) {
    uint8_t entry[8];
    putI64(entry, position);
    return writeBytes(db->file, recordTableEntryPosition(h, n), entry, 8);
}

// The block header and the stored bytes: one write for a small record; a larger one is written
// from the stored bytes themselves after its header, so that a write never holds a second full
// copy of the record (the stored bytes are the one copy it makes).
int writeRecordBlock(DbfDatabase* db, int64_t position, uint8_t lockSlot, const StoredRecord& stored) {
    constexpr size_t kOneWriteBytes = 4096;
    uint8_t block[kBlockHeaderSize + kOneWriteBytes] = {};
    block[kBlockLockSlot] = lockSlot;
    block[kBlockKeyLength] = stored.keyLength;
    putI64(block + kBlockUncompressedLength, stored.uncompressedLength);
    putI64(block + kBlockStoredLength, static_cast<int64_t>(stored.bytes.size()));
    if (stored.bytes.size() <= kOneWriteBytes) {
        if (!stored.bytes.empty()) std::memcpy(block + kBlockHeaderSize, stored.bytes.data(), stored.bytes.size());
        return writeBytes(db->file, position, block, static_cast<int64_t>(kBlockHeaderSize + stored.bytes.size()));
    }
    if (int rc = writeBytes(db->file, position, block, kBlockHeaderSize)) return rc;
    return writeBytes(db->file, position + kBlockHeaderSize, stored.bytes.data(),
                      static_cast<int64_t>(stored.bytes.size()));
}

// Table entries that a write shifts, kept so that a failed write can put them back: the
// header on disk still holds the old count then, and must find every record where it was.
struct SavedEntries {
    int64_t position = 0;  // 0 = nothing shifted
    // The saved entries at `offset` in `buffer`, with 8 spare bytes before them (insert: the new
    // entry goes there) and 8 after (delete: the zero entry), so each shift is a single write.
    std::unique_ptr<ScratchBuffer> buffer;
    int64_t offset = 8;
    int64_t length = 0;
    int64_t clearPosition = 0;  // an entry the shift filled that was zero before
    uint8_t* entries() const { return buffer->data() + offset; }
};

int readEntries(DbfDatabase* db, const Header& h, int64_t first, int64_t count, SavedEntries* saved) {
    saved->length = 8 * count;
    saved->buffer.reset(new (std::nothrow) ScratchBuffer(static_cast<size_t>(saved->length + 16)));
    if (!saved->buffer || !saved->buffer->data()) {
        saved->buffer.reset();
        return kErrNoMemory;
    }
    if (int rc = readBytes(db->file, recordTableEntryPosition(h, first), saved->entries(), saved->length)) return rc;
    saved->position = recordTableEntryPosition(h, first);
    return kOk;
}

// Puts the shifted entries back (the rollback step of a write that shifted them).
int restoreEntries(DbfDatabase* db, const SavedEntries& saved) {
    if (saved.position == 0) return kOk;
    if (int rc = writeBytes(db->file, saved.position, saved.entries(), saved.length)) return rc;
    if (saved.clearPosition != 0) {
        uint8_t zero[8] = {};
        return writeBytes(db->file, saved.clearPosition, zero, 8);
    }
    return kOk;
}

// Space for a record block. When no free space fits, the block goes at the end of the file, and
// writing it there is what extends the file (allocate would first write zeros there).
// knownLength is the file's length when the caller knows it has not changed, else 0.
int placeBlock(DbfDatabase* db, Header& h, int64_t size, int64_t knownLength, int64_t* position) {
    if (int rc = allocateInFreeSpace(db, h, size, position)) return rc;
    if (*position != 0) return kOk;
    int64_t length = knownLength;
    if (length == 0) {
        if (int rc = fileLengthOf(db->file, &length)) return rc;
    }
    *position = length + 1;
    return kOk;
}

struct OldTable {
    int64_t position = 0;
    int64_t size = 0;
};

// The body of a write, under the "being modified" marker: plans the index changes, encodes the
// record, grows the record table when it is full, releases a replaced block and places the new
// one, writes the table entry (shifting the following ones for an insert) and updates the indexes.
int placeRecord(Op& op, const RecordWrite& rq, int64_t n, int64_t fileLength, int64_t* written, OldTable* oldTable,
                SavedEntries* saved, int64_t grownAtLeast = 0) {
    DbfDatabase* db = op.db;
    Header& h = op.header;
    const int64_t oldCount = h.recordCount;
    const bool isNew = rq.insert || n <= 0 || n > oldCount;
    const int64_t newCount = isNew ? oldCount + 1 : oldCount;
    if (isNew && (n <= 0 || n > newCount)) n = newCount;

    int64_t newCapacity = 0;
    if (newCount > h.recordCapacity()) newCapacity = std::max(grownRecordCapacity(h.recordCapacity()), grownAtLeast);

    IndexChange indexes;
    if (int rc = indexPlanWrite(db, h, n, isNew, rq.data, rq.length, &indexes)) return rc;

    StoredRecord stored;
    if (int rc = encodeRecord(rq.data, rq.length, rq.method, rq.level, rq.key, &stored)) return rc;

    // A replaced record locked by another user stays as it is; the writer's own lock is kept.
    RecordBlock old;
    if (!isNew) {
        if (int rc = readRecordBlock(db, h, n, &old)) return rc;
        if (old.lockSlot != 0 && old.lockSlot != db->userSlot) return kErrAccess;
    }

    // The table is copied, not moved: until the header naming the new table is written, the old
    // one stays intact on disk so that a failure later in this write loses no record. Its
    // space is given back once the write is committed.
    if (newCapacity > 0) {
        int64_t newSize = newCapacity * 8, position = 0;
        if (int rc = allocate(db, h, newSize, &position)) return rc;
        if (position == 0) return kErrInternal;
        if (int rc = copyBytes(db->file, h.recordTablePosition, db->file, position, h.recordTableSize)) return rc;
        *oldTable = OldTable{h.recordTablePosition, h.recordTableSize};
        h.recordTablePosition = position;
        h.recordTableSize = newSize;
    }

    // A replaced record gives its space back first, so a record of the same stored length
    // lands where it was.
    if (!isNew) {
        if (int rc = release(db, h, old.position, old.size())) return rc;
    }
    int64_t position = 0;
    // Only an append without table growth leaves the file as long as it was at the start.
    int64_t knownLength = isNew && newCapacity == 0 ? fileLength : 0;
    if (int rc =
            placeBlock(db, h, kBlockHeaderSize + static_cast<int64_t>(stored.bytes.size()), knownLength, &position))
        return rc;
    if (position == 0) return kErrInternal;
    // An append writes its table entry first: the block then goes past the file's end, where a
    // journaled change saves nothing, so the change journals the header's page and the entry's
    // page in one batch (one flush at the flushing level) instead of two. The entry lies past the
    // record count until the header is written.
    const bool append = isNew && n == newCount;
    if (append) {
        if (int rc = writeTableEntry(db, h, n, position)) return rc;
    }
    if (int rc = writeRecordBlock(db, position, isNew ? 0 : old.lockSlot, stored)) return rc;

    if (isNew && n < newCount) {
        // The entries from n up move one slot up and the new entry takes slot n: one write.
        if (int rc = readEntries(db, h, n, oldCount - n + 1, saved)) return rc;
        saved->clearPosition = recordTableEntryPosition(h, newCount);
        uint8_t* shifted = saved->entries() - 8;
        putI64(shifted, position);
        if (int rc = writeBytes(db->file, saved->position, shifted, saved->length + 8)) return rc;
        if (int rc = indexRenumberForInsert(db, h, n, indexes)) return rc;
    } else if (!append && (isNew || position != old.position)) {  // a record rewritten in place keeps its entry
        if (int rc = writeTableEntry(db, h, n, position)) return rc;
    }
    if (int rc = indexApplyWrite(db, h, indexes, newCapacity, n, isNew)) return rc;
    h.recordCount = newCount;
    *written = n;
    return kOk;
}

}  // namespace

int readRecordBlock(DbfDatabase* db, const Header& header, int64_t n, RecordBlock* block, int64_t fileLength) {
    if (fileLength == 0) {
        if (int rc = fileLengthOf(db->file, &fileLength)) return rc;
    }
    int64_t position = 0;
    if (int rc = readRecordTableEntry(db, header, n, fileLength, &position)) return rc;
    block->headLength = std::min<int64_t>(RecordBlock::kPrefetch, fileLength - position + 1);
    if (int rc = readBytes(db->file, position, block->head, block->headLength)) return rc;
    block->position = position;
    block->fileLength = fileLength;
    block->lockSlot = block->head[kBlockLockSlot];
    block->keyLength = block->head[kBlockKeyLength];
    block->uncompressedLength = getI64(block->head + kBlockUncompressedLength);
    block->storedLength = getI64(block->head + kBlockStoredLength);
    if (block->uncompressedLength < 0 || block->storedLength < 0) return kErrCorrupt;
    // The stored bytes must lie inside the file too.
    if (block->storedLength > fileLength - (position + kBlockHeaderSize - 1)) return kErrCorrupt;
    return kOk;
}

int decodeRecord(DbfDatabase* db, const Header& header, int64_t n, const char* keyText, std::vector<uint8_t>* out) {
    out->clear();
    RecordBlock block;
    if (int rc = readRecordBlock(db, header, n, &block)) return rc;
    std::vector<uint8_t> stored;
    if (!tryResize(&stored, block.storedLength)) return kErrNoMemory;
    if (block.size() <= block.headLength) {
        if (!stored.empty()) std::memcpy(stored.data(), block.head + kBlockHeaderSize, stored.size());
    } else if (readBytes(db->file, block.position + kBlockHeaderSize, stored.data(), block.storedLength) != kOk) {
        return kErrIo;
    }
    return decodeStoredRecord(&stored, block.uncompressedLength, block.keyLength, keyText, n, out);
}

int64_t grownRecordCapacity(int64_t capacity) {
    return capacity % 1000 == 0 ? capacity + 1000 : capacity + capacity % 1000;
}

namespace {

// A request's length fits the address space, its bytes can be read and its key is not too long
// and holds no space.
bool writeRequestValid(const RecordWrite& rq) {
    if (rq.length < 0 || static_cast<uint64_t>(rq.length) > std::numeric_limits<size_t>::max()) return false;
    if (rq.length > 0 && !platform::isReadableMemory(rq.data, static_cast<size_t>(rq.length))) return false;
    return !keyTooLong(rq.key) && !keyHasSpace(rq.key);
}

}  // namespace

int writeRecord(Op& op, const RecordWrite& rq, int64_t* written) {
    DbfDatabase* db = op.db;
    if (!writeRequestValid(rq)) return kErrBadParam;
    if (op.header.databaseLock != 0 && op.header.databaseLock != db->userSlot) return kErrAccess;
    int64_t fileLength = 0;
    if (int rc = checkRecordTable(db, op.header, &fileLength)) return rc;
    int64_t n = rq.record;
    if (rq.indexName && *rq.indexName) {
        if (int rc = indexKeyToRecordNumber(db, op.header, rq.indexName, n, &n)) return rc;
    }
    OldTable oldTable;
    SavedEntries saved;
    int rc = runWrite(op, [&](Op& o) {
        o.rollback.push_back([&] { return restoreEntries(db, saved); });
        return placeRecord(o, rq, n, fileLength, written, &oldTable, &saved);
    });
    if (rc != kOk || oldTable.size == 0) return rc;
    // The grown table is committed; the old one's space becomes free. A failure here costs
    // only that space (pack recovers it): every record is already reachable.
    if (release(db, op.header, oldTable.position, oldTable.size) == kOk) writeHeader(db, op.header);
    return kOk;
}

int appendRecords(Op& op, const RecordWrite* requests, size_t count, int64_t* first) {
    DbfDatabase* db = op.db;
    if (count == 0 || !requests) return kErrBadParam;
    for (size_t i = 0; i < count; ++i) {
        if (!writeRequestValid(requests[i])) return kErrBadParam;
    }
    if (op.header.databaseLock != 0 && op.header.databaseLock != db->userSlot) return kErrAccess;
    int64_t fileLength = 0;
    if (int rc = checkRecordTable(db, op.header, &fileLength)) return rc;
    // Every table a growth in the batch leaves behind; given back once the batch is committed.
    std::vector<OldTable> oldTables;
    int rc = runWrite(op, [&](Op& o) {
        // The batch's table entries lie side by side: the journal saves what they replace in
        // one batch before the first is written, and entries and blocks reach the file in a few
        // large writes at the end.
        const Header& h = o.header;
        const int64_t inTable = std::min<int64_t>(static_cast<int64_t>(count), h.recordCapacity() - h.recordCount);
        if (inTable > 0) {
            if (int code = journalAhead(db->file, {{recordTableEntryPosition(h, h.recordCount + 1), 8 * inTable}}))
                return code;
        }
        GatheringScope gathering(db->file);
        for (size_t i = 0; i < count; ++i) {
            RecordWrite rq = requests[i];
            rq.record = 0;
            rq.insert = false;
            rq.indexName = nullptr;
            OldTable oldTable;
            SavedEntries saved;  // an append shifts no entries
            int64_t written = 0;
            // A batch that fills the table grows it once for the rest of the batch and a quarter
            // more than the records then held (a multiple of 1000, so that single appends go on
            // growing it by 1000): a load in many batches moves the table (and every index
            // block) a few times, not once for every 1000 records.
            const int64_t wanted = std::max(h.recordCount + static_cast<int64_t>(count - i), h.recordCount / 4 * 5);
            const int64_t grownAtLeast = (wanted + 999) / 1000 * 1000;
            // Only the first record finds the file as long as it was when the batch began.
            if (int code = placeRecord(o, rq, 0, i == 0 ? fileLength : 0, &written, &oldTable, &saved, grownAtLeast))
                return code;
            if (oldTable.size != 0) oldTables.push_back(oldTable);
            if (i == 0) *first = written;
        }
        return gathering.finish();
    });
    if (rc != kOk || oldTables.empty()) return rc;
    // As for a single write: a failure here costs only the space (pack recovers it).
    for (const OldTable& table : oldTables)
        if (release(db, op.header, table.position, table.size) != kOk) return kOk;
    writeHeader(db, op.header);
    return kOk;
}

int readRecord(Op& op, int64_t n, void* buffer, int64_t bufferSize, const char* key, const char* indexName,
               int64_t* delivered) {
    DbfDatabase* db = op.db;
    const Header& h = op.header;
    *delivered = 0;
    if (buffer) {
        if (bufferSize <= 0 || static_cast<uint64_t>(bufferSize) > std::numeric_limits<size_t>::max())
            return kErrBadParam;
        if (!platform::isReadableMemory(buffer, static_cast<size_t>(bufferSize))) return kErrBadParam;
    }
    if (keyTooLong(key)) return kErrBadParam;
    if (n < 1 || n > h.recordCount) return kErrBadNumber;
    if (indexName && *indexName) {
        if (int rc = indexKeyToRecordNumber(db, h, indexName, n, &n)) return rc;
        if (n < 1 || n > h.recordCount) return kErrCorrupt;
    }
    std::vector<uint8_t> record;
    if (int rc = decodeRecord(db, h, n, key, &record)) return rc;
    int64_t length = static_cast<int64_t>(record.size());
    if (buffer) {
        length = std::min(length, bufferSize);
        if (length > 0) std::memcpy(buffer, record.data(), static_cast<size_t>(length));
    }
    *delivered = length;
    return kOk;
}

int visitRecords(Op& op, int64_t first, int64_t count, const char* key,
                 const std::function<bool(int64_t, const uint8_t*, size_t)>& visit, int64_t* done) {
    *done = 0;
    if (keyTooLong(key)) return kErrBadParam;
    if (first < 1 || count < 0 || count > op.header.recordCount - first + 1) return kErrBadNumber;
    std::vector<uint8_t> record;
    for (int64_t n = first; n < first + count; ++n) {
        if (int rc = decodeRecord(op.db, op.header, n, key, &record)) return rc;
        ++*done;
        if (!visit(n, record.data(), record.size())) break;
    }
    return kOk;
}

int deleteRecord(Op& op, int64_t n) {
    DbfDatabase* db = op.db;
    if (op.header.databaseLock != 0 && op.header.databaseLock != db->userSlot) return kErrAccess;
    if (n < 1 || n > op.header.recordCount) return kErrBadNumber;
    if (int rc = checkRecordTable(db, op.header)) return rc;
    IndexChange indexes;
    if (int rc = indexCheckRemove(db, op.header, n, &indexes)) return rc;
    SavedEntries saved;
    return runWrite(op, [&](Op& o) -> int {
        o.rollback.push_back([&] { return restoreEntries(db, saved); });
        Header& h = o.header;
        RecordBlock block;
        if (int rc = readRecordBlock(db, h, n, &block)) return rc;
        if (block.lockSlot != 0 && block.lockSlot != db->userSlot) return kErrAccess;
        // The block's space is zeroed and the table's tail shifted: the journal saves both
        // together (one batch, one flush where the level flushes) before either is written.
        if (int rc = journalAhead(db->file, {{block.position, block.size()},
                                             {recordTableEntryPosition(h, n), 8 * (h.recordCount - n + 1)}}))
            return rc;
        if (int rc = release(db, h, block.position, block.size())) return rc;
        // The following entries move down one slot and the old last entry becomes zero: one write.
        if (int rc = readEntries(db, h, n, h.recordCount - n + 1, &saved)) return rc;
        std::memset(saved.entries() + saved.length, 0, 8);
        if (int rc = writeBytes(db->file, saved.position, saved.entries() + 8, saved.length)) return rc;
        if (int rc = indexRemoveRecord(db, h, n, indexes)) return rc;
        --h.recordCount;
        if (block.lockSlot != 0 && h.lockCount > 0) --h.lockCount;
        return kOk;
    });
}

}  // namespace tarn
