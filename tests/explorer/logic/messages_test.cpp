// Message texts and help-display rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "explorer/logic/messages.h"

using namespace explorer;

// The error text is a fixed sentence, two CRLF pairs, then the error.
TEST(ExplorerMessages, ErrorBoxAndHelpTexts) {
    EXPECT_EQ(errorBoxText("File not found"),
              "An error was detected performing this operation. The error returned was: \r\n\r\nFile not found");
    EXPECT_EQ(helpMissingText("C:\\Program Files\\TarnDB\\kvrexplore.chm"),
              "The help file \"kvrexplore.chm\" could not be found. Please check this program is installed "
              "correctly and/or reinstall it.");
    // Only the file name is used, so any folder gives the same text.
    EXPECT_EQ(helpMissingText("docs/tarn32.chm"), helpMissingText("tarn32.chm"));
    struct Case {
        const char* path;
        HelpKind kind;
    } cases[] = {{"a.chm", HelpKind::HtmlHelp}, {"a.CoL", HelpKind::HtmlHelp}, {"a.hlp", HelpKind::WinHelp},
                 {"a.pdf", HelpKind::Shell},    {"noext", HelpKind::Shell},    {"a.chm.txt", HelpKind::Shell}};
    // Only the last extension counts, matched without regard to case: .chm and .col use HTML Help,
    // .hlp uses WinHelp, and anything else goes to the shell.
    for (const Case& c : cases) EXPECT_EQ(helpKindFor(c.path), c.kind) << c.path;
}

TEST(ExplorerMessages, CommandTexts) {
    // The record index counts from 0 and is shown from 1: 0 becomes #1.
    EXPECT_EQ(deleteRecordQuestion(0), "Are you sure you want to delete record number #1 from the database?");
    EXPECT_EQ(deleteDatabaseQuestion("x.kvr"), "Are you sure you want to permanantly delete the database 'x.kvr'?");
    EXPECT_EQ(packedText("x.kvr"), "The database 'x.kvr' was packed successfully");
    EXPECT_EQ(layoutSaveFailedText("x.lyt", "Access is denied."),
              "An error occurred whilst trying to save 'x.lyt'. The error was: Access is denied.");
    // Both slash kinds split paths, and a bare file name has an empty folder.
    EXPECT_EQ(lastPathComponent("C:\\a/b\\c.kvr"), "c.kvr");
    EXPECT_EQ(pathFolder("C:\\a\\c.kvr"), "C:\\a");
    EXPECT_EQ(pathFolder("c.kvr"), "");
}

TEST(ExplorerMessages, RepairedFileLiesBesideTheDamagedOneUnderAFreeName) {
    // The list is static so the capture-free lambda sees it change between calls.
    static std::vector<std::string> taken;
    auto exists = [](const std::string& path) { return std::find(taken.begin(), taken.end(), path) != taken.end(); };
    EXPECT_EQ(repairedPathFor("C:\\data\\orders.kvr", exists), "C:\\data\\orders (repaired).kvr");
    // A dot in the folder name is not an extension, so the suffix goes at the end.
    EXPECT_EQ(repairedPathFor("C:\\data.d\\orders", exists), "C:\\data.d\\orders (repaired)");
    taken = {"C:\\data\\orders (repaired).kvr", "C:\\data\\orders (repaired 2).kvr"};
    // With "(repaired)" and "(repaired 2)" taken, numbering goes on to 3.
    EXPECT_EQ(repairedPathFor("C:\\data\\orders.kvr", exists), "C:\\data\\orders (repaired 3).kvr");
    EXPECT_EQ(createMissingQuestion("C:\\x.kvr"), "C:\\x.kvr does not exist: create it?");
}
