// Power cuts: the platform layer's power-cut seam switches the machine off at every write of every
// kind of change (the open included), and then leaves on the disk a choice of what had not been
// flushed: nothing, everything, whole writes and single 512-byte sectors of them, new and deleted
// names. At the flushing level and in multi-user mode every such state must open, pass the
// consistency check and hold the state before or after the change, and the state after once the
// change was reported done. The default level makes no such promise; its walk reports what a
// power cut costs there (the README quotes it).
// TARN_POWER_CUT_CHOICES=n tries n random choices of each kind per cut (default 3); from 4 on,
// every single write is also lost alone and kept alone.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "consistency_check.h"
#include "journal.h"
#include "journal_fixture.h"
#include "platform.h"
#include "test_support.h"

using tarn::test::ScratchDir;
using tarn::test::takeError;
using tarn::test::writeFile;
using namespace tarn::test::journal_fixture;
namespace fs = std::filesystem;

namespace {

int envNumber(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

// The choices of unflushed pieces tried at one cut. pieces[i] is the write or change piece i
// belongs to.
std::vector<std::vector<bool>> choicesFor(const std::vector<int64_t>& pieces, std::mt19937& random) {
    const int randomChoices = envNumber("TARN_POWER_CUT_CHOICES", 3);
    const size_t n = pieces.size();
    const int64_t writes = pieces.empty() ? 0 : pieces.back() + 1;
    std::set<std::vector<bool>> choices;
    choices.insert(std::vector<bool>(n, false));
    choices.insert(std::vector<bool>(n, true));
    for (int r = 0; r < randomChoices; ++r) {
        std::vector<bool> whole(static_cast<size_t>(writes)), torn(n);
        for (size_t w = 0; w < whole.size(); ++w) whole[w] = random() % 2 == 0;
        std::vector<bool> byWrite(n);
        for (size_t i = 0; i < n; ++i) {
            byWrite[i] = whole[static_cast<size_t>(pieces[i])];
            torn[i] = random() % 2 == 0;
        }
        choices.insert(byWrite);
        choices.insert(torn);
    }
    if (randomChoices > 3) {
        for (int64_t w = 0; w < writes; ++w) {
            std::vector<bool> lost(n), alone(n);
            for (size_t i = 0; i < n; ++i) {
                lost[i] = pieces[i] != w;
                alone[i] = pieces[i] == w;
            }
            choices.insert(lost);
            choices.insert(alone);
        }
    }
    return {choices.begin(), choices.end()};
}

enum class Level { Flush, MultiUser, Default };

int32_t openMode(Level level) {
    switch (level) {
        case Level::Flush:
            return DBFOPEN_FLUSH;
        case Level::MultiUser:
            return DBFOPEN_MULTIUSER;
        case Level::Default:
            break;
    }
    return 0;
}

struct Figures {
    int64_t cuts = 0;
    int64_t states = 0;
    int64_t unopened = 0;      // the database did not open
    int64_t inconsistent = 0;  // it opened, but failed the consistency check
    int64_t wrongState = 0;    // neither before nor after, or an acknowledged change lost
    int64_t leftovers = 0;     // a journal (or one set aside) stayed beside it
    std::vector<std::string> firstFailures;
    int64_t failures() const { return unopened + inconsistent + wrongState + leftovers; }
    void fail(int64_t& count, const std::string& what) {
        ++count;
        if (firstFailures.size() < 8) firstFailures.push_back(what);
    }
};

// Everything in the folder besides the database.
std::vector<std::string> otherFiles(const std::string& folder, const std::string& database) {
    std::vector<std::string> others;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().string() != database) others.push_back(entry.path().filename().string());
    return others;
}

void clearFolder(const std::string& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
}

// Forgets the power-cut record however the walk ends.
struct PowerCutGuard {
    PowerCutGuard() = default;
    ~PowerCutGuard() { tarn::platform::endPowerCut(); }
    PowerCutGuard(const PowerCutGuard&) = delete;
    PowerCutGuard& operator=(const PowerCutGuard&) = delete;
};

// Walks the cut through every write of one change (and the open before it), then cuts the power
// once more after the change was reported done; at each cut tries every choice of pieces.
void walkChange(Level level, const Operation& op, Figures& figures) {
    ScratchDir dir;
    const std::string path = dir.file("cut.kvr");
    const std::vector<uint8_t> fixture = buildFixture(path);
    DBFHANDLE db = openIn(path, false);
    ASSERT_NE(db, nullptr);
    const DbState before = stateOf(db);
    dbfClose(db);
    db = dbfOpenEx(path.c_str(), 1, 0, openMode(level), 0, 0);
    ASSERT_NE(db, nullptr);
    op.run(db);
    ASSERT_EQ(takeError(), 0) << op.name;
    const DbState after = stateOf(db);
    dbfClose(db);
    std::mt19937 random(static_cast<unsigned>(std::hash<std::string>()(op.name)) + static_cast<unsigned>(level));
    PowerCutGuard guard;
    for (int64_t n = 1;; ++n) {
        ASSERT_LT(n, 2000);
        clearFolder(dir.path());
        writeFile(path, fixture);
        tarn::platform::powerCutAfterWrites(n);
        db = dbfOpenEx(path.c_str(), 1, 0, openMode(level), 0, 0);
        bool acknowledged = false;
        if (db) {
            op.run(db);
            acknowledged = takeError() == 0;
        }
        takeError();
        const bool cutInside = tarn::platform::powerCutReached();
        if (!cutInside) tarn::platform::powerCutNow();  // after the change was reported done
        if (db) tarn::test::abandonHandle(db);
        takeError();
        ++figures.cuts;
        const std::vector<int64_t> pieces = tarn::platform::powerCutPieces();
        const std::vector<std::vector<bool>> choices = choicesFor(pieces, random);
        for (size_t c = 0; c < choices.size(); ++c) {
            ++figures.states;
            const std::string where = std::string(op.name) + ", cut at write " + std::to_string(n) + " of " +
                                      (cutInside ? "the change" : "none (after it)") + ", choice " + std::to_string(c) +
                                      " of " + std::to_string(pieces.size()) + " pieces";
            clearFolder(dir.path());  // what the last state's open set aside, too
            ASSERT_TRUE(tarn::platform::restoreAfterPowerCut(choices[c])) << where;
            DBFHANDLE reopened = dbfOpenEx(path.c_str(), 1, 0, 0, 0, 0);
            if (!reopened) {
                figures.fail(figures.unopened, where + ": does not open, error " + std::to_string(takeError()));
                continue;
            }
            bool readable = true;
            const DbState seen = stateOf(reopened, &readable);
            takeError();
            dbfClose(reopened);
            takeError();
            if (!readable || !(seen == after || (!acknowledged && seen == before)))
                figures.fail(figures.wrongState, where + (acknowledged ? ": the acknowledged change is lost"
                                                                       : ": neither before nor after"));
            std::vector<std::string> problems = tarn::checkDatabaseFile(path);
            if (!problems.empty()) figures.fail(figures.inconsistent, where + ": " + problems.front());
            std::vector<std::string> others = otherFiles(dir.path(), path);
            if (!others.empty()) figures.fail(figures.leftovers, where + ": " + others.front() + " left beside it");
        }
        tarn::platform::endPowerCut();
        if (!cutInside) break;
    }
}

Figures walkEveryChange(Level level) {
    Figures figures;
    for (const Operation& op : operations()) {
        if (op.multiUserOnly && level != Level::MultiUser) continue;
        walkChange(level, op, figures);
        if (::testing::Test::HasFatalFailure()) break;
    }
    return figures;
}

void report(const char* level, const Figures& f, std::chrono::steady_clock::duration took) {
    std::printf(
        "%s: %lld cuts, %lld states: %lld did not open, %lld failed the check, %lld held neither state "
        "or lost an acknowledged change, %lld left a journal (%.1f s)\n",
        level, static_cast<long long>(f.cuts), static_cast<long long>(f.states), static_cast<long long>(f.unopened),
        static_cast<long long>(f.inconsistent), static_cast<long long>(f.wrongState),
        static_cast<long long>(f.leftovers), std::chrono::duration<double>(took).count());
    for (const std::string& failure : f.firstFailures) std::printf("  %s\n", failure.c_str());
}

void expectEveryStateSound(Level level, const char* name) {
    const auto start = std::chrono::steady_clock::now();
    const Figures figures = walkEveryChange(level);
    report(name, figures, std::chrono::steady_clock::now() - start);
    EXPECT_GT(figures.states, 500);
    EXPECT_EQ(figures.failures(), 0) << (figures.firstFailures.empty() ? "" : figures.firstFailures.front());
}

TEST(PowerCut, FlushingLevelEveryStateOpensSoundWithItsAcknowledgedChanges) {
    expectEveryStateSound(Level::Flush, "DBFOPEN_FLUSH");
}

TEST(PowerCut, MultiUserEveryStateOpensSoundWithItsAcknowledgedChanges) {
    expectEveryStateSound(Level::MultiUser, "multi-user");
}

// The default level survives the death of the process, not a power cut: nothing is flushed, so
// the disk may keep any part of the journal and the database. Walked for the figures only.
TEST(PowerCut, DefaultLevelWalkReportsWhatAPowerCutCosts) {
    const auto start = std::chrono::steady_clock::now();
    const Figures figures = walkEveryChange(Level::Default);
    report("default level", figures, std::chrono::steady_clock::now() - start);
    EXPECT_GT(figures.states, 500);
}

}  // namespace
