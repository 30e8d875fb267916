// The rollback journal: a "process" stopped after every single write of every kind of operation
// (the handle abandoned as a killed process leaves it) reopens to exactly the state before or
// after the operation; journals that are cut, flipped, foreign or beside a replaced database
// are never played over the wrong bytes; the durability bits of dbfOpenEx.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "consistency_check.h"
#include "file_layer.h"
#include "journal.h"
#include "operation.h"
#include "journal_fixture.h"
#include "platform_faults.h"
#include "test_support.h"

using tarn::test::readFile;
using tarn::test::ScratchDir;
using tarn::test::takeError;
using tarn::test::writeFile;
namespace fs = std::filesystem;

namespace {

using namespace tarn::test::journal_fixture;

// Runs every operation with the "process" stopped after its 1st, 2nd, ... write until one run
// completes. After each stop the file must reopen consistent, holding the state before or the
// state after the operation. Multi-user: a second handle that stayed open meets the dead
// writer's journal at its next operation and rolls it back by itself.
void crashEverywhere(bool multiUser) {
    ScratchDir dir;
    const std::string path = dir.file("crash.kvr");
    const std::string journalPath = tarn::journal::journalPathFor(path);
    const std::vector<uint8_t> fixture = buildFixture(path);
    DBFHANDLE db = openIn(path, false);
    const DbState before = stateOf(db);
    dbfClose(db);
    for (const Operation& op : operations()) {
        if (op.multiUserOnly && !multiUser) continue;
        SCOPED_TRACE(op.name);
        writeFile(path, fixture);
        db = openIn(path, multiUser);
        ASSERT_NE(db, nullptr);
        op.run(db);
        ASSERT_EQ(takeError(), 0);
        DbState after = stateOf(db);
        dbfClose(db);
        ASSERT_EQ(after == before, op.sameState);
        int64_t n = 1;
        for (;; ++n) {
            ASSERT_LT(n, 5000);
            writeFile(path, fixture);
            DBFHANDLE survivor = multiUser ? openIn(path, true) : nullptr;
            db = openIn(path, multiUser);
            ASSERT_NE(db, nullptr);
            tarn::platform::haltAfterWrites(n);
            op.run(db);
            bool halted = tarn::platform::haltReached();
            tarn::test::abandonHandle(db);
            tarn::platform::haltAfterWrites(0);
            takeError();
            DbState seen;
            if (multiUser) {
                seen = stateOf(survivor);
                ASSERT_EQ(takeError(), 0);
                EXPECT_EQ(dbfClose(survivor), 1);
            } else {
                db = openIn(path, false);
                ASSERT_NE(db, nullptr) << "write " << n << " error " << takeError();
                seen = stateOf(db);
                EXPECT_EQ(dbfClose(db), 1);
            }
            EXPECT_TRUE(seen == before || seen == after) << "stopped after write " << n;
            if (!halted) {
                EXPECT_TRUE(seen == after);
            }
            std::vector<std::string> problems = tarn::checkDatabaseFile(path);
            EXPECT_TRUE(problems.empty()) << "stopped after write " << n << ": " << problems.front();
            if (multiUser) {
                // The dead writer's slot stays taken: only check that the file reads back alike.
                db = openIn(path, false);
                ASSERT_NE(db, nullptr);
                EXPECT_TRUE(stateOf(db) == seen);
                dbfClose(db);
            }
            EXPECT_FALSE(fs::exists(journalPath)) << "stopped after write " << n;
            if (!halted || ::testing::Test::HasFailure()) break;
        }
        EXPECT_GT(n, 2);
    }
}

TEST(Journal, SingleUserProcessStoppedAfterEveryWriteReopensBeforeOrAfter) { crashEverywhere(false); }

TEST(Journal, MultiUserSurvivorRollsBackWriterStoppedAfterEveryWrite) { crashEverywhere(true); }

// A hot journal: a delete stopped half way (the database is half changed), with the bytes of the
// database before the delete and the journal the dead writer left.
struct HotJournal {
    std::vector<uint8_t> before;  // the database before the change
    std::vector<uint8_t> middle;  // the database as the stopped change left it
    std::vector<uint8_t> journal;
};

// The fixture's delete (on a handle opened with mode) stopped after each of its writes in turn
// (1, 2, ...): the first stop whose hot journal `pick` accepts, or else the last stop that left a
// hot journal (the database then holds as much of the delete as it ever does before the journal
// is emptied).
HotJournal makeHotJournal(const std::string& path, const std::function<bool(const HotJournal&)>& pick = nullptr,
                          int32_t mode = 0) {
    const std::string journalPath = tarn::journal::journalPathFor(path);
    auto stopAfter = [&](int64_t writes, HotJournal* hot) {
        fs::remove(path);
        fs::remove(journalPath);
        hot->before = buildFixture(path);
        DBFHANDLE db = dbfOpenEx(path.c_str(), 1, 0, mode, 0, 0);
        tarn::platform::haltAfterWrites(writes);
        dbfDeleteRecord(db, 2);
        const bool halted = tarn::platform::haltReached();
        tarn::test::abandonHandle(db);
        tarn::platform::haltAfterWrites(0);
        takeError();
        hot->middle = readFile(path);
        hot->journal = readFile(journalPath);
        return halted;
    };
    int64_t chosen = 0;
    for (int64_t writes = 1; writes < 100; ++writes) {
        HotJournal hot;
        if (!stopAfter(writes, &hot)) break;
        // Between changes the journal's header is zeros: nothing hot.
        if (std::all_of(hot.journal.begin(), hot.journal.begin() + std::min<size_t>(hot.journal.size(), 64),
                        [](uint8_t b) { return b == 0; }))
            continue;
        chosen = writes;
        if (pick && pick(hot)) break;
    }
    // Stopped there once more, so that the file on disk is the one the journal was written beside.
    HotJournal hot;
    stopAfter(chosen, &hot);
    fs::remove(journalPath);
    EXPECT_NE(hot.middle, hot.before);
    EXPECT_GT(hot.journal.size(), 64u + 4096u);
    return hot;
}

// Where the journal header keeps the number of records the database may rely on.
constexpr size_t kCountedRecordsOffset = 32;
constexpr size_t kJournalRecordSize = 16 + 4096;
// Its flags: bit 0, the header went out in one write with its first records.
constexpr size_t kJournalFlagsOffset = 40;

TEST(Journal, JournalCutShortIsRefusedInsideItsCountAndHarmlessBeyond) {
    // Beside the database as it was, a journal cut anywhere never changes it. Cut shorter than
    // its header (its change never began) or in the records past its count (never relied on), it
    // plays back at most bytes equal to the ones already there. Cut inside the counted records
    // beside the database the change wrote to (it holds the change's salt), records the database
    // may rely on are missing: refused with DBFERR_CORRUPT, both files kept. Beside the database
    // as it was, such a cut is refused as well, except in a journal whose header went out in one
    // write with its first records (at both levels): that is what a process killed in the
    // middle of that write, or a power cut before its flush returned, leaves, before anything of
    // the database was written.
    ScratchDir dir;
    const std::string path = dir.file("cut.kvr"), journalPath = tarn::journal::journalPathFor(path);
    auto countedEnd = [](const HotJournal& hot) {
        return 64 + static_cast<size_t>(tarn::test::le64(hot.journal, kCountedRecordsOffset)) * kJournalRecordSize;
    };
    for (int32_t mode : {0, DBFOPEN_FLUSH}) {
        SCOPED_TRACE(mode);
        // A writer stopped between a batch of records and the header that counts it.
        HotJournal hot = makeHotJournal(
            path,
            [&](const HotJournal& h) {
                return h.journal.size() >= 64 && countedEnd(h) > 64 && countedEnd(h) < h.journal.size();
            },
            mode);
        ASSERT_LT(countedEnd(hot), hot.journal.size());
        const bool writtenWithRecords = (hot.journal[kJournalFlagsOffset] & 1) != 0;
        EXPECT_TRUE(writtenWithRecords);
        int refused = 0;
        for (size_t length = 0; length <= hot.journal.size(); length += length < 200 ? 1 : 61) {
            const std::vector<uint8_t> cut(hot.journal.begin(), hot.journal.begin() + static_cast<long>(length));
            const bool insideCount = length >= 64 && length < countedEnd(hot);
            for (const std::vector<uint8_t>* database : {&hot.before, &hot.middle}) {
                const bool changed = database == &hot.middle;
                if (changed && !insideCount) continue;
                writeFile(path, *database);
                writeFile(journalPath, cut);
                DBFHANDLE db = dbfOpen(path.c_str());
                if (insideCount && (changed || !writtenWithRecords)) {
                    ASSERT_EQ(db, nullptr) << "cut at " << length;
                    ASSERT_EQ(takeError(), DBFERR_CORRUPT) << "cut at " << length;
                    ASSERT_EQ(readFile(journalPath), cut) << "cut at " << length;
                    ++refused;
                } else {
                    ASSERT_NE(db, nullptr) << "cut at " << length << ": error " << takeError();
                    dbfClose(db);
                    ASSERT_FALSE(fs::exists(journalPath));
                }
                ASSERT_EQ(readFile(path), *database) << "cut at " << length;
            }
        }
        EXPECT_GT(refused, 0);
    }
}

// A batch of records whose writing was cut off (a power cut before its flush, a killed process)
// lies past the count in the journal's header: no write of the database relied on it, so the
// journal plays back without it, whatever the tail holds.
TEST(Journal, TornTailPastTheCountIsIgnored) {
    ScratchDir dir;
    const std::string path = dir.file("torn.kvr"), journalPath = tarn::journal::journalPathFor(path);
    HotJournal hot = makeHotJournal(path);
    std::vector<uint8_t> garbage(kJournalRecordSize);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 131 + 7);
    struct Case {
        const char* what;
        std::vector<uint8_t> tail;
    };
    const Case cases[] = {
        {"a record's worth of zeros", std::vector<uint8_t>(kJournalRecordSize, 0)},
        {"a record's worth of noise", garbage},
        {"part of a record", std::vector<uint8_t>(garbage.begin(), garbage.begin() + 1000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> journal = hot.journal;
        journal.insert(journal.end(), c.tail.begin(), c.tail.end());
        writeFile(path, hot.middle);
        writeFile(journalPath, journal);
        DBFHANDLE db = dbfOpen(path.c_str());
        ASSERT_NE(db, nullptr) << takeError();
        EXPECT_EQ(dbfClose(db), 1);
        EXPECT_EQ(readFile(path), hot.before);
        EXPECT_FALSE(fs::exists(journalPath));
    }
}

// A half-changed database copied (or moved) to another folder together with its journal, as a
// backup or a move to another disk takes both: the copy rolls back exactly as the original does.
TEST(Journal, DatabaseCopiedWithItsHotJournalRollsBackLikeTheOriginal) {
    ScratchDir dir, elsewhere;
    const std::string path = dir.file("orders.kvr"), copy = elsewhere.file("orders.kvr");
    HotJournal hot = makeHotJournal(path);
    writeFile(path, hot.middle);
    writeFile(tarn::journal::journalPathFor(path), hot.journal);
    fs::copy_file(path, copy);
    fs::copy_file(tarn::journal::journalPathFor(path), tarn::journal::journalPathFor(copy));
    for (const std::string& database : {copy, path}) {
        SCOPED_TRACE(database);
        DBFHANDLE db = dbfOpen(database.c_str());
        ASSERT_NE(db, nullptr) << takeError();
        EXPECT_EQ(dbfClose(db), 1);
        EXPECT_EQ(readFile(database), hot.before);
        EXPECT_FALSE(fs::exists(tarn::journal::journalPathFor(database)));
        EXPECT_TRUE(tarn::checkDatabaseFile(database).empty());
    }
}

TEST(Journal, FlippedByteIsRefusedOrHarmless) {
    // A damaged journal beside the half-changed database: the open either refuses with DBFERR_CORRUPT
    // and leaves both files alone, or (a byte no checksum covers) plays back a sound journal.
    ScratchDir dir;
    const std::string path = dir.file("flip.kvr"), journalPath = tarn::journal::journalPathFor(path);
    HotJournal hot = makeHotJournal(path);
    const size_t record = 16 + 4096;
    std::vector<size_t> positions;
    for (size_t at = 0; at < 64 + 2 * record; ++at)
        if (at < 80 || at % 509 == 0 || (at - 64) % record < 16) positions.push_back(at);
    int refused = 0;
    for (size_t at : positions) {
        if (at >= hot.journal.size()) break;
        std::vector<uint8_t> damaged = hot.journal;
        damaged[at] ^= 0x20;
        writeFile(path, hot.middle);
        writeFile(journalPath, damaged);
        DBFHANDLE db = dbfOpen(path.c_str());
        if (!db) {
            ASSERT_EQ(takeError(), DBFERR_CORRUPT) << "byte " << at;
            EXPECT_EQ(readFile(path), hot.middle) << "byte " << at;
            EXPECT_EQ(readFile(journalPath), damaged) << "byte " << at;
            ++refused;
            continue;
        }
        dbfClose(db);
        EXPECT_EQ(readFile(path), hot.before) << "byte " << at;
    }
    EXPECT_GT(refused, 100);
    // Read-only opens meet the same refusal.
    EXPECT_EQ(dbfOpenEx(path.c_str(), 1, 1, 0, 0, 0), nullptr);
    EXPECT_EQ(takeError(), DBFERR_CORRUPT);
}

// A hot journal beside a database it was not written for is never played over it: it is set aside
// under another name (not deleted: it may be all that is left of the other database's change), and
// the handle's access log says so.
TEST(Journal, JournalOfAnotherFileIsSetAsideUnplayed) {
    ScratchDir dir;
    const std::string path = dir.file("a.kvr");
    HotJournal hot = makeHotJournal(path);
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    const std::string other = dir.file("b.kvr");
    const std::vector<uint8_t> otherBytes = buildFixture(other);
    std::string target;
    const Case cases[] = {
        // Another database got this journal beside it.
        {"journal copied beside another database", [&] { target = other; }},
        // The half-changed database was replaced by a copy of another one under its name.
        {"database replaced by renaming another over it",
         [&] {
             target = path;
             writeFile(dir.file("new.kvr"), otherBytes);
             fs::rename(dir.file("new.kvr"), path);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        const std::string targetJournal = tarn::journal::journalPathFor(target);
        writeFile(targetJournal, hot.journal);
        const std::string log = dir.file("access.log");
        fs::remove(log);
        DBFHANDLE db = dbfOpen(target.c_str());
        ASSERT_NE(db, nullptr) << takeError();
        ASSERT_EQ(dbfLogging(db, DBFLOG_READWRITE, log.c_str(), 1), 1);
        int64_t count = 0;
        EXPECT_EQ(dbfProperty(db, DBFPROP_RECORDS, &count), 1);
        EXPECT_EQ(dbfProperty(db, DBFPROP_RECORDS, &count), 1);
        EXPECT_EQ(dbfClose(db), 1);
        EXPECT_EQ(readFile(target), otherBytes);
        EXPECT_FALSE(fs::exists(targetJournal));
        EXPECT_EQ(readFile(targetJournal + ".unplayed"), hot.journal);
        EXPECT_TRUE(tarn::checkDatabaseFile(target).empty());
        // One line tells, before the first operation's own; the second operation's line follows.
        const std::vector<uint8_t> logBytes = readFile(log);
        const std::string text(logBytes.begin(), logBytes.end());
        const std::string note = ",journal set aside as " + fs::path(targetJournal).filename().string() + ".unplayed,";
        EXPECT_NE(text.find(note), std::string::npos) << text;
        EXPECT_EQ(text.find(note), text.rfind(note)) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
    }
}

TEST(Journal, HotJournalIsPlayedBackBeforeAnyRead) {
    // Every kind of open finds the half-changed file put back first; playing back again after
    // an interrupted playback gives the same bytes.
    ScratchDir dir;
    const std::string path = dir.file("hot.kvr"), journalPath = tarn::journal::journalPathFor(path);
    HotJournal hot = makeHotJournal(path);
    struct Mode {
        const char* what;
        int readOnly, multiUser;
    };
    for (Mode mode : {Mode{"single-user", 0, 0}, Mode{"multi-user", 0, 1}, Mode{"read-only", 1, 0}}) {
        SCOPED_TRACE(mode.what);
        writeFile(path, hot.middle);
        writeFile(journalPath, hot.journal);
        DBFHANDLE db = dbfOpenEx(path.c_str(), 1, mode.readOnly, mode.multiUser, 0, 0);
        ASSERT_NE(db, nullptr) << takeError();
        int64_t count = 0;
        dbfProperty(db, DBFPROP_RECORDS, &count);
        EXPECT_EQ(count, 30);  // the delete did not happen
        EXPECT_EQ(dbfClose(db), 1);
        EXPECT_FALSE(fs::exists(journalPath));
        if (!mode.multiUser) {
            EXPECT_EQ(readFile(path), hot.before);
        }
    }
    // A playback stopped after each of its writes leaves a journal that still plays.
    for (int64_t n = 1;; ++n) {
        ASSERT_LT(n, 100);
        writeFile(path, hot.middle);
        writeFile(journalPath, hot.journal);
        tarn::platform::haltAfterWrites(n);
        DBFHANDLE db = dbfOpen(path.c_str());
        bool halted = tarn::platform::haltReached();
        if (db) tarn::test::abandonHandle(db);
        tarn::platform::haltAfterWrites(0);
        takeError();
        db = dbfOpen(path.c_str());
        ASSERT_NE(db, nullptr);
        dbfClose(db);
        ASSERT_EQ(readFile(path), hot.before) << "playback stopped after write " << n;
        if (!halted) break;
    }
}

TEST(Journal, CleanCloseLeavesNoJournalAndTheSameBytesAsWithoutOne) {
    // The journal changes nothing in the file: the same writes with the journal on, flushing,
    // and off give byte-identical databases, and no journal is left after a close.
    tarn::test::ClockGuard clock;
    tarn::platform::setClockForTesting(130000000000000000LL);
    ScratchDir dir;
    std::vector<std::vector<uint8_t>> results;
    for (int mode : {0, DBFOPEN_FLUSH, DBFOPEN_NOJOURNAL}) {
        std::string path = dir.file("same" + std::to_string(mode) + ".kvr");
        DBFHANDLE db = dbfOpenEx(path.c_str(), 0, 0, mode, 10, 0);
        ASSERT_NE(db, nullptr) << mode;
        for (int i = 0; i < 25; ++i)
            put(db, i % 4 == 3 ? 2 : 0, i % 5 == 4, i, static_cast<size_t>(30 + i * 90), i % 3);
        dbfDeleteRecord(db, 3);
        dbfIndexCreate(db, kIndex, 1, 4, DBFIDX_INTEGER, 0, 1, nullptr);
        EXPECT_EQ(fs::exists(tarn::journal::journalPathFor(path)), mode != DBFOPEN_NOJOURNAL);
        dbfPack(db, nullptr);  // journaled even without the journal
        ASSERT_EQ(takeError(), 0);
        EXPECT_EQ(dbfClose(db), 1);
        EXPECT_FALSE(fs::exists(tarn::journal::journalPathFor(path)));
        results.push_back(readFile(path));
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);
}

// A change of a plain file through the file layer that the journal must take apart: single pages
// saved first, block moves down and up (whose pages the journal takes from the moved bytes), then
// one write across them and hundreds of other pages (runs between saved pages, more records than
// one journal write holds), growth past the original end and a cut below it.
// Stopped after every write, or rolled back at the end, the file comes back byte for byte.
TEST(Journal, RecordsAnEarlierChangeLeftBehindAreNeverPlayed) {
    // A change ends by zeroing the journal's header; its records stay behind it (a shared file's
    // journal too, closed between changes). A pack (every page journaled) leaves a journal longer
    // than the delete after it ever writes: the delete, stopped after each of its writes, plays
    // back its own records only.
    ScratchDir dir;
    const std::string path = dir.file("stale.kvr"), journalPath = tarn::journal::journalPathFor(path);
    const std::vector<uint8_t> fixture = buildFixture(path);
    for (bool multiUser : {false, true})
        for (int64_t n = 1;; ++n) {
            SCOPED_TRACE(multiUser ? "multi-user" : "single-user");
            ASSERT_LT(n, 100);
            writeFile(path, fixture);
            fs::remove(journalPath);
            DBFHANDLE db = openIn(path, multiUser);
            ASSERT_NE(db, nullptr);
            const std::string large(5000, 'L');
            for (int i = 0; i < 8; ++i) ASSERT_EQ(dbfSetRecord(db, 0, large.data(), 5000, nullptr), 1);
            ASSERT_EQ(dbfPack(db, nullptr), 1) << takeError();
            const DbState before = stateOf(db);
            ASSERT_GT(fs::file_size(journalPath), 64 + 2 * kJournalRecordSize);  // records behind a zeroed header
            tarn::platform::haltAfterWrites(n);
            dbfDeleteRecord(db, 2);
            const bool halted = tarn::platform::haltReached();
            tarn::test::abandonHandle(db);
            tarn::platform::haltAfterWrites(0);
            takeError();
            db = dbfOpen(path.c_str());
            ASSERT_NE(db, nullptr) << "stopped after write " << n << ": error " << takeError();
            const DbState seen = stateOf(db);
            EXPECT_EQ(dbfClose(db), 1);
            const bool deleted = seen.records.size() + 1 == before.records.size();
            EXPECT_TRUE(seen == before || deleted) << "stopped after write " << n;
            if (!halted) {
                EXPECT_TRUE(deleted);
            }
            const std::vector<std::string> problems = tarn::checkDatabaseFile(path);
            EXPECT_TRUE(problems.empty()) << "stopped after write " << n << ": " << problems.front();
            if (!halted || ::testing::Test::HasFailure()) break;
        }
}

TEST(Journal, SharedFileKeepsItsEndedJournalUntilTheLastUserLeaves) {
    // Between changes a shared file's journal stays with its header zeroed: no other user takes
    // it for a dead writer's change (nothing is played back, every change stands), and the last
    // user to close removes it.
    ScratchDir dir;
    const std::string path = dir.file("kept.kvr"), journalPath = tarn::journal::journalPathFor(path);
    buildFixture(path);
    DBFHANDLE first = openIn(path, true), second = openIn(path, true);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    auto headerIsZeros = [&] {
        const std::vector<uint8_t> journal = readFile(journalPath);
        return journal.size() >= 64 &&
               std::all_of(journal.begin(), journal.begin() + 64, [](uint8_t b) { return b == 0; });
    };
    const size_t recordsBefore = stateOf(first).records.size();
    const std::string text = "kept between changes";
    for (DBFHANDLE writer : {first, second, first}) {
        ASSERT_EQ(dbfSetRecord(writer, 0, text.data(), static_cast<int32_t>(text.size()), nullptr), 1) << takeError();
        EXPECT_TRUE(headerIsZeros());
    }
    const DbState seen = stateOf(second);
    ASSERT_EQ(takeError(), 0);
    EXPECT_TRUE(stateOf(first) == seen);
    EXPECT_EQ(dbfClose(first), 1);
    EXPECT_TRUE(fs::exists(journalPath));
    EXPECT_EQ(dbfClose(second), 1);
    EXPECT_FALSE(fs::exists(journalPath));
    DBFHANDLE db = dbfOpen(path.c_str());
    ASSERT_NE(db, nullptr);
    EXPECT_TRUE(stateOf(db) == seen);
    EXPECT_EQ(seen.records.size(), recordsBefore + 3);
    dbfClose(db);
    EXPECT_TRUE(tarn::checkDatabaseFile(path).empty());
}

TEST(Journal, LargeChangeAcrossSavedPagesRollsBackByteForByte) {
    ScratchDir dir;
    const std::string path = dir.file("pages.bin"), journalPath = tarn::journal::journalPathFor(path);
    std::vector<uint8_t> original(1500 * 1024 + 123);
    for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
    const std::vector<uint8_t> fresh(331 * 4096, 0xA5);
    const uint8_t mark = 0x5A;
    auto change = [&](tarn::DbFile& f) {
        // Positions are 1-based; pages are 4096 bytes from offset 0.
        tarn::writeBytes(f, 3 * 4096 + 11, &mark, 1);
        tarn::writeBytes(f, 300 * 4096 + 4000, &mark, 1);
        tarn::moveBlock(f, 40001, 39993, 700000);      // down 8 bytes, as a delete shifts a table
        tarn::moveBlock(f, 1200001, 1200017, 300000);  // up 16 bytes to past the end, as an insert
        tarn::writeBytes(f, 1 + 100, fresh.data(), static_cast<int64_t>(fresh.size()) - 200);
        tarn::writeBytes(f, static_cast<int64_t>(original.size()) + 1000, fresh.data(), 5000);
        tarn::cutFileAt(f, 200001);
    };
    auto open = [&](tarn::DbFile& f) {
        EXPECT_EQ(
            tarn::openDbFile(path, tarn::platform::FileAccess::ReadWrite, tarn::platform::FileSharing::None, false, &f),
            tarn::kOk);
        tarn::cacheFile(f);
        tarn::journal::attach(f, tarn::journal::Level::Process, /*keepOpen=*/true);
    };
    for (int64_t n = 1;; ++n) {
        ASSERT_LT(n, 100);
        writeFile(path, original);
        tarn::DbFile f;
        open(f);
        tarn::journal::begin(f);
        tarn::platform::haltAfterWrites(n);
        change(f);
        // Stopped, the "process" cannot roll back at close either and the journal stays hot for
        // the next open; the whole change done, it is rolled back at close.
        const bool halted = tarn::platform::haltReached();
        if (!halted) tarn::platform::haltAfterWrites(0);
        tarn::closeDbFile(f);
        tarn::platform::haltAfterWrites(0);
        EXPECT_EQ(fs::exists(journalPath), halted) << "write " << n;
        open(f);
        EXPECT_EQ(tarn::journal::recover(f, true, false), tarn::kOk) << "write " << n;
        tarn::closeDbFile(f);
        ASSERT_EQ(readFile(path), original) << "stopped after write " << n;
        EXPECT_FALSE(fs::exists(journalPath));
        if (!halted) {
            EXPECT_GT(n, 9);
            break;
        }
    }
}

TEST(Journal, OpenModeBits) {
    ScratchDir dir;
    const std::string path = dir.file("modes.kvr");
    struct Case {
        int32_t mode;
        int64_t multiUser;  // DBFPROP_MULTIUSER, -1: the open fails with DBFERR_BADPARAM
    };
    const Case cases[] = {
        {0, 0},
        {1, 1},
        {-1, 1},  // Visual Basic's True
        {2, 1},   // any other non-zero value, as before
        {DBFOPEN_FLUSH, 0},
        {DBFOPEN_FLUSH | DBFOPEN_MULTIUSER, 1},
        {DBFOPEN_NOJOURNAL, 0},
        {DBFOPEN_NOJOURNAL | DBFOPEN_MULTIUSER, -1},
    };
    for (const Case& c : cases) {
        DBFHANDLE db = dbfOpenEx(path.c_str(), 0, 0, c.mode, 0, 0);
        if (c.multiUser < 0) {
            EXPECT_EQ(db, nullptr) << c.mode;
            EXPECT_EQ(takeError(), DBFERR_BADPARAM);
            continue;
        }
        ASSERT_NE(db, nullptr) << c.mode;
        int64_t multi = -1;
        dbfProperty(db, DBFPROP_MULTIUSER, &multi);
        EXPECT_EQ(multi, c.multiUser) << c.mode;
        dbfClose(db);
    }
}

TEST(Journal, FailingDiskRollsBackFromTheJournal) {
    // With the journal on, a write or flush that fails part way is undone from the journal: the
    // file is byte for byte what it was, whichever failed. At the flushing level every flush
    // counts, the journal's own at the commit included: none fails unreported, but for the last,
    // which puts the salt's place back on the disk after the change stands; the next change
    // makes that flush again before it begins.
    using tarn::platform::FaultKind;
    ScratchDir dir;
    const std::string path = dir.file("disk.kvr");
    const std::vector<uint8_t> fixture = buildFixture(path);
    struct Case {
        int32_t mode;
        FaultKind kind;
    };
    for (const Case c :
         {Case{0, FaultKind::Write}, Case{DBFOPEN_FLUSH, FaultKind::Write}, Case{DBFOPEN_FLUSH, FaultKind::Flush}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " kind " << static_cast<int>(c.kind));
        int64_t changeFlushes = 0;  // flushes of the change when nothing fails
        {
            writeFile(path, fixture);
            DBFHANDLE db = dbfOpenEx(path.c_str(), 1, 0, c.mode, 0, 0);
            ASSERT_NE(db, nullptr);
            const int64_t before = tarn::platform::fileCallCounts().flushes;
            put(db, 3, 1, 77, 1500, DBF_COMPRESS_LZW);
            changeFlushes = tarn::platform::fileCallCounts().flushes - before;
            EXPECT_EQ(dbfClose(db), 1);
        }
        int failures = 0;
        for (int64_t n = 1; n < 200; ++n) {
            writeFile(path, fixture);
            DBFHANDLE db = dbfOpenEx(path.c_str(), 1, 0, c.mode, 0, 0);
            ASSERT_NE(db, nullptr);
            tarn::platform::injectFault(c.kind, n);
            put(db, 3, 1, 77, 1500, DBF_COMPRESS_LZW);
            const bool fired = !tarn::platform::faultPending(c.kind);
            tarn::platform::clearFaults();
            int code = takeError();
            if (code == 0 && fired && c.kind == FaultKind::Flush && n == changeFlushes) {
                // The salt's write-back: the change stands; the next one flushes first.
                put(db, 4, 1, 78, 900, DBF_COMPRESS_NONE);
                EXPECT_EQ(takeError(), 0);
            }
            EXPECT_EQ(dbfClose(db), 1);
            if (code == 0) {
                // A write failing after the commit (the salt's bytes put back) is not the change's.
                if (c.kind == FaultKind::Flush) {
                    EXPECT_TRUE(!fired || n == changeFlushes) << "the failure of flush " << n << " went unreported";
                }
                EXPECT_EQ(tarn::checkDatabaseFile(path), std::vector<std::string>{});
                break;
            }
            ++failures;
            EXPECT_EQ(code, DBFERR_IO) << n;
            EXPECT_EQ(readFile(path), fixture) << "call " << n << " failed";
        }
        EXPECT_GT(failures, 2);
    }
}

}  // namespace
