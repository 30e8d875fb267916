// Index upkeep on every record write, insert and delete: placing, duplicates refused before
// anything changes, renumbering, growth with the record table, and a random sequence of changes
// checked against the records after every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <functional>
#include <iterator>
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
// with many equal keys) on a small table that grows many times, with a pack, an index deleted
// and created again, the handle reopened and the database emptied on the way; checks every
// index along the way when asked.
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
        // Whatever index entries the handle keeps in memory must follow these too.
        if (step == 120) {
            ASSERT_EQ(dbfPack(t.db, nullptr), 1);
        }
        if (step == 200) {
            ASSERT_EQ(dbfIndexDelete(t.db, "real"), 1);
            ASSERT_EQ(t.create("real", 8, 6, DBFIDX_FLOAT, 1, 1), 0);
        }
        if (step == 280) {
            t.close();
            t.reopen();
        }
        if (step == 330) {  // emptied: the indexes come back empty, possibly where they were
            ASSERT_EQ(dbfReset(t.db, 10), 1);
            ASSERT_EQ(t.create("dup", 1, 2, DBFIDX_INTEGER, 0, 1), 0);
            ASSERT_EQ(t.create("uniq", 3, 5, DBFIDX_BINARY, 1, 0), 0);
            ASSERT_EQ(t.create("real", 8, 6, DBFIDX_FLOAT, 1, 1), 0);
        }
        if (checkAlong && step % 50 == 49) {
            for (const char* name : {"dup", "uniq", "real"}) {
                expectSound(t, name);
                if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure()) return;
            }
        }
    }
}

// Restores the memory an index change may hold, and the index entries a file may keep
// resident between operations, when a test ends, whatever it asserted.
struct IndexChangeMemoryGuard {
    explicit IndexChangeMemoryGuard(int64_t bytes) { setIndexChangeMemory(bytes); }
    ~IndexChangeMemoryGuard() { setIndexChangeMemory(-1); }
};
struct ResidentMemoryGuard {
    explicit ResidentMemoryGuard(int64_t bytes) { setResidentMemory(bytes); }
    ~ResidentMemoryGuard() { setResidentMemory(-1); }
};

// Index changes are made in memory when they fit: on the entries a single-user file keeps
// resident between operations, else on the whole index or the entries an append moves, read
// for the change; otherwise in pieces through the file. The table covers each, and limits that
// let some changes fit and others not.
struct MemoryLimits {
    int64_t change;    // setIndexChangeMemory
    int64_t resident;  // setResidentMemory
};

void PrintTo(const MemoryLimits& limits, std::ostream* out) {
    *out << "change memory " << limits.change << ", resident " << limits.resident;
}

class IndexChangeMemory : public ::testing::TestWithParam<MemoryLimits> {};

TEST_P(IndexChangeMemory, RandomChangesKeepEveryIndexSound) {
    IndexChangeMemoryGuard limit(GetParam().change);
    ResidentMemoryGuard resident(GetParam().resident);
    IndexDb t(10);  // a small table grows many times (10, 20, 40, ...)
    randomChanges(t, true);
}

INSTANTIATE_TEST_SUITE_P(Limits, IndexChangeMemory,
                         ::testing::Values(MemoryLimits{-1, -1}, MemoryLimits{-1, 0}, MemoryLimits{0, 0},
                                           MemoryLimits{700, 0}, MemoryLimits{0, 500}));

// The file with its last-write time blanked.
std::vector<uint8_t> timelessBytes(const std::string& path) {
    std::vector<uint8_t> bytes = readFile(path);
    if (bytes.size() >= static_cast<size_t>(kHeaderSize)) setHeaderField(bytes, field::lastWriteTime, 0);
    return bytes;
}

// Every way stores the same bytes: only the header's last-write time may differ.
TEST(IndexUpkeep, ChangesInMemoryAndInPiecesLeaveTheSameFile) {
    const MemoryLimits ways[] = {{-1, -1}, {-1, 0}, {0, 0}};
    std::vector<uint8_t> files[3];
    for (int way = 0; way < 3; ++way) {
        IndexChangeMemoryGuard limit(ways[way].change);
        ResidentMemoryGuard resident(ways[way].resident);
        IndexDb t(10);
        randomChanges(t, false);
        if (HasFatalFailure()) return;
        t.close();
        files[way] = timelessBytes(t.path());
    }
    ASSERT_GT(files[0].size(), static_cast<size_t>(kHeaderSize));
    EXPECT_TRUE(files[0] == files[1]);
    EXPECT_TRUE(files[0] == files[2]);
}

// A fixed sequence of changes on a fresh file with two indexes, whose entries the handle keeps
// resident (keepEntries) or not; the nth write of change `failing` fails (nth 0: none).
struct FaultRun {
    std::vector<uint8_t> bytes;  // the file at the end, last-write time blanked
    std::string outcomes;        // per change: '+' done, 'x' failed, 'r' failed and done again
    bool hit = false;            // the injected failure happened
};

FaultRun runChangesWithFault(int32_t openFlags, bool keepEntries, int failing, int64_t nth) {
    ResidentMemoryGuard resident(keepEntries ? -1 : 0);
    ScratchDir dir;
    const std::string path = dir.file("faults.kvr");
    FaultRun run;
    DBFHANDLE db = dbfOpenEx(path.c_str(), 0, 0, openFlags, 0, 0);
    EXPECT_NE(db, nullptr);
    if (!db) return run;
    auto put = [&](const std::string& r, int64_t n, bool insert) {
        return dbfSetRecordEx(db, n, r.data(), static_cast<int64_t>(r.size()), insert ? 1 : 0, nullptr, 0, 0, nullptr,
                              nullptr) == 1;
    };
    EXPECT_EQ(dbfIndexCreate(db, "num", 1, 8, DBFIDX_INTEGER, 0, 0, nullptr), 1);
    EXPECT_EQ(dbfIndexCreate(db, "name", 9, 4, DBFIDX_BINARY, 0, 1, nullptr), 1);
    for (int64_t i = 0; i < 30; ++i) EXPECT_TRUE(put(withNumber(i * 37 % 101, "n" + std::to_string(i % 7)), 0, false));
    EXPECT_EQ(dbfDeleteRecord(db, 5), 1);  // the entries are resident from here on
    const std::function<bool()> changes[] = {
        [&] { return dbfDeleteRecord(db, 7) == 1; },          [&] { return put(withNumber(500, "ins"), 3, true); },
        [&] { return put(withNumber(55, "mid"), 0, false); }, [&] { return put(withNumber(-4, "rep"), 10, false); },
        [&] { return dbfDeleteRecord(db, 1) == 1; },          [&] { return put(withNumber(56, "mid2"), 0, false); },
    };
    for (int k = 0; k < static_cast<int>(std::size(changes)); ++k) {
        if (k == failing && nth > 0) platform::injectFault(platform::FaultKind::Write, nth);
        bool done = changes[k]();
        platform::clearFaults();
        if (!done) {
            takeError();
            run.hit = true;
            done = changes[k]();
            if (!done) takeError();
            run.outcomes += done ? 'r' : 'x';
        } else {
            run.outcomes += '+';
        }
    }
    dbfClose(db);
    takeError();
    run.bytes = timelessBytes(path);
    return run;
}

// A change that fails part-way leaves nothing of itself in the entries kept in memory: with the
// journal the file is put back and the change done again gives the file of a run without the
// failure; without it, whatever the failure left in the file is what the next changes build on,
// exactly as when nothing is kept.
TEST(IndexUpkeep, FailedChangeLeavesNoTraceInResidentEntries) {
    const FaultRun clean = runChangesWithFault(0, true, -1, 0);
    ASSERT_EQ(clean.outcomes, "++++++");
    EXPECT_TRUE(clean.bytes == runChangesWithFault(0, false, -1, 0).bytes);
    for (int32_t flags : {0, DBFOPEN_NOJOURNAL}) {
        for (int failing = 0; failing < 6; ++failing) {
            for (int64_t nth = 1;; ++nth) {
                SCOPED_TRACE(::testing::Message() << "flags " << flags << ", change " << failing << ", write " << nth);
                const FaultRun kept = runChangesWithFault(flags, true, failing, nth);
                if (!kept.hit) break;
                const FaultRun read = runChangesWithFault(flags, false, failing, nth);
                EXPECT_EQ(kept.outcomes, read.outcomes);
                EXPECT_TRUE(kept.bytes == read.bytes);
                if (flags == 0) {
                    EXPECT_EQ(kept.outcomes.find('x'), std::string::npos) << kept.outcomes;
                    EXPECT_TRUE(kept.bytes == clean.bytes);
                }
                if (HasFailure()) return;
            }
        }
    }
}

// The entries a handle keeps end with it: a file changed by another handle, and another file of
// the same layout (which may get the same descriptor), are read afresh.
TEST(IndexUpkeep, ResidentEntriesEndWithTheirHandle) {
    auto fill = [](IndexDb& t, int64_t first) {
        for (int64_t i = 0; i < 40; ++i) t.put(withNumber((first + i * 13) % 97, "r"));
        ASSERT_EQ(t.create("num", 1, 8, DBFIDX_INTEGER, 0, 1), 0);
        ASSERT_EQ(dbfDeleteRecord(t.db, 2), 1);
    };
    IndexDb a;
    fill(a, 0);
    a.close();
    DBFHANDLE shared = dbfOpenEx(a.path().c_str(), 1, 0, 1, 0, 0);  // multi-user: keeps nothing
    ASSERT_NE(shared, nullptr);
    for (int64_t n : {3, 17, 30}) ASSERT_EQ(dbfDeleteRecord(shared, n), 1);
    ASSERT_EQ(dbfClose(shared), 1);
    a.reopen();
    ASSERT_EQ(dbfDeleteRecord(a.db, 1), 1);
    ASSERT_GT(a.put(withNumber(50, "new")), 0);
    expectSound(a, "num");

    IndexDb b(0, "other.kvr");
    fill(b, 5);
    a.close();
    IndexDb c(0, "third.kvr");
    fill(c, 11);
    for (IndexDb* t : {&b, &c}) {
        ASSERT_EQ(dbfDeleteRecord(t->db, 4), 1);
        ASSERT_GT(t->put(withNumber(48, "new")), 0);
        expectSound(*t, "num");
    }
}

}  // namespace
