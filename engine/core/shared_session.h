// A shared file's session: what a multi-user handle does around its operations so that several
// processes can use one file. The cross-process lock (with a journal left by a writer that died
// settled under it), the checks of the user table, removing users idle past their time-out,
// this user's last-access stamp, taking a user slot at open and giving back what a slot holds.
// The operation entry, open and close call in; single-user handles pass through untouched.
#pragma once

#include <cstdint>

#include "database.h"
#include "file_format.h"

namespace tarn {

enum class OpType;

// Processes sharing a file serialise their operations with an operating-system lock on one byte
// far beyond any data the file can hold: shared for reads, exclusive for changes and for opening
// (which changes the shared header). Waits are short; a lock kept longer is kErrBusy.
constexpr uint64_t kSharedLockOffset = 0x7FFFFFFF00000000ULL;
constexpr uint32_t kSharedLockWaitMs = 3000;

// The cross-process lock of a multi-user handle (shared for reads, exclusive otherwise; it nests
// on one handle). Taken afresh, it first settles a journal a dead writer left beside the file.
// kErrBusy when another process keeps it past a short wait.
int takeSharedFileLock(DbfDatabase* db, OpType type);
void dropSharedFileLock(DbfDatabase* db);
// While a multi-user handle holds the shared lock no other process changes the file (other
// readers write only their own last-access stamps), so its reads may be kept in the file's page
// cache (write-through) until the lock is released or turned exclusive for a change, when the
// cache goes: nothing read under one lock is used under the next.
void cacheFileWhileLocked(DbfDatabase* db);
// Drops the cross-process lock however deeply it is held (before the file is closed).
void releaseFileLock(DbfDatabase* db);
// The exclusive lock that opening a shared file holds while it takes a slot.
bool lockForOpening(DbFile& file);
void unlockAfterOpening(DbFile& file);

// The user table as an operation finds it: a handle whose user another one removed is let go
// (its file closed, kErrDisconnected); every occupied slot must point at a whole user record
// inside the file and the count must be plausible (kErrCorrupt otherwise).
int checkSharedUsers(DbfDatabase* db, const Header& header);
// Before a change: removes every other user idle for longer than its allowed time (its own, or
// timeoutOverride when that is above 0, for dbfUserClear) and writes the header when any went.
int removeIdleUsers(DbfDatabase* db, Header& header, int32_t timeoutOverride);
// Stamps this user's last access time (now) into its user record; unjournaled, since a stamp
// torn or lost harms nothing.
int stampLastAccess(DbfDatabase* db, const Header& header, int64_t now);

// Takes the first free user slot for userRecord (kUserRecordSize bytes) and writes the record
// and the header; kErrTooManyUsers when every slot is taken.
int takeUserSlot(DbfDatabase* db, Header& header, const uint8_t* userRecord);
// Releases every lock held by slot: the lock byte of each record block it holds and the
// whole-database lock byte when it names the slot; the lock count in the header drops by the
// number of record locks released (the scan stops once it reaches 0). Changes the in-memory
// header; the caller writes it.
int releaseLocksOfSlot(DbfDatabase* db, Header& header, int slot);
// Removes a user (its locks, record and table entry) from the in-memory header.
int removeUser(DbfDatabase* db, Header& header, int slot);
// A closing handle leaves: its locks, a message waiting for anyone and its user record go, and
// the header is written.
int leaveSharedFile(DbfDatabase* db, Header& header);

}  // namespace tarn
