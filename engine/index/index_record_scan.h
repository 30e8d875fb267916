// Reading records one after another for index creation and content search: the
// record table in large pieces and the data blocks through a read-ahead window,
// so that records laid out one after another cost one file read per megabyte.
// Records that are compressed or encrypted, and anything unusual, go through
// decodeRecord, which gives the same bytes and the same errors.
#pragma once

#include <cstdint>
#include <vector>

#include "database.h"
#include "file_format.h"

namespace tarn {

struct RecordScan {
    DbfDatabase* db = nullptr;
    const Header* header = nullptr;
    const char* keyText = nullptr;  // decryption key text, as decodeRecord takes it
    // Read-ahead state.
    int64_t fileLength = 0;
    std::vector<int64_t> tableEntries;  // entries of records tableFirst.. from the record table
    int64_t tableFirst = 0;
    std::vector<uint8_t> window;  // file bytes from windowPosition on
    int64_t windowPosition = 0;
    std::vector<uint8_t> decoded;  // record bytes when decodeRecord was needed
};

int beginRecordScan(DbfDatabase* db, const Header& header, const char* keyText, RecordScan* scan);
// Record n (1..count) as the caller wrote it; *bytes stays valid until the next
// call.
int scanRecord(RecordScan& scan, int64_t n, const uint8_t** bytes, int64_t* length);

}  // namespace tarn
