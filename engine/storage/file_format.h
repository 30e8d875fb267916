// The database header: its byte layout (offsets below) and its in-memory form. The layout is
// described in docs/file-format.md; every other block is found through the header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarn {

constexpr int kHeaderSize = 3254;
constexpr int64_t kFirstPositionAfterHeader = 3255;
constexpr int kFreeSpaceEntries = 64;
constexpr int kIndexSlots = 16;
constexpr int kUserSlots = 250;
constexpr int kUserRecordSize = 536;
constexpr int kBlockHeaderSize = 18;
constexpr int64_t kDefaultRecordCapacity = 1000;
constexpr int64_t kPieceSize = 1048576;  // large copies and fills work in pieces of this size

// Header offsets.
constexpr int kHeaderMagic = 0;
constexpr int kHeaderVersion = 4;
constexpr int kHeaderLastWriteTime = 6;
constexpr int kHeaderLastWriter = 22;
constexpr int kHeaderDatabaseLock = 23;
constexpr int kHeaderModifying = 24;
constexpr int kHeaderFreeEntriesInUse = 25;
constexpr int kHeaderUserCount = 26;
constexpr int kHeaderIndexCount = 27;
constexpr int kHeaderLockCount = 28;
constexpr int kHeaderRecordCount = 36;
constexpr int kHeaderMessageSender = 52;
constexpr int kHeaderMessageRecipient = 53;
constexpr int kHeaderMessagePosition = 54;
constexpr int kHeaderMessageSize = 62;
constexpr int kHeaderUserDataPosition = 70;
constexpr int kHeaderUserDataLength = 78;
constexpr int kHeaderRecordTablePosition = 86;
constexpr int kHeaderRecordTableSize = 94;
constexpr int kHeaderFreeSpaceTable = 102;
constexpr int kHeaderIndexDirectory = 1126;
constexpr int kHeaderUserTable = 1254;

// User record offsets.
constexpr int kUserName = 0;
constexpr int kUserComputer = 128;
constexpr int kUserProgram = 256;
constexpr int kUserLoggedOn = 516;
constexpr int kUserLastAccess = 524;
constexpr int kUserTimeout = 532;

// Data block header offsets.
constexpr int kBlockLockSlot = 0;
constexpr int kBlockKeyLength = 1;
constexpr int kBlockUncompressedLength = 2;
constexpr int kBlockStoredLength = 10;

struct FreeSpaceEntry {
    int64_t position = 0;  // 0 = empty entry
    int64_t size = 0;
    bool operator==(const FreeSpaceEntry&) const = default;
};

// The header in memory. Arrays are indexed from 0: free-space entry k, index slot i and user
// slot s of the file are elements k-1, i-1 and s-1.
struct Header {
    uint8_t magic[4] = {};
    uint16_t version = 0;
    int64_t lastWriteTime = 0;
    uint8_t lastWriter = 0;
    uint8_t databaseLock = 0;
    uint8_t modifying = 0;
    uint8_t freeEntriesInUse = 0;
    uint8_t userCount = 0;
    uint8_t indexCount = 0;
    int64_t lockCount = 0;
    int64_t recordCount = 0;
    uint8_t messageSender = 0;
    uint8_t messageRecipient = 0;
    int64_t messagePosition = 0;
    int64_t messageSize = 0;
    int64_t userDataPosition = 0;
    int64_t userDataLength = 0;
    int64_t recordTablePosition = 0;
    int64_t recordTableSize = 0;
    std::array<FreeSpaceEntry, kFreeSpaceEntries> freeSpace{};
    std::array<int64_t, kIndexSlots> indexBlock{};
    std::array<int64_t, kUserSlots> userRecord{};

    int64_t recordCapacity() const { return recordTableSize / 8; }
    int64_t& userEntry(int slot) { return userRecord[static_cast<size_t>(slot - 1)]; }
    int64_t userEntry(int slot) const { return userRecord[static_cast<size_t>(slot - 1)]; }
    // Slot numbers read from the file (the marker, a lock byte) may lie outside 1..250: such a
    // slot holds no user.
    bool connected(int slot) const { return slot >= 1 && slot <= kUserSlots && userEntry(slot) != 0; }
};

void decodeHeader(const uint8_t* bytes, Header* header);
void encodeHeader(const Header& header, uint8_t* bytes);
// A fresh header for a new file with the given record capacity (<= 0 means 1000).
Header newHeader(int64_t recordCapacity);
bool hasValidMagic(const Header& header);

}  // namespace tarn
