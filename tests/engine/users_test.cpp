// The user table: enumeration, validity, a user's record, editing names, the time-out rule
// with a controlled clock, and a damaged user table.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "consistency_check.h"
#include "multiuser_support.h"

using namespace tarn::test;

namespace {

// Ticks of 100 nanoseconds, so ten million make one second.
constexpr int64_t kSecond = 10000000;
constexpr int64_t kBaseTime = 133500000000000000;  // a FILETIME in 2024

// Each callback records the pair (slot, ordinal). The callback has only an int32 user value, so
// the results go into this global.
std::vector<std::pair<int, int>> visits;

// The return value is the user value passed to dbfUserEnum, so 1 visits every user and 0 stops
// after the first.
int32_t DBFAPI collectUsers(DBFHANDLE, int32_t slot, int32_t ordinal, int32_t user) {
    visits.emplace_back(slot, ordinal);
    return user;  // the test's user value says whether to go on
}

TEST(Users, EnumerationVisitsOccupiedSlotsInOrder) {
    ScratchDir dir;
    std::string path = dir.file("users.kvr");
    std::vector<DBFHANDLE> handles;
    // Each open takes a slot in turn, 1 to 7. Closing slots 1, 3, 4, 5 and 6 leaves only the
    // handles in slots 2 and 7.
    for (int i = 0; i < 7; ++i) handles.push_back(dbfOpenEx(path.c_str(), 0, 0, 1, 0, 0));
    for (int slot : {1, 3, 4, 5, 6}) ASSERT_EQ(dbfClose(handles[static_cast<size_t>(slot - 1)]), 1);
    DBFHANDLE second = handles[1], seventh = handles[6];
    ASSERT_EQ(dbfUserSlot(seventh), 7);

    visits.clear();
    EXPECT_EQ(dbfUserEnum(second, collectUsers, 1), 2);
    // The ordinal counts occupied slots from 1, so slot 7 is the second user visited.
    EXPECT_EQ(visits, (std::vector<std::pair<int, int>>{{2, 1}, {7, 2}}));
    visits.clear();
    // The return value is the number of callbacks made before the stop.
    EXPECT_EQ(dbfUserEnum(second, collectUsers, 0), 1);  // stopped by the first callback
    EXPECT_EQ(visits.size(), 1u);
    // With no callback, the call only counts the users.
    EXPECT_EQ(dbfUserEnum(second, nullptr, 0), 2);

    static int notCode = 0;
    // A pointer to data in place of a function is refused with BADPARAM.
    EXPECT_EQ(dbfUserEnum(second, reinterpret_cast<DBFUSERENUMPROC>(&notCode), 0), 0);
    EXPECT_EQ(takeError(), DBFERR_BADPARAM);

    // The next user takes the lowest free slot.
    DBFHANDLE next = dbfOpenEx(path.c_str(), 0, 0, 1, 0, 0);
    EXPECT_EQ(dbfUserSlot(next), 1);
    for (DBFHANDLE h : {second, seventh, next}) EXPECT_EQ(dbfClose(h), 1);
    EXPECT_EQ(tarn::checkDatabaseFile(path), std::vector<std::string>{});
}

TEST(Users, ValidityInfoAndEdit) {
    ScratchDir dir;
    std::string path = dir.file("users.kvr");
    DBFHANDLE a = dbfOpenEx(path.c_str(), 0, 0, 1, 0, 45);
    DBFHANDLE b = dbfOpenEx(path.c_str(), 0, 0, 1, 0, 0);
    ASSERT_NE(b, nullptr);
    // Only occupied slots are valid. Slot 3 is free, and 0, 251 and -1 are refused as slots.
    for (auto [slot, valid] : std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {3, 0}, {0, 0}, {251, 0}, {-1, 0}})
        EXPECT_EQ(dbfUserValid(b, slot), valid) << slot;

    // A user record is 536 bytes: the name at offset 0, the second string at 128 and the int32
    // time-out at 532. The 0xAA fill shows what gets written.
    uint8_t record[536];
    std::memset(record, 0xAA, sizeof record);
    EXPECT_EQ(dbfUserInfo(b, 3, record), 0);
    EXPECT_EQ(takeError(), DBFERR_BADPARAM);
    EXPECT_EQ(std::vector<uint8_t>(record, record + 536), std::vector<uint8_t>(536, 0));
    EXPECT_EQ(dbfUserInfo(b, 251, record), 0);
    EXPECT_EQ(takeError(), DBFERR_BADPARAM);
    ASSERT_EQ(dbfUserInfo(b, 1, record), 1);
    int32_t timeout = 0;
    std::memcpy(&timeout, record + 532, 4);
    EXPECT_EQ(timeout, 45);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record)), tarn::platform::userName());

    std::string longName(200, 'n');
    // The 200-character name is cut to 127 characters, so the 128-byte field keeps its terminator.
    ASSERT_EQ(dbfUserEdit(a, longName.c_str(), "box"), 1);
    ASSERT_EQ(dbfUserInfo(b, 1, record), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record)), std::string(127, 'n'));
    EXPECT_STREQ(reinterpret_cast<char*>(record + 128), "box");
    int64_t stamp = headerField(path, field::lastWriteTime);
    EXPECT_NE(stamp, 0);

    // An empty second string is refused, and the stored "box" and the stamp stay as they were.
    EXPECT_EQ(dbfUserEdit(a, "someone", ""), 0);
    EXPECT_EQ(takeError(), DBFERR_BADPARAM);
    ASSERT_EQ(dbfUserInfo(b, 1, record), 1);
    EXPECT_STREQ(reinterpret_cast<char*>(record + 128), "box");
    EXPECT_EQ(headerField(path, field::lastWriteTime), stamp);
    EXPECT_EQ(dbfClose(a), 1);
    EXPECT_EQ(dbfClose(b), 1);
}

TEST(Users, SingleUserHandlesHaveNoUserTable) {
    ScratchDir dir;
    DBFHANDLE db = dbfOpen(dir.file("single.kvr").c_str());
    uint8_t record[536];
    EXPECT_EQ(dbfUserValid(db, 1), 0);
    EXPECT_EQ(dbfUserEnum(db, collectUsers, 1), 0);
    EXPECT_EQ(dbfUserInfo(db, 1, record), 0);
    EXPECT_EQ(dbfUserEdit(db, "a", "b"), 0);
    EXPECT_EQ(dbfUserClear(db, 10), 0);
    EXPECT_EQ(dbfGetError(), 0);
    EXPECT_EQ(dbfClose(db), 1);
}

// User A connects with its own time-out and holds a lock; the clock moves on; B reads, then
// clears with an override. Whether A is gone afterwards follows the time-out rule.
TEST(Users, TimeOutRuleDecidesWhoIsDisconnected) {
    // Across the cases, a positive override replaces the user's own time-out. Otherwise a positive
    // own time-out applies, and zero or negative means no time-out. A user is removed only when
    // idle time is strictly greater than the time-out in use: own 60 keeps at 60 seconds and
    // removes at 61; own 100 with override 30 removes at 40.
    struct Case {
        int ownTimeout;
        int idleSeconds;
        int overrideSeconds;
        bool removed;
    } cases[] = {
        {60, 60, 0, false}, {60, 61, 0, true},   {0, 100000, 0, false},  {0, 31, 30, true},
        {0, 30, 30, false}, {100, 40, 30, true}, {-5, 100000, 0, false},
    };
    tarn::test::ClockGuard clockGuard;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "own " << c.ownTimeout << " idle " << c.idleSeconds << " override "
                                        << c.overrideSeconds);
        ScratchDir dir;
        std::string path = dir.file("timeout.kvr");
        // Creates the file and closes it before two raw records are appended, so that record 2
        // exists to lock.
        ASSERT_EQ(dbfClose(dbfOpenEx(path.c_str(), 0, 0, 0, 10, 0)), 1);
        appendRawRecords(path, {"one", "two"});
        // The clock is fixed before A opens and locks, so A's last activity is kBaseTime.
        tarn::platform::setClockForTesting(kBaseTime);
        DBFHANDLE a = dbfOpenEx(path.c_str(), 1, 0, 1, 0, c.ownTimeout);
        DBFHANDLE b = dbfOpenEx(path.c_str(), 1, 0, 1, 0, 0);
        ASSERT_EQ(dbfLock(a, 2), 1);
        ASSERT_EQ(dbfLock(a, 0), 1);
        tarn::platform::setClockForTesting(kBaseTime + c.idleSeconds * kSecond);
        EXPECT_EQ(dbfUserValid(b, 1), 1);  // reads never disconnect anyone
        // Clearing succeeds whether or not anyone is removed.
        ASSERT_EQ(dbfUserClear(b, c.overrideSeconds), 1);
        EXPECT_EQ(dbfUserValid(b, 1), c.removed ? 0 : 1);
        EXPECT_EQ(dbfUserValid(b, 2), 1);  // the caller is never removed
        if (c.removed) {
            // Removing A releases its locks and leaves only B counted.
            EXPECT_EQ(headerField(path, field::lockCount), 0);
            EXPECT_EQ(headerField(path, field::databaseLock), 0);
            EXPECT_EQ(headerField(path, field::userCount), 1);
            EXPECT_EQ(dbfIsLocked(a, 0), 0);
            EXPECT_EQ(takeError(), DBFERR_DISCONNECTED);
            // A's later calls, including dbfClose, fail with DBFERR_DISCONNECTED.
            EXPECT_EQ(dbfClose(a), 0);
            EXPECT_EQ(takeError(), DBFERR_DISCONNECTED);
        } else {
            EXPECT_EQ(dbfClose(a), 1);
        }
        EXPECT_EQ(dbfClose(b), 1);
        EXPECT_EQ(takeError(), 0);
        EXPECT_EQ(tarn::checkDatabaseFile(path), std::vector<std::string>{});
    }
}

// A damaged user table is reported as DBFERR_CORRUPT by reads and writes, and nothing is written.
TEST(Users, DamagedUserTableIsRefusedAndLeftAlone) {
    struct Case {
        const char* what;
        std::function<void(const std::string&, int64_t length)> damage;
    } cases[] = {
        {"user count 0", [](const std::string& p, int64_t) { patchHeaderField(p, field::userCount, 0); }},
        {"user count 251", [](const std::string& p, int64_t) { patchHeaderField(p, field::userCount, 251); }},
        {"other slot beyond the file",
         [](const std::string& p, int64_t length) { patchHeaderField(p, field::userRecord(2), length + 1000); }},
        {"own slot inside the header",
         [](const std::string& p, int64_t) { patchHeaderField(p, field::userRecord(1), 100); }},
        {"other slot across the end",
         [](const std::string& p, int64_t length) { patchHeaderField(p, field::userRecord(2), length - 100); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        std::string path = dir.file("damaged.kvr");
        // Both users open with a time-out of 1 second.
        DBFHANDLE a = dbfOpenEx(path.c_str(), 0, 0, 1, 0, 1);
        DBFHANDLE b = dbfOpenEx(path.c_str(), 0, 0, 1, 0, 1);
        ASSERT_NE(b, nullptr);
        std::vector<uint8_t> sound = readFile(path);
        // The damage gets the file length so that slot offsets can point past the end or straddle
        // it.
        c.damage(path, fileSize(path));
        std::vector<uint8_t> before = readFile(path);
        EXPECT_EQ(dbfUserValid(a, 2), 0);
        EXPECT_EQ(takeError(), DBFERR_CORRUPT);
        EXPECT_EQ(dbfUserClear(a, 1), 0);
        EXPECT_EQ(takeError(), DBFERR_CORRUPT);
        // The refused read and clear leave every byte of the damaged file unchanged.
        EXPECT_EQ(readFile(path), before);
        patchFile(path, 0, sound);
        EXPECT_EQ(dbfClose(a), 1);
        EXPECT_EQ(dbfClose(b), 1);
    }
}

}  // namespace
