// The record store: writing (append, insert, replace), reading and deleting records, with
// record-table growth and renumbering. Relies on the codecs for the stored form, the file
// layer for space, and the index hooks for keeping every index in step.
//
// The index hooks are called with header.recordCount as it was before the operation; the
// new count is set after the last hook has run.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "file_format.h"
#include "operation.h"

namespace tarn {

struct RecordWrite {
    int64_t record = 0;  // 0, negative or beyond the count appends
    const uint8_t* data = nullptr;
    int64_t length = 0;
    bool insert = false;
    const char* key = nullptr;        // encryption key, null or empty = none
    int method = DBF_COMPRESS_NONE;   // DBF_COMPRESS_*
    int level = 0;                    // 0 = 7
    const char* indexName = nullptr;  // record is a key number of this index when given
};

// The table capacity that follows capacity c when a write needs one more slot: c + 1000 when c
// is a multiple of 1000, otherwise c + (c mod 1000).
int64_t grownRecordCapacity(int64_t capacity);

// The block of one record as found in the file, every field checked against the file.
struct RecordBlock {
    int64_t position = 0;  // 1-based position of the 18-byte block header
    uint8_t lockSlot = 0;
    uint8_t keyLength = 0;
    int64_t uncompressedLength = 0;
    int64_t storedLength = 0;
    int64_t fileLength = 0;  // of the file when the block was read
    // The bytes read with the block header: the header and, for a short record, all of its
    // stored bytes (small records cost one read).
    static constexpr int kPrefetch = 512;
    uint8_t head[kPrefetch] = {};
    int64_t headLength = 0;
    int64_t size() const { return kBlockHeaderSize + storedLength; }
};

// Reads and checks record n's table entry and block header (see readRecordTableEntry): a
// block whose stored bytes do not lie wholly inside the file, or a negative length, is error
// 11. fileLength is the file's length when the caller knows it, else 0.
int readRecordBlock(DbfDatabase* db, const Header& header, int64_t n, RecordBlock* block, int64_t fileLength = 0);

// Record n as the caller wrote it: reads the block and decodes its stored bytes with the key
// chosen from keyText (see decodeStoredRecord). Errors: those of readRecordBlock and of
// decodeStoredRecord, kErrIo read failure. Allocation is bounded by what the file can hold.
int decodeRecord(DbfDatabase* db, const Header& header, int64_t n, const char* keyText, std::vector<uint8_t>* out);

// The bodies of the record operations, run under the operation frame (lock held, fresh header).
int writeRecord(Op& op, const RecordWrite& request, int64_t* written);
int readRecord(Op& op, int64_t record, void* buffer, int64_t bufferSize, const char* key, const char* indexName,
               int64_t* delivered);
int deleteRecord(Op& op, int64_t record);
// Decodes records first..first + count - 1 in turn and hands each to visit (its number and
// bytes, valid during the call), which returns false to stop after it. *done counts the records
// visited. Errors: those of readRecord, kErrBadNumber when the range leaves 1..count.
int visitRecords(Op& op, int64_t first, int64_t count, const char* key,
                 const std::function<bool(int64_t, const uint8_t*, size_t)>& visit, int64_t* done);
// Appends requests[0..count) after the last record as one change, in one write bracket: one
// journal and one commit for the whole batch, the indexes kept as for single appends. Each
// request's record number, insert flag and index name are ignored. The first new record's number
// goes to *first. Any failure takes the whole batch back. Errors: those of writeRecord; an empty
// batch is kErrBadParam.
int appendRecords(Op& op, const RecordWrite* requests, size_t count, int64_t* first);

}  // namespace tarn
