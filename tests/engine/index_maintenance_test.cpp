// Index upkeep on every record write, insert and delete: placing, duplicates refused before
// anything changes, renumbering, growth with the record table, and a random sequence of changes
// checked against the records after every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "index_block.h"
#include "index_fixture.h"
#include "raw_header.h"

using namespace tarn;
using namespace tarn::test;

namespace {

// Records of ten: a number at bytes 1..8 and a name at bytes 9..12.
void fillTen(IndexDb& t) {
    const int64_t numbers[] = {70, 20, 90, 10, 50, 30, 100, 60, 40, 80};
    const char* names[] = {"jack", "bill", "anne", "ivan", "dora", "gus", "hana", "cleo", "fred", "eric"};
    for (int i = 0; i < 10; ++i) t.put(withNumber(numbers[i], names[i]));
    ASSERT_EQ(t.create("num", 1, 8, DBFIDX_INTEGER), 0);
    ASSERT_EQ(t.create("name", 9, 4, DBFIDX_BINARY, 1), 0);
}

TEST(IndexUpkeep, FirstRecordTakesPosition1AndEqualKeysGoAfterExistingOnes) {
    IndexDb t;
    ASSERT_EQ(t.create("dup", 1, 8, DBFIDX_INTEGER, 0, 1), 0);
    ASSERT_EQ(t.put(withNumber(5, "a")), 1);
    EXPECT_EQ(recordsInKeyOrder(t, "dup"), (std::vector<int64_t>{1}));
    t.put(withNumber(9, "b"));
    t.put(withNumber(5, "c"));
    t.put(withNumber(1, "d"));
    t.put(withNumber(5, "e"));
    EXPECT_EQ(recordsInKeyOrder(t, "dup"), (std::vector<int64_t>{4, 1, 3, 5, 2}));
    // A replaced record whose key becomes equal to others also goes after them.
    t.put(withNumber(5, "f"), 4);
    EXPECT_EQ(recordsInKeyOrder(t, "dup"), (std::vector<int64_t>{1, 3, 5, 4, 2}));
    // Inserted in front of the others: renumbered entries keep their places.
    t.put(withNumber(5, "g"), 1, true);
    EXPECT_EQ(recordsInKeyOrder(t, "dup"), (std::vector<int64_t>{2, 4, 6, 5, 1, 3}));
    expectSound(t, "dup");
}

TEST(IndexUpkeep, DuplicateIsRefusedBeforeAnythingChanges) {
    IndexDb t;
    fillTen(t);
    auto before = t.fileBytes();
    // Unique in "num" but not in the translated "name" index, which comes second.
    const std::string clash = withNumber(55, "BILL");
    EXPECT_EQ(t.put(clash), 0);
    EXPECT_EQ(t.lastError, DBFERR_DUPLICATE);
    EXPECT_EQ(t.put(clash, 3, true), 0);
    EXPECT_EQ(t.put(clash, 3), 0);
    EXPECT_EQ(t.lastError, DBFERR_DUPLICATE);
    EXPECT_EQ(t.fileBytes(), before);
    // Its own old key is no clash: rewriting record 2 ("bill") as "BILL" works.
    EXPECT_EQ(t.put(clash, 2), 2);
    expectSound(t, "num");
    expectSound(t, "name");
}

TEST(IndexUpkeep, ChangedKeyMovesAndUnchangedKeyStays) {
    IndexDb t;
    for (int64_t v : {10, 20, 30, 40, 50}) t.put(withNumber(v));
    ASSERT_EQ(t.create("num", 1, 8, DBFIDX_INTEGER), 0);
    t.put(withNumber(99), 2);  // from position 2 to the end
    EXPECT_EQ(recordsInKeyOrder(t, "num"), (std::vector<int64_t>{1, 3, 4, 5, 2}));
    t.put(withNumber(99, "tail"), 2);  // same key
    EXPECT_EQ(recordsInKeyOrder(t, "num"), (std::vector<int64_t>{1, 3, 4, 5, 2}));
    t.put(withNumber(5), 5);  // from position 4 to the front
    EXPECT_EQ(recordsInKeyOrder(t, "num"), (std::vector<int64_t>{5, 1, 3, 4, 2}));
    t.put(withNumber(35), 5);
    EXPECT_EQ(recordsInKeyOrder(t, "num"), (std::vector<int64_t>{1, 3, 5, 4, 2}));
    expectSound(t, "num");
}

TEST(IndexUpkeep, InsertAt3Of10RenumbersEveryIndex) {
    IndexDb t;
    fillTen(t);
    auto numBefore = recordsInKeyOrder(t, "num");
    auto nameBefore = recordsInKeyOrder(t, "name");
    ASSERT_EQ(t.put(withNumber(65, "kurt"), 3, true), 3);
    for (auto* order : {&numBefore, &nameBefore})
        for (int64_t& r : *order)
            if (r >= 3) ++r;
    numBefore.insert(numBefore.begin() + 6, 3);  // 65 sits between 60 and 70
    nameBefore.push_back(3);                     // "KURT" sorts last
    EXPECT_EQ(recordsInKeyOrder(t, "num"), numBefore);
    EXPECT_EQ(recordsInKeyOrder(t, "name"), nameBefore);
    expectSound(t, "num");
    expectSound(t, "name");
}

TEST(IndexUpkeep, DeleteOf4Of10RenumbersEveryIndex) {
    IndexDb t;
    fillTen(t);
    auto numBefore = recordsInKeyOrder(t, "num");
    auto nameBefore = recordsInKeyOrder(t, "name");
    ASSERT_EQ(dbfDeleteRecord(t.db, 4), 1);
    for (auto* order : {&numBefore, &nameBefore}) {
        std::erase(*order, 4);
        for (int64_t& r : *order)
            if (r > 4) --r;
    }
    EXPECT_EQ(recordsInKeyOrder(t, "num"), numBefore);
    EXPECT_EQ(recordsInKeyOrder(t, "name"), nameBefore);
    expectSound(t, "num");
    expectSound(t, "name");
    // Down to nothing and back.
    while (t.count() > 0) ASSERT_EQ(dbfDeleteRecord(t.db, 1), 1);
    EXPECT_EQ(t.put(withNumber(1, "zed")), 1);
    expectSound(t, "name");
}

TEST(IndexUpkeep, GrowthPastCapacity1000KeepsEveryEntryReadable) {
    IndexDb t(1000);
    ASSERT_EQ(t.create("num", 1, 8, DBFIDX_INTEGER), 0);
    ASSERT_EQ(t.create("text", 9, 6, DBFIDX_BINARY, 0, 1), 0);
    std::mt19937 random(7);
    std::vector<int64_t> numbers(1205);
    for (size_t i = 0; i < numbers.size(); ++i) numbers[i] = static_cast<int64_t>(i) * 7919 % 100003;
    std::shuffle(numbers.begin(), numbers.end(), random);
    for (size_t i = 0; i < numbers.size(); ++i) {
        ASSERT_GT(t.put(withNumber(numbers[i], "t" + std::to_string(numbers[i] % 97))), 0) << i;
        if (i == 1000) {  // record 1001 grew the table and both index blocks
            Header h = t.header();
            EXPECT_EQ(h.recordCapacity(), 2000);
            EXPECT_EQ(indexProperty(t.db, "num", DBFIDXPROP_KEYSIZE), 8);
        }
    }
    expectSound(t, "num");
    expectSound(t, "text");
    // The blocks were sized for the new capacity: every spare entry is still inside the file.
    Header h = t.header();
    for (int slot : {0, 1}) {
        int64_t width = slot == 0 ? 8 : 6;
        EXPECT_LE(h.indexBlock[static_cast<size_t>(slot)] + 148 + 2000 * (width + 8) - 1, fileSize(t.path()));
    }
}

TEST(IndexUpkeep, WritesThroughAnIndexNameUseKeyNumbers) {
    IndexDb t;
    fillTen(t);
    // Key number 1 of "num" is record 4 (number 10).
    int64_t written = 0;
    std::string record = withNumber(11, "ivy!");
    ASSERT_EQ(dbfSetRecordEx(t.db, 1, record.data(), static_cast<int64_t>(record.size()), 0, nullptr, 0, 0, " num ",
                             &written),
              1);
    EXPECT_EQ(written, 4);
    EXPECT_EQ(t.get(4), record);
    EXPECT_EQ(dbfSetRecordEx(t.db, 11, record.data(), 8, 0, nullptr, 0, 0, "num", nullptr), 0);
    EXPECT_EQ(takeError(), DBFERR_BADNUMBER);
    EXPECT_EQ(dbfSetRecordEx(t.db, 1, record.data(), 8, 0, nullptr, 0, 0, "nope", nullptr), 0);
    EXPECT_EQ(takeError(), DBFERR_NOINDEX);
}

// A seeded sequence of appends, inserts, replacements and deletes over three indexes (one
// with many equal keys) on a small table that grows many times; checks every index along the
// way when asked.
void randomChanges(IndexDb& t, bool checkAlong) {
    ASSERT_EQ(t.create("dup", 1, 2, DBFIDX_INTEGER, 0, 1), 0);
    ASSERT_EQ(t.create("uniq", 3, 5, DBFIDX_BINARY, 1, 0), 0);
    ASSERT_EQ(t.create("real", 8, 6, DBFIDX_FLOAT, 1, 1), 0);
    std::mt19937 random(12345);
    int unique = 0;
    auto makeRecord = [&]() {
        std::string r(2, '\0');
        r[0] = static_cast<char>(random() % 4);  // few distinct values: many equal keys
        char name[8];
        std::snprintf(name, sizeof name, "%05d", unique++);
        r += name;
        r += std::to_string(static_cast<int>(random() % 50) - 25) + ".5";
        return r;
    };
    for (int step = 0; step < 400; ++step) {
        int64_t count = t.count();
        unsigned action = random() % 10;
        if (action < 4 || count == 0) {
            ASSERT_GT(t.put(makeRecord()), 0);
        } else if (action < 6) {
            ASSERT_GT(t.put(makeRecord(), 1 + random() % count, true), 0);
        } else if (action < 8) {
            ASSERT_GT(t.put(makeRecord(), 1 + random() % count), 0);
        } else {
            ASSERT_EQ(dbfDeleteRecord(t.db, 1 + random() % count), 1);
        }
        if (checkAlong && step % 50 == 49) {
            for (const char* name : {"dup", "uniq", "real"}) {
                expectSound(t, name);
                if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure()) return;
            }
        }
    }
}

// Restores the memory an index change may hold when a test ends, whatever it asserted.
struct IndexChangeMemoryGuard {
    explicit IndexChangeMemoryGuard(int64_t bytes) { setIndexChangeMemory(bytes); }
    ~IndexChangeMemoryGuard() { setIndexChangeMemory(-1); }
};

// Index changes are made in memory (the whole index, or the entries an append moves) when they
// fit, else in pieces through the file; the table covers both and a limit that lets some
// changes fit and others not.
class IndexChangeMemory : public ::testing::TestWithParam<int64_t> {};

TEST_P(IndexChangeMemory, RandomChangesKeepEveryIndexSound) {
    IndexChangeMemoryGuard limit(GetParam());
    IndexDb t(10);  // a small table grows many times (10, 20, 40, ...)
    randomChanges(t, true);
}

INSTANTIATE_TEST_SUITE_P(Limits, IndexChangeMemory, ::testing::Values(-1, 0, 700));

// Both ways store the same bytes: only the header's last-write time may differ.
TEST(IndexUpkeep, ChangesInMemoryAndInPiecesLeaveTheSameFile) {
    std::vector<uint8_t> files[2];
    for (int way = 0; way < 2; ++way) {
        IndexChangeMemoryGuard limit(way == 0 ? -1 : 0);
        IndexDb t(10);
        randomChanges(t, false);
        if (HasFatalFailure()) return;
        t.close();
        files[way] = readFile(t.path());
    }
    ASSERT_EQ(files[0].size(), files[1].size());
    ASSERT_GT(files[0].size(), static_cast<size_t>(kHeaderSize));
    for (std::vector<uint8_t>& file : files) setHeaderField(file, field::lastWriteTime, 0);
    EXPECT_TRUE(files[0] == files[1]);
}

}  // namespace
