// Record and whole-database locks held by user slots.
#pragma once

#include "engine.h"
#include "file_format.h"

namespace tarn {

// Releases every lock held by slot: the lock byte of each record block it holds and the
// whole-database lock byte when it names the slot; the lock count in the header drops by the
// number of record locks released (the scan stops once it reaches 0). Changes the in-memory
// header; the caller writes it.
int releaseLocksOfSlot(DbfDatabase* db, Header& header, int slot);

}  // namespace tarn
