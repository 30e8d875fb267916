// Properties, last write, file name and user data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "multiuser_support.h"
#include "platform.h"
#include "raw_header.h"
#include "test_support.h"
#include "zlib_library.h"

using tarn::test::ScratchDir;
using tarn::test::takeError;

namespace {

// Expects dbfProperty to return 1 and leave no pending error; if a call never writes the output,
// the -1 start value shows up in the failed comparison.
int64_t property(DBFHANDLE db, int32_t id) {
    int64_t value = -1;
    EXPECT_EQ(dbfProperty(db, id, &value), 1) << "property " << id;
    EXPECT_EQ(takeError(), 0) << "property " << id;
    return value;
}

TEST(Properties, TableOfValuesForSingleMultiAndReadOnlyHandles) {
    ScratchDir dir;
    std::string path = dir.file("p.kvr");
    // The fifth argument fixes the capacity at 1200, which the size and capacity rows of the table
    // below depend on.
    DBFHANDLE db = dbfOpenEx(path.c_str(), 0, 0, 0, 1200, 0);
    ASSERT_NE(db, nullptr);
    const char data[] = "0123456789";
    ASSERT_EQ(dbfSetUserData(db, data, 10), 1);

    // Worked size: 1200 slots at 8 bytes each is 9600 bytes, and the 10 bytes of user data make
    // the file kHeaderSize + 9610. The LZW row follows whether compression is available in this
    // build.
    struct Case {
        int32_t id;
        int64_t expected;
    } cases[] = {
        {DBFPROP_FILESIZE, tarn::kHeaderSize + 8 * 1200 + 10},
        {DBFPROP_LOCKS, 0},
        {DBFPROP_RECORDS, 0},
        {DBFPROP_CAPACITY, 1200},
        {DBFPROP_INDEXES, 0},
        {DBFPROP_USERS, 0},
        {DBFPROP_READONLY, 0},
        {DBFPROP_MULTIUSER, 0},
        {DBFPROP_LZW, tarn::compressionAvailable() ? 1 : 0},
        {DBFPROP_NETWORK, 0},
        {DBFPROP_LOGGING, 0},
        {DBFPROP_VERSION, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(property(db, c.id), c.expected) << "property " << c.id;
    // The handle value is not fixed, so it is only checked against zero rather than listed in the
    // table.
    EXPECT_NE(property(db, DBFPROP_HANDLE), 0);
    char name[64];
    // Each property() call goes through dbfProperty, so that is the name left as this handle's
    // last function.
    dbfLastFunction(db, name);
    EXPECT_STREQ(name, "dbfProperty");
    ASSERT_EQ(dbfClose(db), 1);

    // A fourth argument of 1 opens in multi-user mode, where this handle counts as one user.
    DBFHANDLE shared = dbfOpenEx(path.c_str(), 1, 0, 1, 0, 0);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(property(shared, DBFPROP_MULTIUSER), 1);
    EXPECT_EQ(property(shared, DBFPROP_USERS), 1);
    EXPECT_EQ(property(shared, DBFPROP_READONLY), 0);
    ASSERT_EQ(dbfClose(shared), 1);

    // Opened read-only with capacity 0, yet the capacity reads 1200: it comes from the file, not
    // from the open call.
    DBFHANDLE reader = dbfOpenEx(path.c_str(), 1, 1, 0, 0, 0);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(property(reader, DBFPROP_READONLY), 1);
    EXPECT_EQ(property(reader, DBFPROP_CAPACITY), 1200);
    ASSERT_EQ(dbfClose(reader), 1);
}

TEST(Properties, UnknownIdentifierOrNullOutputIsRefused) {
    ScratchDir dir;
    DBFHANDLE db = dbfOpen(dir.file("p.kvr").c_str());
    ASSERT_NE(db, nullptr);
    // Each refused identifier must also zero the output, so the 77 put there beforehand has to be
    // overwritten.
    for (int32_t id : {0, 14, -1}) {
        int64_t value = 77;
        EXPECT_EQ(dbfProperty(db, id, &value), 0) << id;
        EXPECT_EQ(value, 0) << id;
        EXPECT_EQ(takeError(), DBFERR_BADPARAM) << id;
    }
    EXPECT_EQ(dbfProperty(db, DBFPROP_RECORDS, nullptr), 0);
    EXPECT_EQ(takeError(), DBFERR_BADPARAM);
    int64_t value = 0;
    // A null handle is a handle error, not a parameter error, even though the output pointer is
    // valid.
    EXPECT_EQ(dbfProperty(nullptr, DBFPROP_RECORDS, &value), 0);
    EXPECT_EQ(takeError(), DBFERR_BADHANDLE);
    EXPECT_EQ(dbfClose(db), 1);
}

TEST(Properties, CompatibilityModeScalesEveryValue) {
    ScratchDir dir;
    DBFHANDLE db = dbfOpen(dir.file("p.kvr").c_str());
    ASSERT_NE(db, nullptr);
    {
        // Worked scaling: the default capacity of 1000 reads as 10000000 and version 1 as 10000,
        // so each value is multiplied by 10000; zero stays zero.
        tarn::test::CompatibilityModeGuard vb;
        EXPECT_EQ(property(db, DBFPROP_CAPACITY), 10000000);
        EXPECT_EQ(property(db, DBFPROP_VERSION), 10000);
        EXPECT_EQ(property(db, DBFPROP_RECORDS), 0);
    }
    EXPECT_EQ(property(db, DBFPROP_CAPACITY), 1000);
    EXPECT_EQ(dbfClose(db), 1);
}

TEST(LastWrite, ReportsTimeAndOnlyAConnectedWritersSlot) {
    tarn::test::ClockGuard clockGuard;
    ScratchDir dir;
    std::string path = dir.file("w.kvr");
    // The write below stamps this clock value, so the time read back must match it exactly.
    tarn::platform::setClockForTesting(133000000000000000LL);
    DBFHANDLE db = dbfOpen(path.c_str());
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(dbfSetUserData(db, "x", 1), 1);
    int64_t time = 0;
    int32_t slot = -5;
    EXPECT_EQ(dbfLastWrite(db, &time, &slot), 1);
    EXPECT_EQ(time, 133000000000000000LL);
    EXPECT_EQ(slot, -5);  // single-user: slot 1 has no user table entry
    // Both outputs are optional: null pointers still give success.
    EXPECT_EQ(dbfLastWrite(db, nullptr, nullptr), 1);
    ASSERT_EQ(dbfClose(db), 1);

    DBFHANDLE a = dbfOpenEx(path.c_str(), 1, 0, 1, 0, 0);
    DBFHANDLE b = dbfOpenEx(path.c_str(), 1, 0, 1, 0, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    tarn::platform::setClockForTesting(133000000010000000LL);
    // b is the second user to connect, so the write it makes is reported with slot 2 when queried
    // from a.
    ASSERT_EQ(dbfSetUserData(b, "yy", 2), 1);
    slot = -5;
    EXPECT_EQ(dbfLastWrite(a, &time, &slot), 1);
    EXPECT_EQ(time, 133000000010000000LL);
    EXPECT_EQ(slot, 2);
    ASSERT_EQ(dbfClose(b), 1);
    slot = -5;
    EXPECT_EQ(dbfLastWrite(a, &time, &slot), 1);
    EXPECT_EQ(slot, -5);  // the writer is gone
    ASSERT_EQ(dbfClose(a), 1);
    // The test clock is reset so that later opens in this process do not stamp this fixed time.
    tarn::platform::setClockForTesting(0);
}

TEST(FileName, FullPathOrEmptyTextOnFailure) {
    ScratchDir dir;
    std::string path = dir.file("n.kvr");
    DBFHANDLE db = dbfOpen(path.c_str());
    ASSERT_NE(db, nullptr);
    char text[2048];
    int32_t length = dbfGetFileName(db, text);
    // The returned count is the length of the text written, without its terminator.
    EXPECT_EQ(length, static_cast<int32_t>(std::strlen(text)));
    EXPECT_EQ(std::string(text), tarn::platform::fullPathName(path));
    EXPECT_EQ(dbfClose(db), 1);

    // The handle is already closed here, so the call must clear the text and report a handle
    // error.
    std::strcpy(text, "junk");
    EXPECT_EQ(dbfGetFileName(db, text), 0);  // closed handle
    EXPECT_STREQ(text, "");
    EXPECT_EQ(takeError(), DBFERR_BADHANDLE);
}

TEST(UserData, SetReplaceRemoveAndShortBuffer) {
    ScratchDir dir;
    std::string path = dir.file("u.kvr");
    DBFHANDLE db = dbfOpen(path.c_str());
    ASSERT_NE(db, nullptr);
    int64_t length = 99;
    // A null buffer asks only for the length; with no user data it returns 0 and raises no error.
    EXPECT_EQ(dbfGetUserData(db, nullptr, &length), 0);  // none yet: no error
    EXPECT_EQ(length, 0);
    EXPECT_EQ(takeError(), 0);

    std::vector<uint8_t> first(5000);
    for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(dbfSetUserData(db, first.data(), static_cast<int64_t>(first.size())), 1);
    ASSERT_EQ(dbfSetUserData(db, "hello", 5), 1);  // replaces: the old block is given back
    EXPECT_EQ(dbfGetUserData(db, nullptr, &length), 1);
    EXPECT_EQ(length, 5);
    char buffer[16] = {};
    length = 0;
    // An input length of 0 is not taken as a buffer size, unlike the 3 further down, so the
    // 16-byte buffer receives all 5 bytes.
    EXPECT_EQ(dbfGetUserData(db, buffer, &length), 1);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");

    // A buffer size below the data length is refused, nothing is written into it, and the
    // length it would need is reported.
    std::memset(buffer, '#', sizeof buffer);
    length = 3;
    EXPECT_EQ(dbfGetUserData(db, buffer, &length), 0);
    EXPECT_EQ(takeError(), DBFERR_NOMEMORY);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(buffer[0], '#');

    // A negative length, or a null pointer with a nonzero length, is refused before anything
    // changes.
    EXPECT_EQ(dbfSetUserData(db, "x", -1), 0);
    EXPECT_EQ(takeError(), DBFERR_BADPARAM);
    EXPECT_EQ(dbfSetUserData(db, nullptr, 10), 0);
    EXPECT_EQ(takeError(), DBFERR_BADPARAM);

    ASSERT_EQ(dbfSetUserData(db, nullptr, 0), 1);  // removes
    length = 99;
    // With the data removed the call returns 0 but raises no error, as it did before any data was
    // set.
    EXPECT_EQ(dbfGetUserData(db, buffer, &length), 0);
    EXPECT_EQ(takeError(), 0);
    EXPECT_EQ(length, 0);
    // The 5000-byte block given back earlier is recorded free space; the small block at the
    // end of the file was cut off. New data of that size reuses the free run.
    int64_t size = 0;
    dbfProperty(db, DBFPROP_FILESIZE, &size);
    EXPECT_EQ(size, tarn::kHeaderSize + 8000 + 5000);
    // 4000 bytes fit in the 5000-byte free run, so the file stays at kHeaderSize + 13000.
    ASSERT_EQ(dbfSetUserData(db, first.data(), 4000), 1);
    dbfProperty(db, DBFPROP_FILESIZE, &size);
    EXPECT_EQ(size, tarn::kHeaderSize + 8000 + 5000);
    std::vector<uint8_t> back(4000);
    length = 4000;
    EXPECT_EQ(dbfGetUserData(db, back.data(), &length), 1);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), first.begin()));
    ASSERT_EQ(dbfClose(db), 1);
}

TEST(UserData, DataReplacedByAnotherUserBetweenLengthAndFetchIsNeverWrittenPastTheBuffer) {
    ScratchDir dir;
    std::string path = dir.file("shared.kvr");
    // A fourth argument of 1 opens in multi-user mode, so another process can change the user data
    // while this handle stays open.
    DBFHANDLE db = dbfOpenEx(path.c_str(), 0, 0, 1, 0, 0);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(dbfSetUserData(db, "ab", 2), 1);
    int64_t length = 0;
    ASSERT_EQ(dbfGetUserData(db, nullptr, &length), 1);
    ASSERT_EQ(length, 2);

    // Between the two calls another process puts longer data in its place.
    const std::string longer(999, 'z');
    tarn::test::ChildProcess peer =
        tarn::test::startProcess(tarn::test::helperProgram("mu_peer"), {path, "userdata", longer, "0"});
    // Once the peer has exited, the user data on disk is the 999-byte text, while this handle
    // still sized its buffer for the 2 bytes it saw.
    ASSERT_EQ(tarn::test::waitProcess(peer), 0);

    // The buffer the caller sized for two bytes, with guard bytes after it.
    constexpr size_t kGuard = 2048;
    std::vector<char> buffer(2 + kGuard, '\x5A');
    // The 2 from the earlier query is passed as the buffer size, which is now too small.
    int64_t size = length;
    EXPECT_EQ(dbfGetUserData(db, buffer.data(), &size), 0);
    EXPECT_EQ(takeError(), DBFERR_NOMEMORY);
    EXPECT_EQ(size, 999);  // what the caller needs now
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), '\x5A'), static_cast<std::ptrdiff_t>(buffer.size()))
        << "nothing may be written, least of all past the buffer";

    // Fetched again with the size it was told.
    buffer.assign(static_cast<size_t>(size) + kGuard, '\x5A');
    ASSERT_EQ(dbfGetUserData(db, buffer.data(), &size), 1);
    EXPECT_EQ(std::string(buffer.data(), 999), longer);
    // The fetch must stop at 999 bytes, so every guard byte after the data stays unchanged.
    EXPECT_EQ(std::count(buffer.begin() + 999, buffer.end(), '\x5A'), static_cast<std::ptrdiff_t>(kGuard));
    ASSERT_EQ(dbfClose(db), 1);
}

TEST(UserData, SurvivesReopenAndDamagedPositionIsReported) {
    ScratchDir dir;
    std::string path = dir.file("u.kvr");
    DBFHANDLE db = dbfOpen(path.c_str());
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(dbfSetUserData(db, "persist", 7), 1);
    ASSERT_EQ(dbfClose(db), 1);

    db = dbfOpen(path.c_str());
    ASSERT_NE(db, nullptr);
    char buffer[8] = {};
    int64_t length = 0;
    EXPECT_EQ(dbfGetUserData(db, buffer, &length), 1);
    EXPECT_EQ(std::string(buffer, 7), "persist");
    ASSERT_EQ(dbfClose(db), 1);

    auto bytes = tarn::test::readFile(path);
    // A length of 1048576 points far past the end of the file, yet the open still succeeds; only
    // the fetch finds the damage.
    tarn::test::setHeaderField(bytes, tarn::test::field::userDataLength, 1 << 20);  // far beyond the file
    tarn::test::writeFile(path, bytes);
    db = dbfOpen(path.c_str());
    ASSERT_NE(db, nullptr);
    // The length left from the last fetch is 7, also below the recorded length, yet the error is
    // DBFERR_CORRUPT, so the damaged position is reported rather than a short buffer.
    EXPECT_EQ(dbfGetUserData(db, buffer, &length), 0);
    EXPECT_EQ(takeError(), DBFERR_CORRUPT);
    ASSERT_EQ(dbfClose(db), 1);
}

}  // namespace
