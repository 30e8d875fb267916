// The client library on real files: the self-closing handle and error collection, whole-record
// reads of records longer than the first buffer, index and user listings decoded from the
// engine's records, and access-log lines split into their fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "client/access_log.h"
#include "client/handle.h"
#include "client/listings.h"
#include "client/records.h"
#include "test_support.h"

using namespace tarn::client;
using tarn::test::ScratchDir;

// A missing path with must-exist set fails, and the error comes back in the EngineError rather
// than through dbfGetError.
TEST(ClientHandle, ClosesItselfAndCollectsTheEngineError) {
    ScratchDir dir;
    const std::string path = dir.file("h.kvr");
    EngineError error;
    Handle missing = openDatabase(path, true, false, 0, 0, 0, &error);
    EXPECT_FALSE(missing);
    EXPECT_EQ(error.code, DBFERR_NOTFOUND);
    EXPECT_FALSE(error.text.empty());
    // errorText appends the numeric code to the engine's text, so this shows DBFERR_NOTFOUND
    // carries the number 2 here.
    EXPECT_EQ(errorText(error), error.text + " (error 2)");
    EXPECT_EQ(dbfGetError(), DBFERR_NONE);  // taken, not left pending
    {
        // Must-exist is false here, so the file is created, and this handle keeps it open for the
        // whole inner scope.
        Handle first = openDatabase(path, false, false, 0);
        ASSERT_TRUE(first);
        // Single-user: nobody else may open the file while the handle lives...
        Handle second = openDatabase(path, true, false, 0, 0, 0, &error);
        EXPECT_FALSE(second);
        EXPECT_NE(error.code, DBFERR_NONE);
        // Moving hands the open file to `moved` and leaves `first` empty, so the file is closed
        // once, by `moved`, when the scope ends.
        Handle moved = std::move(first);
        EXPECT_FALSE(first);
        EXPECT_TRUE(moved);
    }
    // ... and it is closed at the end of its scope, moved or not.
    Handle again = openDatabase(path, true, false, 0, 0, 0, &error);
    EXPECT_TRUE(again) << error.text;
    // close takes the same error out-parameter as openDatabase and resets the handle, so it tests
    // false afterwards.
    EXPECT_TRUE(again.close(&error));
    EXPECT_FALSE(again);
    EXPECT_TRUE(again.close());  // a closed handle closes again without an error
}

// dbfSetRecord with record number 0 appends, so the short record becomes record 1 and the long one
// record 2, as the reads below show.
TEST(ClientRecords, WholeRecordsOfAnyLengthAndTheErrorOfAMissingOne) {
    ScratchDir dir;
    Handle db = openDatabase(dir.file("r.kvr"), false, false, 0);
    ASSERT_TRUE(db);
    const std::vector<uint8_t> shortRecord = {'a', 'b', 'c'};
    std::vector<uint8_t> longRecord(200000);
    // Multiplying by 7 and cutting to a byte gives a repeating pattern that is not constant, so
    // bytes copied to the wrong place fail the comparison.
    for (size_t i = 0; i < longRecord.size(); ++i) longRecord[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(succeeds([&] { return dbfSetRecord(db.get(), 0, shortRecord.data(), 3, nullptr); }));
    ASSERT_TRUE(succeeds([&] {
        return dbfSetRecord(db.get(), 0, longRecord.data(), static_cast<int64_t>(longRecord.size()), nullptr);
    }));

    std::vector<uint8_t> buffer;  // grows for the long record and is kept for the next read
    int64_t length = 0;
    // Two passes: the first makes the buffer grow for the long record; the second starts with a
    // buffer already big enough, so both paths of readWholeRecord are covered.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(readWholeRecord(db.get(), 2, nullptr, nullptr, &buffer, &length));
        ASSERT_EQ(length, static_cast<int64_t>(longRecord.size()));
        EXPECT_TRUE(std::equal(longRecord.begin(), longRecord.end(), buffer.begin()));
        // The buffer is still 200000 bytes long after the long read, so only `length` tells where
        // the 3-byte record ends.
        ASSERT_TRUE(readWholeRecord(db.get(), 1, nullptr, nullptr, &buffer, &length));
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + length), shortRecord);
    }
    // Record 3 does not exist; readWholeRecord returns false and leaves the engine error pending
    // for takeError to collect.
    EXPECT_FALSE(readWholeRecord(db.get(), 3, nullptr, nullptr, &buffer, &length));
    EXPECT_EQ(takeError().code, DBFERR_BADNUMBER);
}

// The arguments after the name are position, length, type, mode and duplicates, as the
// expectations below read them back.
TEST(ClientListings, IndexDefinitionsAreDecodedFromTheEngineRecords) {
    ScratchDir dir;
    Handle db = openDatabase(dir.file("i.kvr"), false, false, 0);
    ASSERT_TRUE(db);
    ASSERT_TRUE(succeeds([&] { return dbfIndexCreate(db.get(), " names ", 3, 20, DBFIDX_BINARY, 1, 1, nullptr); }));
    ASSERT_TRUE(succeeds([&] { return dbfIndexCreate(db.get(), "Amount", 300, 8, DBFIDX_CURRENCY, 0, 0, nullptr); }));
    const std::string longName(140, 'x');
    ASSERT_TRUE(succeeds([&] { return dbfIndexCreate(db.get(), longName.c_str(), 1, 8, DBFIDX_DATE, 0, 1, nullptr); }));

    std::vector<IndexInfo> indexes;
    ASSERT_TRUE(listIndexes(db.get(), &indexes));
    ASSERT_EQ(indexes.size(), 3u);
    // The stored name is trimmed and upper-cased, so " names " lists as "NAMES".
    EXPECT_EQ(indexes[0].name, "NAMES");
    EXPECT_EQ(indexes[0].type, DBFIDX_BINARY);
    EXPECT_EQ(indexes[0].mode, 1);
    EXPECT_EQ(indexes[0].duplicates, 1);
    EXPECT_EQ(indexes[0].position, 3);
    EXPECT_EQ(indexes[0].length, 20);
    // For these types the key width equals the defined length: 20 for BINARY and 8 for CURRENCY,
    // as the next index shows.
    EXPECT_EQ(indexKeyWidth(indexes[0]), 20);
    EXPECT_EQ(indexes[1].name, "AMOUNT");
    EXPECT_EQ(indexes[1].type, DBFIDX_CURRENCY);
    EXPECT_EQ(indexes[1].duplicates, 0);
    EXPECT_EQ(indexes[1].position, 300);
    EXPECT_EQ(indexKeyWidth(indexes[1]), 8);
    EXPECT_EQ(indexes[2].name, std::string(127, 'X'));  // the engine keeps 127 characters
    IndexInfo unknown = indexes[0];
    unknown.type = 9;
    // A type that indexKeyWidth does not know gives width 0.
    EXPECT_EQ(indexKeyWidth(unknown), 0);

    // A closed handle: the enumeration fails and leaves the error for the caller.
    DBFHANDLE closed = db.get();
    ASSERT_TRUE(db.close());
    EXPECT_FALSE(listIndexes(closed, &indexes));
    EXPECT_NE(takeError().code, DBFERR_NONE);
}

TEST(ClientListings, UsersOfASharedFileWithTheirRecordFields) {
    ScratchDir dir;
    const std::string path = dir.file("u.kvr");
    // Both opens pass 1 in the multi-user place, so the two handles may share the file; the first
    // also sets the time-out of 90 that readUser reports below.
    Handle first = openDatabase(path, false, false, 1, 0, 90);
    Handle second = openDatabase(path, true, false, 1);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    ASSERT_TRUE(succeeds([&] { return dbfUserEdit(first.get(), "Alice", "desk-1"); }));
    const int32_t slotOfFirst = dbfUserSlot(first.get());
    const int32_t slotOfSecond = dbfUserSlot(second.get());

    // The two slots are expected in ascending order, whichever of the two handles got the lower
    // slot.
    const std::vector<int32_t> slots = listUserSlots(second.get());
    EXPECT_EQ(slots, (std::vector<int32_t>{std::min(slotOfFirst, slotOfSecond), std::max(slotOfFirst, slotOfSecond)}));
    UserInfo user;
    ASSERT_TRUE(readUser(second.get(), slotOfFirst, &user));
    EXPECT_EQ(user.name, "Alice");
    EXPECT_EQ(user.computer, "desk-1");
    EXPECT_EQ(user.timeOut, 90);
    EXPECT_GT(user.connected, 0);
    // The last access is stamped at or after the connect time, and both are positive once the user
    // exists.
    EXPECT_GE(user.lastAccess, user.connected);
    EXPECT_FALSE(user.program.empty());

    // Empty and impossible slots are no users, and leave no error behind.
    EXPECT_FALSE(readUser(second.get(), DBF_USER_SLOTS, &user));
    EXPECT_FALSE(readUser(second.get(), DBF_USER_SLOTS + 1, &user));
    EXPECT_EQ(dbfGetError(), DBFERR_NONE);
    // Closing the first handle frees its slot, so only the second handle's slot is still listed.
    ASSERT_TRUE(first.close());
    EXPECT_EQ(listUserSlots(second.get()), std::vector<int32_t>{slotOfSecond});
}

TEST(ClientAccessLog, TheTimeFieldsAreReadOnlyWhenBothAreWhole) {
    // Fields are comma-separated: an eight-digit date, a time written as hh:mm:ss, path, function,
    // user and action.
    const AccessLogLine line = parseAccessLogLine("20240131,09:05:07,C:\\db.kvr,dbfSeek,Explorer (1),Read\r\n");
    ASSERT_TRUE(line.hasTime);
    EXPECT_EQ(std::vector<int64_t>({line.year, line.month, line.day, line.hour, line.minute, line.second}),
              std::vector<int64_t>({2024, 1, 31, 9, 5, 7}));
    EXPECT_EQ(line.action, "Read");  // without its line end
    // A seven-digit date, a time without seconds, a letter O among the date digits and an empty
    // line each leave hasTime false.
    for (const char* damaged : {"2024013,09:05:07,p,dbfSeek,u,Read", "20240131,09:05,p,dbfSeek,u,Read",
                                "2024O131,09:05:07,p,dbfSeek,u,Read", ""})
        EXPECT_FALSE(parseAccessLogLine(damaged).hasTime) << damaged;
}
