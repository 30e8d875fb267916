// dbfProperty, dbfLastWrite and dbfGetFileName: numeric facts about an open database and its
// handle, the time and author of the last write, and the handle's full path. Read-only
// operations through the operation frame.
#include <cstring>
#include <string>

#include "core_operations.h"
#include "operation.h"
#include "zlib_library.h"

namespace tarn {

namespace {

// The database's folder: its full path up to and including the last separator.
std::string folderOf(const char* fullPath) {
    std::string path(fullPath, strnlen(fullPath, 2047));
    size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// The value of one property; false for an identifier outside the table.
int propertyValue(Op& op, int32_t property, int64_t* value) {
    const DbfDatabase* db = op.db;
    const Header& h = op.header;
    switch (property) {
        case DBFPROP_HANDLE:
            *value = platform::systemHandleValue(db->file.handle);
            return kOk;
        case DBFPROP_FILESIZE:
            return fileLengthOf(op.db->file, value);
        case DBFPROP_LOCKS:
            *value = h.lockCount;
            return kOk;
        case DBFPROP_RECORDS:
            *value = h.recordCount;
            return kOk;
        case DBFPROP_CAPACITY:
            *value = h.recordCapacity();
            return kOk;
        case DBFPROP_INDEXES:
            *value = h.indexCount;
            return kOk;
        case DBFPROP_USERS:
            *value = h.userCount;
            return kOk;
        case DBFPROP_READONLY:
            *value = db->readOnly ? 1 : 0;
            return kOk;
        case DBFPROP_MULTIUSER:
            *value = db->multiUser ? 1 : 0;
            return kOk;
        case DBFPROP_LZW:
            *value = compressionAvailable() ? 1 : 0;
            return kOk;
        case DBFPROP_NETWORK:
            *value = platform::isNetworkPath(folderOf(db->fullPath)) ? 1 : 0;
            return kOk;
        case DBFPROP_LOGGING:
            *value = db->logMode;
            return kOk;
        case DBFPROP_VERSION:
            *value = static_cast<int64_t>(h.version >> 8) * 65536 + (h.version & 0xFF);
            return kOk;
        default:
            *value = 0;
            return kErrBadParam;
    }
}

}  // namespace

int readProperty(Op& op, int32_t property, int64_t* value) { return propertyValue(op, property, value); }

int readLastWrite(Op& op, int64_t* fileTime, int32_t* userSlot) {
    if (fileTime) *fileTime = op.header.lastWriteTime;
    // Only a writer that is still a connected user is reported; a single-user file has
    // no user table entries, so its slot output stays as the caller left it.
    int writer = op.header.lastWriter;
    if (userSlot && writer >= 1 && writer <= kUserSlots && op.header.userEntry(writer) != 0) *userSlot = writer;
    return kOk;
}

std::string fileNameOf(const Op& op) { return std::string(op.db->fullPath, strnlen(op.db->fullPath, 2047)); }

}  // namespace tarn
