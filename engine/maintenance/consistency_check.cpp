// The whole-file consistency check: reads the file once through the platform layer and checks
// every structure the header anchors. It never writes.
#include "consistency_check.h"

#include <algorithm>
#include <cstring>

#include "byte_order.h"
#include "codecs.h"
#include "file_format.h"
#include "file_layer.h"
#include "index_keys.h"
#include "platform.h"
#include "shared_session.h"

namespace tarn {

namespace {

// An index lists at most this many problems of its own; the rest are summed up in one line.
constexpr int kProblemsPerIndex = 10;

// A byte range claimed by one structure, collected so checkOverlaps can find ranges used twice.
// what names the structure in problem text.
struct Block {
    int64_t position;
    int64_t size;
    std::string what;
};

// State shared by the check passes: the whole file in memory, its decoded header, every claimed
// block and the problems found. checkRecords must run before checkIndexes, because recordBytes
// reads recordBlock. checkOverlaps must run last, once every block is collected.
struct Checker {
    std::vector<uint8_t> file;
    Header header;
    std::vector<Block> blocks;
    std::vector<std::string> problems;
    std::vector<int64_t> recordBlock;  // position of record n's sound block (element n), else 0
    ConsistencyProgress progress;
    int64_t done = 0, total = 0;

    int64_t length() const { return static_cast<int64_t>(file.size()); }
    void problem(const std::string& text) { problems.push_back(text); }
    // Positions are 1-based, and a range must start after the header and end by the file's end.
    // Writing position − 1 <= length − size avoids overflowing position + size. For example, with
    // length 100 and size 10, the highest allowed position is 91, covering 91..100.
    bool inside(int64_t position, int64_t size) const {
        return position >= kFirstPositionAfterHeader && size >= 0 && position - 1 <= length() - size;
    }
    // Records a block; false (with a problem) when it does not lie inside the file.
    bool addBlock(int64_t position, int64_t size, const std::string& what) {
        if (!inside(position, size)) {
            problem(what + " at " + std::to_string(position) + " size " + std::to_string(size) +
                    " lies outside the file");
            return false;
        }
        // Empty blocks pass but are not collected, so they can never overlap anything.
        if (size > 0) blocks.push_back({position, size, what});
        return true;
    }
    // Turns a 1-based position into a pointer. It is meaningful only after inside() accepted the
    // range.
    const uint8_t* at(int64_t position) const { return file.data() + (position - 1); }
    void step() {
        // Reports progress once every 4096 steps, which is what the 0xFFF mask selects.
        if (progress && (++done & 0xFFF) == 0) progress(done, total);
    }
};

void checkHeaderFields(Checker& c) {
    const Header& h = c.header;
    if (!hasValidMagic(h) || h.version != 1) c.problem("bad magic or version");
    int freeEntries = 0, indexes = 0, users = 0;
    // Counts the used slots in each array, which are compared next with the header's own counters.
    for (const auto& e : h.freeSpace) freeEntries += e.position != 0;
    for (int64_t p : h.indexBlock) indexes += p != 0;
    for (int64_t p : h.userRecord) users += p != 0;
    if (freeEntries != h.freeEntriesInUse)
        c.problem("free-space entries in use " + std::to_string(h.freeEntriesInUse) + " but " +
                  std::to_string(freeEntries) + " recorded");
    if (indexes != h.indexCount)
        c.problem("index count " + std::to_string(h.indexCount) + " but " + std::to_string(indexes) + " slots used");
    if (users != h.userCount)
        c.problem("user count " + std::to_string(h.userCount) + " but " + std::to_string(users) + " slots used");
    if (h.modifying != 0) c.problem("being-modified marker left at slot " + std::to_string(h.modifying));
    if (h.databaseLock != 0 && (h.userCount == 0 || !h.connected(h.databaseLock)))
        c.problem("database lock held by slot " + std::to_string(h.databaseLock) + ", which is not connected");
    if (h.recordCount < 0) c.problem("negative record count");
    if (h.lockCount < 0) c.problem("negative lock count");
}

void checkRecords(Checker& c) {
    const Header& h = c.header;
    // The table must hold whole 8-byte entries, and the count must not exceed the capacity.
    // Otherwise entries cannot be located, so no record is checked.
    if (h.recordTableSize < 0 || h.recordTableSize % 8 != 0 || h.recordCount > h.recordCapacity()) {
        c.problem("record table size " + std::to_string(h.recordTableSize) + " does not hold " +
                  std::to_string(h.recordCount) + " records");
        return;
    }
    // A table lying outside the file would be read beyond the buffer, so the record pass stops
    // here.
    if (!c.addBlock(h.recordTablePosition, h.recordTableSize, "record table")) return;
    int64_t locked = 0;
    // Sized count + 1 so records are indexed by their 1-based number, leaving element 0 unused.
    // The max keeps a negative count from sizing it wrongly.
    c.recordBlock.assign(static_cast<size_t>(std::max<int64_t>(h.recordCount, 0)) + 1, 0);
    // The loop runs up to the capacity so that unused tail entries can be checked for zero. Only
    // real records call step, which matches the total set in checkDatabase.
    for (int64_t n = 1; n <= h.recordCapacity(); ++n) {
        if (n <= h.recordCount) c.step();
        int64_t entry = getI64(c.at(recordTableEntryPosition(h, n)));
        std::string name = "record " + std::to_string(n);
        if (n > h.recordCount) {
            if (entry != 0) c.problem("table entry " + std::to_string(n) + " beyond the count is not zero");
            continue;
        }
        // The header must lie inside the file before its length fields are read.
        if (!c.inside(entry, kBlockHeaderSize)) {
            c.problem(name + " block at " + std::to_string(entry) + " lies outside the file");
            continue;
        }
        const uint8_t* block = c.at(entry);
        int64_t uncompressed = getI64(block + kBlockUncompressedLength);
        int64_t stored = getI64(block + kBlockStoredLength);
        if (block[kBlockKeyLength] > 128 || uncompressed < 0 || stored < 0) {
            c.problem(name + " has a damaged block header");
            continue;
        }
        // A record's block is its header plus its stored bytes. The record is entered in
        // recordBlock only once that whole range lies inside the file, so recordBytes never reads
        // out of bounds.
        if (!c.addBlock(entry, kBlockHeaderSize + stored, name)) continue;
        c.recordBlock[static_cast<size_t>(n)] = entry;
        // Counts records with a nonzero lock byte, to compare with the header's lock count.
        if (block[kBlockLockSlot] != 0) ++locked;
    }
    if (locked != h.lockCount)
        c.problem("lock count " + std::to_string(h.lockCount) + " but " + std::to_string(locked) +
                  " records are locked");
}

// Record n's bytes as written, when its block is sound and not encrypted: plain bytes are
// pointed at, compressed ones decoded into scratch. False when the record cannot be read so.
bool recordBytes(const Checker& c, int64_t n, std::vector<uint8_t>* scratch, const uint8_t** data, int64_t* length) {
    // False for a number outside the table, or for a record whose block failed checkRecords. The
    // index pass then skips the key comparison for it.
    if (n < 1 || n >= static_cast<int64_t>(c.recordBlock.size())) return false;
    int64_t entry = c.recordBlock[static_cast<size_t>(n)];
    if (entry == 0) return false;
    const uint8_t* block = c.at(entry);
    int64_t uncompressed = getI64(block + kBlockUncompressedLength);
    int64_t stored = getI64(block + kBlockStoredLength);
    // A nonzero key length means an encrypted record, which cannot be read without its key.
    if (block[kBlockKeyLength] != 0) return false;
    // An uncompressed length of 0 marks plain bytes, which are pointed at in the file buffer
    // without copying.
    if (uncompressed == 0) {
        *data = block + kBlockHeaderSize;
        *length = stored;
        return true;
    }
    // The stored bytes are copied out for decoding. The result lands in scratch, which is reused
    // for every record, so *data holds only until the next call.
    std::vector<uint8_t> bytes(block + kBlockHeaderSize, block + kBlockHeaderSize + stored);
    if (decodeStoredRecord(&bytes, uncompressed, 0, nullptr, n, scratch) != 0) return false;
    *data = scratch->data();
    *length = static_cast<int64_t>(scratch->size());
    return true;
}

void checkIndexes(Checker& c) {
    const Header& h = c.header;
    // Without room for recordCount entries, the index entry area cannot be sized.
    if (h.recordCount > h.recordCapacity()) return;  // already reported; entries cannot be placed
    for (int slot = 1; slot <= kIndexSlots; ++slot) {
        int64_t position = h.indexBlock[static_cast<size_t>(slot - 1)];
        if (position == 0) continue;
        std::string name = "index " + std::to_string(slot);
        if (!c.inside(position, kIndexDefinitionSize)) {
            c.problem(name + " block at " + std::to_string(position) + " lies outside the file");
            continue;
        }
        const uint8_t* definition = c.at(position);
        int type = definition[128];
        bool duplicates = definition[130] != 0;
        int64_t keyLength = getI64(definition + 140);
        // A type above 4 is damage. Type 0 carries its own key length, limited to 1..1048576;
        // every other type uses 8-byte keys.
        if (type > 4 || (type == 0 && (keyLength < 1 || keyLength > (1 << 20)))) {
            c.problem(name + " has a damaged definition");
            continue;
        }
        int64_t width = type == 0 ? keyLength : 8;
        // Comparing the capacity with file size ÷ (width + 8) comes before the multiplication
        // below, so that product cannot overflow. For example, a 1,000,000-byte file with width 8
        // allows a capacity of at most 62,500.
        if (h.recordCapacity() < 0 || h.recordCapacity() > static_cast<int64_t>(c.file.size()) / (width + 8)) {
            c.problem(name + " would be larger than the file");
            continue;
        }
        // The definition, then one entry per capacity slot, each holding a key of width bytes and
        // an 8-byte record number.
        int64_t size = kIndexDefinitionSize + (width + 8) * h.recordCapacity();
        if (!c.addBlock(position, size, name)) continue;
        IndexDefinition d;
        decodeDefinition(definition, &d);
        name += " (" + d.name + ")";
        // Indexed by record number, so a record named by two entries is caught.
        std::vector<bool> seen(static_cast<size_t>(std::max<int64_t>(h.recordCount, 0)) + 1, false);
        std::vector<uint8_t> scratch;
        const uint8_t* previous = nullptr;
        int listed = 0;
        // Counts every problem but lists only the first kProblemsPerIndex.
        auto report = [&](const std::string& text) {
            if (++listed <= kProblemsPerIndex) c.problem(name + " " + text);
        };
        for (int64_t n = 1; n <= h.recordCount; ++n) {
            c.step();
            const uint8_t* entry = definition + kIndexDefinitionSize + (n - 1) * (width + 8);
            int64_t record = getI64(entry + width);
            if (record < 1 || record > h.recordCount || seen[static_cast<size_t>(record)]) {
                report("entry " + std::to_string(n) + " holds record " + std::to_string(record) +
                       ", which is out of range or repeated");
                // The next entry is then not compared in order with this unusable one.
                previous = nullptr;
                continue;
            }
            seen[static_cast<size_t>(record)] = true;
            if (previous) {
                // An earlier key greater than the next one is out of order. Equal keys are allowed
                // only when the index permits duplicates.
                int order = compareKeys(static_cast<uint8_t>(type), previous, entry, static_cast<size_t>(width));
                if (order > 0 || (order == 0 && !duplicates))
                    report("entry " + std::to_string(n) + " is out of order or a duplicate");
            }
            previous = entry;
            const uint8_t* data = nullptr;
            int64_t length = 0;
            if (recordBytes(c, record, &scratch, &data, &length)) {
                // The key drawn from the record's own bytes must have the index's width and match
                // the entry byte for byte.
                std::vector<uint8_t> key = indexExtractKey(d, data, length);
                if (key.size() != static_cast<size_t>(width) || std::memcmp(key.data(), entry, key.size()) != 0)
                    report("entry " + std::to_string(n) + " holds a key that record " + std::to_string(record) +
                           " does not have");
            }
        }
        // For example, 14 problems give 10 listed lines and one saying 4 more were not listed.
        if (listed > kProblemsPerIndex)
            c.problem(name + ": " + std::to_string(listed - kProblemsPerIndex) + " more problems not listed");
    }
}

void checkUsersAndMessage(Checker& c) {
    const Header& h = c.header;
    for (int slot = 1; slot <= kUserSlots; ++slot)
        if (h.userEntry(slot) != 0) c.addBlock(h.userEntry(slot), kUserRecordSize, "user " + std::to_string(slot));
    if (h.messageRecipient != 0) {
        // With a recipient set, the message block needs at least 8 bytes. Without one, every other
        // message field must be zero.
        if (h.messageSize < 8)
            c.problem("message block smaller than 8 bytes");
        else
            c.addBlock(h.messagePosition, h.messageSize, "message");
    } else if (h.messageSender != 0 || h.messagePosition != 0 || h.messageSize != 0) {
        c.problem("message fields set without a recipient");
    }
    if (h.userDataPosition != 0) c.addBlock(h.userDataPosition, h.userDataLength, "user data");
}

void checkOverlaps(Checker& c) {
    // Free ranges are collected as blocks too, so free space that overlaps a live structure gets
    // reported.
    for (size_t k = 0; k < c.header.freeSpace.size(); ++k) {
        const FreeSpaceEntry& e = c.header.freeSpace[k];
        if (e.position == 0) continue;
        if (e.size < 1)
            c.problem("free-space entry " + std::to_string(k + 1) + " has no size");
        else
            c.addBlock(e.position, e.size, "free-space entry " + std::to_string(k + 1));
    }
    // After sorting by position, only neighbouring blocks are compared.
    std::sort(c.blocks.begin(), c.blocks.end(), [](const Block& a, const Block& b) { return a.position < b.position; });
    for (size_t i = 1; i < c.blocks.size(); ++i) {
        const Block& a = c.blocks[i - 1];
        const Block& b = c.blocks[i];
        // For example, a block at 100 of size 20 covers 100..119, so one starting at 115 overlaps
        // it.
        if (a.position + a.size > b.position) c.problem(a.what + " overlaps " + b.what);
    }
}

// Reads the whole file as no change has it half done. A change of this engine on a shared file
// holds the cross-process lock exclusively, so the file is read under the shared one; a program
// that knows only the file's own rules sets the "being modified" marker instead, so while the
// marker names a connected user the read is tried again for a while. A marker that stays (or
// names a user who is gone) is what the check then reports.
bool readWholeFile(platform::NativeFile file, std::vector<uint8_t>* bytes) {
    // Waiting on a marker lasts at most about 30 × 100 ms = 3 seconds.
    constexpr int kMarkedRetries = 30;
    constexpr uint32_t kMarkedWaitMs = 100;
    for (int attempt = 0;; ++attempt) {
        const bool locked =
            platform::lockRange(file, kSharedLockOffset, 1, platform::RangeLock::Shared, kSharedLockWaitMs);
        int64_t length = 0;
        // A file shorter than a header cannot be decoded, so it counts as unreadable.
        bool read = platform::fileLength(file, &length) == platform::FileError::None && length >= kHeaderSize;
        if (read) {
            bytes->assign(static_cast<size_t>(length), 0);
            read = platform::readAt(file, 0, bytes->data(), bytes->size()) == platform::FileError::None;
        }
        // The lock is released before any sleep, so a writer can finish its change meanwhile.
        if (locked) platform::unlockRange(file, kSharedLockOffset, 1);
        if (!read) return false;
        Header header;
        decodeHeader(bytes->data(), &header);
        const int marker = header.modifying;
        // Accepts the bytes when there is no marker, when the marked slot is not connected, or
        // after the last retry. checkHeaderFields then reports any marker left.
        if (marker == 0 || !header.connected(marker) || attempt == kMarkedRetries) return true;
        platform::sleepMs(kMarkedWaitMs);
    }
}

}  // namespace

// Opens and reads the file once, closes it, then runs the passes in order over the in-memory copy.
// It never writes.
ConsistencyReport checkDatabase(const std::string& path, const ConsistencyProgress& progress) {
    ConsistencyReport report;
    Checker c;
    c.progress = progress;
    platform::NativeFile file;
    // The file is opened for reading while sharing reads and writes, so other users keep working
    // on it during the check.
    if (platform::openFile(path, platform::FileAccess::Read, platform::FileSharing::ReadWrite, false, &file) !=
        platform::FileError::None) {
        report.problems.push_back("cannot open " + path);
        return report;
    }
    const bool read = readWholeFile(file, &c.file);
    platform::closeFile(file);
    if (!read) {
        report.problems.push_back("cannot read a whole header from " + path);
        return report;
    }
    // readable is true once a whole header was read, even when problems follow.
    report.readable = true;
    decodeHeader(c.file.data(), &c.header);
    // One step per record in checkRecords and one per record for each index. For example, 1000
    // records with 2 indexes give 3000. Damaged indexes take no steps, so done may fall short of
    // this.
    c.total = std::max<int64_t>(c.header.recordCount, 0) * (1 + c.header.indexCount);
    checkHeaderFields(c);
    checkRecords(c);
    checkIndexes(c);
    checkUsersAndMessage(c);
    checkOverlaps(c);
    // The final call reports completion even when skipped indexes left done below total.
    if (progress) progress(c.total, c.total);
    report.problems = std::move(c.problems);
    return report;
}

// Drops the readable flag. An unreadable file still shows up as a problem line.
std::vector<std::string> checkDatabaseFile(const std::string& path) { return checkDatabase(path).problems; }

}  // namespace tarn
