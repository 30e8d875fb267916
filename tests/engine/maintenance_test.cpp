// Pack, repair and reset: layouts, backups, refusals, damaged sources, and injected disk
// failures at every step of a pack and a reset.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "consistency_check.h"
#include "file_format.h"
#include "platform.h"
#include "raw_header.h"
#include "test_support.h"

using tarn::test::HeaderField;
using tarn::test::headerField;
using tarn::test::le64;
using tarn::test::readFile;
using tarn::test::recordBlockOffset;
using tarn::test::recordEntryOffset;
namespace field = tarn::test::field;
using tarn::test::readFile;
using tarn::test::ScratchDir;
using tarn::test::takeError;

namespace {

constexpr const char* kKey = "k3y";

// A small database of varied records: plain, run-length compressed and encrypted ones.
struct Fixture {
    std::vector<std::string> records;
    std::vector<bool> encrypted;

    void write(DBFHANDLE db, int count) {
        for (int i = 1; i <= count; ++i) {
            std::string data = "rec" + std::to_string(i) + ":";
            bool rle = i % 3 == 0, secret = i % 5 == 0;
            data += rle ? std::string(200 + i, 'z')
                        : std::string(static_cast<size_t>(i * 7), static_cast<char>('a' + i % 26));
            ASSERT_EQ(dbfSetRecordEx(db, 0, data.data(), static_cast<int64_t>(data.size()), 0, secret ? kKey : nullptr,
                                     rle ? DBF_COMPRESS_RLE : DBF_COMPRESS_NONE, 0, nullptr, nullptr),
                      1)
                << takeError();
            records.push_back(data);
            encrypted.push_back(secret);
        }
    }

    void removeEveryOther(DBFHANDLE db) {
        for (size_t r = records.size(); r >= 1; --r) {
            if (r % 2 == 0) continue;
            ASSERT_EQ(dbfDeleteRecord(db, static_cast<int64_t>(r)), 1) << takeError();
            records.erase(records.begin() + static_cast<long>(r - 1));
            encrypted.erase(encrypted.begin() + static_cast<long>(r - 1));
        }
    }

    // Every record reads back through the handle.
    void expectRecords(DBFHANDLE db) const {
        int64_t count = -1;
        ASSERT_EQ(dbfProperty(db, DBFPROP_RECORDS, &count), 1);
        ASSERT_EQ(count, static_cast<int64_t>(records.size()));
        for (size_t r = 0; r < records.size(); ++r) {
            std::vector<char> buffer(records[r].size() + 1);
            int64_t length = static_cast<int64_t>(buffer.size());
            ASSERT_EQ(dbfGetRecordEx(db, static_cast<int64_t>(r + 1), buffer.data(), &length,
                                     encrypted[r] ? kKey : nullptr, nullptr),
                      1)
                << "record " << r + 1 << " error " << takeError();
            EXPECT_EQ(std::string(buffer.data(), static_cast<size_t>(length)), records[r]) << "record " << r + 1;
        }
    }
};

void expectConsistent(const std::string& path) {
    std::vector<std::string> problems = tarn::checkDatabaseFile(path);
    for (const auto& p : problems) ADD_FAILURE() << path << ": " << p;
}

int filesIn(const std::string& folder) {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) n += entry.is_regular_file();
    return n;
}

TEST(Pack, LayoutAndLengthAfterDeletingHalfTheRecords) {
    ScratchDir dir;
    std::string path = dir.file("p.kvr");
    DBFHANDLE db = dbfOpenEx(path.c_str(), 0, 0, 1, 0, 0);  // multi-user: one user record
    ASSERT_NE(db, nullptr);
    Fixture f;
    f.write(db, 40);
    ASSERT_EQ(dbfIndexCreate(db, "name", 1, 5, DBFIDX_BINARY, 0, 1, kKey), 1) << takeError();
    ASSERT_EQ(dbfSetUserData(db, "user data!", 10), 1);
    f.removeEveryOther(db);
    int64_t before = 0;
    dbfProperty(db, DBFPROP_FILESIZE, &before);

    ASSERT_EQ(dbfPack(db, nullptr), 1) << takeError();
    f.expectRecords(db);
    auto bytes = readFile(path);
    const int64_t afterHeader = tarn::kFirstPositionAfterHeader;
    EXPECT_EQ(headerField(bytes, field::recordTablePosition), afterHeader);  // record table right after the header
    EXPECT_EQ(headerField(bytes, field::recordTableSize), 8000);
    EXPECT_EQ(headerField(bytes, field::freeEntriesInUse), 0);                   // no free space recorded
    EXPECT_EQ(headerField(bytes, field::userDataPosition), afterHeader + 8000);  // user data follows the table
    // The data blocks follow one another in record order.
    int64_t next = afterHeader + 8000 + 10;
    for (int64_t r = 1; r <= 20; ++r) {
        int64_t at = le64(bytes, recordEntryOffset(bytes, r));
        ASSERT_EQ(at, next) << "record " << r;
        next += tarn::kBlockHeaderSize + le64(bytes, static_cast<size_t>(at - 1 + tarn::kBlockStoredLength));
    }
    EXPECT_EQ(headerField(bytes, field::indexBlock(1)), next);  // then the index block: 148 + (5 + 8) * 1000
    next += 148 + 13 * 1000;
    EXPECT_EQ(headerField(bytes, field::userRecord(1)), next);  // then the user record
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), next - 1 + tarn::kUserRecordSize);
    EXPECT_LT(static_cast<int64_t>(bytes.size()), before);
    expectConsistent(path);

    // The packed file keeps working: writes after it land in the right places.
    ASSERT_EQ(dbfSetRecord(db, 0, "after", 5, nullptr), 1);
    f.records.push_back("after");
    f.encrypted.push_back(false);
    f.expectRecords(db);
    ASSERT_EQ(dbfClose(db), 1);
    expectConsistent(path);
    EXPECT_EQ(filesIn(dir.path()), 1);  // the temporary copy is gone
}

TEST(Pack, BackupLiesInTheDatabaseFolderWithoutUsersOrMessage) {
    ScratchDir dir;
    std::string path = dir.file("b.kvr");
    DBFHANDLE a = dbfOpenEx(path.c_str(), 0, 0, 1, 0, 0);
    DBFHANDLE b = dbfOpenEx(path.c_str(), 0, 0, 1, 0, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    Fixture f;
    f.write(a, 10);
    ASSERT_EQ(dbfSendMessage(a, 2, "hello b"), 1) << takeError();
    // An older, longer file of the backup's name is replaced, not overwritten in part.
    tarn::test::writeFile(dir.file("backup.kvr"), std::vector<uint8_t>(200000, 0xEE));

    ASSERT_EQ(dbfPack(a, "backup.kvr"), 1) << takeError();
    auto packed = readFile(path);
    EXPECT_EQ(headerField(packed, field::messageRecipient), 0);  // the message did not survive the pack
    EXPECT_EQ(headerField(packed, field::messagePosition), 0);
    f.expectRecords(b);  // both users stay connected
    ASSERT_EQ(dbfClose(b), 1);
    ASSERT_EQ(dbfClose(a), 1);

    std::string backupPath = dir.file("backup.kvr");
    auto backup = readFile(backupPath);
    ASSERT_GE(backup.size(), static_cast<size_t>(tarn::kHeaderSize));
    EXPECT_LT(backup.size(), 200000u);
    for (HeaderField cleared :
         {field::lastWriter, field::databaseLock, field::modifying, field::userCount, field::messageSender,
          field::messageRecipient, field::messagePosition, field::messageSize})
        EXPECT_EQ(headerField(backup, cleared), 0) << "offset " << cleared.offset;
    for (int slot = 1; slot <= tarn::kUserSlots; ++slot) EXPECT_EQ(headerField(backup, field::userRecord(slot)), 0);
    expectConsistent(backupPath);
    DBFHANDLE copy = dbfOpen(backupPath.c_str());
    ASSERT_NE(copy, nullptr) << takeError();
    f.expectRecords(copy);
    ASSERT_EQ(dbfClose(copy), 1);
}

TEST(Pack, BackupNameThatIsTheDatabaseItselfIsRefused) {
    ScratchDir dir;
    std::string path = dir.file("self.kvr");
    DBFHANDLE db = dbfOpen(path.c_str());
    ASSERT_NE(db, nullptr);
    Fixture f;
    f.write(db, 3);
    EXPECT_EQ(dbfPack(db, "self.kvr"), 0);
    EXPECT_EQ(takeError(), DBFERR_BADPARAM);
    f.expectRecords(db);
    ASSERT_EQ(dbfClose(db), 1);
}

TEST(Maintenance, PackAndResetAreRefusedByLocks) {
    ScratchDir dir;
    std::string path = dir.file("l.kvr");
    DBFHANDLE a = dbfOpenEx(path.c_str(), 0, 0, 1, 0, 0);
    DBFHANDLE b = dbfOpenEx(path.c_str(), 0, 0, 1, 0, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    Fixture f;
    f.write(a, 6);
    f.removeEveryOther(a);

    ASSERT_EQ(dbfLock(b, 2), 1) << takeError();  // a record lock of another user
    auto before = readFile(path);
    EXPECT_EQ(dbfPack(a, "bak.kvr"), 0);
    EXPECT_EQ(takeError(), DBFERR_ACCESS);
    EXPECT_EQ(dbfReset(a, 0), 0);
    EXPECT_EQ(takeError(), DBFERR_ACCESS);
    EXPECT_EQ(dbfPack(b, nullptr), 0);  // the lock holder is refused as well: locks are in force
    EXPECT_EQ(takeError(), DBFERR_ACCESS);
    EXPECT_EQ(tarn::test::fileSize(dir.file("bak.kvr")), -1);
    auto after = readFile(path);
    // Only the users' last access times moved.
    ASSERT_EQ(before.size(), after.size());
    ASSERT_EQ(dbfUnlock(b, 2, 0), 1) << takeError();

    ASSERT_EQ(dbfLock(b, 0), 1) << takeError();  // the whole database
    EXPECT_EQ(dbfPack(a, nullptr), 0);
    EXPECT_EQ(takeError(), DBFERR_ACCESS);
    EXPECT_EQ(dbfReset(a, 0), 0);
    EXPECT_EQ(takeError(), DBFERR_ACCESS);
    ASSERT_EQ(dbfUnlock(b, 0, 0), 1) << takeError();
    EXPECT_EQ(dbfPack(a, nullptr), 1) << takeError();
    f.expectRecords(b);
    ASSERT_EQ(dbfClose(a), 1);
    ASSERT_EQ(dbfClose(b), 1);
}

TEST(Reset, LengthWithConnectedUsersWhoKeepTheirSlots) {
    ScratchDir dir;
    std::string path = dir.file("r.kvr");
    DBFHANDLE a = dbfOpenEx(path.c_str(), 0, 0, 1, 0, 0);
    DBFHANDLE b = dbfOpenEx(path.c_str(), 0, 0, 1, 0, 0);
    DBFHANDLE c = dbfOpenEx(path.c_str(), 0, 0, 1, 0, 0);
    ASSERT_NE(c, nullptr);
    Fixture f;
    f.write(a, 50);
    ASSERT_EQ(dbfIndexCreate(a, "one", 1, 4, DBFIDX_BINARY, 0, 1, kKey), 1) << takeError();
    ASSERT_EQ(dbfIndexCreate(a, "two", 2, 4, DBFIDX_BINARY, 0, 1, kKey), 1) << takeError();
    ASSERT_EQ(dbfSetUserData(a, "ud", 2), 1);
    ASSERT_EQ(dbfClose(b), 1);  // slot 2 is free: c keeps slot 3

    ASSERT_EQ(dbfReset(c, 500), 1) << takeError();
    EXPECT_EQ(tarn::test::fileSize(path), 3254 + 8 * 500 + 536 * 2);
    for (DBFHANDLE h : {a, c}) {
        int64_t value = -1;
        ASSERT_EQ(dbfProperty(h, DBFPROP_RECORDS, &value), 1) << takeError();  // not disconnected
        EXPECT_EQ(value, 0);
        dbfProperty(h, DBFPROP_INDEXES, &value);
        EXPECT_EQ(value, 0);
        dbfProperty(h, DBFPROP_CAPACITY, &value);
        EXPECT_EQ(value, 500);
        dbfProperty(h, DBFPROP_USERS, &value);
        EXPECT_EQ(value, 2);
    }
    EXPECT_EQ(dbfUserSlot(c), 3);
    int64_t length = 0;
    EXPECT_EQ(dbfGetUserData(a, nullptr, &length), 0);
    EXPECT_EQ(takeError(), 0);
    expectConsistent(path);
    ASSERT_EQ(dbfSetRecord(c, 0, "new", 3, nullptr), 1);
    ASSERT_EQ(dbfClose(a), 1);
    ASSERT_EQ(dbfClose(c), 1);
    expectConsistent(path);

    DBFHANDLE single = dbfOpen(path.c_str());
    ASSERT_EQ(dbfReset(single, 0), 1);
    EXPECT_EQ(tarn::test::fileSize(path), 3254 + 8000);
    ASSERT_EQ(dbfClose(single), 1);
}

// Repair targets in a table: text with and without the key, a new database.
TEST(Repair, TextAndDatabaseTargets) {
    ScratchDir dir;
    std::string source = dir.file("s.kvr");
    DBFHANDLE db = dbfOpen(source.c_str());
    ASSERT_NE(db, nullptr);
    Fixture f;
    f.write(db, 12);  // records 5 and 10 are encrypted
    ASSERT_EQ(dbfIndexCreate(db, "idx", 1, 3, DBFIDX_BINARY, 0, 1, kKey), 1) << takeError();
    ASSERT_EQ(dbfClose(db), 1);

    std::string expectedAll, expectedPlain;
    for (size_t r = 0; r < f.records.size(); ++r) {
        expectedAll += f.records[r] + "\r\n";
        if (!f.encrypted[r]) expectedPlain += f.records[r] + "\r\n";
    }
    struct Case {
        const char* key;
        int64_t count;
        std::string text;
    } cases[] = {{nullptr, 10, expectedPlain}, {kKey, 12, expectedAll}};
    for (const Case& c : cases) {
        std::string target = dir.file("out.txt");
        tarn::test::writeFile(target, std::vector<uint8_t>(100000, 'x'));  // replaced, not overwritten
        int64_t count = -1;
        ASSERT_EQ(dbfRepair(source.c_str(), target.c_str(), 1, c.key, &count), 1) << takeError();
        EXPECT_EQ(count, c.count);
        auto text = readFile(target);
        EXPECT_EQ(std::string(text.begin(), text.end()), c.text);
    }

    // A database target that does not exist yet is created: dense, plain, no indexes.
    std::string target = dir.file("new.kvr");
    int64_t count = -1;
    ASSERT_EQ(dbfRepair(source.c_str(), target.c_str(), 0, nullptr, &count), 1) << takeError();
    EXPECT_EQ(count, 10);
    expectConsistent(target);
    DBFHANDLE repaired = dbfOpen(target.c_str());
    ASSERT_NE(repaired, nullptr);
    Fixture plain;
    for (size_t r = 0; r < f.records.size(); ++r)
        if (!f.encrypted[r]) {
            plain.records.push_back(f.records[r]);
            plain.encrypted.push_back(false);
        }
    plain.expectRecords(repaired);
    int64_t value = -1;
    dbfProperty(repaired, DBFPROP_INDEXES, &value);
    EXPECT_EQ(value, 0);
    dbfProperty(repaired, DBFPROP_CAPACITY, &value);
    EXPECT_EQ(value, 1000);
    ASSERT_EQ(dbfClose(repaired), 1);
    // An existing target is replaced; this time the key recovers every record.
    ASSERT_EQ(dbfRepair(source.c_str(), target.c_str(), 0, kKey, &count), 1) << takeError();
    EXPECT_EQ(count, 12);
    repaired = dbfOpen(target.c_str());
    ASSERT_NE(repaired, nullptr);
    Fixture all;
    all.records = f.records;
    all.encrypted.assign(f.records.size(), false);  // stored plain now
    all.expectRecords(repaired);
    ASSERT_EQ(dbfClose(repaired), 1);
}

// A repair into a new database target that fails part way (the disk fails at any write, cut or
// flush, or the process stops after any write) leaves no half database: the target is gone, or
// it is the empty file the journal rolls it back to, which the next open makes a new database,
// or (a process stopped after the repair was complete) the whole repaired database.
TEST(Repair, FailedRepairLeavesNoHalfDatabase) {
    using tarn::platform::FaultKind;
    ScratchDir dir;
    const std::string source = dir.file("s.kvr"), target = dir.file("t.kvr");
    DBFHANDLE db = dbfOpen(source.c_str());
    ASSERT_NE(db, nullptr);
    Fixture f;
    f.write(db, 40);
    ASSERT_EQ(dbfClose(db), 1);
    struct Way {
        const char* what;
        std::function<void(int64_t)> arm;
        bool stopsProcess;  // the halt seam: the repair reports no failure of its own
    };
    auto disk = [](FaultKind kind) {
        return Way{"disk failure", [kind](int64_t n) { tarn::platform::injectFault(kind, n); }, false};
    };
    const Way ways[] = {disk(FaultKind::Write),
                        disk(FaultKind::Truncate),
                        disk(FaultKind::Flush),
                        {"process stopped", [](int64_t n) { tarn::platform::haltAfterWrites(n); }, true}};
    for (const Way& way : ways) {
        bool completed = false;
        for (int64_t n = 1; !completed && n < 300; ++n) {
            SCOPED_TRACE(testing::Message() << way.what << " at " << n);
            std::filesystem::remove(target);
            std::filesystem::remove(target + "-journal");
            way.arm(n);
            int64_t count = 0;
            const int32_t result = dbfRepair(source.c_str(), target.c_str(), 0, kKey, &count);
            const bool stopped = way.stopsProcess && tarn::platform::haltReached();
            tarn::platform::clearFaults();
            tarn::platform::haltAfterWrites(0);
            const int32_t error = takeError();
            completed = result == 1 && !stopped;
            if (completed) {
                EXPECT_EQ(count, 40);
                continue;
            }
            if (!way.stopsProcess) {
                EXPECT_NE(error, 0);
            }
            if (!std::filesystem::exists(target)) continue;
            db = dbfOpenEx(target.c_str(), 1, 0, 0, 0, 0);
            ASSERT_NE(db, nullptr) << "error " << takeError();
            int64_t records = -1;
            dbfProperty(db, DBFPROP_RECORDS, &records);
            EXPECT_TRUE(records == 0 || (way.stopsProcess && records == 40)) << records << " records";
            EXPECT_EQ(dbfClose(db), 1);
            expectConsistent(target);
            EXPECT_FALSE(std::filesystem::exists(target + "-journal"));
        }
        EXPECT_TRUE(completed) << way.what;
    }
}

TEST(Repair, NothingToReadGivesZeroWithoutError) {
    ScratchDir dir;
    std::string empty = dir.file("empty.kvr");
    DBFHANDLE db = dbfOpen(empty.c_str());
    ASSERT_EQ(dbfClose(db), 1);
    int64_t count = -1;
    for (int text : {0, 1}) {
        EXPECT_EQ(dbfRepair(empty.c_str(), dir.file("t").c_str(), text, nullptr, &count), 0);
        EXPECT_EQ(takeError(), 0);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(tarn::test::fileSize(dir.file("t")), -1);
    }
    // Only encrypted records and no key: nothing written, the target is removed again.
    std::string locked = dir.file("locked.kvr");
    db = dbfOpen(locked.c_str());
    ASSERT_EQ(dbfSetRecordEx(db, 0, "abc", 3, 0, kKey, 0, 0, nullptr, nullptr), 1);
    ASSERT_EQ(dbfClose(db), 1);
    EXPECT_EQ(dbfRepair(locked.c_str(), dir.file("t").c_str(), 0, nullptr, &count), 0);
    EXPECT_EQ(takeError(), 0);
    EXPECT_EQ(tarn::test::fileSize(dir.file("t")), -1);

    // A missing source is reported and not created; the source cannot be its own target.
    EXPECT_EQ(dbfRepair(dir.file("missing.kvr").c_str(), dir.file("t").c_str(), 1, nullptr, &count), 0);
    EXPECT_EQ(takeError(), DBFERR_NOTFOUND);
    EXPECT_EQ(tarn::test::fileSize(dir.file("missing.kvr")), -1);
    EXPECT_EQ(dbfRepair(locked.c_str(), locked.c_str(), 0, kKey, &count), 0);
    EXPECT_EQ(takeError(), DBFERR_BADPARAM);
    EXPECT_GT(tarn::test::fileSize(locked), 3254);
}

// A second name of the file (a hard link; on a folder that ignores case, another spelling) is
// the file itself: repair neither deletes nor writes it as a target, and pack writes no backup
// over it.
TEST(Maintenance, ASecondNameOfTheFileIsRefusedAsTarget) {
    ScratchDir dir;
    std::string path = dir.file("db.kvr");
    DBFHANDLE db = dbfOpen(path.c_str());
    ASSERT_NE(db, nullptr);
    Fixture f;
    f.write(db, 6);
    ASSERT_EQ(dbfClose(db), 1);
    std::vector<std::string> otherNames{dir.file("link.kvr")};
    std::filesystem::create_hard_link(path, otherNames[0]);
    if (std::filesystem::exists(dir.file("DB.KVR"))) otherNames.push_back(dir.file("DB.KVR"));
    const auto pristine = readFile(path);
    for (const std::string& other : otherNames) {
        SCOPED_TRACE(other);
        for (int text : {0, 1}) {
            for (const auto& [source, target] : {std::pair{path, other}, std::pair{other, path}}) {
                int64_t count = -1;
                EXPECT_EQ(dbfRepair(source.c_str(), target.c_str(), text, nullptr, &count), 0);
                EXPECT_EQ(takeError(), DBFERR_BADPARAM);
                EXPECT_EQ(count, 0);
                EXPECT_EQ(readFile(path), pristine);
                EXPECT_EQ(readFile(other), pristine) << "the second name no longer reaches the file";
            }
        }
        db = dbfOpen(path.c_str());
        ASSERT_NE(db, nullptr);
        EXPECT_EQ(dbfPack(db, other.c_str()), 0);
        EXPECT_EQ(takeError(), DBFERR_BADPARAM);
        f.expectRecords(db);
        ASSERT_EQ(dbfClose(db), 1);
        EXPECT_EQ(readFile(other), pristine);
    }
    EXPECT_EQ(filesIn(dir.path()), 2);
}

// Damage anywhere in the file: repair reads what can still be decoded and never crashes.
TEST(Repair, DamagedSourcesYieldTheReadableRecords) {
    ScratchDir dir;
    std::string source = dir.file("d.kvr");
    DBFHANDLE db = dbfOpenEx(source.c_str(), 0, 0, 1, 0, 0);
    ASSERT_NE(db, nullptr);
    Fixture f;
    f.write(db, 8);
    ASSERT_EQ(dbfIndexCreate(db, "idx", 1, 3, DBFIDX_BINARY, 0, 1, kKey), 1);
    ASSERT_EQ(dbfClose(db), 1);  // leaves no user; reopen to keep one recorded
    db = dbfOpenEx(source.c_str(), 0, 0, 1, 0, 0);
    auto pristine = readFile(source);
    ASSERT_EQ(dbfClose(db), 1);

    size_t entry2 = recordEntryOffset(pristine, 2);
    size_t block3 = recordBlockOffset(pristine, 3);
    struct Damage {
        const char* what;
        size_t offset;
        int64_t value;
        int64_t expected;  // records recovered with the key; -1: at least 1
    } cases[] = {
        {"record count huge", tarn::kHeaderRecordCount, INT64_MAX, 8},
        {"record count negative", tarn::kHeaderRecordCount, -5, 0},
        {"table position beyond the file", tarn::kHeaderRecordTablePosition, 1LL << 40, 0},
        {"table position negative", tarn::kHeaderRecordTablePosition, -100, 0},
        {"table size huge", tarn::kHeaderRecordTableSize, INT64_MAX, 8},
        {"table entry beyond the file", entry2, 1LL << 40, 7},
        {"table entry zero", entry2, 0, 7},
        {"block stored length huge", block3 + tarn::kBlockStoredLength, INT64_MAX, 7},
        {"block stored length negative", block3 + tarn::kBlockStoredLength, -1, 7},
        {"block uncompressed length wrong", block3 + tarn::kBlockUncompressedLength, 99999, 7},
        {"index directory garbage", tarn::kHeaderIndexDirectory, 12345, 8},
        {"user table garbage", tarn::kHeaderUserTable, 1LL << 50, 8},
        {"free-space entry garbage", tarn::kHeaderFreeSpaceTable, 7, 8},
    };
    for (const Damage& d : cases) {
        auto bytes = pristine;
        tarn::test::putLe64(bytes, d.offset, d.value);
        tarn::test::writeFile(source, bytes);
        int64_t count = -1;
        int32_t result = dbfRepair(source.c_str(), dir.file("out.txt").c_str(), 1, kKey, &count);
        int32_t error = takeError();
        EXPECT_EQ(error, 0) << d.what;
        EXPECT_EQ(count, d.expected) << d.what;
        EXPECT_EQ(result, d.expected > 0 ? 1 : 0) << d.what;
    }

    // Random damage: whatever is read, nothing crashes and the database target is consistent.
    std::mt19937 random(20061207);
    for (int round = 0; round < 40; ++round) {
        auto bytes = pristine;
        for (int k = 0; k < 30; ++k) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
        tarn::test::writeFile(source, bytes);
        int64_t count = 0;
        std::string target = dir.file("fuzz.kvr");
        if (dbfRepair(source.c_str(), target.c_str(), 0, kKey, &count) == 1) expectConsistent(target);
        takeError();
    }
    // A header cut short.
    tarn::test::writeFile(source, std::vector<uint8_t>(pristine.begin(), pristine.begin() + 1000));
    EXPECT_EQ(dbfRepair(source.c_str(), dir.file("out.txt").c_str(), 1, kKey, nullptr), 0);
    EXPECT_EQ(takeError(), DBFERR_CORRUPT);
}

// A disk failure at any write or truncation of a pack or a reset leaves a database that opens,
// passes the consistency check and holds every record it held (or, for a reset that got as far
// as its new header, none).
TEST(Maintenance, InjectedFailuresNeverLoseTheDatabase) {
    using tarn::platform::FaultKind;
    ScratchDir dir;
    std::string path = dir.file("f.kvr");
    DBFHANDLE db = dbfOpenEx(path.c_str(), 0, 0, 1, 0, 0);
    Fixture f;
    f.write(db, 16);
    ASSERT_EQ(dbfIndexCreate(db, "idx", 1, 4, DBFIDX_BINARY, 0, 1, kKey), 1);
    ASSERT_EQ(dbfSetUserData(db, "user data", 9), 1);
    f.removeEveryOther(db);
    ASSERT_EQ(dbfClose(db), 1);
    const auto pristine = readFile(path);

    enum class Step { Pack, PackWithBackup, Reset };
    for (Step step : {Step::Pack, Step::PackWithBackup, Step::Reset}) {
        for (FaultKind kind : {FaultKind::Write, FaultKind::Truncate, FaultKind::Read, FaultKind::Flush}) {
            bool succeeded = false;
            int failures = 0;
            for (int n = 1; !succeeded && n < 400; ++n) {
                tarn::test::writeFile(path, pristine);
                std::filesystem::remove(dir.file("bak.kvr"));
                db = dbfOpenEx(path.c_str(), 1, 0, 1, 0, 0);
                ASSERT_NE(db, nullptr);
                tarn::platform::injectFault(kind, n);
                int32_t result = step == Step::Reset ? dbfReset(db, 0)
                                                     : dbfPack(db, step == Step::PackWithBackup ? "bak.kvr" : nullptr);
                tarn::platform::clearFaults();
                int32_t error = takeError();
                succeeded = result == 1;
                failures += !succeeded;
                SCOPED_TRACE(testing::Message() << "step " << static_cast<int>(step) << " kind "
                                                << static_cast<int>(kind) << " n " << n << " error " << error);
                if (succeeded && step == Step::Reset) {
                    Fixture none;
                    none.expectRecords(db);
                } else {
                    f.expectRecords(db);
                }
                ASSERT_EQ(dbfClose(db), 1) << takeError();
                expectConsistent(path);
                EXPECT_EQ(filesIn(dir.path()), std::filesystem::exists(dir.file("bak.kvr")) ? 2 : 1);
                db = dbfOpen(path.c_str());
                ASSERT_NE(db, nullptr);
                if (!(succeeded && step == Step::Reset)) f.expectRecords(db);
                ASSERT_EQ(dbfClose(db), 1);
            }
            EXPECT_TRUE(succeeded);
            // A reset cuts the file only after its new header is in place; a failing cut
            // leaves idle space and the reset stands.
            if (step != Step::Reset || kind != FaultKind::Truncate) {
                EXPECT_GT(failures, 0) << "nothing failed";
            }
        }
    }
}

}  // namespace
