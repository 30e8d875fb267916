// User-to-user messages: at most one stored message per file, described by four header fields
// and kept in a block of its own (sending time, then the text). The watcher thread announces
// it to the recipient and removes it; close and a newer message discard it.
#include <cstring>
#include <string>
#include <vector>

#include "byte_order.h"
#include "multiuser_operations.h"
#include "operation.h"

namespace tarn {

namespace {

constexpr int kMessageTextOffset = 8;

// The stored message block, checked to lie wholly inside the file.
int messageBlock(DbfDatabase* db, const Header& header, int64_t* position, int64_t* size) {
    int64_t length = 0;
    if (int rc = fileLengthOf(db->systemFile, &length)) return rc;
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
    size_t textLength = std::strlen(text);
    std::vector<uint8_t> block(kMessageTextOffset + textLength);
    putI64(block.data(), platform::systemTimeAsFileTime());
    std::memcpy(block.data() + kMessageTextOffset, text, textLength);
    int64_t position = 0;
    if (int rc = allocate(op.db, header, static_cast<int64_t>(block.size()), &position)) return rc;
    if (int rc = writeBytes(op.db->systemFile, position, block.data(), static_cast<int64_t>(block.size()))) return rc;
    header.messageSender = op.db->userSlot;
    header.messageRecipient = static_cast<uint8_t>(recipientSlot);
    header.messagePosition = position;
    header.messageSize = static_cast<int64_t>(block.size());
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
    std::vector<uint8_t> block(static_cast<size_t>(size));
    if (int rc = readBytes(op.db->systemFile, position, block.data(), size)) return rc;
    message->time = getI64(block.data());
    message->sender = header.messageSender;
    message->text.assign(reinterpret_cast<const char*>(block.data()) + kMessageTextOffset,
                         static_cast<size_t>(size - kMessageTextOffset));
    *received = 1;
    return kOk;
}

}  // namespace tarn
