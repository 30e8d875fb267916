// Header encoding, field by field at the offsets of file_format.h.
#include "file_format.h"

#include <cstring>

#include "byte_order.h"

namespace tarn {

// Reads every field at its fixed offset, multi-byte ones little-endian through byte_order.h, so b
// must hold the whole encoded header. Nothing is validated here: the magic is checked afterwards
// by hasValidMagic, and counts and positions are taken as stored.
void decodeHeader(const uint8_t* b, Header* h) {
    // The magic is copied as raw bytes, not byte-swapped.
    std::memcpy(h->magic, b + kHeaderMagic, 4);
    h->version = getU16(b + kHeaderVersion);
    h->lastWriteTime = getI64(b + kHeaderLastWriteTime);
    h->lastWriter = b[kHeaderLastWriter];
    h->databaseLock = b[kHeaderDatabaseLock];
    h->modifying = b[kHeaderModifying];
    h->freeEntriesInUse = b[kHeaderFreeEntriesInUse];
    h->userCount = b[kHeaderUserCount];
    h->indexCount = b[kHeaderIndexCount];
    h->lockCount = getI64(b + kHeaderLockCount);
    h->recordCount = getI64(b + kHeaderRecordCount);
    h->messageSender = b[kHeaderMessageSender];
    h->messageRecipient = b[kHeaderMessageRecipient];
    h->messagePosition = getI64(b + kHeaderMessagePosition);
    h->messageSize = getI64(b + kHeaderMessageSize);
    h->userDataPosition = getI64(b + kHeaderUserDataPosition);
    h->userDataLength = getI64(b + kHeaderUserDataLength);
    h->recordTablePosition = getI64(b + kHeaderRecordTablePosition);
    h->recordTableSize = getI64(b + kHeaderRecordTableSize);
    for (int k = 0; k < kFreeSpaceEntries; ++k) {
        // Each free-space entry takes 16 bytes, position first and size 8 bytes later. For
        // example, entry 2 is read from kHeaderFreeSpaceTable + 32 and + 40.
        h->freeSpace[k].position = getI64(b + kHeaderFreeSpaceTable + 16 * k);
        h->freeSpace[k].size = getI64(b + kHeaderFreeSpaceTable + 16 * k + 8);
    }
    // All kIndexSlots and kUserSlots entries are read at 8 bytes each, whatever indexCount and
    // userCount say.
    for (int i = 0; i < kIndexSlots; ++i) h->indexBlock[i] = getI64(b + kHeaderIndexDirectory + 8 * i);
    for (int s = 0; s < kUserSlots; ++s) h->userRecord[s] = getI64(b + kHeaderUserTable + 8 * s);
}

void encodeHeader(const Header& h, uint8_t* b) {
    // Zeroing first writes any bytes between or after the fields as 0, so the kHeaderSize bytes
    // written depend only on h.
    std::memset(b, 0, kHeaderSize);
    std::memcpy(b + kHeaderMagic, h.magic, 4);
    putU16(b + kHeaderVersion, h.version);
    putI64(b + kHeaderLastWriteTime, h.lastWriteTime);
    b[kHeaderLastWriter] = h.lastWriter;
    b[kHeaderDatabaseLock] = h.databaseLock;
    b[kHeaderModifying] = h.modifying;
    b[kHeaderFreeEntriesInUse] = h.freeEntriesInUse;
    b[kHeaderUserCount] = h.userCount;
    b[kHeaderIndexCount] = h.indexCount;
    putI64(b + kHeaderLockCount, h.lockCount);
    putI64(b + kHeaderRecordCount, h.recordCount);
    b[kHeaderMessageSender] = h.messageSender;
    b[kHeaderMessageRecipient] = h.messageRecipient;
    putI64(b + kHeaderMessagePosition, h.messagePosition);
    putI64(b + kHeaderMessageSize, h.messageSize);
    putI64(b + kHeaderUserDataPosition, h.userDataPosition);
    putI64(b + kHeaderUserDataLength, h.userDataLength);
    putI64(b + kHeaderRecordTablePosition, h.recordTablePosition);
    putI64(b + kHeaderRecordTableSize, h.recordTableSize);
    for (int k = 0; k < kFreeSpaceEntries; ++k) {
        putI64(b + kHeaderFreeSpaceTable + 16 * k, h.freeSpace[k].position);
        putI64(b + kHeaderFreeSpaceTable + 16 * k + 8, h.freeSpace[k].size);
    }
    for (int i = 0; i < kIndexSlots; ++i) putI64(b + kHeaderIndexDirectory + 8 * i, h.indexBlock[i]);
    for (int s = 0; s < kUserSlots; ++s) putI64(b + kHeaderUserTable + 8 * s, h.userRecord[s]);
}

// The record table starts right after the header, 8 bytes per record slot. A capacity of 0 or less
// takes kDefaultRecordCapacity; a capacity of 1000 gives recordTableSize 8000.
Header newHeader(int64_t recordCapacity) {
    Header h;
    std::memcpy(h.magic, "KVRF", 4);
    h.version = 1;
    h.recordTablePosition = kFirstPositionAfterHeader;
    h.recordTableSize = 8 * (recordCapacity <= 0 ? kDefaultRecordCapacity : recordCapacity);
    return h;
}

// True only when the first four bytes equal the "KVRF" that newHeader writes. The version and
// other fields are not looked at.
bool hasValidMagic(const Header& h) { return std::memcmp(h.magic, "KVRF", 4) == 0; }

}  // namespace tarn
