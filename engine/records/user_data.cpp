// dbfSetUserData and dbfGetUserData: one free block of caller data kept in the database file
// beside the records, found through header offsets 70 (position) and 78 (length).
#include <cstdint>

#include "operation.h"
#include "records_operations.h"

namespace tarn {

namespace {

// The new block is written and the header pointed at it before the old block is given back,
// so a failing disk leaves either the old or the new data in place, never a header that
// points at zeroed or cut-off bytes. A failure after the first header write only leaves the
// old block unrecorded until the next pack.
int replaceUserData(Op& op, const uint8_t* data, int64_t length) {
    Header& header = op.header;
    int64_t oldPosition = header.userDataPosition;
    int64_t oldLength = header.userDataLength;
    if (length > 0) {
        int64_t position = 0;
        if (int rc = allocate(op.db, header, length, &position)) return rc;
        if (int rc = writeBytes(op.db->file, position, data, length)) return rc;
        header.userDataPosition = position;
        header.userDataLength = length;
    } else {
        header.userDataPosition = 0;
        header.userDataLength = 0;
    }
    if (oldPosition > 0 && oldLength > 0) {
        if (int rc = writeHeader(op.db, header)) return rc;
        if (int rc = release(op.db, header, oldPosition, oldLength)) return rc;
    }
    int64_t now = platform::systemTimeAsFileTime();
    header.lastWriteTime = now;
    op.db->lastWriteTime = now;
    header.lastWriter = op.db->userSlot;
    return writeHeader(op.db, header);
}

// The recorded block, checked against the file before it is read.
int userDataBlock(Op& op, int64_t* position, int64_t* length) {
    int64_t fileLength = 0;
    if (int rc = fileLengthOf(op.db->file, &fileLength)) return rc;
    *position = op.header.userDataPosition;
    *length = op.header.userDataLength;
    if (*position < kFirstPositionAfterHeader || *length < 0 || *position - 1 > fileLength - *length)
        return kErrCorrupt;
    return kOk;
}

}  // namespace

int setUserData(Op& op, const void* data, int64_t length, int32_t* done) {
    if (length < 0 || static_cast<uint64_t>(length) > SIZE_MAX ||
        (length > 0 && !platform::isReadableMemory(data, static_cast<size_t>(length))))
        return kErrBadParam;
    if (int rc = replaceUserData(op, static_cast<const uint8_t*>(data), length)) return rc;
    op.notifyChanged = true;
    *done = 1;
    return kOk;
}

int getUserData(Op& op, void* buffer, int64_t bufferSize, int64_t* length, int32_t* found) {
    *found = 0;
    if (op.header.userDataPosition <= 0) return kOk;
    int64_t position = 0, size = 0;
    if (int rc = userDataBlock(op, &position, &size)) return rc;
    if (buffer) {
        if (bufferSize > 0 && bufferSize < size) {
            *length = size;  // what the caller needs: the data may have grown since it asked
            return kErrNoMemory;
        }
        if (static_cast<uint64_t>(size) > SIZE_MAX) return kErrNoMemory;
        if (int rc = readBytes(op.db->file, position, buffer, size)) return rc;
    }
    *length = size;
    *found = 1;
    return kOk;
}

}  // namespace tarn
