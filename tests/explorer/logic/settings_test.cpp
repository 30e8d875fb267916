// Settings rules: time and date pictures, recent files, reopening and command-line paths.
#include <gtest/gtest.h>

#include <set>

#include "explorer/logic/settings.h"

using namespace explorer;

namespace {
// The set is captured by value, so the predicate outlives the caller's set.
FileExists existing(std::set<std::string> files) {
    return [files](const std::string& path) { return files.count(path) != 0; };
}
}  // namespace

// The value splits at '|' into time then date; an empty or missing side takes its default
// ("h:mm:ss tt" or "d MMM yyyy").
TEST(ExplorerSettings, TimeDatePicturesSplitAtTheBar) {
    struct Case {
        const char* value;
        const char* time;
        const char* date;
    } cases[] = {
        {"h:mm:ss tt|d MMM yyyy", "h:mm:ss tt", "d MMM yyyy"},
        {"HH:mm|yyyy-MM-dd", "HH:mm", "yyyy-MM-dd"},
        {"HH:mm", "HH:mm", "d MMM yyyy"},
        {"", "h:mm:ss tt", "d MMM yyyy"},
        {"|dd/MM/yy", "h:mm:ss tt", "dd/MM/yy"},
    };
    for (const Case& c : cases) {
        const auto pictures = splitTimeDateFormat(c.value);
        EXPECT_EQ(pictures.time, c.time) << c.value;
        EXPECT_EQ(pictures.date, c.date) << c.value;
    }
}

TEST(ExplorerSettings, RecentFilesNewestFirstWithoutDuplicatesOrMissingFiles) {
    std::vector<std::string> stored{"a.kvr", "b.kvr", "gone.kvr", "c.kvr", "", "", "", ""};
    auto exists = existing({"a.kvr", "b.kvr", "c.kvr", "d.kvr"});
    // Trace: d.kvr goes first, then a and b, gone.kvr is dropped as missing, then c, and the empty
    // slots are dropped.
    EXPECT_EQ(updatedRecentFiles(stored, "d.kvr", exists),
              (std::vector<std::string>{"d.kvr", "a.kvr", "b.kvr", "c.kvr"}));
    // Reopening a listed file moves it to the front.
    EXPECT_EQ(updatedRecentFiles(stored, "b.kvr", exists), (std::vector<std::string>{"b.kvr", "a.kvr", "c.kvr"}));
    // Exact comparison: another spelling is another entry.
    EXPECT_EQ(updatedRecentFiles({"A.kvr"}, "a.kvr", existing({"A.kvr"})),
              (std::vector<std::string>{"a.kvr", "A.kvr"}));
}

TEST(ExplorerSettings, NinthDistinctFileDropsTheOldest) {
    std::vector<std::string> stored;
    std::set<std::string> files;
    for (int i = 1; i <= 8; ++i) {
        stored.push_back(std::string("f").append(std::to_string(i)).append(".kvr"));
        files.insert(stored.back());
    }
    files.insert("new.kvr");
    // f1 through f8 fill all eight slots, so new.kvr goes first and f8 falls off, leaving f7 last.
    const auto list = updatedRecentFiles(stored, "new.kvr", existing(files));
    ASSERT_EQ(list.size(), 8u);
    EXPECT_EQ(list.front(), "new.kvr");
    EXPECT_EQ(list.back(), "f7.kvr");
    // Stored values are padded with empty strings to eight keys.
    const auto values = recentKeyValues({"x.kvr"});
    ASSERT_EQ(values.size(), 8u);
    EXPECT_EQ(values[0], "x.kvr");
    EXPECT_EQ(values[7], "");
}

TEST(ExplorerSettings, RecentMenuStopsAtTheFirstEmptyKeyAndSkipsMissingFiles) {
    auto exists = existing({"one.kvr", "three.kvr", "four.kvr"});
    // Positions count from 1, and reading stops at the first empty key, so three.kvr is never
    // reached.
    EXPECT_EQ(recentMenuEntries({"one.kvr", "", "three.kvr"}, exists), (std::vector<int>{1}));
    // gone.kvr is skipped as missing, and the second one.kvr at position 5 is skipped as a repeat.
    EXPECT_EQ(recentMenuEntries({"gone.kvr", "three.kvr", "four.kvr", "one.kvr", "one.kvr"}, exists),
              (std::vector<int>{2, 3, 4}));
    EXPECT_TRUE(recentMenuEntries({"gone.kvr"}, exists).empty());
    EXPECT_TRUE(recentMenuEntries({}, exists).empty());
}

TEST(ExplorerSettings, ReopenSkipsDeletedFilesAndStopsAtTheFirstEmptyKey) {
    auto exists = existing({"a.kvr", "c.kvr", "d.kvr"});
    // Reading stops at the empty key, so d.kvr is not reopened even though it exists.
    EXPECT_EQ(filesToReopen({"a.kvr", "deleted.kvr", "c.kvr", "", "d.kvr"}, exists),
              (std::vector<std::string>{"a.kvr", "c.kvr"}));
}

TEST(ExplorerSettings, ProfileIntegersAndCommandLinePaths) {
    // Leading spaces are skipped and parsing stops at the first non-digit ("-3x" gives -3); the
    // default is used only when no number starts the text.
    EXPECT_EQ(profileInteger("0", 1), 0);
    EXPECT_EQ(profileInteger(" 16777215", 0), 16777215);
    EXPECT_EQ(profileInteger("-3x", 0), -3);
    EXPECT_EQ(profileInteger("", 1), 1);
    EXPECT_EQ(profileInteger("yes", 7), 7);
    // Paths split at runs of whitespace except inside double quotes, and the quotes are removed.
    EXPECT_EQ(commandLinePaths(R"(C:\data\customers.kvr "C:\My Data\orders.kvr"  x.kvr)"),
              (std::vector<std::string>{"C:\\data\\customers.kvr", "C:\\My Data\\orders.kvr", "x.kvr"}));
    EXPECT_TRUE(commandLinePaths("   ").empty());
}

// The bytes a second start hands over come from another process: read within their bounds.
TEST(ExplorerSettings, PathsHandedByASecondStartRoundTripAndStayBounded) {
    const std::vector<std::string> paths{"C:\\data\\a.kvr", "C:\\My Data\\b, c.kvr"};
    // Paths with spaces and commas survive the round trip unchanged.
    EXPECT_EQ(handedPaths(handedPathBytes(paths)), paths);
    // Items are NUL-separated, and empty items are skipped.
    EXPECT_EQ(handedPaths(std::string("\0x.kvr\0\0y.kvr", 14)), (std::vector<std::string>{"x.kvr", "y.kvr"}));
    // An overlong item is dropped on its own, and the path after it is still read.
    EXPECT_EQ(handedPaths(std::string(40000, 'p') + '\0' + "z.kvr"), std::vector<std::string>{"z.kvr"});
    // Input longer than kMostHandedBytes gives no paths at all.
    const std::vector<std::string> many = handedPaths(std::string(kMostHandedBytes + 50, 'q'));
    EXPECT_TRUE(many.empty());
}

// The user path is the application-data folder plus "\TarnDB\kvrexplore.ini"; seeding happens only
// when the file beside the program exists and the user's file does not.
TEST(ExplorerSettings, SettingsStayBesideAWritableProgramAndMoveToTheUserFolderOtherwise) {
    const std::string beside = "C:\\Program Files\\TarnDB\\kvrexplore.ini";
    const std::string user = "C:\\Users\\ann\\AppData\\Roaming\\TarnDB\\kvrexplore.ini";
    const std::string appData = "C:\\Users\\ann\\AppData\\Roaming";
    struct Case {
        bool writable;
        std::set<std::string> existing;
        std::string path;
        bool seed;
        const char* what;
    };
    const Case cases[] = {
        {true, {beside}, beside, false, "writable folder (unpacked zip): beside the program"},
        {true, {}, beside, false, "writable folder, no file yet"},
        {false, {beside}, user, true, "read-only folder: the user's file, seeded from beside"},
        {false, {beside, user}, user, false, "read-only folder, the user's file exists: seeded once only"},
        {false, {}, user, false, "read-only folder, nothing to seed from"},
    };
    for (const Case& c : cases) {
        // c is captured by reference, so each case answers from its own set.
        const auto exists = [&](const std::string& path) { return c.existing.count(path) > 0; };
        const SettingsLocation location = settingsLocation(beside, c.writable, appData, exists);
        EXPECT_EQ(location.path, c.path) << c.what;
        EXPECT_EQ(location.seedFromBeside, c.seed) << c.what;
    }
    // Without an application-data folder the file stays where it was.
    EXPECT_EQ(settingsLocation(beside, false, "", [](const std::string&) { return true; }).path, beside);
}
