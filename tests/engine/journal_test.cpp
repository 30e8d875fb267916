// The rollback journal: a "process" stopped after every single write of every kind of operation
// (the handle abandoned as a killed process leaves it) reopens to exactly the state before or
// after the operation; journals that are cut, flipped, foreign or beside a replaced database
// are never played over the wrong bytes; the durability bits of dbfOpenEx.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "consistency_check.h"
#include "file_layer.h"
#include "journal.h"
#include "operation.h"
#include "test_support.h"

using tarn::test::readFile;
using tarn::test::ScratchDir;
using tarn::test::takeError;
using tarn::test::writeFile;
namespace fs = std::filesystem;

namespace {

constexpr char kIndex[] = "SERIAL";

// Everything a caller can see of a database, apart from times and users.
struct DbState {
    std::vector<std::string> records;
    std::vector<std::string> indexNames;
    std::vector<std::vector<int64_t>> indexOrder;  // record numbers in key order, per index
    std::string userData;
    int64_t capacity = 0;
    int64_t locks = 0;
    bool operator==(const DbState&) const = default;
};

std::vector<std::string> enumeratedNames;
int32_t DBFAPI collectName(DBFHANDLE, const void* definition, int32_t) {
    char name[129] = {};
    std::memcpy(name, definition, 128);
    enumeratedNames.emplace_back(name);
    return 1;
}

DbState stateOf(DBFHANDLE db) {
    DbState s;
    int64_t count = 0;
    EXPECT_EQ(dbfProperty(db, DBFPROP_RECORDS, &count), 1);
    dbfProperty(db, DBFPROP_CAPACITY, &s.capacity);
    dbfProperty(db, DBFPROP_LOCKS, &s.locks);
    for (int64_t n = 1; n <= count; ++n) {
        std::string data(8192, '\0');
        int64_t length = static_cast<int64_t>(data.size());
        EXPECT_EQ(dbfGetRecord(db, n, data.data(), &length), 1) << "record " << n << " error " << takeError();
        data.resize(static_cast<size_t>(length));
        s.records.push_back(data);
    }
    enumeratedNames.clear();
    dbfIndexEnum(db, collectName, 0);
    s.indexNames = enumeratedNames;
    for (const std::string& name : s.indexNames) {
        std::vector<int64_t> order;
        for (int64_t k = 1; k <= count; ++k) {
            int64_t record = 0;
            EXPECT_EQ(dbfKeyToRecord(db, name.c_str(), k, &record), 1) << name << " error " << takeError();
            order.push_back(record);
        }
        s.indexOrder.push_back(order);
    }
    char buffer[4096];
    int64_t length = sizeof buffer;
    if (dbfGetUserData(db, buffer, &length)) s.userData.assign(buffer, static_cast<size_t>(length));
    takeError();
    return s;
}

std::string recordText(int serial, size_t length) {
    std::string data(4, '\0');
    std::memcpy(data.data(), &serial, 4);
    for (size_t i = 4; i < length; ++i) data.push_back(static_cast<char>('a' + (serial * 7 + i / 50) % 26));
    return data;
}

// Thirty records of 20 to 3000 bytes, plain, run-length and zlib, an integer index over their
// first four bytes, user data; the record table is full, so the next append moves it.
std::vector<uint8_t> buildFixture(const std::string& path) {
    DBFHANDLE db = dbfOpenEx(path.c_str(), 0, 0, 0, 30, 0);
    EXPECT_NE(db, nullptr);
    const int methods[] = {DBF_COMPRESS_NONE, DBF_COMPRESS_RLE, DBF_COMPRESS_LZW};
    for (int i = 1; i <= 30; ++i) {
        std::string data = recordText((i * 37) % 101, static_cast<size_t>(20 + (i * 997) % 2980));
        EXPECT_EQ(dbfSetRecordEx(db, 0, data.data(), static_cast<int64_t>(data.size()), 0, nullptr, methods[i % 3], 0,
                                 nullptr, nullptr),
                  1)
            << takeError();
    }
    EXPECT_EQ(dbfIndexCreate(db, kIndex, 1, 4, DBFIDX_INTEGER, 0, 1, nullptr), 1) << takeError();
    EXPECT_EQ(dbfSetUserData(db, "user data of the fixture", 24), 1);
    EXPECT_EQ(dbfDeleteRecord(db, 7), 1);  // some free space to reuse
    std::string last = recordText(60, 20);
    EXPECT_EQ(dbfSetRecord(db, 0, last.data(), 20, nullptr), 1);
    EXPECT_EQ(dbfClose(db), 1);
    return readFile(path);
}

struct Operation {
    const char* name;
    bool multiUserOnly;
    std::function<void(DBFHANDLE)> run;
    bool sameState = false;  // nothing stateOf sees changes (pack; a message, a user's names)
};

void put(DBFHANDLE db, int64_t n, int insert, int serial, size_t length, int method) {
    std::string data = recordText(serial, length);
    dbfSetRecordEx(db, n, data.data(), static_cast<int64_t>(data.size()), insert, nullptr, method, 0, nullptr, nullptr);
}

const std::vector<Operation>& operations() {
    static const std::vector<Operation> list = {
        {"append (moves the full record table)", false, [](DBFHANDLE db) { put(db, 0, 0, 500, 700, 0); }},
        {"insert", false, [](DBFHANDLE db) { put(db, 5, 1, 3, 2500, DBF_COMPRESS_RLE); }},
        {"replace, larger", false, [](DBFHANDLE db) { put(db, 12, 0, 99, 2900, DBF_COMPRESS_LZW); }},
        {"replace, smaller", false, [](DBFHANDLE db) { put(db, 2, 0, 1, 20, 0); }},
        {"delete", false, [](DBFHANDLE db) { dbfDeleteRecord(db, 4); }},
        {"delete the last record", false, [](DBFHANDLE db) { dbfDeleteRecord(db, 30); }},
        {"index create", false, [](DBFHANDLE db) { dbfIndexCreate(db, "BYTES", 5, 16, DBFIDX_BINARY, 0, 1, nullptr); }},
        {"index rebuild", false, [](DBFHANDLE db) { dbfIndexCreate(db, kIndex, 2, 4, DBFIDX_INTEGER, 0, 1, nullptr); }},
        {"index delete", false, [](DBFHANDLE db) { dbfIndexDelete(db, kIndex); }},
        {"user data", false, [](DBFHANDLE db) { dbfSetUserData(db, std::string(900, 'u').data(), 900); }},
        {"pack", false, [](DBFHANDLE db) { dbfPack(db, nullptr); }, true},
        {"reset", false, [](DBFHANDLE db) { dbfReset(db, 10); }},
        {"lock a record", true, [](DBFHANDLE db) { dbfLock(db, 3); }},
        {"send a message", true, [](DBFHANDLE db) { dbfSendMessage(db, 1, "hello there"); }, true},
        {"user edit", true, [](DBFHANDLE db) { dbfUserEdit(db, "someone", "somewhere"); }, true},
    };
    return list;
}

DBFHANDLE openIn(const std::string& path, bool multiUser) { return dbfOpenEx(path.c_str(), 1, 0, multiUser, 0, 0); }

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

HotJournal makeHotJournal(const std::string& path) {
    HotJournal hot;
    hot.before = buildFixture(path);
    DBFHANDLE db = dbfOpen(path.c_str());
    tarn::platform::haltAfterWrites(6);
    dbfDeleteRecord(db, 2);
    EXPECT_TRUE(tarn::platform::haltReached());
    tarn::test::abandonHandle(db);
    tarn::platform::haltAfterWrites(0);
    takeError();
    hot.middle = readFile(path);
    hot.journal = readFile(tarn::journal::journalPathFor(path));
    EXPECT_NE(hot.middle, hot.before);
    EXPECT_GT(hot.journal.size(), 64u + 4096u);
    return hot;
}

TEST(Journal, JournalCutAtAnyLengthNeverDamagesTheDatabase) {
    // Beside the database as it was, a journal cut anywhere plays back at most bytes equal to
    // the ones already there: the file must come out byte for byte unchanged (the records of a
    // cut-off page are dropped, a cut header means the change never began).
    ScratchDir dir;
    const std::string path = dir.file("cut.kvr"), journalPath = tarn::journal::journalPathFor(path);
    HotJournal hot = makeHotJournal(path);
    for (size_t length = 0; length <= hot.journal.size(); length += length < 200 ? 1 : 61) {
        writeFile(path, hot.before);  // in place: the file keeps its identity
        writeFile(journalPath, std::vector<uint8_t>(hot.journal.begin(), hot.journal.begin() + length));
        DBFHANDLE db = dbfOpen(path.c_str());
        ASSERT_NE(db, nullptr) << "cut at " << length << ": error " << takeError();
        dbfClose(db);
        ASSERT_EQ(readFile(path), hot.before) << "cut at " << length;
        ASSERT_FALSE(fs::exists(journalPath));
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

TEST(Journal, JournalOfAnotherFileIsNeverPlayed) {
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
        DBFHANDLE db = dbfOpen(target.c_str());
        ASSERT_NE(db, nullptr) << takeError();
        EXPECT_EQ(dbfClose(db), 1);
        EXPECT_EQ(readFile(target), otherBytes);
        EXPECT_FALSE(fs::exists(targetJournal));
        EXPECT_TRUE(tarn::checkDatabaseFile(target).empty());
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
TEST(Journal, LargeChangeAcrossSavedPagesRollsBackByteForByte) {
    ScratchDir dir;
    const std::string path = dir.file("pages.bin"), journalPath = tarn::journal::journalPathFor(path);
    std::vector<uint8_t> original(1500 * 1024 + 123);
    for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
    const std::vector<uint8_t> fresh(331 * 4096, 0xA5);
    const uint8_t mark = 0x5A;
    auto change = [&](tarn::platform::NativeFile f) {
        // Positions are 1-based; pages are 4096 bytes from offset 0.
        tarn::writeBytes(f, 3 * 4096 + 11, &mark, 1);
        tarn::writeBytes(f, 300 * 4096 + 4000, &mark, 1);
        tarn::moveBlock(f, 40001, 39993, 700000);      // down 8 bytes, as a delete shifts a table
        tarn::moveBlock(f, 1200001, 1200017, 300000);  // up 16 bytes to past the end, as an insert
        tarn::writeBytes(f, 1 + 100, fresh.data(), static_cast<int64_t>(fresh.size()) - 200);
        tarn::writeBytes(f, static_cast<int64_t>(original.size()) + 1000, fresh.data(), 5000);
        tarn::cutFileAt(f, 200001);
    };
    auto open = [&]() {
        tarn::platform::NativeFile f;
        EXPECT_EQ(tarn::platform::openFile(path, tarn::platform::FileAccess::ReadWrite,
                                           tarn::platform::FileSharing::None, false, &f),
                  tarn::platform::FileError::None);
        tarn::cacheFile(f);
        tarn::journal::attach(f, path, tarn::journal::Level::Process, /*keepOpen=*/true);
        return f;
    };
    for (int64_t n = 1;; ++n) {
        ASSERT_LT(n, 100);
        writeFile(path, original);
        tarn::platform::NativeFile f = open();
        tarn::journal::begin(f);
        tarn::platform::haltAfterWrites(n);
        change(f);
        // Stopped, the "process" cannot roll back at close either and the journal stays hot for
        // the next open; the whole change done, it is rolled back at close.
        const bool halted = tarn::platform::haltReached();
        if (!halted) tarn::platform::haltAfterWrites(0);
        tarn::closeDatabaseFile(f);
        tarn::platform::haltAfterWrites(0);
        EXPECT_EQ(fs::exists(journalPath), halted) << "write " << n;
        f = open();
        EXPECT_EQ(tarn::journal::recover(f, path, true, false), tarn::kOk) << "write " << n;
        tarn::closeDatabaseFile(f);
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
    // With the journal on, a write that fails part way is undone from the journal: the file is
    // byte for byte what it was, whichever write failed.
    ScratchDir dir;
    const std::string path = dir.file("disk.kvr");
    const std::vector<uint8_t> fixture = buildFixture(path);
    for (int64_t n = 1; n < 200; ++n) {
        writeFile(path, fixture);
        DBFHANDLE db = dbfOpen(path.c_str());
        ASSERT_NE(db, nullptr);
        tarn::platform::injectFault(tarn::platform::FaultKind::Write, n);
        put(db, 3, 1, 77, 1500, DBF_COMPRESS_LZW);
        tarn::platform::clearFaults();
        int code = takeError();
        EXPECT_EQ(dbfClose(db), 1);
        if (code == 0) break;
        EXPECT_EQ(code, DBFERR_IO) << n;
        EXPECT_EQ(readFile(path), fixture) << "write " << n << " failed";
    }
}

}  // namespace
