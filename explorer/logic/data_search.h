// The data search as a walk over the records that a worker thread runs: one whole-record read
// per record, each a short engine call, so the window thread's own engine calls come between
// them and a cancel is seen after every record. Matching follows the engine's search exactly.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "explorer/logic/dialog_checks.h"
#include "include/tarn32.h"

namespace explorer {

// The engine's match rule for one record: the 1-based place of the first occurrence of query
// inside the window that starts at byte `position` (below 1: the first byte) and holds `length`
// bytes (below 1: to the end of the record), cut at the record's end; 0 when there is none.
int64_t findInRecord(const uint8_t* record, int64_t recordLength, std::string_view query, int64_t position,
                     int64_t length);

struct DataSearchCalls {
    std::function<bool()> keepGoing;        // false stops the walk (Cancel); asked before every record
    std::function<void(int64_t)> found;     // a record that matches, in rising order
    std::function<void(int64_t)> searched;  // the last record searched so far
    std::function<void()> pause;            // a short wait before a refused read is tried again
};

// Searches records request.start..recordCount of the handle, decoding with the whole keys text
// (empty: none). Result: 0 when the walk ended (all searched or stopped), otherwise the engine
// error of the read that failed. A record number that is no longer valid (records deleted by
// another user meanwhile) ends the walk as the end of the records. A read refused because an
// error set elsewhere in the process is pending is tried again a few times; this never clears
// the pending error, which belongs to whoever set it.
int32_t walkDataSearch(DBFHANDLE handle, const SearchRequest& request, int64_t recordCount, const std::string& keys,
                       const DataSearchCalls& calls);

// The progress line: "Record 120 of 5000: 3 found".
std::string searchProgressText(int64_t searched, int64_t total, int64_t found);

}  // namespace explorer
