// Multiuser operations, not built yet: each reports "not supported" (error 16).
#include "engine.h"

using namespace tarn;

namespace {
int32_t unsupported() {
    // The error is set only if none is pending, so an earlier unread failure wins over this one.
    if (!errorPending()) setError(kErrUnsupported, nullptr);
    return 0;
}
}  // namespace

extern "C" {

int32_t DBFAPI dbfLock(DBFHANDLE handle, int64_t record) { return unsupported(); }

int32_t DBFAPI dbfLockRange(DBFHANDLE handle, const int64_t* list, int64_t count) { return unsupported(); }

int32_t DBFAPI dbfUnlock(DBFHANDLE handle, int64_t record, int32_t force) { return unsupported(); }

int32_t DBFAPI dbfUnlockRange(DBFHANDLE handle, const int64_t* list, int64_t count) { return unsupported(); }

// Returns 0, which a caller reads as "not locked" unless it checks the pending error.
int32_t DBFAPI dbfIsLocked(DBFHANDLE handle, int64_t record) { return unsupported(); }

// *userSlot is left unwritten.
int32_t DBFAPI dbfLockInfo(DBFHANDLE handle, int64_t record, int32_t* userSlot) { return unsupported(); }

// The callback is never invoked.
int32_t DBFAPI dbfUserEnum(DBFHANDLE handle, DBFUSERENUMPROC callback, int32_t user) { return unsupported(); }

int32_t DBFAPI dbfUserValid(DBFHANDLE handle, int32_t slot) { return unsupported(); }

int32_t DBFAPI dbfUserInfo(DBFHANDLE handle, int32_t slot, void* buffer) { return unsupported(); }

int32_t DBFAPI dbfUserEdit(DBFHANDLE handle, const char* userName, const char* computerName) { return unsupported(); }

int32_t DBFAPI dbfUserClear(DBFHANDLE handle, int32_t timeoutSeconds) { return unsupported(); }

int32_t DBFAPI dbfNotifyProc(DBFHANDLE handle, DBFNOTIFYPROC procedure, void* window, int32_t value) { return unsupported(); }

int32_t DBFAPI dbfSendMessage(DBFHANDLE handle, int32_t recipientSlot, const char* text) { return unsupported(); }

// None of the out parameters is written, and textOut gets no terminating zero.
int32_t DBFAPI dbfGetMessage(DBFHANDLE handle, char* textOut, int64_t* time, int32_t* sender, int64_t* length) { return unsupported(); }

// With no return value, the pending error is the only way a caller can see this failed.
void DBFAPI dbfVBMode(void) { unsupported(); }

int32_t DBFAPI dbfBroadcast(DBFHANDLE handle, int32_t useValue, int32_t value) { return unsupported(); }

int32_t DBFAPI dbfLogging(DBFHANDLE handle, int32_t mode, const char* logFile, int32_t deleteLog) { return unsupported(); }

}  // extern "C"
