// The core's exported entry points: open and close, properties, logging and the small frame
// operations. Each converts its arguments and results (compatibility-mode scaling, string
// results), runs the operation and calls the core function that does the work.
#include <cstring>
#include <string>

#include "core_operations.h"
#include "engine_state.h"
#include "interface_conventions.h"
#include "notifications.h"
#include "operation.h"

using namespace tarn;

extern "C" {

// The flags become true only when nonzero, the capacity is unscaled from compatibility mode, and
// multiUser passes on unchanged as the open mode.
DBFHANDLE DBFAPI dbfOpenEx(const char* fileName, int32_t mustExist, int32_t readOnly, int32_t multiUser,
                           int64_t initialCapacity, int32_t timeoutSeconds) {
    return guardedEntry(DBFHANDLE{}, [&] {
        return openDatabaseFile(fileName, mustExist != 0, readOnly != 0, multiUser, unscaleArgument(initialCapacity),
                                timeoutSeconds, "dbfOpenEx");
    });
}

DBFHANDLE DBFAPI dbfOpen(const char* fileName) {
    // Same open with every option at zero: the file need not exist, it is writable, mode 0, no
    // capacity and no timeout.
    return guardedEntry(DBFHANDLE{}, [&] { return openDatabaseFile(fileName, false, false, 0, 0, 0, "dbfOpen"); });
}

int32_t DBFAPI dbfClose(DBFHANDLE handle) {
    // The close runs with the exempt flag set, unlike the other frame operations here.
    int32_t closed = runOperation(
        handle, OpType::Close, "dbfClose", [](Op& op, int32_t& result) { return closeDatabaseHandle(op, &result); },
        /*exempt=*/true);
    // A handle whose close returns 0 is recorded so it is still freed when the process ends.
    if (!closed) markCloseFailed(handle);
    return closed;
}

int32_t DBFAPI dbfProperty(DBFHANDLE handle, int32_t property, int64_t* value) {
    return runOperation(handle, OpType::Read, "dbfProperty", [&](Op& op, int32_t& result) {
        // A null value pointer fails with kErrBadParam.
        if (!value) return static_cast<int>(kErrBadParam);
        int64_t found = 0;
        int rc = readProperty(op, property, &found);
        *value = rc == kOk ? scaleResult(found) : 0;
        // The result is 1 whatever rc is; the returned code is what reports a failure.
        result = 1;
        return rc;
    });
}

int32_t DBFAPI dbfLastWrite(DBFHANDLE handle, int64_t* fileTime, int32_t* userSlot) {
    return runOperation(handle, OpType::Read, "dbfLastWrite", [&](Op& op, int32_t& result) {
        result = 1;
        return readLastWrite(op, fileTime, userSlot);
    });
}

int32_t DBFAPI dbfGetFileName(DBFHANDLE handle, char* textOut) {
    // With an error already pending, textOut is left as it was.
    if (errorPending()) return 0;
    bool entered = false;
    int32_t length = runOperation(handle, OpType::Read, "dbfGetFileName", [&](Op& op, int32_t& result) {
        entered = true;
        result = putStringResult(textOut, fileNameOf(op));
        return static_cast<int>(kOk);
    });
    // When the operation never ran its body (for example, on a rejected handle), textOut still
    // receives an empty string.
    if (!entered && textOut) putStringResult(textOut, "");
    return length;
}

int32_t DBFAPI dbfLogging(DBFHANDLE handle, int32_t mode, const char* logFile, int32_t deleteLog) {
    return guardedEntry(0, [&] { return setLogging(handle, mode, logFile, deleteLog); });
}

void DBFAPI dbfClearError(void) { clearPendingError(); }

int32_t DBFAPI dbfGetError(void) { return pendingErrorCode(); }

int32_t DBFAPI dbfErrorText(int32_t code, char* textOut) {
    return guardedEntry(0, [&] {
        std::string text = errorTextOf(code);
        // An unknown code returns 0; the buffer is emptied only outside compatibility mode.
        if (text.empty()) {
            if (textOut && !engine().compatibilityMode) textOut[0] = '\0';
            return 0;
        }
        return putStringResult(textOut, text);
    });
}

int32_t DBFAPI dbfLastFunction(DBFHANDLE handle, char* textOut) {
    return guardedEntry(0, [&] {
        std::string name;
        // A pointer that is not an open handle gives 0 and writes nothing.
        if (!takeLastFunction(handle, &name)) return 0;
        return putStringResult(textOut, name);
    });
}

int32_t DBFAPI dbfEnumDatabases(DBFENUMDATABASESPROC callback, int32_t value) {
    return guardedEntry(0, [&] { return enumerateDatabases(callback, value); });
}

// These small operations call the core directly, without guardedEntry or an operation frame.
int32_t DBFAPI dbfUserSlot(DBFHANDLE handle) { return userSlotOf(handle); }

int32_t DBFAPI dbfSetTag(DBFHANDLE handle, int32_t value) { return setHandleTag(handle, value); }

int32_t DBFAPI dbfGetTag(DBFHANDLE handle) { return handleTag(handle); }

uint32_t DBFAPI dbfElapsed(DBFHANDLE handle) { return elapsedSeconds(handle); }

int32_t DBFAPI dbfVersion(char* textOut) {
    return guardedEntry(0, [&] {
        std::string text = versionText();
        // With a null textOut, the call only returns the text's length.
        if (!textOut) return static_cast<int32_t>(text.size());
        return putStringResult(textOut, text);
    });
}

}  // extern "C"
