// Raw access to a database file's header for tests that check what the engine wrote or damage a
// file on purpose: header fields by name at the engine's own offsets (storage/file_format.h),
// and the record table's entries and data blocks found through them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "file_format.h"

namespace tarn::test {

// One header field: where it starts and how many bytes it takes (1, 2 or 8).
struct HeaderField {
    int offset;
    int width;
};

namespace field {
inline constexpr HeaderField version{kHeaderVersion, 2};
inline constexpr HeaderField lastWriteTime{kHeaderLastWriteTime, 8};
inline constexpr HeaderField lastWriter{kHeaderLastWriter, 1};
inline constexpr HeaderField databaseLock{kHeaderDatabaseLock, 1};
inline constexpr HeaderField modifying{kHeaderModifying, 1};
inline constexpr HeaderField freeEntriesInUse{kHeaderFreeEntriesInUse, 1};
inline constexpr HeaderField userCount{kHeaderUserCount, 1};
inline constexpr HeaderField indexCount{kHeaderIndexCount, 1};
inline constexpr HeaderField lockCount{kHeaderLockCount, 8};
inline constexpr HeaderField recordCount{kHeaderRecordCount, 8};
inline constexpr HeaderField messageSender{kHeaderMessageSender, 1};
inline constexpr HeaderField messageRecipient{kHeaderMessageRecipient, 1};
inline constexpr HeaderField messagePosition{kHeaderMessagePosition, 8};
inline constexpr HeaderField messageSize{kHeaderMessageSize, 8};
inline constexpr HeaderField userDataPosition{kHeaderUserDataPosition, 8};
inline constexpr HeaderField userDataLength{kHeaderUserDataLength, 8};
inline constexpr HeaderField recordTablePosition{kHeaderRecordTablePosition, 8};
inline constexpr HeaderField recordTableSize{kHeaderRecordTableSize, 8};
// Free-space entry k (1..64): position and size.
constexpr HeaderField freeSpacePosition(int k) { return {kHeaderFreeSpaceTable + 16 * (k - 1), 8}; }
constexpr HeaderField freeSpaceSize(int k) { return {kHeaderFreeSpaceTable + 16 * (k - 1) + 8, 8}; }
// Position of index slot i's block (1..16) and of user slot s's record (1..250).
constexpr HeaderField indexBlock(int slot) { return {kHeaderIndexDirectory + 8 * (slot - 1), 8}; }
constexpr HeaderField userRecord(int slot) { return {kHeaderUserTable + 8 * (slot - 1), 8}; }
}  // namespace field

// A field of a file's bytes (read whole) or of the file itself; the setters write the field's
// width only, in place. The path forms work while the engine holds the file open.
int64_t headerField(const std::vector<uint8_t>& bytes, HeaderField field);
void setHeaderField(std::vector<uint8_t>& bytes, HeaderField field, int64_t value);
int64_t headerField(const std::string& path, HeaderField field);
void patchHeaderField(const std::string& path, HeaderField field, int64_t value);

// Offsets (0-based) into a file's bytes of record n's table entry and of the block header the
// entry points to, as the header's record-table position finds them.
size_t recordEntryOffset(const std::vector<uint8_t>& bytes, int64_t record);
size_t recordBlockOffset(const std::vector<uint8_t>& bytes, int64_t record);

}  // namespace tarn::test
