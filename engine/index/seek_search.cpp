// Reading the indexes and the records without changing them: seek by key
// (binary search with the first probe at the start position), key value,
// key/record mapping, and content search. Relies on index_block for entries and
// on the record scan for record bytes.
#include <cstring>

#include "byte_order.h"
#include "index_block.h"
#include "index_record_scan.h"
#include "index_operations.h"
#include "operation.h"

using namespace tarn;

namespace {

// The named index's block; an unknown (or empty) name is kErrNoIndex.
int openIndex(Op& op, const char* name, IndexBlock* block) {
    // The name is normalised before lookup, so names that normalise alike open the same index.
    return findIndexBlock(op.db, op.header, normaliseIndexName(name), block);
}

// The first place (1-based) in the window of the record where data occurs
// wholly, 0 when none.
int64_t findInWindow(const uint8_t* record, int64_t recordLength, int64_t bytePosition, int64_t byteLength,
                     const uint8_t* data, int64_t dataLength) {
    // A window starting past the record's end cannot hold a match. Likewise, data longer than the
    // window makes lastStart fall below bytePosition, so the loop never runs.
    if (bytePosition > recordLength) return 0;
    int64_t windowEnd = recordLength;  // last byte of the window, 1-based
    // A byteLength below 1, or one reaching past the record, makes the window run to the record's
    // end. For example, with recordLength 10, bytePosition 3 and byteLength 4, windowEnd is 6.
    // With byteLength 8 (more than 10 − 3), windowEnd is 10.
    if (byteLength >= 1 && byteLength <= recordLength - bytePosition) windowEnd = bytePosition + byteLength - 1;
    int64_t lastStart = windowEnd - dataLength + 1;
    const uint8_t first = data[0];
    // memchr jumps to the next occurrence of the first byte among the allowed start places only,
    // and memcmp then confirms the whole of data. A failed compare resumes one byte later.
    for (int64_t p = bytePosition; p <= lastStart;) {
        const void* hit = std::memchr(record + p - 1, first, static_cast<size_t>(lastStart - p + 1));
        if (!hit) return 0;
        p = static_cast<const uint8_t*>(hit) - record + 1;
        if (std::memcmp(record + p - 1, data, static_cast<size_t>(dataLength)) == 0) return p;
        ++p;
    }
    return 0;
}

}  // namespace

namespace tarn {

// A binary search over key entries 1..recordCount whose first probe is at the start position
// rather than the midpoint. A match sets *found and yields that entry's position. *found is left
// untouched when nothing matches.
int seekKey(Op& op, const char* name, const void* key, int64_t startPosition, int64_t* resultPosition, int32_t* found) {
    int64_t position = 0;
    auto store = [&](int64_t value) {
        if (resultPosition) *resultPosition = value;
    };
    // The result is cleared before any early return, so callers see 0 on every error.
    store(0);
    if (!key) return kErrBadParam;
    IndexBlock block;
    if (int rc = openIndex(op, name, &block)) return rc;
    const size_t width = static_cast<size_t>(block.keyWidth);
    // The key must be readable for the index's full key width, since that many bytes are compared.
    if (!platform::isReadableMemory(key, width)) return kErrBadParam;
    const uint8_t* sought = static_cast<const uint8_t*>(key);
    const int64_t count = op.header.recordCount;
    // An empty database gives position 1 without creating a reader or probing.
    if (count == 0) {
        store(1);
        return kOk;
    }
    // A start position below 1 means starting at 1. A start position past the last entry ends the
    // search without probing.
    int64_t lo = startPosition > 0 ? startPosition : 1, hi = count;
    if (lo > count) {
        store(lo + 1);
        return kOk;
    }
    KeyReader reader(op.db, block);
    int64_t mid = lo;
    for (;;) {
        const uint8_t* stored = nullptr;
        if (int rc = reader.key(mid, lo, hi, &stored)) return rc;
        int c = compareKeys(block.definition.type, stored, sought, width);
        if (c == 0) {
            position = mid;
            *found = 1;
            break;
        }
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
        if (hi < lo) {
            position = mid + 1;
            break;
        }
        // Computing the midpoint as lo + (hi − lo) / 2 keeps the sum from overflowing. For
        // example, lo 1 and hi 10 give 5.
        mid = lo + (hi - lo) / 2;
    }
    store(position);
    return kOk;
}

int readKeyValue(Op& op, const char* name, int64_t keyPosition, void* buffer, int32_t* done) {
    IndexBlock block;
    if (int rc = openIndex(op, name, &block)) return rc;
    // The index is opened before the range check, so an unknown name is reported ahead of a bad
    // number.
    if (keyPosition < 1 || keyPosition > op.header.recordCount) return kErrBadNumber;
    if (!buffer) return kErrBadParam;
    // Exactly keyWidth bytes are copied, so the caller's buffer must hold the index's key width.
    std::vector<uint8_t> stored(static_cast<size_t>(block.keyWidth));
    if (int rc = readEntryKey(op.db, block, keyPosition, stored.data())) return rc;
    std::memcpy(buffer, stored.data(), stored.size());
    *done = 1;
    return kOk;
}

int keyToRecord(Op& op, const char* name, int64_t keyPosition, int64_t* record, int32_t* done) {
    *record = 0;
    IndexBlock block;
    if (int rc = openIndex(op, name, &block)) return rc;
    if (keyPosition < 1 || keyPosition > op.header.recordCount) return kErrBadNumber;
    int64_t number = 0;
    if (int rc = readEntryRecord(op.db, block, keyPosition, &number)) return rc;
    // A record number outside 1..count read from the index is treated as a damaged index, not a
    // bad argument.
    if (number < 1 || number > op.header.recordCount) return kErrCorrupt;
    *record = number;
    *done = 1;
    return kOk;
}

int recordToKey(Op& op, const char* name, int64_t record, int64_t* keyPosition, int32_t* done) {
    *keyPosition = 0;
    // Unlike keyToRecord, the range is checked before the index is opened.
    if (record < 1 || record > op.header.recordCount) return kErrBadNumber;
    IndexBlock block;
    if (int rc = openIndex(op, name, &block)) return rc;
    int64_t position = 0;
    if (int rc = findRecordEntry(op.db, block, op.header.recordCount, record, &position)) return rc;
    // A position left at 0 means the record is missing from the index, which is reported as
    // corruption.
    if (position == 0) return kErrCorrupt;
    *keyPosition = position;
    *done = 1;
    return kOk;
}

int searchRecords(Op& op, const SearchRequest& request, const SearchVisitor& visit, int64_t* result, int32_t* found) {
    if (result) *result = 0;
    const int64_t dataLength = request.dataLength;
    // The length must fit in size_t, because memchr and memcmp take it as one.
    if (!request.data || dataLength < 1 || static_cast<uint64_t>(dataLength) > SIZE_MAX ||
        !platform::isReadableMemory(request.data, static_cast<size_t>(dataLength)))
        return kErrBadParam;
    // beginRecordScan keeps a pointer to this local copy, so the scan's header stays fixed for the
    // whole loop.
    const Header header = op.header;  // the visitor may run other operations meanwhile
    // A start record past the last record is an error, while a start record below 1 is treated as
    // 1.
    if (request.startRecord > header.recordCount) return kErrBadParam;
    const int64_t startRecord = request.startRecord < 1 ? 1 : request.startRecord;
    const int64_t bytePosition = request.bytePosition < 1 ? 1 : request.bytePosition;
    const uint8_t* sought = static_cast<const uint8_t*>(request.data);
    RecordScan scan;
    if (int rc = beginRecordScan(op.db, header, request.key, &scan)) return rc;
    int64_t matches = 0;
    for (int64_t r = startRecord; r <= header.recordCount; ++r) {
        const uint8_t* bytes = nullptr;
        int64_t length = 0;
        if (int rc = scanRecord(scan, r, &bytes, &length)) return rc;
        int64_t place = findInWindow(bytes, length, bytePosition, request.byteLength, sought, dataLength);
        if (place == 0) continue;
        ++matches;
        // Without a visitor, the first match ends the search, and result is the matching record
        // number.
        if (!visit) {
            if (result) *result = r;
            *found = 1;
            return kOk;
        }
        // The visitor returning 0 stops the scan. result then counts the matches so far, including
        // this one.
        if (visit(r, place) == 0) break;
    }
    // With a visitor, result is the number of matches. When there are none, *found is untouched.
    if (matches > 0) {
        if (result) *result = matches;
        *found = 1;
    }
    return kOk;
}

}  // namespace tarn
