// Whole-record reads.
#include "client/records.h"

#include <cstddef>

namespace tarn::client {

// Reads until the record is known whole; buffer keeps its size between calls, so later reads of
// long records start large enough.
bool readWholeRecord(DBFHANDLE handle, int64_t n, const char* key, const char* index, std::vector<uint8_t>* buffer,
                     int64_t* length) {
    // An empty buffer starts at 64 KiB.
    if (buffer->empty()) buffer->resize(65536);
    for (;;) {
        *length = static_cast<int64_t>(buffer->size());
        if (!dbfGetRecordEx(handle, n, buffer->data(), length, key, index)) return false;
        // A length short of the buffer means room was left over, so the record is whole.
        if (*length < static_cast<int64_t>(buffer->size())) return true;
        int64_t full = 0;
        // A read with no buffer only reports the record's full length.
        if (!dbfGetRecordEx(handle, n, nullptr, &full, key, index)) return false;
        if (full <= *length) return true;
        // One byte more than the full length lets the next read leave room and pass the test above
        // (full 70000 gives 70001 bytes); a record lengthened meanwhile goes round again.
        buffer->resize(static_cast<size_t>(full) + 1);
    }
}

}  // namespace tarn::client
