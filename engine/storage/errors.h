// The engine's error codes and their texts. Every engine function returns one of these
// (kOk = 0 for success); the frame hands the last one to the caller through dbfGetError.
#pragma once

#include <new>
#include <utility>

#include "tarn32.h"
#include "platform.h"

namespace tarn {

// The DBFERR_* values of the public header, under the names the engine code uses.
enum ErrorCode : int {
    kOk = DBFERR_NONE,
    kErrInternal = DBFERR_INTERNAL,
    kErrNotFound = DBFERR_NOTFOUND,
    kErrAccess = DBFERR_ACCESS,
    kErrBusy = DBFERR_BUSY,
    kErrIo = DBFERR_IO,
    kErrAlreadyOpen = DBFERR_ALREADYOPEN,
    kErrBadHandle = DBFERR_BADHANDLE,
    kErrBadNumber = DBFERR_BADNUMBER,
    kErrBadParam = DBFERR_BADPARAM,
    kErrNoIndex = DBFERR_NOINDEX,
    kErrCorrupt = DBFERR_CORRUPT,
    kErrNoMemory = DBFERR_NOMEMORY,
    kErrTooManyFiles = DBFERR_TOOMANYFILES,
    kErrTooManyUsers = DBFERR_TOOMANYUSERS,
    kErrTooManyIndexes = DBFERR_TOOMANYINDEXES,
    kErrUnsupported = DBFERR_UNSUPPORTED,
    kErrDisconnected = DBFERR_DISCONNECTED,
    kErrReadOnly = DBFERR_READONLY,
    kErrDuplicate = DBFERR_DUPLICATE,
};

const char* errorText(int code);  // "" for unknown codes

// The engine error for a failed file call.
int mapFileError(platform::FileError error);

// Runs body() -> engine error code and turns a C++ exception that leaves it into a code: running
// out of memory is kErrNoMemory, anything else kErrInternal. The engine itself throws nothing,
// but the standard library does (std::bad_alloc above all), and no exception may reach a caller
// of the library: the frame runs every step of an operation through this.
template <typename Body>
int guardedCode(Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    } catch (...) {
        return kErrInternal;
    }
}

}  // namespace tarn
