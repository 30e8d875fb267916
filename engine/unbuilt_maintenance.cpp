// Maintenance operations, not built yet: each reports "not supported" (error 16).
#include "engine.h"

using namespace tarn;

namespace {
int32_t unsupported() {
    if (!errorPending()) setError(kErrUnsupported, nullptr);
    return 0;
}
}  // namespace

extern "C" {

int32_t DBFAPI dbfPack(DBFHANDLE handle, const char* backupFileName) { return unsupported(); }

int32_t DBFAPI dbfRepair(const char* sourceFileName, const char* targetFileName, int32_t text, const char* key, int64_t* recordCount) { return unsupported(); }

int32_t DBFAPI dbfReset(DBFHANDLE handle, int64_t initialCapacity) { return unsupported(); }

int32_t DBFAPI dbfProperty(DBFHANDLE handle, int32_t property, int64_t* value) { return unsupported(); }

int32_t DBFAPI dbfLastWrite(DBFHANDLE handle, int64_t* fileTime, int32_t* userSlot) { return unsupported(); }

int32_t DBFAPI dbfGetFileName(DBFHANDLE handle, char* textOut) { return unsupported(); }

int32_t DBFAPI dbfSetUserData(DBFHANDLE handle, const void* data, int64_t length) { return unsupported(); }

int32_t DBFAPI dbfGetUserData(DBFHANDLE handle, void* buffer, int64_t* length) { return unsupported(); }

int32_t DBFAPI dbfTimeNow(int64_t* timeOut, int32_t local) { return unsupported(); }

int32_t DBFAPI dbfTimeAdd(int64_t time, int64_t days, int64_t hours, int64_t minutes, int64_t seconds, int64_t* result) { return unsupported(); }

int32_t DBFAPI dbfTimeSplit(int64_t time, int64_t* year, int64_t* month, int64_t* day, int32_t* weekday, int64_t* hour, int64_t* minute, int64_t* second, int32_t calendar) { return unsupported(); }

int32_t DBFAPI dbfTimeMake(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second, int32_t calendar, int64_t* result) { return unsupported(); }

int32_t DBFAPI dbfTimeDiff(int64_t first, int64_t second, int64_t* days, int64_t* hours, int64_t* minutes, int64_t* seconds, int32_t remainders) { return unsupported(); }

int32_t DBFAPI dbfTimePart(int64_t time, int32_t selector) { return unsupported(); }

int32_t DBFAPI dbfTimeFormat(int64_t time, const char* timePicture, const char* datePicture, char* textOut, int32_t local, int32_t locale) { return unsupported(); }

}  // extern "C"
