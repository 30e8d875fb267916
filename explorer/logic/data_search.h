// A data search that the window thread runs in slices: each slice is one engine search that
// reports its hits through the engine's callback and stops when its time is up, so the window
// thread gets back to its messages between slices; the state kept between slices, and the
// progress texts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "explorer/logic/dialog_checks.h"
#include "include/tarn32.h"

namespace explorer {

struct DataSearch {
    SearchRequest request;
    int64_t recordCount = 0;
    int64_t next = 0;  // the record the next slice searches from
    std::vector<int64_t> found;
    bool finished = false;
    int32_t error = 0;  // the engine's error that ended the search (still pending), 0 when none
};

DataSearch startDataSearch(const SearchRequest& request, int64_t recordCount);
// One slice: one engine search from search.next with the whole keys text `key` (empty: none).
// Every record found is added as the engine reports it; keepGoing() is asked after each one and
// ends the slice when false. The search is finished when the engine scanned to the last record
// or failed (the failure stays pending for the error box). Returns the records found.
size_t continueDataSearch(DataSearch& search, DBFHANDLE handle, const std::string& key,
                          const std::function<bool()>& keepGoing);

// How far the search is, 0..1000 (per mille of the records from the start record on).
int searchProgressPerMille(const DataSearch& search);
// "Searching from record 1234 of 100000: 5 found" while running.
std::string searchProgressText(const DataSearch& search);

}  // namespace explorer
