// Operations whose subsystems are not built yet: each reports "not supported" (error 16).
#include "engine.h"

using namespace tarn;

namespace {
// Returns 0 from every entry point below, so callers that treat nonzero as success take every call
// here as a failure. It records the unsupported error only when no error is already pending. If an
// earlier call failed and nothing cleared its error, that earlier code is the one the caller
// reads.
int32_t unsupported() {
    if (!errorPending()) setError(kErrUnsupported, nullptr);
    // Boolean-style queries such as dbfIsIndex, dbfIsLocked and dbfUserValid also answer 0. The
    // caller can only tell "no" apart from "not supported" by reading the pending error.
    return 0;
}
}  // namespace

extern "C" {

// Every argument is ignored, output pointers included. *recordOut is never written, so after a 0
// return it still holds whatever the caller put there.
int32_t DBFAPI dbfSetRecordEx(DBFHANDLE handle, int64_t record, const void* data, int64_t length, int32_t insert, const char* key, int32_t compression, int32_t level, const char* indexName, int64_t* recordOut) { return unsupported(); }

int32_t DBFAPI dbfSetRecord(DBFHANDLE handle, int64_t record, const void* data, int64_t length, int64_t* recordOut) { return unsupported(); }

// Neither the buffer nor *length is touched, so a caller must not take *length as the size of
// anything read.
int32_t DBFAPI dbfGetRecordEx(DBFHANDLE handle, int64_t record, void* buffer, int64_t* length, const char* key, const char* indexName) { return unsupported(); }

int32_t DBFAPI dbfGetRecord(DBFHANDLE handle, int64_t record, void* buffer, int64_t* length) { return unsupported(); }

int32_t DBFAPI dbfDeleteRecord(DBFHANDLE handle, int64_t record) { return unsupported(); }

int32_t DBFAPI dbfPack(DBFHANDLE handle, const char* backupFileName) { return unsupported(); }

// This one takes file names rather than a handle, yet it still fails the same way; *recordCount is
// left as the caller set it.
int32_t DBFAPI dbfRepair(const char* sourceFileName, const char* targetFileName, int32_t text, const char* key, int64_t* recordCount) { return unsupported(); }

int32_t DBFAPI dbfReset(DBFHANDLE handle, int64_t initialCapacity) { return unsupported(); }

// *value is not written. The sample program prints a property only when this call returns nonzero,
// which is the check that guards against the unwritten value.
int32_t DBFAPI dbfProperty(DBFHANDLE handle, int32_t property, int64_t* value) { return unsupported(); }

int32_t DBFAPI dbfLastWrite(DBFHANDLE handle, int64_t* fileTime, int32_t* userSlot) { return unsupported(); }

int32_t DBFAPI dbfGetFileName(DBFHANDLE handle, char* textOut) { return unsupported(); }

int32_t DBFAPI dbfSetUserData(DBFHANDLE handle, const void* data, int64_t length) { return unsupported(); }

int32_t DBFAPI dbfGetUserData(DBFHANDLE handle, void* buffer, int64_t* length) { return unsupported(); }

int32_t DBFAPI dbfIndexCreate(DBFHANDLE handle, const char* name, int64_t position, int64_t length, int32_t type, int32_t mode, int32_t duplicates, const char* key) { return unsupported(); }

int32_t DBFAPI dbfIndexDelete(DBFHANDLE handle, const char* name) { return unsupported(); }

int32_t DBFAPI dbfIndexDeleteAll(DBFHANDLE handle) { return unsupported(); }

int32_t DBFAPI dbfIsIndex(DBFHANDLE handle, const char* name) { return unsupported(); }

// The callback is never invoked, so an enumeration that relies on it to collect index names ends
// with nothing collected.
int32_t DBFAPI dbfIndexEnum(DBFHANDLE handle, DBFINDEXENUMPROC callback, int32_t user) { return unsupported(); }

int32_t DBFAPI dbfIndexProperty(DBFHANDLE handle, const char* name, int32_t property, int64_t* result) { return unsupported(); }

int32_t DBFAPI dbfKeyValue(DBFHANDLE handle, const char* name, int64_t keyPosition, void* buffer) { return unsupported(); }

int32_t DBFAPI dbfSeek(DBFHANDLE handle, const char* name, const void* key, int32_t reserved, int64_t startPosition, int64_t* resultPosition) { return unsupported(); }

int32_t DBFAPI dbfSearch(DBFHANDLE handle, int64_t startRecord, const void* data, int64_t dataLength, int64_t bytePosition, int64_t byteLength, const char* key, int32_t reserved, DBFSEARCHPROC callback, int32_t user, int64_t* result) { return unsupported(); }

int32_t DBFAPI dbfKeyToRecord(DBFHANDLE handle, const char* name, int64_t keyPosition, int64_t* record) { return unsupported(); }

int32_t DBFAPI dbfRecordToKey(DBFHANDLE handle, const char* name, int64_t record, int64_t* keyPosition) { return unsupported(); }

// The time functions take no handle and still report through the same pending error. Out
// parameters such as *timeOut are left unwritten.
int32_t DBFAPI dbfTimeNow(int64_t* timeOut, int32_t local) { return unsupported(); }

int32_t DBFAPI dbfTimeAdd(int64_t time, int64_t days, int64_t hours, int64_t minutes, int64_t seconds, int64_t* result) { return unsupported(); }

int32_t DBFAPI dbfTimeSplit(int64_t time, int64_t* year, int64_t* month, int64_t* day, int32_t* weekday, int64_t* hour, int64_t* minute, int64_t* second, int32_t calendar) { return unsupported(); }

int32_t DBFAPI dbfTimeMake(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second, int32_t calendar, int64_t* result) { return unsupported(); }

int32_t DBFAPI dbfTimeDiff(int64_t first, int64_t second, int64_t* days, int64_t* hours, int64_t* minutes, int64_t* seconds, int32_t remainders) { return unsupported(); }

// The part comes back as the return value rather than through a pointer, so only the pending error
// shows that this 0 is a failure.
int32_t DBFAPI dbfTimePart(int64_t time, int32_t selector) { return unsupported(); }

// textOut is not written, not even with a terminating zero, so the caller's buffer keeps its
// earlier contents.
int32_t DBFAPI dbfTimeFormat(int64_t time, const char* timePicture, const char* datePicture, char* textOut, int32_t local, int32_t locale) { return unsupported(); }

int32_t DBFAPI dbfLock(DBFHANDLE handle, int64_t record) { return unsupported(); }

int32_t DBFAPI dbfLockRange(DBFHANDLE handle, const int64_t* list, int64_t count) { return unsupported(); }

int32_t DBFAPI dbfUnlock(DBFHANDLE handle, int64_t record, int32_t force) { return unsupported(); }

int32_t DBFAPI dbfUnlockRange(DBFHANDLE handle, const int64_t* list, int64_t count) { return unsupported(); }

// A 0 here reads as "not locked" unless the caller checks the pending error.
int32_t DBFAPI dbfIsLocked(DBFHANDLE handle, int64_t record) { return unsupported(); }

int32_t DBFAPI dbfLockInfo(DBFHANDLE handle, int64_t record, int32_t* userSlot) { return unsupported(); }

int32_t DBFAPI dbfUserEnum(DBFHANDLE handle, DBFUSERENUMPROC callback, int32_t user) { return unsupported(); }

int32_t DBFAPI dbfUserValid(DBFHANDLE handle, int32_t slot) { return unsupported(); }

int32_t DBFAPI dbfUserInfo(DBFHANDLE handle, int32_t slot, void* buffer) { return unsupported(); }

int32_t DBFAPI dbfUserEdit(DBFHANDLE handle, const char* userName, const char* computerName) { return unsupported(); }

int32_t DBFAPI dbfUserClear(DBFHANDLE handle, int32_t timeoutSeconds) { return unsupported(); }

int32_t DBFAPI dbfNotifyProc(DBFHANDLE handle, DBFNOTIFYPROC procedure, void* window, int32_t value) { return unsupported(); }

int32_t DBFAPI dbfSendMessage(DBFHANDLE handle, int32_t recipientSlot, const char* text) { return unsupported(); }

// None of the five out parameters is written.
int32_t DBFAPI dbfGetMessage(DBFHANDLE handle, char* textOut, int64_t* time, int32_t* sender, int64_t* length) { return unsupported(); }

// The function returns nothing, so the pending error is the only trace of the failure. The caller
// has to clear it, or it stays and blocks later unsupported calls from recording theirs.
void DBFAPI dbfVBMode(void) { unsupported(); }

int32_t DBFAPI dbfBroadcast(DBFHANDLE handle, int32_t useValue, int32_t value) { return unsupported(); }

int32_t DBFAPI dbfLogging(DBFHANDLE handle, int32_t mode, const char* logFile, int32_t deleteLog) { return unsupported(); }

}  // extern "C"
