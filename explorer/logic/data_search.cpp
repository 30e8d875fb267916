// The data search in slices: engine searches from the record after the last hit, each taking
// its hits through the callback, and the progress texts.
#include "explorer/logic/data_search.h"

#include <algorithm>

namespace explorer {
namespace {

// The slice whose engine search is running on this thread: the callback has no room for a
// pointer in its 32-bit user value.
struct Slice {
    DataSearch* search = nullptr;
    const std::function<bool()>* keepGoing = nullptr;
    bool stopped = false;  // the callback ended the engine's scan before the last record
};
thread_local Slice* runningSlice = nullptr;

int32_t DBFAPI takeHit(DBFHANDLE, int64_t record, int64_t, int32_t) {
    Slice* slice = runningSlice;
    if (!slice) return 0;
    DataSearch& search = *slice->search;
    // Hits come in rising order from the slice's start; anything else ends the search, so the
    // walk always moves forward.
    if (record < search.next || record > search.recordCount) {
        slice->stopped = false;
        return 0;
    }
    search.found.push_back(record);
    search.next = record + 1;
    if ((*slice->keepGoing)()) return 1;
    slice->stopped = true;
    return 0;
}

}  // namespace

DataSearch startDataSearch(const SearchRequest& request, int64_t recordCount) {
    DataSearch search;
    search.request = request;
    search.recordCount = recordCount;
    search.next = std::max<int64_t>(request.start, 1);
    search.finished = search.next > recordCount || request.query.empty();
    return search;
}

size_t continueDataSearch(DataSearch& search, DBFHANDLE handle, const std::string& key,
                          const std::function<bool()>& keepGoing) {
    if (search.finished) return 0;
    const size_t before = search.found.size();
    Slice slice{&search, &keepGoing};
    Slice* outer = runningSlice;
    runningSlice = &slice;
    int64_t matches = 0;
    dbfClearError();
    dbfSearch(handle, search.next, search.request.query.data(), static_cast<int64_t>(search.request.query.size()),
              search.request.position, search.request.length, key.empty() ? nullptr : key.c_str(), 0, takeHit, 0,
              &matches);
    runningSlice = outer;
    search.error = dbfGetError();
    if (search.error != 0 || !slice.stopped || search.next > search.recordCount) search.finished = true;
    return search.found.size() - before;
}

int searchProgressPerMille(const DataSearch& search) {
    if (search.finished) return 1000;
    const int64_t first = std::max<int64_t>(search.request.start, 1);
    const int64_t total = search.recordCount - first + 1;
    if (total <= 0) return 1000;
    const int64_t done = std::clamp<int64_t>(search.next - first, 0, total);
    return static_cast<int>(done * 1000 / total);
}

std::string searchProgressText(const DataSearch& search) {
    const int64_t shown = std::min(search.next, search.recordCount);
    return "Searching from record " + std::to_string(shown) + " of " + std::to_string(search.recordCount) + ": " +
           std::to_string(search.found.size()) + " found";
}

}  // namespace explorer
