// What the core's exported entry points call: open and close, properties, the access log
// setting, and the small operations that need no operation frame (the pending error, the last
// function, open handles, tags, stopwatches, the version text). Values are plain here: the
// entry points do the compatibility-mode conversions.
#pragma once

#include <cstdint>
#include <string>

#include "operation.h"
#include "tarn32.h"

namespace tarn {

// Opens (or creates) a database; mode is dbfOpenEx's multi-user argument. Null on failure, with
// the error set.
DBFHANDLE openDatabaseFile(const char* fileName, bool mustExist, bool readOnly, int32_t mode, int64_t capacity,
                           int32_t timeoutSeconds, const char* operationName);
// The body of dbfClose; *closed is 1 when the handle is gone.
int closeDatabaseHandle(Op& op, int32_t* closed);
// Marks a handle whose close failed, so that it is freed when the process ends.
void markCloseFailed(DBFHANDLE handle);

// One DBFPROP_* value; kErrBadParam for an identifier outside the table.
int readProperty(Op& op, int32_t property, int64_t* value);
// The last write's time and, when it is still a connected user, its writer's slot.
int readLastWrite(Op& op, int64_t* fileTime, int32_t* userSlot);
std::string fileNameOf(const Op& op);

// dbfLogging: switches the handle's access log; 1 on success, 0 with the error set.
int32_t setLogging(DBFHANDLE handle, int32_t mode, const char* logFile, int32_t deleteLog);

void clearPendingError();
int32_t pendingErrorCode();
// The text of an error code, at most 255 characters; empty for an unknown code.
std::string errorTextOf(int32_t code);
// The name of the operation a handle ran last (it records itself as the last one then); false
// for a pointer that is not an open handle.
bool takeLastFunction(DBFHANDLE handle, std::string* name);
// Calls callback (when given) for each open handle until it returns 0; the number visited.
int32_t enumerateDatabases(DBFENUMDATABASESPROC callback, int32_t value);
int32_t userSlotOf(DBFHANDLE handle);
int32_t setHandleTag(DBFHANDLE handle, int32_t value);
int32_t handleTag(DBFHANDLE handle);
// Whole seconds since the handle's (or, without one, the process's) stopwatch was last read.
uint32_t elapsedSeconds(DBFHANDLE handle);
std::string versionText();

}  // namespace tarn
