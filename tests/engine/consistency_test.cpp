// The whole-file consistency check that the multi-user and maintenance tests rely on: a sound
// file passes, and each kind of damage is reported.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "consistency_check.h"
#include "multiuser_support.h"

using namespace tarn::test;

namespace {

// A file of capacity 10 with three 8-byte records holding the integers 20, 30, 10 and an
// integer index over them whose entries hold keys 10, 20, 30 for records 3, 1, 2.
std::vector<uint8_t> soundFile(const std::string& path, int64_t* indexBlock) {
    // Opening creates the empty file with room for 10 records, and closing it must succeed before
    // the raw bytes are added.
    EXPECT_EQ(dbfClose(dbfOpenEx(path.c_str(), 0, 0, 0, 10, 0)), 1);
    // A little-endian 64-bit integer whose low byte is value.
    auto integer = [](char value) { return std::string(1, value) + std::string(7, '\0'); };
    appendRawRecords(path, {integer(20), integer(30), integer(10)});
    std::vector<uint8_t> bytes = readFile(path);
    *indexBlock = static_cast<int64_t>(bytes.size()) + 1;
    // A 148-byte block header followed by one 16-byte entry for each of the 10 records the file
    // has room for.
    std::vector<uint8_t> block(148 + 16 * 10, 0);
    std::memcpy(block.data(), "BYKEY", 5);
    block[128] = 1;  // integer keys
    block[131] = 1;
    putLe64(block, 132, 1);
    putLe64(block, 140, 8);
    int64_t records[] = {3, 1, 2};
    // Entries are sorted by key, and each holds the key at offset +0 and its record number at +8.
    // Records 3, 1 and 2 hold 10, 20 and 30.
    for (int n = 0; n < 3; ++n) {
        putLe64(block, 148 + 16 * static_cast<size_t>(n), 10 * (n + 1));
        putLe64(block, 148 + 16 * static_cast<size_t>(n) + 8, records[n]);
    }
    bytes.insert(bytes.end(), block.begin(), block.end());
    // The header's first index slot is pointed at the new block, and the index count is raised to
    // 1.
    setHeaderField(bytes, field::indexBlock(1), *indexBlock);
    setHeaderField(bytes, field::indexCount, 1);
    return bytes;
}

TEST(ConsistencyCheck, SoundFilePassesAndEachDamageIsReported) {
    ScratchDir dir;
    std::string path = dir.file("check.kvr");
    int64_t index = 0;
    const std::vector<uint8_t> sound = soundFile(path, &index);
    writeFile(path, sound);
    // The undamaged file must pass with no problems at all, otherwise every case below would pass
    // for the wrong reason.
    ASSERT_EQ(tarn::checkDatabaseFile(path), std::vector<std::string>{});

    auto tableEntry = [](const std::vector<uint8_t>& b, int64_t n) { return recordEntryOffset(b, n); };
    // Offset in the byte vector of index entry n: the block position is 1-based, hence the -1.
    auto entry = [index](int n) { return static_cast<size_t>(index - 1 + 148 + 16 * (n - 1)); };
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* reported;
    } cases[] = {
        {"lock count without locks", [](auto& b) { setHeaderField(b, field::lockCount, 1); }, "lock count"},
        {"two records share a block", [&](auto& b) { putLe64(b, tableEntry(b, 2), le64(b, tableEntry(b, 1))); },
         "overlaps"},
        {"free run over a record",
         [&](auto& b) {
             // A free run of 4 bytes is recorded at the start of record 3's block, so it overlaps
             // a live record.
             setHeaderField(b, field::freeSpacePosition(1), le64(b, tableEntry(b, 3)));
             setHeaderField(b, field::freeSpaceSize(1), 4);
             setHeaderField(b, field::freeEntriesInUse, 1);
         },
         "overlaps"},
        {"user count without users", [](auto& b) { setHeaderField(b, field::userCount, 1); }, "user count"},
        {"record block beyond the end",
         [&](auto& b) { putLe64(b, tableEntry(b, 2), static_cast<int64_t>(b.size()) + 10); }, "outside the file"},
        {"table entry beyond the count", [&](auto& b) { putLe64(b, tableEntry(b, 4), 4000); }, "beyond the count"},
        {"index keys out of order", [&](auto& b) { putLe64(b, entry(1), 25); }, "out of order"},
        {"index record repeated", [&](auto& b) { putLe64(b, entry(3) + 8, 3); }, "repeated"},
        {"record changed under its index key",
         [&](auto& b) { b[static_cast<size_t>(le64(b, tableEntry(b, 1)) - 1 + 18)] = 21; },
         "key that record 1 does not have"},
        {"index block beyond the end", [&](auto& b) { b.resize(b.size() - 16); }, "outside the file"},
        {"message fields without recipient", [](auto& b) { setHeaderField(b, field::messagePosition, 4000); },
         "message"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = sound;
        // Each case damages a fresh copy of the sound bytes, so only one kind of damage is present
        // at a time.
        c.damage(bytes);
        writeFile(path, bytes);
        std::vector<std::string> problems = tarn::checkDatabaseFile(path);
        ASSERT_FALSE(problems.empty()) << c.what;
        std::string all;
        for (const std::string& p : problems) all += p + "\n";
        EXPECT_NE(all.find(c.reported), std::string::npos) << c.what << ": " << all;
        // Damage is reported as a list of problems while the file still counts as readable; only
        // files that cannot be read at all give readable false.
        EXPECT_TRUE(tarn::checkDatabase(path).readable) << c.what;
    }
}

TEST(ConsistencyCheck, FloatKeysFollowTheIndexOrderAndUnreadableFilesAreToldApart) {
    ScratchDir dir;
    std::string path = dir.file("floats.kvr");
    DBFHANDLE db = dbfOpenEx(path.c_str(), 0, 0, 0, 10, 0);
    ASSERT_NE(db, nullptr);
    // NaN sorts above +infinity and -0.0 equals 0.0: a sound index, not a damaged one.
    const double values[] = {std::numeric_limits<double>::quiet_NaN(), 1.5, -0.0, 0.0,
                             std::numeric_limits<double>::infinity()};
    // Each value is stored as its own 8-byte record.
    for (double value : values) ASSERT_EQ(dbfSetRecord(db, 0, &value, 8, nullptr), 1);
    ASSERT_EQ(dbfIndexCreate(db, "F", 1, 8, DBFIDX_FLOAT, 0, 1, nullptr), 1);
    ASSERT_EQ(dbfClose(db), 1);
    EXPECT_EQ(tarn::checkDatabaseFile(path), std::vector<std::string>{});

    int64_t steps = 0, last = 0;
    tarn::ConsistencyReport report = tarn::checkDatabase(path, [&](int64_t done, int64_t total) {
        ++steps;
        last = done;
        // The progress callback must never report more done than its total.
        EXPECT_LE(done, total);
    });
    EXPECT_TRUE(report.readable);
    EXPECT_GE(steps, 1);
    EXPECT_EQ(last, 10);  // five records and five index entries

    tarn::ConsistencyReport missing = tarn::checkDatabase(dir.file("none.kvr"));
    EXPECT_FALSE(missing.readable);
    // One hundred zero bytes cannot be read as a database, so it is reported as unreadable like a
    // missing file and not as a damaged one.
    writeFile(dir.file("short.kvr"), std::vector<uint8_t>(100, 0));
    EXPECT_FALSE(tarn::checkDatabase(dir.file("short.kvr")).readable);
}

}  // namespace
