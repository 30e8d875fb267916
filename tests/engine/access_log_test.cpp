// The access log: which operations each mode logs, the exact line, and dbfLogging's own rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "access_log.h"
#include "multiuser_support.h"

using namespace tarn::test;

namespace {

constexpr int64_t kBaseTime = 133500000000000000;

std::vector<std::string> logLines(const std::string& path) {
    std::vector<uint8_t> bytes = readFile(path);
    std::string text(bytes.begin(), bytes.end());
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + "<no line end>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Searching from 16 skips the date's comma at 8 and finds the one at 17, so
// "YYYYMMDD,hh:mm:ss,path..." yields ",path..." whatever the time was.
std::string suffix(const std::string& line) { return line.substr(line.find(',', 16)); }

// A read (dbfGetRecord) and a write (dbfSetRecord) are made in each mode, and the expected lines
// show which of them that mode records.
TEST(AccessLog, EachModeLogsItsOperationTypesAndNeverClose) {
    struct Case {
        int mode;
        std::vector<std::string> expected;  // the lines after the path
    } cases[] = {
        {DBFLOG_READ, {",dbfGetRecord,[SingleUserMode],Read"}},
        {DBFLOG_WRITE, {",dbfSetRecord,[SingleUserMode],Write"}},
        {DBFLOG_READWRITE, {",dbfGetRecord,[SingleUserMode],Read", ",dbfSetRecord,[SingleUserMode],Write"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ScratchDir dir;
        std::string log = dir.file("access.log");
        std::string path = dir.file("logged.kvr");
        DBFHANDLE db = dbfOpen(path.c_str());
        // Written before logging starts, so it must not appear in the log.
        ASSERT_EQ(dbfSetRecord(db, 0, "x", 1, nullptr), 1);  // before logging starts
        ASSERT_EQ(dbfLogging(db, c.mode, log.c_str(), 0), 1);
        char text[128];
        // dbfLogging itself counts as the last function called.
        dbfLastFunction(db, text);
        EXPECT_STREQ(text, "dbfLogging");
        char buffer[8];
        int64_t length = sizeof buffer;
        EXPECT_EQ(dbfGetRecord(db, 1, buffer, &length), 1);
        EXPECT_EQ(dbfSetRecord(db, 1, "y", 1, nullptr), 1);
        EXPECT_EQ(dbfClose(db), 1);
        EXPECT_EQ(dbfGetError(), 0);
        std::vector<std::string> lines = logLines(log);
        // An exact count also shows that neither the earlier write nor dbfClose was logged.
        ASSERT_EQ(lines.size(), c.expected.size());
        std::string full = tarn::platform::fullPathName(path);
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            ASSERT_GT(line.size(), 18u);
            // The line starts with a date and time laid out as "YYYYMMDD,hh:mm:ss,": commas at 8
            // and 17, colons at 11 and 14.
            EXPECT_TRUE(line[8] == ',' && line[11] == ':' && line[14] == ':' && line[17] == ',') << line;
            EXPECT_EQ(line.substr(18), full + c.expected[i]);
        }
    }
}

TEST(AccessLog, MultiUserLineCarriesTheUserNameAndTheStampedTime) {
    tarn::test::ClockGuard clockGuard;
    ScratchDir dir;
    std::string log = dir.file("multi.log");
    std::string path = dir.file("shared.kvr");
    DBFHANDLE db = dbfOpenEx(path.c_str(), 0, 0, 1, 0, 0);
    ASSERT_EQ(dbfUserEdit(db, "alice", "desk"), 1);
    ASSERT_EQ(dbfLogging(db, DBFLOG_READWRITE, log.c_str(), 0), 1);
    // The line's time is the moment stamped as the user's last access time.
    tarn::platform::setClockForTesting(kBaseTime);
    tarn::LogTime t = tarn::splitLogTime(kBaseTime);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d,%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    EXPECT_EQ(dbfUserValid(db, 1), 1);
    // dbfUserEnum is one read per slot.
    EXPECT_EQ(dbfUserEnum(db, nullptr, 0), 1);
    tarn::platform::setClockForTesting(0);
    ASSERT_EQ(dbfClose(db), 1);
    std::vector<std::string> lines = logLines(log);
    // One line from dbfUserValid plus 250 from dbfUserEnum, one read per user slot.
    ASSERT_EQ(lines.size(), 251u);
    EXPECT_EQ(lines[0], std::string(stamp) + "," + tarn::platform::fullPathName(path) + ",dbfUserValid,alice,Read");
    // suffix drops the time, which this test does not fix for dbfUserEnum.
    EXPECT_EQ(suffix(lines[250]), "," + tarn::platform::fullPathName(path) + ",dbfUserEnum,alice,Read");
}

TEST(AccessLog, SplitsFileTimesIntoCivilUtcDates) {
    struct Case {
        int64_t fileTime;
        tarn::LogTime expected;
    } cases[] = {
        {0, {1601, 1, 1, 0, 0, 0}},
        {116444736000000000, {1970, 1, 1, 0, 0, 0}},
        {125962560000000000, {2000, 2, 29, 0, 0, 0}},
        {133500000590000000, {2024, 1, 17, 21, 20, 59}},
    };
    for (const Case& c : cases) {
        tarn::LogTime t = tarn::splitLogTime(c.fileTime);
        EXPECT_EQ(std::vector<int>({t.year, t.month, t.day, t.hour, t.minute, t.second}),
                  std::vector<int>({c.expected.year, c.expected.month, c.expected.day, c.expected.hour,
                                    c.expected.minute, c.expected.second}))
            << c.fileTime;
    }
}

TEST(AccessLog, SettingsRefusedOrFailingLeaveLoggingAsItWas) {
    ScratchDir dir;
    std::string log = dir.file("keep.log");
    DBFHANDLE db = dbfOpen(dir.file("db.kvr").c_str());
    ASSERT_EQ(dbfLogging(db, DBFLOG_WRITE, log.c_str(), 0), 1);

    // Mode 4 is outside the accepted modes and is refused before any file is touched.
    EXPECT_EQ(dbfLogging(db, 4, log.c_str(), 0), 0);
    EXPECT_EQ(takeError(), DBFERR_BADPARAM);
    std::string missingFolder = dir.file("no-such-folder") + "/x.log";
    EXPECT_EQ(dbfLogging(db, DBFLOG_READWRITE, missingFolder.c_str(), 0), 0);
    EXPECT_EQ(takeError(), DBFERR_ACCESS);
    EXPECT_EQ(dbfLogging(db, DBFLOG_READWRITE, dir.path().c_str(), 0), 0);  // a folder
    EXPECT_EQ(takeError(), DBFERR_ACCESS);
    // A 300-character path is refused as a bad parameter, not as an access failure.
    EXPECT_EQ(dbfLogging(db, DBFLOG_READWRITE, std::string(300, 'x').c_str(), 0), 0);
    EXPECT_EQ(takeError(), DBFERR_BADPARAM);

    // After four refused settings the first one still holds: write-only logging into keep.log.
    EXPECT_EQ(dbfIsLocked(db, 0), 0);   // a read: still not logged
    EXPECT_EQ(dbfUserClear(db, 0), 0);  // a write: logged to the old file
    EXPECT_EQ(logLines(log).size(), 1u);
    // The failed attempt created nothing at the missing folder's path.
    EXPECT_EQ(fileSize(missingFolder), -1);
    EXPECT_EQ(dbfClose(db), 1);
}

TEST(AccessLog, DeleteFlagStartsAFreshLogOrRemovesIt) {
    ScratchDir dir;
    std::string log = dir.file("old.log");
    writeFile(log, {'o', 'l', 'd', '\r', '\n'});
    DBFHANDLE db = dbfOpen(dir.file("db.kvr").c_str());
    // The delete flag 1 empties the existing log before logging starts.
    ASSERT_EQ(dbfLogging(db, DBFLOG_READ, log.c_str(), 1), 1);
    EXPECT_EQ(fileSize(log), 0);
    EXPECT_EQ(dbfIsLocked(db, 0), 0);
    EXPECT_EQ(logLines(log).size(), 1u);

    ASSERT_EQ(dbfLogging(db, DBFLOG_DISABLE, nullptr, 0), 1);  // stops, the file stays
    EXPECT_EQ(dbfIsLocked(db, 0), 0);
    EXPECT_EQ(logLines(log).size(), 1u);
    // With the path null, the delete flag removes the file at the path stored by the earlier call.
    ASSERT_EQ(dbfLogging(db, DBFLOG_DISABLE, nullptr, 1), 1);  // deletes the stored path's file
    EXPECT_EQ(fileSize(log), -1);
    EXPECT_EQ(dbfClose(db), 1);
    EXPECT_EQ(dbfGetError(), 0);
}

TEST(AccessLog, ALogThatCannotBeWrittenFailsTheOperation) {
    ScratchDir dir;
    std::string log = dir.file("gone.log");
    DBFHANDLE db = dbfOpen(dir.file("db.kvr").c_str());
    ASSERT_EQ(dbfLogging(db, DBFLOG_READ, log.c_str(), 0), 1);
    std::filesystem::remove(log);
    // The next logged operation cannot open its log and fails with DBFERR_ACCESS.
    std::filesystem::create_directory(log);  // the log path is now a folder
    EXPECT_EQ(dbfIsLocked(db, 0), 0);
    EXPECT_EQ(takeError(), DBFERR_ACCESS);
    ASSERT_EQ(dbfLogging(db, DBFLOG_DISABLE, nullptr, 0), 1);
    EXPECT_EQ(dbfClose(db), 1);
}

TEST(AccessLog, DisconnectedCloseIsNotLogged) {
    tarn::test::ClockGuard clockGuard;
    ScratchDir dir;
    std::string log = dir.file("close.log");
    std::string path = dir.file("shared.kvr");
    DBFHANDLE a = dbfOpenEx(path.c_str(), 0, 0, 1, 0, 0);
    DBFHANDLE b = dbfOpenEx(path.c_str(), 0, 0, 1, 0, 0);
    ASSERT_EQ(dbfLogging(a, DBFLOG_READWRITE, log.c_str(), 0), 1);
    // One second is 10000000 file-time units, so the clock jumps 100 seconds ahead, and b's
    // dbfUserClear(b, 10) then clears a as a user.
    tarn::platform::setClockForTesting(tarn::platform::systemTimeAsFileTime() + 100 * 10000000LL);
    ASSERT_EQ(dbfUserClear(b, 10), 1);
    tarn::platform::setClockForTesting(0);
    // a's close fails as disconnected, and the empty log shows that this close wrote no line.
    EXPECT_EQ(dbfClose(a), 0);
    EXPECT_EQ(takeError(), DBFERR_DISCONNECTED);
    EXPECT_EQ(fileSize(log), 0);
    EXPECT_EQ(dbfClose(b), 1);
}

}  // namespace
