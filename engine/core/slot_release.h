// Giving back what a user slot holds: its record and database locks, its user record.
#pragma once

#include "database.h"
#include "file_format.h"

namespace tarn {

// Releases every lock held by slot: the lock byte of each record block it holds and the
// whole-database lock byte when it names the slot; the lock count in the header drops by the
// number of record locks released (the scan stops once it reaches 0). Changes the in-memory
// header; the caller writes it.
int releaseLocksOfSlot(DbfDatabase* db, Header& header, int slot);

// Removes a user (its locks, record and table entry) from the in-memory header.
int removeUser(DbfDatabase* db, Header& header, int slot);

}  // namespace tarn
