// Sequential record reading for index creation and content search (see
// index_record_scan.h).
#include "index_record_scan.h"

#include <algorithm>

#include "byte_order.h"
#include "record_store.h"
#include "file_layer.h"

namespace tarn {

namespace {
// Table entries are 8 bytes each, so one refill of the table cache reads at most 65536 × 8 =
// 524288 bytes.
constexpr int64_t kTableEntriesPerRead = 65536;
// The stored-length test in scanRecord turns away any block whose header and bytes together exceed
// this size, so every record read directly fits in one window.
constexpr int64_t kWindowSize = kPieceSize;
}  // namespace

// Clears all read-ahead state. A tableFirst of 0 marks the table cache as empty, so the first
// scanRecord call always reads the table. The scan keeps pointers to header and keyText, so both
// must outlive it. The result of fileLengthOf is returned, and fileLength bounds every later read.
int beginRecordScan(DbfDatabase* db, const Header& header, const char* keyText, RecordScan* scan) {
    scan->db = db;
    scan->header = &header;
    scan->keyText = keyText;
    scan->tableEntries.clear();
    scan->tableFirst = 0;
    scan->window.clear();
    scan->windowPosition = 0;
    return fileLengthOf(db->file, &scan->fileLength);
}

int scanRecord(RecordScan& scan, int64_t n, const uint8_t** bytes, int64_t* length) {
    const Header& header = *scan.header;
    if (n < 1 || n > header.recordCount) return kErrBadNumber;
    // The record's table entry, from a piece of the table read at once.
    int64_t index = n - scan.tableFirst;
    // The cache is refilled when it is empty or n falls outside it. For example, with records
    // 1..65536 cached and n = 65537, index is 65536, which equals the size, so the cache is
    // reloaded starting at record 65537.
    if (scan.tableFirst == 0 || index < 0 || index >= static_cast<int64_t>(scan.tableEntries.size())) {
        // Never reads past the last record: with recordCount 10 and n 4, count is 7.
        int64_t count = std::min(kTableEntriesPerRead, header.recordCount - n + 1);
        if (int rc = checkRecordTableEntries(header, n, count, scan.fileLength)) return rc;
        std::vector<uint8_t> raw(static_cast<size_t>(8 * count));
        if (int rc = readBytes(scan.db->file, recordTableEntryPosition(header, n), raw.data(), 8 * count)) return rc;
        scan.tableEntries.resize(static_cast<size_t>(count));
        for (int64_t i = 0; i < count; ++i) scan.tableEntries[static_cast<size_t>(i)] = getI64(raw.data() + 8 * i);
        scan.tableFirst = n;
        index = 0;
    }
    int64_t position = scan.tableEntries[static_cast<size_t>(index)];
    auto viaDecoder = [&]() {
        if (int rc = decodeRecord(scan.db, header, n, scan.keyText, &scan.decoded)) return rc;
        *bytes = scan.decoded.data();
        *length = static_cast<int64_t>(scan.decoded.size());
        return static_cast<int>(kOk);
    };
    // An entry that cannot hold a whole block header before the end of the file is not read here;
    // decodeRecord handles it.
    if (position < 1 || position > scan.fileLength - kBlockHeaderSize + 1) return viaDecoder();
    // The block header, and the stored bytes when they fit the read-ahead window.
    auto inWindow = [&](int64_t from, int64_t size) {
        return from >= scan.windowPosition &&
               from + size <= scan.windowPosition + static_cast<int64_t>(scan.window.size());
    };
    // The window is reloaded starting at the block and is cut short at the end of the file. For
    // example, with fileLength 1000 and position 900, it holds 101 bytes.
    if (!inWindow(position, kBlockHeaderSize)) {
        int64_t size = std::min(kWindowSize, scan.fileLength - position + 1);
        scan.window.resize(static_cast<size_t>(size));
        if (int rc = readBytes(scan.db->file, position, scan.window.data(), size)) return rc;
        scan.windowPosition = position;
    }
    const uint8_t* block = scan.window.data() + (position - scan.windowPosition);
    int64_t uncompressed = getI64(block + kBlockUncompressedLength);
    int64_t stored = getI64(block + kBlockStoredLength);
    // Only plain records are read directly. These conditions send the record to decodeRecord
    // instead: a nonzero key length, a nonzero uncompressed length, a negative stored length,
    // stored bytes that would run past the file end, or a record too big for one window.
    if (block[kBlockKeyLength] != 0 || uncompressed != 0 || stored < 0 ||
        stored > scan.fileLength - position - kBlockHeaderSize + 1 || stored > kWindowSize - kBlockHeaderSize)
        return viaDecoder();
    // The header was in the window but the body was not. Reloading from position makes both fit,
    // because of the size limits checked just above.
    if (!inWindow(position + kBlockHeaderSize, stored)) {
        int64_t size = std::min(kWindowSize, scan.fileLength - position + 1);
        scan.window.resize(static_cast<size_t>(size));
        if (int rc = readBytes(scan.db->file, position, scan.window.data(), size)) return rc;
        scan.windowPosition = position;
    }
    *bytes = scan.window.data() + (position + kBlockHeaderSize - scan.windowPosition);
    *length = stored;
    // *bytes points into window or decoded, so the next call may overwrite or reallocate the bytes
    // behind it.
    return kOk;
}

}  // namespace tarn
