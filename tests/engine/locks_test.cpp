// Record and whole-database locks between two users of one shared file.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "consistency_check.h"
#include "multiuser_support.h"

using namespace tarn::test;

namespace {

// A shared file with eight records and two connected users, A (slot 1) and B (slot 2).
class Locks : public ::testing::Test {
protected:
    // The file is created and closed first so that eight records can be appended behind the
    // engine; A and B then open the same file. The slot checks pin A to slot 1 and B to slot 2,
    // and the holder() results in the tests rely on that.
    void SetUp() override {
        path = dir.file("locks.kvr");
        DBFHANDLE creator = dbfOpenEx(path.c_str(), 0, 0, 0, 20, 0);
        ASSERT_NE(creator, nullptr);
        ASSERT_EQ(dbfClose(creator), 1);
        appendRawRecords(path, {"r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8"});
        a = dbfOpenEx(path.c_str(), 1, 0, 1, 0, 0);
        b = dbfOpenEx(path.c_str(), 1, 0, 1, 0, 0);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(dbfUserSlot(a), 1);
        ASSERT_EQ(dbfUserSlot(b), 2);
    }
    // A handle may already be closed and set to null by a test, so it is not closed twice. Each
    // test must take any error it causes, because one left pending fails the takeError check here.
    // The file must also pass the consistency check with no findings.
    void TearDown() override {
        if (a) {
            EXPECT_EQ(dbfClose(a), 1);
        }
        if (b) {
            EXPECT_EQ(dbfClose(b), 1);
        }
        EXPECT_EQ(takeError(), 0);
        EXPECT_EQ(tarn::checkDatabaseFile(path), std::vector<std::string>{});
    }
    // Reads the count straight from the file header rather than through a handle, so it counts the
    // locks of both users.
    int64_t lockCount() const { return headerField(path, field::lockCount); }
    // Asks through A for any record. A result of 0 from dbfLockInfo means no holder, so 0 is
    // returned instead of the untouched -1.
    int holder(int64_t record) {
        int32_t slot = -1;
        int result = dbfLockInfo(a, record, &slot);
        return result ? slot : 0;
    }

    ScratchDir dir;
    std::string path;
    DBFHANDLE a = nullptr;
    DBFHANDLE b = nullptr;
};

// The plain dbfOpen connection gets 0 from every lock call yet raises no error. Record 5's lock
// byte in the file stays 0 after close.
TEST(LocksSingleUser, LockOperationsReturnZeroWithoutAnError) {
    ScratchDir dir;
    std::string path = dir.file("single.kvr");
    DBFHANDLE creator = dbfOpen(path.c_str());
    ASSERT_EQ(dbfClose(creator), 1);
    appendRawRecords(path, {"x", "y", "z", "w", "v"});
    DBFHANDLE db = dbfOpen(path.c_str());
    ASSERT_NE(db, nullptr);
    int64_t list[] = {1, 2};
    int32_t slot = 0;
    EXPECT_EQ(dbfLock(db, 5), 0);
    EXPECT_EQ(dbfLock(db, 0), 0);
    EXPECT_EQ(dbfLockRange(db, list, 2), 0);
    EXPECT_EQ(dbfUnlock(db, 5, 1), 0);
    EXPECT_EQ(dbfUnlockRange(db, list, 2), 0);
    EXPECT_EQ(dbfLockInfo(db, 5, &slot), 0);
    EXPECT_EQ(dbfIsLocked(db, 5), 0);
    EXPECT_EQ(dbfGetError(), 0);
    EXPECT_EQ(dbfClose(db), 1);
    EXPECT_EQ(recordLockByte(path, 5), 0);
}

// Locking record 5 twice as A leaves the header count at 1. B is refused both a lock and an
// unforced unlock with an access error. The forced unlock (third argument 1) clears A's lock and
// brings the count back to 0.
TEST_F(Locks, RelockingOwnRecordCountsOnceAndOtherUsersNeedForce) {
    EXPECT_EQ(dbfLock(a, 5), 1);
    EXPECT_EQ(dbfLock(a, 5), 1);
    EXPECT_EQ(lockCount(), 1);
    EXPECT_EQ(recordLockByte(path, 5), 1);
    EXPECT_EQ(dbfIsLocked(b, 5), 1);
    EXPECT_EQ(dbfIsLocked(b, 4), 0);

    EXPECT_EQ(dbfLock(b, 5), 0);
    EXPECT_EQ(takeError(), DBFERR_ACCESS);
    EXPECT_EQ(dbfUnlock(b, 5, 0), 0);
    EXPECT_EQ(takeError(), DBFERR_ACCESS);
    EXPECT_EQ(holder(5), 1);

    EXPECT_EQ(dbfUnlock(b, 5, 1), 1);
    EXPECT_EQ(holder(5), 0);
    EXPECT_EQ(lockCount(), 0);
    EXPECT_EQ(dbfUnlock(b, 5, 0), 1);  // not locked: nothing to do
}

// A already holds 4, so the range {3, 4, 7} adds only two locks: the count is 3, not 4.
TEST_F(Locks, RangeSkipsOwnLocksAndUnlockRangeReleasesAll) {
    ASSERT_EQ(dbfLock(a, 4), 1);
    int64_t list[] = {3, 4, 7};
    EXPECT_EQ(dbfLockRange(a, list, 3), 1);
    EXPECT_EQ(lockCount(), 3);
    for (int64_t r : list) EXPECT_EQ(holder(r), 1) << r;
    EXPECT_EQ(dbfUnlockRange(a, list, 3), 1);
    EXPECT_EQ(lockCount(), 0);
    for (int64_t r : list) EXPECT_EQ(holder(r), 0) << r;
}

// B holds 7. For each list, records 3 and 4 come before the element that stops the range, and they
// must not stay locked.
TEST_F(Locks, RangeStoppedByABadElementUndoesWhatItChanged) {
    ASSERT_EQ(dbfLock(b, 7), 1);
    struct Case {
        const char* what;
        std::vector<int64_t> list;
        int error;
    } cases[] = {
        {"locked by another user", {3, 4, 7, 8}, 3},
        {"beyond the record count", {3, 4, 9}, 8},
        {"negative", {3, -1}, 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dbfLockRange(a, c.list.data(), static_cast<int64_t>(c.list.size())), 0) << c.what;
        EXPECT_EQ(takeError(), c.error) << c.what;
        // The single remaining lock is B's on record 7.
        EXPECT_EQ(lockCount(), 1) << c.what;
        EXPECT_EQ(holder(3), 0) << c.what;
        EXPECT_EQ(holder(4), 0) << c.what;
    }
    // Unlocking a range that meets another user's lock puts back the locks it released.
    int64_t mine[] = {2, 3};
    ASSERT_EQ(dbfLockRange(a, mine, 2), 1);
    int64_t release[] = {2, 3, 7};
    // Records 2 and 3 are released before 7 is met as B's lock. The failure must put them back, so
    // the count is A's two locks plus B's one.
    EXPECT_EQ(dbfUnlockRange(a, release, 3), 0);
    EXPECT_EQ(takeError(), DBFERR_ACCESS);
    EXPECT_EQ(lockCount(), 3);
    EXPECT_EQ(holder(2), 1);
    EXPECT_EQ(holder(3), 1);
    EXPECT_EQ(holder(7), 2);
}

// Unlike a record lock, the whole-database lock cannot be taken again even by its holder.
TEST_F(Locks, DatabaseLockIsExclusiveAndLeavesRecordLocksFree) {
    EXPECT_EQ(dbfLock(a, 0), 1);
    EXPECT_EQ(headerField(path, field::databaseLock), 1);
    EXPECT_EQ(dbfLock(a, 0), 0);  // even the holder cannot take it twice
    EXPECT_EQ(takeError(), DBFERR_ACCESS);
    EXPECT_EQ(dbfLock(b, 0), 0);
    EXPECT_EQ(takeError(), DBFERR_ACCESS);
    EXPECT_EQ(dbfIsLocked(b, 0), 1);
    int32_t slot = 0;
    EXPECT_EQ(dbfLockInfo(b, 0, &slot), 1);
    EXPECT_EQ(slot, 1);
    EXPECT_EQ(dbfLock(b, 2), 1);  // record locks are still open to others
    EXPECT_EQ(dbfUnlock(b, 0, 0), 0);
    EXPECT_EQ(takeError(), DBFERR_ACCESS);
    EXPECT_EQ(dbfUnlock(b, 0, 1), 1);
    EXPECT_EQ(dbfIsLocked(a, 0), 0);
    // With no database lock held, dbfLockInfo reports 0, and dbfGetError below shows this is not
    // treated as an error.
    EXPECT_EQ(dbfLockInfo(a, 0, &slot), 0);
    EXPECT_EQ(dbfGetError(), 0);
}

// Record 9 lies beyond the eight records. A null list and a zero-length list are both refused with
// the same code. No case may leave a lock behind.
TEST_F(Locks, BadArgumentsAreRefused) {
    int64_t list[] = {1};
    struct Case {
        const char* what;
        std::function<int32_t()> call;
        int error;
    } cases[] = {
        {"record beyond the count", [&] { return dbfLock(a, 9); }, 8},
        {"negative record", [&] { return dbfUnlock(a, -2, 0); }, 8},
        {"is-locked beyond the count", [&] { return dbfIsLocked(a, 9); }, 8},
        {"null list", [&] { return dbfLockRange(a, nullptr, 1); }, 9},
        {"empty list", [&] { return dbfLockRange(a, list, 0); }, 9},
        {"null unlock list", [&] { return dbfUnlockRange(a, nullptr, 3); }, 9},
        {"null slot pointer", [&] { return dbfLockInfo(a, 1, nullptr); }, 9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), 0) << c.what;
        EXPECT_EQ(takeError(), c.error) << c.what;
    }
    EXPECT_EQ(lockCount(), 0);
}

TEST_F(Locks, RecordWritesAndDeletesRespectLocks) {
    // Returns "<failed>" when the read fails, so a failed read shows up in the comparison rather
    // than as an empty string.
    auto read = [](DBFHANDLE h, int64_t n) {
        char buffer[64] = {};
        int64_t length = sizeof buffer;
        return dbfGetRecord(h, n, buffer, &length) ? std::string(buffer, static_cast<size_t>(length)) : "<failed>";
    };
    ASSERT_EQ(dbfLock(a, 5), 1);
    EXPECT_EQ(dbfDeleteRecord(b, 5), 0);
    EXPECT_EQ(takeError(), DBFERR_ACCESS);
    EXPECT_EQ(dbfSetRecord(b, 5, "theirs", 6, nullptr), 0);
    EXPECT_EQ(takeError(), DBFERR_ACCESS);
    EXPECT_EQ(read(b, 5), "r5");  // reading ignores locks

    // The holder's rewrite keeps the lock with the record.
    ASSERT_EQ(dbfSetRecord(a, 5, "rewritten by a", 14, nullptr), 1);
    EXPECT_EQ(holder(5), 1);
    EXPECT_EQ(lockCount(), 1);
    EXPECT_EQ(read(b, 5), "rewritten by a");

    // Forced open, the record can go; the lock goes with it.
    ASSERT_EQ(dbfUnlock(b, 5, 1), 1);
    ASSERT_EQ(dbfLock(b, 5), 1);
    ASSERT_EQ(dbfDeleteRecord(b, 5), 1);
    EXPECT_EQ(lockCount(), 0);
    // Deleting record 5 moves the later records down by one, so A now reads "r6" at number 5.
    EXPECT_EQ(read(a, 5), "r6");

    // The whole-database lock stops other users' writes, not the holder's.
    ASSERT_EQ(dbfLock(a, 0), 1);
    EXPECT_EQ(dbfSetRecord(b, 0, "new", 3, nullptr), 0);
    EXPECT_EQ(takeError(), DBFERR_ACCESS);
    EXPECT_EQ(dbfDeleteRecord(b, 1), 0);
    EXPECT_EQ(takeError(), DBFERR_ACCESS);
    int64_t written = 0;
    EXPECT_EQ(dbfSetRecord(a, 0, "new", 3, &written), 1);
    // Eight records minus the deleted one leaves seven, so the record added through number 0 is
    // number 8.
    EXPECT_EQ(written, 8);
    ASSERT_EQ(dbfUnlock(a, 0, 0), 1);
}

// Pack is refused while any record lock exists, even one held by the caller. Reset is refused
// while B holds the database lock. Once both are released, pack succeeds.
TEST_F(Locks, PackAndResetWaitUntilEveryLockIsGone) {
    ASSERT_EQ(dbfLock(a, 3), 1);
    EXPECT_EQ(dbfPack(b, nullptr), 0);
    EXPECT_EQ(takeError(), DBFERR_ACCESS);
    EXPECT_EQ(dbfPack(a, nullptr), 0);  // the holder's own lock counts as well
    EXPECT_EQ(takeError(), DBFERR_ACCESS);
    ASSERT_EQ(dbfUnlock(a, 3, 0), 1);
    ASSERT_EQ(dbfLock(b, 0), 1);
    EXPECT_EQ(dbfReset(a, 0), 0);
    EXPECT_EQ(takeError(), DBFERR_ACCESS);
    ASSERT_EQ(dbfUnlock(b, 0, 0), 1);
    EXPECT_EQ(dbfPack(a, nullptr), 1);
    EXPECT_EQ(holder(3), 0);
}

// The table entry of record 3 is zeroed, and record 4's entry points far past the end of the file.
// Locking either one reports damage instead of writing a lock.
TEST(LocksDamage, EmptyOrOutsideTableEntryIsReportedAsDamage) {
    ScratchDir dir;
    std::string path = dir.file("damaged.kvr");
    ASSERT_EQ(dbfClose(dbfOpenEx(path.c_str(), 0, 0, 0, 10, 0)), 1);
    appendRawRecords(path, {"a", "b", "c", "d"});
    std::vector<uint8_t> bytes = readFile(path);
    putLe64(bytes, recordEntryOffset(bytes, 3), 0);
    putLe64(bytes, recordEntryOffset(bytes, 4), static_cast<int64_t>(bytes.size()) + 100000);
    writeFile(path, bytes);
    DBFHANDLE db = dbfOpenEx(path.c_str(), 1, 0, 1, 0, 0);
    ASSERT_NE(db, nullptr);
    for (int64_t record : {3, 4}) {
        EXPECT_EQ(dbfLock(db, record), 0) << record;
        EXPECT_EQ(takeError(), DBFERR_CORRUPT) << record;
    }
    // Closing still releases the lock of an intact record after the damaged ones.
    EXPECT_EQ(dbfLock(db, 2), 1);
    EXPECT_EQ(dbfLock(db, 1), 1);
    EXPECT_EQ(dbfClose(db), 1);
    EXPECT_EQ(headerField(path, field::lockCount), 0);
    EXPECT_EQ(recordLockByte(path, 1), 0);
    EXPECT_EQ(recordLockByte(path, 2), 0);

    // A record count far beyond the table, with a lock count that no lock backs: the close
    // looks at the entries that exist and ends (it used to walk 2^40 of them).
    bytes = readFile(path);
    // The header now claims about 1.1 trillion records and three locks, none of which exists. The
    // close below must still return.
    setHeaderField(bytes, field::recordCount, int64_t{1} << 40);
    setHeaderField(bytes, field::lockCount, 3);
    writeFile(path, bytes);
    db = dbfOpenEx(path.c_str(), 1, 0, 1, 0, 0);
    ASSERT_NE(db, nullptr);
    // The result and error of this close are ignored. Only its ending matters, and takeError then
    // clears the error so that later tests start clean.
    dbfClose(db);
    takeError();
}

// B's three record locks and its database lock all go when B closes, and only A's lock on record 1
// remains. Setting b to null keeps TearDown from closing it again.
TEST_F(Locks, ClosingOrDisconnectingReleasesEveryLockOfTheUser) {
    int64_t list[] = {2, 5, 6};
    ASSERT_EQ(dbfLockRange(b, list, 3), 1);
    ASSERT_EQ(dbfLock(b, 0), 1);
    ASSERT_EQ(dbfLock(a, 1), 1);
    ASSERT_EQ(dbfClose(b), 1);
    b = nullptr;
    EXPECT_EQ(lockCount(), 1);
    EXPECT_EQ(headerField(path, field::databaseLock), 0);
    for (int64_t r : list) EXPECT_EQ(recordLockByte(path, r), 0) << r;
    EXPECT_EQ(recordLockByte(path, 1), 1);
}

}  // namespace
