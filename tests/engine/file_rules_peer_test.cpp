// Another program sharing a file may know only the file's own rules: it reads the header, stays
// away while the "being modified" marker (offset 24) is set, and reads the record table, the
// records and the indexes with plain file reads, taking none of our operating-system locks. It
// reads the header again after it has read what it needs: a header that changed meanwhile means
// the file changed under it, and it reads again. Such a reader, sampling a shared file while
// another process makes slowed-down inserts, deletes and key changes, must see a whole state (the
// one before a change or the one after it) or the marker, never a change half done.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "byte_order.h"
#include "consistency_check.h"
#include "file_format.h"
#include "multiuser_support.h"

using namespace tarn::test;

namespace {

constexpr int kRecords = 300;
constexpr int64_t kIndexDefinitionSize = 148;
constexpr int64_t kIndexEntrySize = 16;  // an integer key (8 bytes) and a record number

enum class Sample { Whole, Busy, Moved, HalfDone };

// Plain positioned reads of the file, opened for reading beside its writers.
struct PlainFile {
    tarn::platform::NativeFile file;
    bool read(int64_t offset, void* buffer, int64_t length) const {
        return tarn::platform::readAt(file, offset, buffer, static_cast<size_t>(length)) ==
               tarn::platform::FileError::None;
    }
};

// Whether two headers are the same but for the reserved bytes that hold a change's salt (a
// field the file's rules leave alone).
bool sameHeader(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    return std::memcmp(a.data(), b.data(), 14) == 0 &&
           std::memcmp(a.data() + 22, b.data() + 22, tarn::kHeaderSize - 22) == 0;
}

// One look at the file by its own rules; *why receives what was wrong with a half-done state.
Sample sampleByFileRules(const PlainFile& f, std::string* why) {
    std::vector<uint8_t> header(tarn::kHeaderSize), again(tarn::kHeaderSize);
    if (!f.read(0, header.data(), tarn::kHeaderSize)) return Sample::Moved;
    if (header[tarn::kHeaderModifying] != 0) return Sample::Busy;
    const int64_t count = tarn::getI64(header.data() + tarn::kHeaderRecordCount);
    const int64_t table = tarn::getI64(header.data() + tarn::kHeaderRecordTablePosition);
    const int64_t index = tarn::getI64(header.data() + tarn::kHeaderIndexDirectory);
    int64_t length = 0;
    tarn::platform::fileLength(f.file, &length);
    Sample verdict = Sample::Whole;
    auto fault = [&](const std::string& text) {
        if (verdict == Sample::Whole) *why = text;
        verdict = Sample::HalfDone;
    };
    std::vector<int64_t> keys(static_cast<size_t>(count) + 1, 0);
    std::vector<uint8_t> entries(static_cast<size_t>(count) * 8);
    if (count < 0 || count > 10 * kRecords || table < 1 || index < 1) {
        fault("implausible header");
    } else if (!f.read(table - 1, entries.data(), count * 8)) {
        fault("record table beyond the end");
    } else {
        for (int64_t n = 1; n <= count && verdict == Sample::Whole; ++n) {
            const int64_t at = tarn::getI64(entries.data() + (n - 1) * 8);
            uint8_t block[tarn::kBlockHeaderSize + 4] = {};
            if (at < 1 || at + tarn::kBlockHeaderSize + 4 > length + 1 || !f.read(at - 1, block, sizeof block)) {
                fault("record " + std::to_string(n) + " has no block");
                break;
            }
            int32_t serial = 0;
            std::memcpy(&serial, block + tarn::kBlockHeaderSize, 4);
            keys[static_cast<size_t>(n)] = serial;
        }
        std::vector<uint8_t> block(static_cast<size_t>(kIndexDefinitionSize + count * kIndexEntrySize));
        if (verdict == Sample::Whole && !f.read(index - 1, block.data(), static_cast<int64_t>(block.size())))
            fault("index block beyond the end");
        std::vector<bool> seen(static_cast<size_t>(count) + 1, false);
        int64_t previous = INT64_MIN;
        for (int64_t k = 0; k < count && verdict == Sample::Whole; ++k) {
            const uint8_t* entry = block.data() + kIndexDefinitionSize + k * kIndexEntrySize;
            const int64_t key = tarn::getI64(entry), record = tarn::getI64(entry + 8);
            if (record < 1 || record > count || seen[static_cast<size_t>(record)])
                fault("index entry " + std::to_string(k + 1) + " names record " + std::to_string(record));
            else if (keys[static_cast<size_t>(record)] != key)
                fault("index entry " + std::to_string(k + 1) + " holds a key that record " + std::to_string(record) +
                      " does not have");
            else if (key < previous)
                fault("index entry " + std::to_string(k + 1) + " out of order");
            else
                seen[static_cast<size_t>(record)] = true;
            previous = key;
        }
    }
    // The file changed while it was read: nothing read counts, the reader tries again.
    if (!f.read(0, again.data(), tarn::kHeaderSize) || !sameHeader(header, again)) return Sample::Moved;
    return verdict;
}

void createIndexedFile(const std::string& path) {
    {
        DBFHANDLE db = dbfOpenEx(path.c_str(), 0, 0, 0, 0, 0);
        ASSERT_NE(db, nullptr);
        ASSERT_EQ(dbfIndexCreate(db, "SERIAL", 1, 4, DBFIDX_INTEGER, 0, 1, nullptr), 1);
        for (int32_t serial = 1; serial <= kRecords; ++serial) {
            std::string data(4, '\0');
            std::memcpy(data.data(), &serial, 4);
            data.append(static_cast<size_t>(20 + serial % 90), 'r');
            ASSERT_EQ(dbfSetRecord(db, 0, data.data(), static_cast<int64_t>(data.size()), nullptr), 1);
        }
        ASSERT_EQ(dbfClose(db), 1);
    }
}

TEST(FileRulesPeer, SeesWholeStatesOrTheMarkerWhileAnotherProcessChangesTheFile) {
    ScratchDir dir;
    const std::string path = dir.file("shared.kvr");
    ASSERT_NO_FATAL_FAILURE(createIndexedFile(path));
    PlainFile plain;
    ASSERT_EQ(tarn::platform::openFile(path, tarn::platform::FileAccess::Read, tarn::platform::FileSharing::ReadWrite,
                                       false, &plain.file),
              tarn::platform::FileError::None);
    ChildProcess writer = startProcess(helperProgram("mu_peer"), {path, "changes", "4", "30", "1000", "0"});
    int whole = 0, busy = 0, moved = 0, halfDone = 0, code = -1;
    std::string firstFault;
    for (bool ended = false; !ended;) {
        ended = processEnded(writer, &code);  // one more round of looks after the writer ended
        for (int i = 0; i < 20; ++i) {
            std::string why;
            switch (sampleByFileRules(plain, &why)) {
                case Sample::Whole:
                    ++whole;
                    break;
                case Sample::Busy:
                    ++busy;
                    break;
                case Sample::Moved:
                    ++moved;
                    break;
                case Sample::HalfDone:
                    if (halfDone++ == 0) firstFault = why;
                    break;
            }
        }
    }
    EXPECT_EQ(code, 0);
    tarn::platform::closeFile(plain.file);
    std::printf("%d whole, %d busy, %d moved, %d half done\n", whole, busy, moved, halfDone);
    EXPECT_EQ(halfDone, 0) << "first: " << firstFault;
    EXPECT_GT(whole, 0);
    EXPECT_GT(busy, 0);
    EXPECT_EQ(tarn::checkDatabaseFile(path), std::vector<std::string>{});
}

// The whole-file check (tarn check) of a shared file while another process is inside a change
// waits for it instead of reporting the change as damage.
TEST(FileRulesPeer, ConsistencyCheckWaitsForAChangeInProgress) {
    ScratchDir dir;
    const std::string path = dir.file("checked.kvr");
    ASSERT_NO_FATAL_FAILURE(createIndexedFile(path));
    ChildProcess writer = startProcess(helperProgram("mu_peer"), {path, "changes", "4", "12", "5000", "0"});
    int checks = 0, code = -1;
    for (bool ended = false; !ended; ++checks) {
        ended = processEnded(writer, &code);
        std::vector<std::string> problems = tarn::checkDatabaseFile(path);
        ASSERT_TRUE(problems.empty()) << "check " << checks + 1 << ": " << problems.size() << " problems, first "
                                      << problems.front();
    }
    EXPECT_EQ(code, 0);
    EXPECT_GT(checks, 2);
}

}  // namespace
