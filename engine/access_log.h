// The per-handle access log: one comma-separated line per logged operation.
#pragma once

#include "engine.h"

namespace tarn {

// Appends the log line for an operation of the given type (0 read, 1 write) when the handle's
// log mode asks for it. Returns an engine error code.
int writeAccessLog(DbfDatabase* db, int type, const char* name);

}  // namespace tarn
