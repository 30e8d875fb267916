// What the index subsystem's exported entry points call: create, delete, enumerate and
// describe indexes, seek and map keys, and search the records. Values are plain here: the
// entry points do the compatibility-mode conversions.
#pragma once

#include <cstdint>
#include <functional>

#include "operation.h"
#include "tarn32.h"

namespace tarn {

// Creates (or rebuilds) the named index over bytes position..position+length-1 of each record.
int createNamedIndex(Op& op, const char* name, int64_t position, int64_t length, int32_t type, int32_t mode,
                     int32_t duplicates, const char* key, int32_t* done);
int deleteNamedIndex(Op& op, const char* name, int32_t* done);
int deleteAllIndexes(Op& op, int32_t* done);
int isIndexName(Op& op, const char* name, int32_t* exists);
// Calls callback (when given) with each index definition until it returns 0; *count is the
// number visited.
int enumerateIndexes(Op& op, DBFHANDLE handle, DBFINDEXENUMPROC callback, int32_t user, int32_t* count);
// One DBFIDXPROP_* value of the named index; an unknown property stores 0 and is kErrBadParam.
int readIndexProperty(Op& op, const char* name, int32_t property, int64_t* value, int32_t* done);

// Binary search for key in the named index, first probe at startPosition. *resultPosition (when
// given) is the key position found, or the one where the key would go; *found tells which.
int seekKey(Op& op, const char* name, const void* key, int64_t startPosition, int64_t* resultPosition, int32_t* found);
int readKeyValue(Op& op, const char* name, int64_t keyPosition, void* buffer, int32_t* done);
int keyToRecord(Op& op, const char* name, int64_t keyPosition, int64_t* record, int32_t* done);
int recordToKey(Op& op, const char* name, int64_t record, int64_t* keyPosition, int32_t* done);

struct SearchRequest {
    int64_t startRecord = 0;
    const void* data = nullptr;
    int64_t dataLength = 0;
    int64_t bytePosition = 0;  // the window in each record, 1-based; < 1 is the start
    int64_t byteLength = 0;    // < 1 or past the record's end: to the end
    const char* key = nullptr;
};
// Called with each matching record and the place of the match; 0 ends the search.
using SearchVisitor = std::function<int(int64_t record, int64_t place)>;
// Without a visitor: the first matching record in *result. With one: every match is visited
// and *result is the number of matches. *found is 1 when there was a match.
int searchRecords(Op& op, const SearchRequest& request, const SearchVisitor& visit, int64_t* result, int32_t* found);

}  // namespace tarn
