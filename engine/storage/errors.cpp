// Error texts and the mapping of file errors onto engine errors.
#include "errors.h"

namespace tarn {

namespace {

// Entry n is the text errorText returns for code n, so the entries must stay in the numeric order
// of the DBFERR_ values behind ErrorCode, starting with kOk at 0. A new code needs its text
// appended at the matching position.
const char* const kErrorTexts[] = {
    "No Error",
    "Unknown/internal error",
    "Specified database is missing or not found",
    "No permission to access the specified database",
    "Database is being modified",
    "Database cannot be read or written to. Possibly out of disk space",
    "Specified database is already open",
    "A database handle passed was invalid",
    "An invalid record or key number was specified",
    "An invalid parameter was specified",
    "The index specified does not exist",
    "Unexpected data was found. Database may be corrupted",
    "A provided buffer was too small or not enough system memory",
    "There are too many files than the OS can cope with",
    "There are too many users accessing the specified database",
    "You cannot create any more indexes. The total has been reached",
    "The specified database or operation is not supported",
    "The database has been disconnected and must be reopened",
    "You tried to write to a database opened in read-only mode",
    "A duplicate key was added/encountered in a non-duplicate index",
};

}  // namespace

const char* errorText(int code) {
    // Negative codes and codes at or past the table's end (20 entries, so 20 and up) give an empty
    // string instead of reading outside the array. For example, errorText(19) is the duplicate-key
    // text and errorText(20) is "".
    if (code < 0 || code >= static_cast<int>(sizeof kErrorTexts / sizeof kErrorTexts[0])) return "";
    return kErrorTexts[code];
}

int mapFileError(platform::FileError error) {
    using platform::FileError;
    // Several file errors fold into broader engine codes: DiskFull becomes the general read/write
    // error kErrIo, PastEnd becomes kErrBadNumber, and Other becomes kErrInternal.
    switch (error) {
        case FileError::None:
            return kOk;
        case FileError::NotFound:
            return kErrNotFound;
        case FileError::AccessDenied:
            return kErrAccess;
        case FileError::InvalidHandle:
            return kErrBadHandle;
        case FileError::PastEnd:
            return kErrBadNumber;
        case FileError::AlreadyOpen:
            return kErrAlreadyOpen;
        case FileError::DiskFull:
            return kErrIo;
        case FileError::TooManyFiles:
            return kErrTooManyFiles;
        case FileError::OutOfMemory:
            return kErrNoMemory;
        case FileError::Other:
            return kErrInternal;
    }
    // Reached only for a value that matches no named enumerator, such as an integer cast to
    // FileError; every named case returns above.
    return kErrInternal;
}

}  // namespace tarn
