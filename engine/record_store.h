// The record store: writing (append, insert, replace), reading and deleting records, with
// record-table growth and renumbering. Relies on the codecs for the stored form, the file
// layer for space, and the index hooks for keeping every index in step.
//
// The index hooks are called with header.recordCount as it was before the operation; the
// new count is set after the last hook has run.
#pragma once

#include <cstdint>

#include "engine.h"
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

// The bodies of the record operations, run under the operation frame (lock held, fresh header).
int writeRecord(Op& op, const RecordWrite& request, int64_t* written);
int readRecord(Op& op, int64_t record, void* buffer, int64_t bufferSize, const char* key, const char* indexName,
               int64_t* delivered);
int deleteRecord(Op& op, int64_t record);

}  // namespace tarn
