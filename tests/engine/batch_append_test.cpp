// The batch append of a load (appendRecordBatch): its records stored and indexed as single
// appends would store them, the whole batch taken back when a write fails, other users seeing
// all of it or none, and the whole-database lock respected. Crash and power-cut walks over a
// batch run with the other changes in the journal tests (journal_fixture.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "byte_order.h"
#include "consistency_check.h"
#include "file_format.h"
#include "journal_fixture.h"
#include "maintenance_tool.h"
#include "platform.h"
#include "platform_faults.h"
#include "test_support.h"

using tarn::test::readFile;
using tarn::test::ScratchDir;
using tarn::test::takeError;
using tarn::test::writeFile;
using namespace tarn::test::journal_fixture;

namespace {

constexpr char kKey[] = "batch-key";

// Record i of the test's batches: lengths from 0 to 5000 bytes, every compression method, every
// third record encrypted.
struct Input {
    std::string data;
    int32_t compression;
    const char* key;
};
std::vector<Input> inputs(int count) {
    std::vector<Input> list;
    for (int i = 0; i < count; ++i)
        list.push_back(
            {i % 97 == 5 ? std::string() : recordText(1000 + (i * 31) % 400, static_cast<size_t>(4 + (i * 379) % 5000)),
             i % 3, i % 3 == 1 ? kKey : nullptr});
    return list;
}

std::vector<tarn::BatchRecord> batchOf(const std::vector<Input>& list) {
    std::vector<tarn::BatchRecord> batch;
    for (const Input& in : list) {
        tarn::BatchRecord record;
        record.data = in.data.data();
        record.length = static_cast<int64_t>(in.data.size());
        record.key = in.key;
        record.compression = in.compression;
        batch.push_back(record);
    }
    return batch;
}

// Every record's block as stored in the file (header and stored bytes), in record order.
std::vector<std::string> storedBlocks(const std::string& path) {
    std::vector<uint8_t> file = readFile(path);
    tarn::Header header;
    tarn::decodeHeader(file.data(), &header);
    std::vector<std::string> blocks;
    for (int64_t n = 1; n <= header.recordCount; ++n) {
        auto position = static_cast<size_t>(
            tarn::getI64(&file[static_cast<size_t>(header.recordTablePosition - 1 + 8 * (n - 1))]) - 1);
        auto stored = static_cast<size_t>(tarn::getI64(&file[position + tarn::kBlockStoredLength]));
        blocks.emplace_back(reinterpret_cast<const char*>(&file[position]), tarn::kBlockHeaderSize + stored);
    }
    return blocks;
}

std::vector<std::string> decodedRecords(DBFHANDLE db, const std::vector<Input>& list, int64_t first) {
    std::vector<std::string> records;
    for (size_t i = 0; i < list.size(); ++i) {
        std::string data(6000, '\0');
        int64_t length = static_cast<int64_t>(data.size());
        EXPECT_EQ(dbfGetRecordEx(db, first + static_cast<int64_t>(i), data.data(), &length, list[i].key, nullptr), 1)
            << takeError();
        data.resize(static_cast<size_t>(length));
        records.push_back(data);
    }
    return records;
}

// The record numbers in the fixture's index, in key order.
std::vector<int64_t> indexOrder(DBFHANDLE db) {
    int64_t count = 0;
    EXPECT_EQ(dbfProperty(db, DBFPROP_RECORDS, &count), 1);
    std::vector<int64_t> order;
    for (int64_t k = 1; k <= count; ++k) {
        int64_t record = 0;
        EXPECT_EQ(dbfKeyToRecord(db, kIndex, k, &record), 1) << takeError();
        order.push_back(record);
    }
    return order;
}

TEST(BatchAppend, StoresAndIndexesEveryRecordAsSingleAppendsWould) {
    // 1200 records after the fixture's 30 (full table, an index, free space): the record table
    // grows once inside the one change (single appends grow it six times), and the table left
    // behind becomes free space.
    ScratchDir dir;
    const std::string singles = dir.file("singles.kvr"), batched = dir.file("batched.kvr");
    const std::vector<uint8_t> fixture = buildFixture(singles);
    writeFile(batched, fixture);
    const std::vector<Input> list = inputs(1200);

    DBFHANDLE db = openIn(singles, false);
    ASSERT_NE(db, nullptr);
    for (const Input& in : list)
        ASSERT_EQ(dbfSetRecordEx(db, 0, in.data.data(), static_cast<int64_t>(in.data.size()), 0, in.key, in.compression,
                                 0, nullptr, nullptr),
                  1)
            << takeError();
    const std::vector<int64_t> expectedOrder = indexOrder(db);
    const std::vector<std::string> expectedRecords = decodedRecords(db, list, 31);
    ASSERT_EQ(dbfClose(db), 1);

    db = openIn(batched, false);
    ASSERT_NE(db, nullptr);
    const std::vector<tarn::BatchRecord> batch = batchOf(list);
    int64_t first = 0;
    ASSERT_EQ(tarn::appendRecordBatch(db, batch.data(), batch.size(), &first), 1) << takeError();
    EXPECT_EQ(first, 31);
    int64_t capacity = 0;
    EXPECT_EQ(dbfProperty(db, DBFPROP_CAPACITY, &capacity), 1);
    EXPECT_EQ(capacity, 2000);  // the batch's 1230 records, rounded up to a multiple of 1000
    EXPECT_EQ(indexOrder(db), expectedOrder);
    EXPECT_EQ(decodedRecords(db, list, 31), expectedRecords);
    ASSERT_EQ(dbfClose(db), 1);

    EXPECT_EQ(storedBlocks(batched).size(), 1230u);
    EXPECT_EQ(storedBlocks(batched), storedBlocks(singles));
    std::vector<std::string> problems = tarn::checkDatabaseFile(batched);
    EXPECT_TRUE(problems.empty()) << problems.front();
}

TEST(BatchAppend, FailingWriteTakesTheWholeBatchBack) {
    // Fails the 1st, 2nd, ... write of a batch until one completes. Single-user files are byte for
    // byte what they were; a multi-user file (whose user records change with the open) holds the
    // same records and indexes, and a second user sees none of the batch.
    using tarn::platform::FaultKind;
    ScratchDir dir;
    const std::string path = dir.file("disk.kvr");
    const std::vector<uint8_t> fixture = buildFixture(path);
    DBFHANDLE db = openIn(path, false);
    const DbState before = stateOf(db);
    dbfClose(db);
    std::vector<Input> list = inputs(40);
    for (Input& in : list) in.key = nullptr;  // the other user reads them back without a key
    const std::vector<tarn::BatchRecord> batch = batchOf(list);
    struct Case {
        int32_t mode;
        FaultKind kind;
    };
    for (const Case c : {Case{0, FaultKind::Write}, Case{DBFOPEN_FLUSH, FaultKind::Flush}, Case{1, FaultKind::Write}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " kind " << static_cast<int>(c.kind));
        const bool multiUser = (c.mode & 1) != 0;
        int failures = 0;
        for (int64_t n = 1; n < 400; ++n) {
            writeFile(path, fixture);
            DBFHANDLE other = multiUser ? openIn(path, true) : nullptr;
            db = dbfOpenEx(path.c_str(), 1, 0, c.mode, 0, 0);
            ASSERT_NE(db, nullptr);
            tarn::platform::injectFault(c.kind, n);
            int32_t done = tarn::appendRecordBatch(db, batch.data(), batch.size(), nullptr);
            tarn::platform::clearFaults();
            int code = takeError();
            EXPECT_EQ(dbfClose(db), 1);
            if (multiUser) {
                DbState seen = stateOf(other);
                EXPECT_EQ(seen.records.size(), before.records.size() + (done ? list.size() : 0)) << n;
                if (!done) {
                    EXPECT_TRUE(seen == before) << n;
                }
                EXPECT_EQ(dbfClose(other), 1);
            }
            if (done) break;
            ++failures;
            EXPECT_EQ(code, DBFERR_IO) << n;
            if (!multiUser) {
                EXPECT_EQ(readFile(path), fixture) << "call " << n << " failed";
            }
            std::vector<std::string> problems = tarn::checkDatabaseFile(path);
            EXPECT_TRUE(problems.empty()) << n << ": " << problems.front();
        }
        EXPECT_GT(failures, 2);
    }
}

TEST(BatchAppend, RefusedWhileAnotherUserHoldsTheWholeDatabaseLockAndForAnEmptyBatch) {
    ScratchDir dir;
    const std::string path = dir.file("locked.kvr");
    buildFixture(path);
    DBFHANDLE holder = openIn(path, true), db = openIn(path, true);
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(db, nullptr);
    const std::vector<Input> list = inputs(3);
    const std::vector<tarn::BatchRecord> batch = batchOf(list);
    ASSERT_EQ(dbfLock(holder, 0), 1) << takeError();
    EXPECT_EQ(tarn::appendRecordBatch(db, batch.data(), batch.size(), nullptr), 0);
    EXPECT_EQ(takeError(), DBFERR_ACCESS);
    EXPECT_EQ(tarn::appendRecordBatch(db, batch.data(), 0, nullptr), 0);
    EXPECT_EQ(takeError(), DBFERR_BADPARAM);
    int64_t count = 0;
    dbfProperty(holder, DBFPROP_RECORDS, &count);
    EXPECT_EQ(count, 30);
    // The holder's own batch goes in under its lock.
    int64_t first = 0;
    EXPECT_EQ(tarn::appendRecordBatch(holder, batch.data(), batch.size(), &first), 1) << takeError();
    EXPECT_EQ(first, 31);
    EXPECT_EQ(dbfClose(db), 1);
    EXPECT_EQ(dbfClose(holder), 1);
}

TEST(BatchAppend, GathersItsWritesAndJournalsTheTableInOneBatch) {
    // 1000 small records on a shared file, at both levels that journal it: the journal saves the
    // header's and the table's pages together (one journal write, one flush where flushes count),
    // and the table entries and blocks reach the file in a few large writes, not two per record.
    ScratchDir dir;
    std::vector<Input> list = inputs(1000);
    for (Input& in : list) in.data.resize(std::min<size_t>(in.data.size(), 100));
    const std::vector<tarn::BatchRecord> batch = batchOf(list);
    for (int32_t mode : {DBFOPEN_MULTIUSER, DBFOPEN_FLUSH}) {
        SCOPED_TRACE(mode);
        const std::string path = dir.file("gathered" + std::to_string(mode) + ".kvr");
        DBFHANDLE db = dbfOpenEx(path.c_str(), 0, 0, mode, 5000, 0);
        ASSERT_NE(db, nullptr) << takeError();
        ASSERT_EQ(dbfSetRecord(db, 0, "first", 5, nullptr), 1) << takeError();
        const tarn::platform::FileCallCounts before = tarn::platform::fileCallCounts();
        int64_t first = 0;
        ASSERT_EQ(tarn::appendRecordBatch(db, batch.data(), batch.size(), &first), 1) << takeError();
        const tarn::platform::FileCallCounts after = tarn::platform::fileCallCounts();
        EXPECT_EQ(first, 2);
        EXPECT_LE(after.writes - before.writes, 12);
        EXPECT_LE(after.flushes - before.flushes, 4);  // the fourth puts the salt's place back on the disk
        const std::vector<std::string> records = decodedRecords(db, list, 2);
        for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(records[i], list[i].data) << i;
        ASSERT_EQ(dbfClose(db), 1);
        std::vector<std::string> problems = tarn::checkDatabaseFile(path);
        EXPECT_TRUE(problems.empty()) << problems.front();
    }
}

// Every read splits a key text at its spaces, so a record encrypted with a key holding one could
// never be read back: every way of writing with a caller's key refuses it (error 9) and stores
// nothing; a key without spaces still writes, and reads with spaces still split.
TEST(KeyWithASpace, IsRefusedOnEveryWriteAndStoresNothing) {
    ScratchDir dir;
    const std::string path = dir.file("keys.kvr");
    DBFHANDLE db = dbfOpen(path.c_str());
    ASSERT_NE(db, nullptr) << takeError();
    ASSERT_EQ(dbfSetRecordEx(db, 0, "first", 5, 0, "alpha", 0, 0, nullptr, nullptr), 1) << takeError();
    ASSERT_EQ(dbfClose(db), 1);

    const char* const refusedKeys[] = {"two words", " lead", "trail ", " "};
    for (const char* key : refusedKeys) {
        for (const bool shared : {false, true}) {
            SCOPED_TRACE(std::string("key '") + key + (shared ? "', shared" : "', single user"));
            db = dbfOpenEx(path.c_str(), 0, 0, shared ? 1 : 0, 0, 0);
            ASSERT_NE(db, nullptr) << takeError();
            const std::vector<uint8_t> opened = readFile(path);
            EXPECT_EQ(dbfSetRecordEx(db, 0, "new", 3, 0, key, 0, 0, nullptr, nullptr), 0);
            EXPECT_EQ(takeError(), DBFERR_BADPARAM);
            EXPECT_EQ(dbfSetRecordEx(db, 1, "replaced", 8, 0, key, DBF_COMPRESS_RLE, 0, nullptr, nullptr), 0);
            EXPECT_EQ(takeError(), DBFERR_BADPARAM);
            const tarn::BatchRecord batch[] = {{"plain", 5, nullptr}, {"keyed", 5, key}};
            EXPECT_EQ(tarn::appendRecordBatch(db, batch, 2, nullptr), 0);
            EXPECT_EQ(takeError(), DBFERR_BADPARAM);
            // A shared file's user table notes each operation's time; nothing else may change.
            const std::vector<uint8_t> after = readFile(path);
            if (shared)
                EXPECT_EQ(after.size(), opened.size()) << "a refused write changed the file's length";
            else
                EXPECT_EQ(after, opened) << "a refused write changed the file";
            int64_t count = 0;
            EXPECT_EQ(dbfProperty(db, DBFPROP_RECORDS, &count), 1);
            EXPECT_EQ(count, 1);
            ASSERT_EQ(dbfClose(db), 1);
        }
    }

    db = dbfOpen(path.c_str());
    ASSERT_NE(db, nullptr) << takeError();
    ASSERT_EQ(dbfSetRecordEx(db, 0, "second", 6, 0, "beta", 0, 0, nullptr, nullptr), 1) << takeError();
    char buffer[16] = {};
    for (const int64_t n : {1, 2}) {
        int64_t length = sizeof buffer;
        ASSERT_EQ(dbfGetRecordEx(db, n, buffer, &length, "alpha beta", nullptr), 1) << takeError();
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), n == 1 ? "first" : "second");
    }
    ASSERT_EQ(dbfClose(db), 1);
}

}  // namespace
