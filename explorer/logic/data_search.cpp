// The data search's record walk and match rule.
#include "explorer/logic/data_search.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "client/records.h"

namespace explorer {
namespace {

// A read refused while another part of the process has an error pending succeeds once that
// error is reported and cleared; a read that fails this many times in a row failed for good.
constexpr int kReadAttempts = 8;

}  // namespace

int64_t findInRecord(const uint8_t* record, int64_t recordLength, std::string_view query, int64_t position,
                     int64_t length) {
    const int64_t wanted = static_cast<int64_t>(query.size());
    if (wanted < 1 || recordLength < 1) return 0;
    const int64_t first = std::max<int64_t>(position, 1);
    if (first > recordLength) return 0;
    // The window's last byte (1-based): cut at the record's end; a length below 1 means the end.
    int64_t last = recordLength;
    if (length >= 1 && length <= recordLength - first) last = first + length - 1;
    const int64_t windowSize = last - first + 1;
    if (windowSize < wanted) return 0;
    const uint8_t* begin = record + (first - 1);
    const uint8_t* end = begin + windowSize;
    const auto* needle = reinterpret_cast<const uint8_t*>(query.data());
    const uint8_t* at = std::search(begin, end, needle, needle + wanted);
    return at == end ? 0 : static_cast<int64_t>(at - record) + 1;
}

int32_t walkDataSearch(DBFHANDLE handle, const SearchRequest& request, int64_t recordCount, const std::string& keys,
                       const DataSearchCalls& calls) {
    std::vector<uint8_t> buffer;
    const char* key = keys.empty() ? nullptr : keys.c_str();
    for (int64_t record = std::max<int64_t>(request.start, 1); record <= recordCount; ++record) {
        if (calls.keepGoing && !calls.keepGoing()) return 0;
        int64_t length = 0;
        int32_t failure = 0;
        bool read = false;
        for (int attempt = 0; attempt < kReadAttempts && !read; ++attempt) {
            if (attempt > 0) {
                if (calls.keepGoing && !calls.keepGoing()) return 0;
                if (calls.pause) calls.pause();
            }
            read = tarn::client::readWholeRecord(handle, record, key, nullptr, &buffer, &length);
            if (!read) {
                // Another thread may clear the error between the read and this look: keep the
                // last code seen.
                if (const int32_t code = dbfGetError(); code != 0) failure = code;
            }
        }
        if (!read) return failure == DBFERR_BADNUMBER ? 0 : (failure != 0 ? failure : DBFERR_INTERNAL);
        length = std::clamp<int64_t>(length, 0, static_cast<int64_t>(buffer.size()));
        if (findInRecord(buffer.data(), length, request.query, request.position, request.length) != 0 && calls.found)
            calls.found(record);
        if (calls.searched) calls.searched(record);
    }
    return 0;
}

std::string searchProgressText(int64_t searched, int64_t total, int64_t found) {
    return "Record " + std::to_string(searched) + " of " + std::to_string(total) + ": " + std::to_string(found) +
           " found";
}

}  // namespace explorer
