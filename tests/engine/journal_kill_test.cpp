// Real kills: a writer process doing random appends, inserts, deletes and replaces is killed
// (SIGKILL natively, TerminateProcess under wine) at a random moment, round after round on the
// same file, in single-user and multi-user mode. After each kill the file must pass the
// consistency check and hold exactly the writes the writer reported done (and at most the one
// it was in the middle of). With two writers in multi-user mode, the survivor rolls the dead
// writer's change back by itself and keeps working.
// TARN_KILL_ROUNDS=300 runs longer (default 4 rounds per mode), TARN_KILL_SEED picks the seeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "consistency_check.h"
#include "file_format.h"
#include "multiuser_support.h"
#include "tests/programs/journal_workload.h"

using tarn::test::ScratchDir;
using tarn::test::takeError;

namespace {

int envNumber(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

// Whether a journal holds a change that did not end: a header that is not all zeros (a shared
// file's journal stays between changes with its header zeroed).
bool holdsChange(const std::string& journalPath) {
    std::ifstream in(journalPath, std::ios::binary);
    char header[64] = {};
    in.read(header, sizeof header);
    if (in.gcount() < static_cast<std::streamsize>(sizeof header)) return false;
    for (char c : header)
        if (c != 0) return true;
    return false;
}

// The last complete line of the writer's progress file: how many writes it reported done.
int64_t reportedWrites(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    int64_t last = 0;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t end = content.rfind('\n');
    if (end == std::string::npos) return 0;
    size_t start = content.rfind('\n', end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    last = std::atoll(content.substr(start, end - start).c_str());
    return last;
}

std::vector<std::string> recordsOf(const std::string& path) {
    std::vector<std::string> records;
    DBFHANDLE db = dbfOpenEx(path.c_str(), 1, 1, 0, 0, 0);
    EXPECT_NE(db, nullptr) << takeError();
    if (!db) return records;
    int64_t count = 0;
    dbfProperty(db, DBFPROP_RECORDS, &count);
    for (int64_t n = 1; n <= count; ++n) {
        std::string data(4096, '\0');
        int64_t length = static_cast<int64_t>(data.size());
        EXPECT_EQ(dbfGetRecord(db, n, data.data(), &length), 1) << "record " << n << ": " << takeError();
        data.resize(static_cast<size_t>(length));
        records.push_back(data);
    }
    dbfClose(db);
    return records;
}

void createWithIndex(const std::string& path) {
    DBFHANDLE db = dbfOpenEx(path.c_str(), 0, 0, 0, 0, 0);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(dbfIndexCreate(db, tarn::test::kWorkloadIndex, 1, 4, DBFIDX_INTEGER, 0, 1, nullptr), 1);
    ASSERT_EQ(dbfClose(db), 1);
}

void killRounds(int multiUser) {
    ScratchDir dir;
    const std::string path = dir.file("killed.kvr"), progress = dir.file("progress.txt");
    createWithIndex(path);
    const int rounds = envNumber("TARN_KILL_ROUNDS", 4);
    std::mt19937 timing(static_cast<unsigned>(envNumber("TARN_KILL_SEED", 1) + multiUser));
    std::vector<std::string> model;
    int64_t totalWrites = 0;
    int hotJournals = 0;  // kills that left a change half done
    for (int round = 0; round < rounds; ++round) {
        unsigned seed = static_cast<unsigned>(envNumber("TARN_KILL_SEED", 1) * 7919 + round * 2 + multiUser);
        std::remove(progress.c_str());  // a writer killed before it starts reports nothing
        tarn::test::ChildProcess writer =
            tarn::test::startProcess(tarn::test::helperProgram("journal_writer"),
                                     {path, std::to_string(multiUser), std::to_string(seed), progress});
        // Programs start slowly under wine: the kill comes at a random moment after the first
        // reported write.
        tarn::test::waitFor([&] { return reportedWrites(progress) >= 1; }, 20000);
        std::this_thread::sleep_for(std::chrono::milliseconds(timing() % 200));
        tarn::test::killProcess(writer);
        int code = tarn::test::waitProcess(writer);
        ASSERT_NE(code, 4) << "round " << round << ": the writer could not open the file";
        ASSERT_NE(code, 5) << "round " << round << ": a write failed in the writer";
        int64_t reported = reportedWrites(progress);
        totalWrites += reported;
        if (holdsChange(path + "-journal")) ++hotJournals;

        // The model after the reported writes, and after one more (done but not yet reported).
        std::mt19937 random(seed);
        std::vector<std::string> expected = model;
        for (int64_t i = 0; i < reported; ++i)
            tarn::test::applyToModel(expected,
                                     tarn::test::nextWorkloadWrite(random, static_cast<int64_t>(expected.size()),
                                                                   static_cast<int32_t>(seed % 100000 * 1000 + i)));
        std::vector<std::string> oneMore = expected;
        tarn::test::applyToModel(oneMore,
                                 tarn::test::nextWorkloadWrite(random, static_cast<int64_t>(oneMore.size()),
                                                               static_cast<int32_t>(seed % 100000 * 1000 + reported)));

        std::vector<std::string> found = recordsOf(path);  // the open plays a hot journal back
        std::vector<std::string> problems = tarn::checkDatabaseFile(path);
        ASSERT_TRUE(problems.empty()) << "round " << round << ": " << problems.front();
        ASSERT_TRUE(found == expected || found == oneMore)
            << "round " << round << ": " << reported << " writes reported, " << found.size() << " records, "
            << expected.size() << " expected";
        model = found;
    }
    EXPECT_GT(totalWrites, rounds);  // the writers got somewhere before they were killed
    std::printf("%d kills, %d left a change half done, %lld writes reported\n", rounds, hotJournals,
                static_cast<long long>(totalWrites));
    if (rounds >= 20) {
        EXPECT_GT(hotJournals, 0);
    }
}

TEST(JournalKill, SingleUserWriterKilledAtRandomLosesNothingReported) { killRounds(0); }

TEST(JournalKill, MultiUserWriterKilledAtRandomLosesNothingReported) { killRounds(1); }

// Without a journal the writer keeps its changes in memory, and they die with it: the file it
// leaves is marked as being modified, whatever of the changes had reached it.
TEST(JournalKill, WriterWithoutJournalKilledLeavesTheFileMarked) {
    ScratchDir dir;
    const std::string path = dir.file("unjournaled.kvr"), progress = dir.file("progress.txt");
    createWithIndex(path);
    tarn::test::ChildProcess writer = tarn::test::startProcess(
        tarn::test::helperProgram("journal_writer"), {path, std::to_string(DBFOPEN_NOJOURNAL), "5", progress});
    ASSERT_TRUE(tarn::test::waitFor([&] { return reportedWrites(progress) >= 3; }, 20000));
    tarn::test::killProcess(writer);
    EXPECT_EQ(tarn::test::waitProcess(writer), tarn::test::kKilledExitCode);
    EXPECT_NE(tarn::test::readFile(path)[tarn::kHeaderModifying], 0);
}

// With the flushing level as well, each change goes to the file as it is made, under the marker:
// a writer killed on a slow disk (mostly inside a change) leaves the file either marked or whole.
TEST(JournalKill, WriterWithoutJournalButFlushingKilledLeavesTheFileMarkedOrWhole) {
    std::mt19937 timing(static_cast<unsigned>(envNumber("TARN_KILL_SEED", 1)));
    int marked = 0;
    const int rounds = std::max(3, envNumber("TARN_KILL_ROUNDS", 4));
    for (int round = 0; round < rounds; ++round) {
        ScratchDir dir;
        const std::string path = dir.file("unjournaled.kvr"), progress = dir.file("progress.txt");
        createWithIndex(path);
        tarn::test::ChildProcess writer = tarn::test::startProcess(
            tarn::test::helperProgram("journal_writer"), {path, std::to_string(DBFOPEN_NOJOURNAL | DBFOPEN_FLUSH),
                                                          std::to_string(round + 5), progress, "alone", "15"});
        ASSERT_TRUE(tarn::test::waitFor([&] { return reportedWrites(progress) >= 3; }, 20000));
        std::this_thread::sleep_for(std::chrono::milliseconds(timing() % 100));
        tarn::test::killProcess(writer);
        EXPECT_EQ(tarn::test::waitProcess(writer), tarn::test::kKilledExitCode);
        if (tarn::test::readFile(path)[tarn::kHeaderModifying] != 0) {
            ++marked;
            continue;
        }
        std::vector<std::string> problems = tarn::checkDatabaseFile(path);
        EXPECT_TRUE(problems.empty()) << "round " << round << ": unmarked and " << problems.front();
    }
    EXPECT_GT(marked, 0);  // the slow disk kept the writer inside its changes most of the time
}

// Two databases copied from one template, the writer of each killed inside its first change
// (each then holds its own change's salt), their journals swapped (a restore from two backups, a
// tool that moves files): neither database gets the other's journal played over it. The journal
// is set aside unplayed, and the open fails as damaged, since the change half done in the
// database has no journal beside it that could roll it back; put back beside its own database,
// each journal rolls its change back.
TEST(JournalKill, SwappedJournalsOfTwoCopiesAreSetAsideUnplayed) {
#ifdef _WIN32
    // A single-user writer holds its file with no sharing there, so the test cannot watch for the
    // salt; the ownership rule it proves is the same code in every tree (Journal.* cover it).
    GTEST_SKIP() << "the writer's file cannot be read while it runs";
#endif
    ScratchDir dir;
    const std::string templatePath = dir.file("template.kvr");
    createWithIndex(templatePath);
    {
        DBFHANDLE db = dbfOpenEx(templatePath.c_str(), 1, 0, 0, 0, 0);
        ASSERT_NE(db, nullptr);
        for (const char* text : {"aaaa first", "bbbb second", "cccc third", "dddd fourth", "eeee fifth", "ffff sixth"})
            ASSERT_EQ(dbfSetRecord(db, 0, text, static_cast<int64_t>(std::strlen(text)), nullptr), 1);
        ASSERT_EQ(dbfClose(db), 1);
    }
    const std::string paths[2] = {dir.file("a.kvr"), dir.file("b.kvr")};
    std::vector<uint8_t> killedBytes[2], journals[2];
    for (int i = 0; i < 2; ++i) {
        tarn::test::writeFile(paths[i], tarn::test::readFile(templatePath));
        const std::string progress = dir.file("progress" + std::to_string(i) + ".txt");
        tarn::test::ChildProcess writer =
            tarn::test::startProcess(tarn::test::helperProgram("journal_writer"),
                                     {paths[i], "0", std::to_string(11 + i), progress, "alone", "25"});
        // Killed as soon as its change's salt stands in the database.
        const bool salted = tarn::test::waitFor(
            [&] {
                std::vector<uint8_t> bytes = tarn::test::readFile(paths[i]);
                return bytes.size() > 22 &&
                       std::any_of(bytes.begin() + 14, bytes.begin() + 22, [](uint8_t b) { return b != 0; });
            },
            20000);
        tarn::test::killProcess(writer);
        tarn::test::waitProcess(writer);
        ASSERT_TRUE(salted);
        ASSERT_TRUE(holdsChange(paths[i] + "-journal"));
        killedBytes[i] = tarn::test::readFile(paths[i]);
        journals[i] = tarn::test::readFile(paths[i] + "-journal");
    }
    for (int i = 0; i < 2; ++i) tarn::test::writeFile(paths[i] + "-journal", journals[1 - i]);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(paths[i]);
        EXPECT_EQ(dbfOpenEx(paths[i].c_str(), 1, 0, 0, 0, 0), nullptr);
        EXPECT_EQ(takeError(), DBFERR_CORRUPT);
        EXPECT_TRUE(tarn::test::readFile(paths[i]) == killedBytes[i]) << "the other's journal changed it";
        EXPECT_TRUE(tarn::test::readFile(paths[i] + "-journal.unplayed") == journals[1 - i]);
        EXPECT_FALSE(std::ifstream(paths[i] + "-journal").good());
    }
    // Each journal back beside its own database.
    for (int i = 0; i < 2; ++i) {
        std::remove((paths[i] + "-journal.unplayed").c_str());
        tarn::test::writeFile(paths[i] + "-journal", journals[i]);
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(paths[i]);
        EXPECT_EQ(recordsOf(paths[i]).size(), 6u);
        EXPECT_EQ(tarn::checkDatabaseFile(paths[i]), std::vector<std::string>{});
    }
}

TEST(JournalKill, SurvivorRollsBackKilledWriterAndKeepsWorking) {
    ScratchDir dir;
    const std::string path = dir.file("two.kvr");
    createWithIndex(path);
    const int rounds = std::max(1, envNumber("TARN_KILL_ROUNDS", 4) / 2);
    std::mt19937 timing(static_cast<unsigned>(envNumber("TARN_KILL_SEED", 1)));
    for (int round = 0; round < rounds; ++round) {
        std::string progressA = dir.file("a.txt"), progressB = dir.file("b.txt");
        auto writer = [&](const std::string& progress, int which) {
            return tarn::test::startProcess(tarn::test::helperProgram("journal_writer"),
                                            {path, "1", std::to_string(round * 10 + which + 1), progress, "shared"});
        };
        std::remove(progressA.c_str());
        std::remove(progressB.c_str());
        tarn::test::ChildProcess a = writer(progressA, 0), b = writer(progressB, 1);
        tarn::test::waitFor([&] { return reportedWrites(progressA) >= 1 && reportedWrites(progressB) >= 1; }, 20000);
        std::this_thread::sleep_for(std::chrono::milliseconds(timing() % 200));
        tarn::test::killProcess(a);
        EXPECT_EQ(tarn::test::waitProcess(a), tarn::test::kKilledExitCode);
        int64_t survivorBefore = reportedWrites(progressB);
        EXPECT_TRUE(tarn::test::waitFor([&] { return reportedWrites(progressB) > survivorBefore + 3; }, 10000))
            << "round " << round << ": the survivor stopped after the other writer was killed";
        tarn::test::killProcess(b);
        EXPECT_EQ(tarn::test::waitProcess(b), tarn::test::kKilledExitCode);
        recordsOf(path);
        std::vector<std::string> problems = tarn::checkDatabaseFile(path);
        ASSERT_TRUE(problems.empty()) << "round " << round << ": " << problems.front();
        // The killed writers' user records stay in the table: clear the file for the next round.
        std::remove(path.c_str());
        createWithIndex(path);
    }
}

}  // namespace
