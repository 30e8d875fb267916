// The random writes of the kill test, shared by the writer that gets killed (journal_writer)
// and the test that replays them on a model: appends, batch appends (one change of several
// records), inserts, deletes and replaces of records of 20 to 3000 bytes, plain, run-length or zlib, whose first four
// bytes are a serial number (the key of an integer index). The n-th write depends only on the seed and the record count
// before it, so both sides compute the same sequence.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "include/tarn32.h"
#include "maintenance_tool.h"

namespace tarn::test {

constexpr char kWorkloadIndex[] = "SERIAL";

struct WorkloadWrite {
    enum Kind { Append, Insert, Delete, Replace, Batch } kind = Append;
    int64_t record = 0;  // 1-based; unused for appends
    std::string data;
    std::vector<std::string> batch;  // the records of a batch append
    int method = DBF_COMPRESS_NONE;
};

inline std::string workloadRecord(std::mt19937& random, int32_t serial) {
    size_t length = 20 + random() % 2981;
    std::string data(4, '\0');
    std::memcpy(data.data(), &serial, 4);
    // Runs of one letter (which run-length coding shrinks) between stretches of noise.
    while (data.size() < length) {
        size_t run = 1 + random() % 40;
        char c = static_cast<char>(random() % 3 == 0 ? random() % 256 : 'a' + random() % 4);
        data.append(std::min(run, length - data.size()), c);
    }
    return data;
}

inline WorkloadWrite nextWorkloadWrite(std::mt19937& random, int64_t count, int32_t serial) {
    WorkloadWrite w;
    unsigned pick = random() % 10;
    if (count < 5 || pick < 4) {
        w.kind = pick == 3 ? WorkloadWrite::Batch : WorkloadWrite::Append;
    } else {
        w.kind = pick < 6 ? WorkloadWrite::Insert : pick < 8 ? WorkloadWrite::Delete : WorkloadWrite::Replace;
        w.record = 1 + static_cast<int64_t>(random() % static_cast<unsigned>(count));
    }
    const int methods[] = {DBF_COMPRESS_NONE, DBF_COMPRESS_RLE, DBF_COMPRESS_LZW};
    w.method = methods[random() % 3];
    if (w.kind == WorkloadWrite::Batch) {
        // Its records share the serial (the index allows duplicates).
        size_t size = 2 + random() % 30;
        for (size_t i = 0; i < size; ++i) w.batch.push_back(workloadRecord(random, serial));
    } else if (w.kind != WorkloadWrite::Delete) {
        w.data = workloadRecord(random, serial);
    }
    return w;
}

inline void applyToModel(std::vector<std::string>& records, const WorkloadWrite& w) {
    switch (w.kind) {
        case WorkloadWrite::Append:
            records.push_back(w.data);
            break;
        case WorkloadWrite::Batch:
            records.insert(records.end(), w.batch.begin(), w.batch.end());
            break;
        case WorkloadWrite::Insert:
            records.insert(records.begin() + (w.record - 1), w.data);
            break;
        case WorkloadWrite::Delete:
            records.erase(records.begin() + (w.record - 1));
            break;
        case WorkloadWrite::Replace:
            records[static_cast<size_t>(w.record - 1)] = w.data;
            break;
    }
}

inline int32_t applyToDatabase(DBFHANDLE db, const WorkloadWrite& w) {
    if (w.kind == WorkloadWrite::Delete) return dbfDeleteRecord(db, w.record);
    if (w.kind == WorkloadWrite::Batch) {
        std::vector<BatchRecord> batch(w.batch.size());
        for (size_t i = 0; i < batch.size(); ++i) {
            batch[i].data = w.batch[i].data();
            batch[i].length = static_cast<int64_t>(w.batch[i].size());
            batch[i].compression = w.method;
        }
        return appendRecordBatch(db, batch.data(), batch.size(), nullptr);
    }
    int64_t at = w.kind == WorkloadWrite::Append ? 0 : w.record;
    return dbfSetRecordEx(db, at, w.data.data(), static_cast<int64_t>(w.data.size()), w.kind == WorkloadWrite::Insert,
                          nullptr, w.method, 0, nullptr, nullptr);
}

}  // namespace tarn::test
