// The per-handle access log: one comma-separated line per logged operation.
#pragma once

#include <cstdint>
#include <string>

#include "database.h"

namespace tarn {

// Appends the log line for an operation of the given type (0 read, 1 write) when the handle's
// log mode asks for it; now is the UTC FILETIME written into the line. Returns an engine
// error code.
int writeAccessLog(DbfDatabase* db, int type, const char* name, int64_t now);

// Keeps, for the handle's access log, the name under which a journal of another database was set
// aside beside its file ("" = none): the next line the log receives is preceded by one saying so.
void noteJournalSetAside(DbfDatabase* db, const std::string& name);

// The civil UTC date and time of a FILETIME, as the log line writes them.
struct LogTime {
    int year, month, day, hour, minute, second;
};
LogTime splitLogTime(int64_t fileTime);

}  // namespace tarn
