// What the maintenance subsystem's exported entry points call: pack, reset and repair. Values
// are plain here: the entry points do the compatibility-mode conversions.
#pragma once

#include <cstdint>

#include "operation.h"

namespace tarn {

// Rewrites the database without free space, after copying it to backupFileName when given.
int packDatabaseFile(Op& op, const char* backupFileName, int32_t* done);
// Empties the database, with a record table of initialCapacity entries.
int resetDatabaseFile(Op& op, int64_t initialCapacity, int32_t* done);
// Copies every readable record of a damaged file into a new one; *recordCount is the number
// copied. 0 with no error when nothing could be read.
int32_t repairDatabase(const char* sourceFileName, const char* targetFileName, bool text, const char* key,
                       int64_t* recordCount);

}  // namespace tarn
