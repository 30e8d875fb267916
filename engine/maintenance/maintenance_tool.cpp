// The tool's view of the engine's insides (see maintenance_tool.h): header and user records
// read through the platform layer, the journal's name, the key extractor and the batch append.
#include "maintenance_tool.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "byte_order.h"
#include "file_format.h"
#include "index_keys.h"
#include "journal.h"
#include "operation.h"
#include "platform.h"
#include "record_store.h"

namespace tarn {
namespace {

// Takes bytes up to the first zero. A field that fills its whole width with no zero is taken
// whole.
std::string fixedText(const uint8_t* bytes, size_t width) {
    size_t length = 0;
    while (length < width && bytes[length] != 0) ++length;
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

}  // namespace

bool readSharedFileFacts(const std::string& path, SharedFileFacts* facts) {
    // The file is opened read-only but shares reading and writing, so this can look at a database
    // that other handles hold open. It reads without the journal or an operation frame, so what it
    // reports may be in the middle of a change.
    platform::NativeFile file;
    if (platform::openFile(path, platform::FileAccess::Read, platform::FileSharing::ReadWrite, false, &file) !=
        platform::FileError::None)
        return false;
    std::vector<uint8_t> bytes(kHeaderSize);
    int64_t length = 0;
    // Returns false when the file cannot be opened, is shorter than a header, or the header read
    // fails. The facts are filled only when all of these succeed.
    bool ok = platform::fileLength(file, &length) == platform::FileError::None && length >= kHeaderSize &&
              platform::readAt(file, 0, bytes.data(), bytes.size()) == platform::FileError::None;
    if (ok) {
        Header header;
        decodeHeader(bytes.data(), &header);
        facts->isDatabase = hasValidMagic(header);
        for (const FreeSpaceEntry& e : header.freeSpace)
            if (e.position != 0) facts->freeBytes += e.size, ++facts->freeBlocks;
        facts->lockCount = header.lockCount;
        facts->databaseLock = header.databaseLock;
        facts->modifying = header.modifying;
        facts->modifierConnected = header.connected(header.modifying);
        uint8_t record[kUserRecordSize];
        for (int slot = 1; slot <= kUserSlots; ++slot) {
            int64_t position = header.userEntry(slot);
            // A user entry that points before the end of the header or past the file is skipped,
            // not reported. A failed read skips only that slot.
            if (position < kFirstPositionAfterHeader || position - 1 > length - kUserRecordSize) continue;
            if (platform::readAt(file, position - 1, record, sizeof record) != platform::FileError::None) continue;
            SharedFileFacts::User u;
            u.slot = slot;
            u.name = fixedText(record + kUserName, 128);
            u.computer = fixedText(record + kUserComputer, 128);
            u.program = fixedText(record + kUserProgram, 260);
            u.connected = getI64(record + kUserLoggedOn);
            u.lastAccess = getI64(record + kUserLastAccess);
            u.timeout = static_cast<int32_t>(getU32(record + kUserTimeout));
            facts->users.push_back(u);
        }
    }
    platform::closeFile(file);
    return ok;
}

int64_t journalFileSize(const std::string& databasePath) {
    // Uses the error_code overload, so a missing or unreadable journal gives -1 instead of an
    // exception.
    std::error_code failed;
    const auto size = std::filesystem::file_size(journal::journalPathFor(databasePath), failed);
    return failed ? -1 : static_cast<int64_t>(size);
}

std::string normalisedIndexName(const std::string& name) { return normaliseIndexName(name.c_str()); }

std::vector<uint8_t> indexKeyOfFieldText(uint8_t type, uint8_t mode, int64_t position, int64_t length,
                                         const std::string& text) {
    // Bounds each value to 1 << 24, so the scratch record below stays under 32 MB. Anything
    // outside these bounds gives an empty key.
    if (position < 1 || length < 1 || position > (1 << 24) || length > (1 << 24)) return {};
    IndexDefinition definition;
    definition.type = type;
    definition.mode = mode;
    definition.position = position;
    definition.length = length;
    // Builds a zeroed record just long enough to hold the field, then copies the text truncated to
    // length. Example: position 5, length 3, text "abcd" gives a 7-byte record whose bytes 5 to 7
    // are "abc".
    std::vector<uint8_t> record(static_cast<size_t>(position - 1 + length), 0);
    std::memcpy(record.data() + position - 1, text.data(), std::min(text.size(), static_cast<size_t>(length)));
    return indexExtractKey(definition, record.data(), static_cast<int64_t>(record.size()));
}

int compareIndexKeys(uint8_t type, const uint8_t* a, const uint8_t* b, size_t width) {
    return compareKeys(type, a, b, width);
}

int32_t appendRecordBatch(DBFHANDLE handle, const BatchRecord* records, size_t count, int64_t* firstRecord) {
    int64_t first = 0;
    // The whole batch runs as one write operation, reported under the name dbfSetRecordEx.
    int32_t result = runOperation(handle, OpType::Write, "dbfSetRecordEx", [&](Op& op, int32_t& ok) -> int {
        // The null check runs inside the operation, so its error goes through the operation frame.
        // A count of 0 with null records passes.
        if (!records && count != 0) return kErrBadParam;
        std::vector<RecordWrite> requests(count);
        for (size_t i = 0; i < count; ++i) {
            requests[i].data = static_cast<const uint8_t*>(records[i].data);
            requests[i].length = records[i].length;
            requests[i].key = records[i].key;
            requests[i].method = records[i].compression;
            requests[i].level = records[i].level;
        }
        int rc = appendRecords(op, requests.data(), count, &first);
        ok = rc == kOk;
        return rc;
    });
    // *firstRecord is written only when the operation reports success.
    if (result && firstRecord) *firstRecord = first;
    return result;
}

int32_t readRecordRun(DBFHANDLE handle, int64_t first, int64_t count, const char* key,
                      const std::function<bool(int64_t, const uint8_t*, size_t)>& visit, int64_t* done) {
    int64_t visited = 0;
    int32_t result = runOperation(handle, OpType::Read, "dbfGetRecordEx", [&](Op& op, int32_t& ok) -> int {
        int rc = visitRecords(op, first, count, key, visit, &visited);
        ok = rc == kOk;
        return rc;
    });
    // *done is written whether or not the operation succeeded.
    if (done) *done = visited;
    return result;
}

}  // namespace tarn
