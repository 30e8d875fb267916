// Reading the indexes and the records without changing them: seek by key
// (binary search with the first probe at the start position), key value,
// key/record mapping, and content search. Relies on index_block for entries and
// on the record scan for record bytes.
#include <cstring>

#include "byte_order.h"
#include "index_block.h"
#include "index_record_scan.h"
#include "operation.h"

using namespace tarn;

namespace {

// The named index's block; an unknown (or empty) name is kErrNoIndex.
int openIndex(Op& op, const char* name, IndexBlock* block) {
    return findIndexBlock(op.db, op.header, normaliseIndexName(name), block);
}

// The first place (1-based) in the window of the record where data occurs
// wholly, 0 when none.
int64_t findInWindow(const uint8_t* record, int64_t recordLength, int64_t bytePosition, int64_t byteLength,
                     const uint8_t* data, int64_t dataLength) {
    if (bytePosition > recordLength) return 0;
    int64_t windowEnd = recordLength;  // last byte of the window, 1-based
    if (byteLength >= 1 && byteLength <= recordLength - bytePosition) windowEnd = bytePosition + byteLength - 1;
    int64_t lastStart = windowEnd - dataLength + 1;
    const uint8_t first = data[0];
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

extern "C" {

int32_t DBFAPI dbfSeek(DBFHANDLE handle, const char* name, const void* key, int32_t reserved, int64_t startPosition,
                       int64_t* resultPosition) {
    startPosition = unscaleArgument(startPosition);
    return runOperation(handle, OpType::Read, "dbfSeek", [&](Op& op, int32_t& found) {
        int64_t position = 0;
        auto store = [&](int64_t value) {
            if (resultPosition) *resultPosition = scaleResult(value);
        };
        store(0);
        if (!key) return static_cast<int>(kErrBadParam);
        IndexBlock block;
        if (int rc = openIndex(op, name, &block)) return rc;
        const size_t width = static_cast<size_t>(block.keyWidth);
        if (!platform::isReadableMemory(key, width)) return static_cast<int>(kErrBadParam);
        const uint8_t* sought = static_cast<const uint8_t*>(key);
        const int64_t count = op.header.recordCount;
        if (count == 0) {
            store(1);
            return static_cast<int>(kOk);
        }
        int64_t lo = startPosition > 0 ? startPosition : 1, hi = count;
        if (lo > count) {
            store(lo + 1);
            return static_cast<int>(kOk);
        }
        KeyReader reader(op.db, block);
        int64_t mid = lo;
        for (;;) {
            const uint8_t* stored = nullptr;
            if (int rc = reader.key(mid, lo, hi, &stored)) return rc;
            int c = compareKeys(block.definition.type, stored, sought, width);
            if (c == 0) {
                position = mid;
                found = 1;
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
            mid = lo + (hi - lo) / 2;
        }
        store(position);
        return static_cast<int>(kOk);
    });
}

int32_t DBFAPI dbfKeyValue(DBFHANDLE handle, const char* name, int64_t keyPosition, void* buffer) {
    keyPosition = unscaleArgument(keyPosition);
    return runOperation(handle, OpType::Read, "dbfKeyValue", [&](Op& op, int32_t& ok) {
        IndexBlock block;
        if (int rc = openIndex(op, name, &block)) return rc;
        if (keyPosition < 1 || keyPosition > op.header.recordCount) return static_cast<int>(kErrBadNumber);
        if (!buffer) return static_cast<int>(kErrBadParam);
        std::vector<uint8_t> stored(static_cast<size_t>(block.keyWidth));
        if (int rc = readEntryKey(op.db, block, keyPosition, stored.data())) return rc;
        std::memcpy(buffer, stored.data(), stored.size());
        ok = 1;
        return static_cast<int>(kOk);
    });
}

int32_t DBFAPI dbfKeyToRecord(DBFHANDLE handle, const char* name, int64_t keyPosition, int64_t* record) {
    keyPosition = unscaleArgument(keyPosition);
    return runOperation(handle, OpType::Read, "dbfKeyToRecord", [&](Op& op, int32_t& ok) {
        if (!record) return static_cast<int>(kErrBadParam);
        *record = 0;
        IndexBlock block;
        if (int rc = openIndex(op, name, &block)) return rc;
        if (keyPosition < 1 || keyPosition > op.header.recordCount) return static_cast<int>(kErrBadNumber);
        int64_t number = 0;
        if (int rc = readEntryRecord(op.db, block, keyPosition, &number)) return rc;
        if (number < 1 || number > op.header.recordCount) return static_cast<int>(kErrCorrupt);
        *record = scaleResult(number);
        ok = 1;
        return static_cast<int>(kOk);
    });
}

int32_t DBFAPI dbfRecordToKey(DBFHANDLE handle, const char* name, int64_t record, int64_t* keyPosition) {
    record = unscaleArgument(record);
    return runOperation(handle, OpType::Read, "dbfRecordToKey", [&](Op& op, int32_t& ok) {
        if (!keyPosition) return static_cast<int>(kErrBadParam);
        *keyPosition = 0;
        if (record < 1 || record > op.header.recordCount) return static_cast<int>(kErrBadNumber);
        IndexBlock block;
        if (int rc = openIndex(op, name, &block)) return rc;
        int64_t position = 0;
        if (int rc = findRecordEntry(op.db, block, op.header.recordCount, record, &position)) return rc;
        if (position == 0) return static_cast<int>(kErrCorrupt);
        *keyPosition = scaleResult(position);
        ok = 1;
        return static_cast<int>(kOk);
    });
}

int32_t DBFAPI dbfSearch(DBFHANDLE handle, int64_t startRecord, const void* data, int64_t dataLength,
                         int64_t bytePosition, int64_t byteLength, const char* key, int32_t reserved,
                         DBFSEARCHPROC callback, int32_t user, int64_t* result) {
    startRecord = unscaleArgument(startRecord);
    dataLength = unscaleArgument(dataLength);
    bytePosition = unscaleArgument(bytePosition);
    byteLength = unscaleArgument(byteLength);
    return runOperation(handle, OpType::Read, "dbfSearch", [&](Op& op, int32_t& found) {
        if (result) *result = 0;
        if (!data || dataLength < 1 || static_cast<uint64_t>(dataLength) > SIZE_MAX ||
            !platform::isReadableMemory(data, static_cast<size_t>(dataLength)))
            return static_cast<int>(kErrBadParam);
        if (callback && !platform::isCodeAddress(reinterpret_cast<const void*>(callback)))
            return static_cast<int>(kErrBadParam);
        const Header header = op.header;  // the callback may run other operations meanwhile
        if (startRecord > header.recordCount) return static_cast<int>(kErrBadParam);
        if (startRecord < 1) startRecord = 1;
        if (bytePosition < 1) bytePosition = 1;
        const uint8_t* sought = static_cast<const uint8_t*>(data);
        RecordScan scan;
        if (int rc = beginRecordScan(op.db, header, key, &scan)) return rc;
        int64_t matches = 0;
        for (int64_t r = startRecord; r <= header.recordCount; ++r) {
            const uint8_t* bytes = nullptr;
            int64_t length = 0;
            if (int rc = scanRecord(scan, r, &bytes, &length)) return rc;
            int64_t place = findInWindow(bytes, length, bytePosition, byteLength, sought, dataLength);
            if (place == 0) continue;
            ++matches;
            if (!callback) {
                if (result) *result = scaleResult(r);
                found = 1;
                return static_cast<int>(kOk);
            }
            if (callback(handle, scaleResult(r), scaleResult(place), user) == 0) break;
        }
        if (matches > 0) {
            if (result) *result = scaleResult(matches);
            found = 1;
        }
        return static_cast<int>(kOk);
    });
}

}  // extern "C"
