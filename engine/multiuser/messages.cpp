// User-to-user messages: at most one stored message per file, described by four header fields
// and kept in a block of its own (sending time, then the text). The watcher thread announces
// it to the recipient and removes it; close and a newer message discard it.
#include <cstdint>
#include <cstring>
#include <string>

#include "byte_order.h"
#include "multiuser_operations.h"
#include "operation.h"

namespace tarn {

namespace {

constexpr int kMessageTextOffset = 8;

// The stored message block, checked to lie wholly inside the file.
int messageBlock(DbfDatabase* db, const Header& header, int64_t* position, int64_t* size) {
    int64_t length = 0;
    if (int rc = fileLengthOf(db->file, &length)) return rc;
    if (header.messagePosition < kFirstPositionAfterHeader || header.messageSize < kMessageTextOffset ||
        header.messagePosition - 1 > length - header.messageSize)
        return kErrCorrupt;
    *position = header.messagePosition;
    *size = header.messageSize;
    return kOk;
}

}  // namespace

int sendMessage(Op& op, int32_t recipientSlot, const char* text, int32_t* sent) {
    if (!op.db->multiUser) return kOk;
    if (recipientSlot < 1 || recipientSlot > kUserSlots || op.header.userEntry(recipientSlot) == 0 || !text || !*text) {
        setError(kErrBadParam, nullptr);  // no DBFN_ERROR for this one
        return kOk;
    }
    Header& header = op.header;
    // A new message replaces an unread one, whoever it was for.
    if (header.messageRecipient != 0) {
        int64_t position = 0, size = 0;
        if (int rc = messageBlock(op.db, header, &position, &size)) return rc;
        if (int rc = release(op.db, header, position, size)) return rc;
    }
    // The sending time, then the text straight from the caller's memory.
    const auto textLength = static_cast<int64_t>(std::strlen(text));
    const int64_t size = kMessageTextOffset + textLength;
    uint8_t sendingTime[kMessageTextOffset];
    putI64(sendingTime, platform::systemTimeAsFileTime());
    int64_t position = 0;
    if (int rc = allocate(op.db, header, size, &position)) return rc;
    if (int rc = writeBytes(op.db->file, position, sendingTime, kMessageTextOffset)) return rc;
    if (int rc = writeBytes(op.db->file, position + kMessageTextOffset, text, textLength)) return rc;
    header.messageSender = op.db->userSlot;
    header.messageRecipient = static_cast<uint8_t>(recipientSlot);
    header.messagePosition = position;
    header.messageSize = size;
    // Not a change of the database: no last-write stamp and no DBFN_CHANGED.
    if (int rc = writeHeader(op.db, header)) return rc;
    *sent = 1;
    return kOk;
}

int readMessage(Op& op, ReceivedMessage* message, int32_t* received) {
    if (!op.db->multiUser) return kOk;
    const Header& header = op.header;
    if (header.messageRecipient == 0 || header.messageRecipient != op.db->userSlot) {
        setError(kErrAccess, nullptr);  // no DBFN_ERROR for this one
        return kOk;
    }
    int64_t position = 0, size = 0;
    if (int rc = messageBlock(op.db, header, &position, &size)) return rc;
    // The size is the file's to tell (checked against its length): it must also fit in memory.
    const int64_t textLength = size - kMessageTextOffset;
    if (static_cast<uint64_t>(textLength) > SIZE_MAX / 2) return kErrNoMemory;
    uint8_t sendingTime[kMessageTextOffset];
    if (int rc = readBytes(op.db->file, position, sendingTime, kMessageTextOffset)) return rc;
    message->text.resize(static_cast<size_t>(textLength));
    if (int rc = readBytes(op.db->file, position + kMessageTextOffset, message->text.data(), textLength)) return rc;
    message->time = getI64(sendingTime);
    message->sender = header.messageSender;
    *received = 1;
    return kOk;
}

}  // namespace tarn
