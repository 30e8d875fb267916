// The record store through its operations: append, insert, replace, delete and their effect on
// the record table and free space, stored forms on disk, keys, buffers, locks, damaged files
// and failed writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "codecs.h"
#include "consistency_check.h"
#include "file_format.h"
#include "file_layer.h"
#include "raw_header.h"
#include "record_store.h"
#include "test_support.h"

using namespace tarn;
using tarn::test::headerField;
using tarn::test::ScratchDir;
using tarn::test::setHeaderField;
namespace field = tarn::test::field;
using tarn::test::takeError;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Raw view of a closed database file: its records' table entries and blocks.
struct RawFile {
    Bytes bytes;
    explicit RawFile(const std::string& path) : bytes(tarn::test::readFile(path)) {}
    int64_t i64(int64_t offset) const { return tarn::test::le64(bytes, static_cast<size_t>(offset)); }
    int64_t count() const { return headerField(bytes, field::recordCount); }
    int64_t tablePosition() const { return headerField(bytes, field::recordTablePosition); }
    int64_t tableSize() const { return headerField(bytes, field::recordTableSize); }
    int64_t entry(int64_t n) const { return i64(static_cast<int64_t>(tarn::test::recordEntryOffset(bytes, n))); }
    // Offset (0-based) of record n's block header.
    int64_t block(int64_t n) const { return static_cast<int64_t>(tarn::test::recordBlockOffset(bytes, n)); }
    Bytes stored(int64_t n) const {
        int64_t at = block(n);
        int64_t length = i64(at + kBlockStoredLength);
        return Bytes(bytes.begin() + at + kBlockHeaderSize, bytes.begin() + at + kBlockHeaderSize + length);
    }
    FreeSpaceEntry freeEntry(int k) const {
        return {headerField(bytes, field::freeSpacePosition(k)), headerField(bytes, field::freeSpaceSize(k))};
    }
};

class RecordStore : public ::testing::Test {
protected:
    void SetUp() override {
        takeError();
        path = dir.file("records.kvr");
        db = dbfOpen(path.c_str());
        ASSERT_NE(db, nullptr);
    }
    void TearDown() override {
        if (db) dbfClose(db);
        takeError();
    }
    void reopen() {
        close();
        db = dbfOpen(path.c_str());
        ASSERT_NE(db, nullptr);
    }
    void close() {
        if (db) {
            EXPECT_EQ(dbfClose(db), 1);
        }
        db = nullptr;
    }
    int64_t put(int64_t n, const Bytes& data, int method = 0, const char* key = nullptr, int insert = 0) {
        int64_t written = -1;
        EXPECT_EQ(dbfSetRecordEx(db, n, data.data(), static_cast<int64_t>(data.size()), insert, key, method, 0, nullptr,
                                 &written),
                  1)
            << "error " << takeError();
        return written;
    }
    Bytes get(int64_t n, const char* key = nullptr) {
        int64_t length = 0;
        if (!dbfGetRecordEx(db, n, nullptr, &length, key, nullptr)) return {};
        Bytes out(static_cast<size_t>(length) + 1);
        length = static_cast<int64_t>(out.size());
        EXPECT_EQ(dbfGetRecordEx(db, n, out.data(), &length, key, nullptr), 1);
        out.resize(static_cast<size_t>(length));
        return out;
    }
    // The error code of a failed read (0 when the read succeeded).
    int readError(int64_t n, const char* key = nullptr) {
        int64_t length = 0;
        if (dbfGetRecordEx(db, n, nullptr, &length, key, nullptr)) return 0;
        EXPECT_EQ(length, 0);
        return takeError();
    }
    int64_t count() {
        Header header;
        EXPECT_EQ(readHeader(reinterpret_cast<DbfDatabase*>(db), &header), kOk);
        return header.recordCount;
    }

    ScratchDir dir;
    std::string path;
    DBFHANDLE db = nullptr;
};

TEST_F(RecordStore, NumbersChooseAppendInsertOrReplace) {
    EXPECT_EQ(put(0, text("one")), 1);    // 0 on an empty database appends record 1
    EXPECT_EQ(put(-4, text("two")), 2);   // so does a negative number
    EXPECT_EQ(put(9, text("three")), 3);  // beyond the count appends the next number, not 9
    EXPECT_EQ(put(2, text("TWO")), 2);    // within the count replaces
    EXPECT_EQ(count(), 3);
    EXPECT_EQ(put(2, text("inserted"), 0, nullptr, 1), 2);
    EXPECT_EQ(put(9, text("last"), 0, nullptr, 1), 5);  // insert beyond the count appends
    const char* expected[] = {"one", "inserted", "TWO", "three", "last"};
    for (int n = 1; n <= 5; ++n) EXPECT_EQ(get(n), text(expected[n - 1])) << n;

    int64_t out = 0;
    EXPECT_EQ(dbfSetRecord(db, 0, "plain", 5, &out), 1);
    EXPECT_EQ(out, 6);
    EXPECT_EQ(dbfSetRecord(db, 0, "no out pointer", 14, nullptr), 1);
    EXPECT_EQ(count(), 7);
}

TEST_F(RecordStore, InsertAndDeleteShiftTheTableEntries) {
    for (const char* s : {"a", "b", "c"}) put(0, text(s));
    close();
    RawFile before(path);
    reopen();
    put(2, text("new"), 0, nullptr, 1);
    close();
    RawFile inserted(path);
    EXPECT_EQ(inserted.count(), 4);
    EXPECT_EQ(inserted.entry(1), before.entry(1));
    EXPECT_EQ(inserted.entry(3), before.entry(2));
    EXPECT_EQ(inserted.entry(4), before.entry(3));
    EXPECT_EQ(inserted.stored(2), text("new"));

    reopen();
    ASSERT_EQ(dbfDeleteRecord(db, 1), 1);
    EXPECT_EQ(get(1), text("new"));
    EXPECT_EQ(get(3), text("c"));
    close();
    RawFile deleted(path);
    EXPECT_EQ(deleted.count(), 3);
    EXPECT_EQ(deleted.entry(1), inserted.entry(2));
    EXPECT_EQ(deleted.entry(3), inserted.entry(4));
    EXPECT_EQ(deleted.entry(4), 0);
    reopen();
    ASSERT_EQ(dbfDeleteRecord(db, 3), 1);  // the last record
    ASSERT_EQ(dbfDeleteRecord(db, 1), 1);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(get(1), text("b"));
    for (int64_t n : {0, 2, -1}) {
        EXPECT_EQ(dbfDeleteRecord(db, n), 0);
        EXPECT_EQ(takeError(), DBFERR_BADNUMBER) << n;
    }
}

TEST_F(RecordStore, ReplaceReusesTheSpaceOfTheOldBlock) {
    put(0, Bytes(100, 'a'));
    put(0, Bytes(100, 'b'));
    close();
    RawFile before(path);
    reopen();
    put(1, Bytes(100, 'c'));  // same length: lands where it was
    close();
    RawFile after(path);
    EXPECT_EQ(after.entry(1), before.entry(1));
    EXPECT_EQ(after.bytes.size(), before.bytes.size());
    reopen();
    put(2, Bytes(40, 'd'));  // the last block shrinks in place, the file with it
    close();
    RawFile shrunk(path);
    EXPECT_EQ(shrunk.entry(2), before.entry(2));
    EXPECT_EQ(static_cast<int64_t>(shrunk.bytes.size()), before.entry(2) - 1 + kBlockHeaderSize + 40);
}

TEST_F(RecordStore, DeletedBlockBecomesFreeSpaceForTheNextRecord) {
    put(0, Bytes(100, 'a'));
    put(0, Bytes(100, 'b'));
    close();
    RawFile before(path);
    reopen();
    ASSERT_EQ(dbfDeleteRecord(db, 1), 1);
    close();
    RawFile deleted(path);
    EXPECT_EQ(deleted.freeEntry(1).position, before.entry(1));
    EXPECT_EQ(deleted.freeEntry(1).size, kBlockHeaderSize + 100);
    EXPECT_EQ(Bytes(deleted.bytes.begin() + before.block(1), deleted.bytes.begin() + before.block(1) + 118),
              Bytes(118, 0));
    reopen();
    put(0, Bytes(100, 'c'));
    EXPECT_EQ(get(2), Bytes(100, 'c'));
    close();
    EXPECT_EQ(RawFile(path).entry(2), before.entry(1));
}

TEST(RecordTableGrowth, CapacityStepsFollowTheThousandRule) {
    struct Case {
        int64_t capacity, grown;
    };
    for (Case c : {Case{1000, 2000}, Case{2000, 3000}, Case{1200, 1400}, Case{1500, 2000}, Case{1, 2}, Case{0, 1000}})
        EXPECT_EQ(grownRecordCapacity(c.capacity), c.grown) << c.capacity;
}

TEST_F(RecordStore, TableGrowsFromOneThousandToTwoThousandAndFreesTheOldTable) {
    for (int i = 1; i <= 1000; ++i) ASSERT_EQ(dbfSetRecord(db, 0, &i, 4, nullptr), 1) << takeError();
    close();
    RawFile full(path);
    EXPECT_EQ(full.tablePosition(), kFirstPositionAfterHeader);
    EXPECT_EQ(full.tableSize(), 8000);
    reopen();
    int i = 1001;
    ASSERT_EQ(dbfSetRecord(db, 0, &i, 4, nullptr), 1);
    close();
    RawFile grown(path);
    EXPECT_EQ(grown.tableSize(), 16000);
    EXPECT_GT(grown.tablePosition(), kFirstPositionAfterHeader);
    EXPECT_EQ(grown.freeEntry(1).position, kFirstPositionAfterHeader);
    EXPECT_EQ(grown.freeEntry(1).size, 8000);
    EXPECT_EQ(Bytes(grown.bytes.begin() + kHeaderSize, grown.bytes.begin() + kHeaderSize + 8000), Bytes(8000, 0));
    for (int n = 1; n <= 1000; ++n) ASSERT_EQ(grown.entry(n), full.entry(n)) << n;
    EXPECT_EQ(grown.entry(1002), 0);
    reopen();
    for (int n : {1, 500, 1000, 1001}) {
        int value = 0;
        int64_t length = 4;
        ASSERT_EQ(dbfGetRecord(db, n, &value, &length), 1);
        EXPECT_EQ(value, n);
    }
}

TEST_F(RecordStore, BuffersDeliverWhatFits) {
    Bytes hundred(100);
    for (int i = 0; i < 100; ++i) hundred[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    put(0, hundred);
    put(0, {});  // an empty record

    int64_t length = 12345;
    EXPECT_EQ(dbfGetRecord(db, 1, nullptr, &length), 1);  // null buffer: the record's length
    EXPECT_EQ(length, 100);
    uint8_t small[16];
    std::memset(small, 0xEE, sizeof small);
    length = 10;
    EXPECT_EQ(dbfGetRecord(db, 1, small, &length), 1);
    EXPECT_EQ(length, 10);
    EXPECT_EQ(Bytes(small, small + 10), Bytes(hundred.begin(), hundred.begin() + 10));
    EXPECT_EQ(small[10], 0xEE);

    length = 10;
    EXPECT_EQ(dbfGetRecord(db, 2, small, &length), 1);
    EXPECT_EQ(length, 0);
    length = 7;
    EXPECT_EQ(dbfGetRecord(db, 2, nullptr, &length), 1);
    EXPECT_EQ(length, 0);

    struct Case {
        const char* name;
        int64_t record;
        void* buffer;
        int64_t size;
        int error;
    };
    const Case cases[] = {
        {"zero-size buffer", 1, small, 0, 9},
        {"negative size", 1, small, -5, 9},
        {"record 0", 0, small, 16, 8},
        {"beyond the count", 3, small, 16, 8},
    };
    for (const Case& c : cases) {
        length = c.size;
        EXPECT_EQ(dbfGetRecord(db, c.record, c.buffer, &length), 0) << c.name;
        EXPECT_EQ(length, 0) << c.name;
        EXPECT_EQ(takeError(), c.error) << c.name;
    }
    EXPECT_EQ(dbfGetRecord(db, 1, small, nullptr), 0);
    EXPECT_EQ(takeError(), DBFERR_BADPARAM);
}

TEST_F(RecordStore, BadWriteArgumentsWriteNothing) {
    put(0, text("keep"));
    close();
    Bytes before = tarn::test::readFile(path);
    reopen();
    const std::string longKey(129, 'k');
    struct Case {
        const char* name;
        const void* data;
        int64_t length;
        const char* key;
        int method, level, error;
    };
    const Case cases[] = {
        {"null data", nullptr, 5, nullptr, 0, 0, 9},
        {"negative length", "abc", -1, nullptr, 0, 0, 9},
        {"key over 128", "abc", 3, longKey.c_str(), 0, 0, 9},
        {"unknown method", "abc", 3, nullptr, 3, 0, 16},
        {"level 10", "abcabcabcabcabc", 15, nullptr, 2, 10, 16},
        {"negative level", "abcabcabcabcabc", 15, nullptr, 2, -1, 16},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dbfSetRecordEx(db, 0, c.data, c.length, 0, c.key, c.method, c.level, nullptr, nullptr), 0) << c.name;
        EXPECT_EQ(takeError(), c.error) << c.name;
    }
    EXPECT_EQ(dbfSetRecordEx(db, 1, "x", 1, 0, nullptr, 0, 0, "NOSUCH", nullptr), 0);
    EXPECT_EQ(takeError(), DBFERR_NOINDEX);
    close();
    EXPECT_EQ(tarn::test::readFile(path), before);
}

TEST_F(RecordStore, StoredFormsOnDisk) {
    const Bytes thousand(1000, 'x');
    put(0, thousand, DBF_COMPRESS_RLE);
    put(0, {1, 2, 3, 4}, DBF_COMPRESS_RLE);  // the encoding would not be shorter
    Bytes compressible;
    for (int i = 0; i < 400; ++i) compressible.push_back(static_cast<uint8_t>("abcdefgh"[i % 8]));
    put(0, compressible, DBF_COMPRESS_LZW);
    put(0, {}, DBF_COMPRESS_LZW);
    close();
    RawFile raw(path);
    const uint8_t x = 'x';
    EXPECT_EQ(raw.i64(raw.block(1) + kBlockUncompressedLength), 1000);
    EXPECT_EQ(raw.stored(1), (Bytes{'R', 'L', x, x, 255, x, x, 255, x, x, 255, x, x, 227}));
    EXPECT_EQ(raw.i64(raw.block(2) + kBlockUncompressedLength), 0);
    EXPECT_EQ(raw.stored(2), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(raw.i64(raw.block(3) + kBlockUncompressedLength), 400);
    Bytes lz = raw.stored(3);
    ASSERT_GT(lz.size(), 2u);
    EXPECT_LT(lz.size(), 400u);
    EXPECT_EQ(Bytes(lz.begin(), lz.begin() + 2), text("LZ"));
    EXPECT_EQ(raw.i64(raw.block(4) + kBlockStoredLength), 0);
    EXPECT_EQ(raw.i64(raw.block(4) + kBlockUncompressedLength), 0);
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(raw.bytes[static_cast<size_t>(raw.block(n))], 0) << "lock byte " << n;
    reopen();
    EXPECT_EQ(get(1), thousand);
    EXPECT_EQ(get(2), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(get(3), compressible);
    EXPECT_EQ(get(4), Bytes{});
}

TEST_F(RecordStore, KeysDecideWhetherARecordReadsBack) {
    const Bytes secret = text("attack at dawn");
    const Bytes packed(300, 'p');
    put(0, secret, 0, "abc");                 // 1: encrypted, plain
    put(0, secret, 0, "abc");                 // 2: read through a per-record field
    put(0, packed, DBF_COMPRESS_RLE, "abc");  // 3: encrypted, compressed
    put(0, secret, 0, "a_b");                 // 4: made below as written with "a b"
    close();
    {
        // Writes refuse a key with a space now; a record an older release wrote with one stays
        // in files: record 4's bytes encrypted with "a b", as that write left them.
        Bytes stored = secret;
        rc4(reinterpret_cast<const uint8_t*>("a b"), 3, stored.data(), stored.size());
        tarn::test::patchFile(path, RawFile(path).block(4) + kBlockHeaderSize, stored);
    }
    RawFile raw(path);
    EXPECT_EQ(raw.bytes[static_cast<size_t>(raw.block(1) + kBlockKeyLength)], 3);
    EXPECT_NE(raw.stored(1), secret);
    reopen();

    EXPECT_EQ(get(1, "abc"), secret);
    EXPECT_EQ(get(3, "abc"), packed);
    EXPECT_EQ(get(2, "zzz abc"), secret);  // field 2 of the text is the key of record 2
    Bytes wrong = get(1, "abd");           // same length, wrong key: wrong bytes, no error
    EXPECT_EQ(wrong.size(), secret.size());
    EXPECT_NE(wrong, secret);

    struct Case {
        const char* name;
        int64_t record;
        const char* key;
        std::vector<int> errors;
    };
    const Case cases[] = {
        {"no key", 1, nullptr, {3}},
        {"empty key", 1, "", {3}},
        {"other length", 1, "abcd", {3}},
        {"field 1 chosen for record 2", 2, "abc zzzz", {3}},
        {"wrong key on a compressed record", 3, "xyz", {16, 11}},
        {"key with a space reads one field", 4, "a b", {3}},
        {"chosen key over 128", 1, nullptr, {9}},
    };
    const std::string tooLong(129, 'k');
    for (const Case& c : cases) {
        const char* key = std::strcmp(c.name, "chosen key over 128") == 0 ? tooLong.c_str() : c.key;
        int error = readError(c.record, key);
        EXPECT_NE(std::find(c.errors.begin(), c.errors.end(), error), c.errors.end()) << c.name << ": " << error;
    }
}

TEST_F(RecordStore, LocksHeldByOthersStopDeleteAndRewrite) {
    put(0, text("mine"));
    put(0, text("theirs"));
    put(0, text("whole"));
    close();
    // Lock record 1 by this handle's slot (1), record 2 by another user's slot (2).
    Bytes bytes = tarn::test::readFile(path);
    RawFile raw(path);
    bytes[static_cast<size_t>(raw.block(1))] = 1;
    bytes[static_cast<size_t>(raw.block(2))] = 2;
    setHeaderField(bytes, field::lockCount, 2);
    tarn::test::writeFile(path, bytes);
    reopen();

    EXPECT_EQ(dbfDeleteRecord(db, 2), 0);
    EXPECT_EQ(takeError(), DBFERR_ACCESS);
    int64_t out = 0;
    EXPECT_EQ(dbfSetRecord(db, 2, "x", 1, &out), 0);
    EXPECT_EQ(takeError(), DBFERR_ACCESS);
    EXPECT_EQ(get(2), text("theirs"));

    put(1, text("rewritten"));  // the writer's own lock stays on the rewritten record
    close();
    RawFile rewritten(path);
    EXPECT_EQ(rewritten.bytes[static_cast<size_t>(rewritten.block(1))], 1);
    EXPECT_EQ(headerField(rewritten.bytes, field::lockCount), 2);
    reopen();
    ASSERT_EQ(dbfDeleteRecord(db, 1), 1);  // deleting its own locked record drops the lock count
    close();
    EXPECT_EQ(headerField(path, field::lockCount), 1);

    // A whole-database lock held by another slot refuses writes and deletes.
    bytes = tarn::test::readFile(path);
    setHeaderField(bytes, field::databaseLock, 7);
    tarn::test::writeFile(path, bytes);
    reopen();
    EXPECT_EQ(dbfSetRecord(db, 0, "x", 1, nullptr), 0);
    EXPECT_EQ(takeError(), DBFERR_ACCESS);
    EXPECT_EQ(dbfDeleteRecord(db, 2), 0);
    EXPECT_EQ(takeError(), DBFERR_ACCESS);
    EXPECT_EQ(get(2), text("whole"));
}

// Damaged files: each case takes a sound database of three records (plain, RLE, zlib) and
// damages one thing; reading record 2 or 3 must fail with the given code and never crash or
// allocate beyond what the file holds. Records the damage does not touch stay readable.
TEST_F(RecordStore, DamagedFilesGiveErrorsNotCrashes) {
    put(0, text("first record"));
    put(0, Bytes(600, 'r'), DBF_COMPRESS_RLE);
    Bytes words;
    for (int i = 0; i < 200; ++i) words.push_back(static_cast<uint8_t>("tarn db "[i % 8]));
    put(0, words, DBF_COMPRESS_LZW);
    close();
    const Bytes sound = tarn::test::readFile(path);
    const RawFile raw(path);
    const int64_t length = static_cast<int64_t>(sound.size());
    auto entryAt = [&](int64_t n) { return tarn::test::recordEntryOffset(sound, n); };
    auto blockField = [&](int64_t n, int offset) { return static_cast<size_t>(raw.block(n) + offset); };

    struct Case {
        const char* name;
        int64_t record;
        std::function<void(Bytes&)> damage;
        int error;
        bool writeRefused = false;  // the block itself is unusable: replace and delete fail too
    };
    const Case cases[] = {
        {"table entry zero", 2, [&](Bytes& b) { tarn::test::putLe64(b, entryAt(2), 0); }, DBFERR_CORRUPT, true},
        {"table entry negative", 2, [&](Bytes& b) { tarn::test::putLe64(b, entryAt(2), -40); }, DBFERR_CORRUPT, true},
        {"block beyond the file", 2, [&](Bytes& b) { tarn::test::putLe64(b, entryAt(2), length + 100); },
         DBFERR_CORRUPT, true},
        {"block header crosses the end", 2, [&](Bytes& b) { tarn::test::putLe64(b, entryAt(2), length - 5); },
         DBFERR_CORRUPT, true},
        {"block inside the header", 2, [&](Bytes& b) { tarn::test::putLe64(b, entryAt(2), 20); }, DBFERR_CORRUPT, true},
        {"stored length beyond the file", 3,
         [&](Bytes& b) { tarn::test::putLe64(b, blockField(3, kBlockStoredLength), int64_t{1} << 40); },
         DBFERR_CORRUPT},
        {"stored length negative", 2, [&](Bytes& b) { tarn::test::putLe64(b, blockField(2, kBlockStoredLength), -1); },
         DBFERR_CORRUPT, true},
        {"uncompressed length negative", 2,
         [&](Bytes& b) { tarn::test::putLe64(b, blockField(2, kBlockUncompressedLength), -600); }, DBFERR_CORRUPT,
         true},
        {"absurd uncompressed length", 2,
         [&](Bytes& b) { tarn::test::putLe64(b, blockField(2, kBlockUncompressedLength), int64_t{1} << 50); },
         DBFERR_CORRUPT},
        {"absurd uncompressed zlib length", 3,
         [&](Bytes& b) { tarn::test::putLe64(b, blockField(3, kBlockUncompressedLength), int64_t{1} << 50); },
         DBFERR_CORRUPT},
        {"RLE stream longer than its record", 2,
         [&](Bytes& b) { tarn::test::putLe64(b, blockField(2, kBlockUncompressedLength), 500); }, DBFERR_CORRUPT},
        {"RLE stream shorter than its record", 2,
         [&](Bytes& b) { tarn::test::putLe64(b, blockField(2, kBlockUncompressedLength), 601); }, DBFERR_CORRUPT},
        {"RLE stream cut before a count byte", 2,
         [&](Bytes& b) {
             int64_t stored = raw.i64(static_cast<int64_t>(blockField(2, kBlockStoredLength)));
             tarn::test::putLe64(b, blockField(2, kBlockStoredLength), stored - 1);
         },
         DBFERR_CORRUPT},
        {"zlib stream truncated", 3,
         [&](Bytes& b) {
             int64_t stored = raw.i64(static_cast<int64_t>(blockField(3, kBlockStoredLength)));
             tarn::test::putLe64(b, blockField(3, kBlockStoredLength), stored / 2);
         },
         DBFERR_CORRUPT},
        {"zlib stream damaged", 3, [&](Bytes& b) { b[blockField(3, kBlockHeaderSize + 4)] ^= 0xFF; }, DBFERR_CORRUPT},
        {"unknown marker", 2, [&](Bytes& b) { b[blockField(2, kBlockHeaderSize)] = 'Q'; }, DBFERR_UNSUPPORTED},
        {"compressed record of one byte", 2,
         [&](Bytes& b) { tarn::test::putLe64(b, blockField(2, kBlockStoredLength), 1); }, DBFERR_CORRUPT},
        {"key length on a plain record", 1, [&](Bytes& b) { b[blockField(1, kBlockKeyLength)] = 5; }, DBFERR_ACCESS},
        {"record table beyond the file", 1,
         [&](Bytes& b) { setHeaderField(b, field::recordTablePosition, length + 1000); }, DBFERR_CORRUPT},
        {"count beyond the table", 1001,
         [&](Bytes& b) { setHeaderField(b, field::recordCount, raw.tableSize() / 8 + 1); }, DBFERR_CORRUPT},
    };
    for (const Case& c : cases) {
        Bytes damaged = sound;
        c.damage(damaged);
        tarn::test::writeFile(path, damaged);
        db = dbfOpen(path.c_str());
        ASSERT_NE(db, nullptr) << c.name;
        EXPECT_EQ(readError(c.record), c.error) << c.name;
        // Writing over a damaged record or table fails the same way and changes no record.
        if (c.writeRefused) {
            EXPECT_EQ(dbfSetRecord(db, c.record, "new", 3, nullptr), 0) << c.name;
            EXPECT_EQ(takeError(), DBFERR_CORRUPT) << c.name;
            EXPECT_EQ(dbfDeleteRecord(db, c.record), 0) << c.name;
            EXPECT_EQ(takeError(), DBFERR_CORRUPT) << c.name;
            EXPECT_EQ(get(1), text("first record")) << c.name;
        }
        close();
    }
}

// A write that fails part-way (the n-th file write fails) leaves every record it did not set
// out to change readable with its old contents, whatever n is: with the journal, which puts the
// file back, and without it, where the write's own rollback steps must.
TEST_F(RecordStore, FailedWritesLeaveOtherRecordsReadable) {
    struct Case {
        const char* name;
        int records;  // stored before the failing operation
        std::function<int(DBFHANDLE)> operation;
        int64_t changed;  // the record the operation changes (0 = none of the stored ones)
    };
    const Bytes fresh(100, 'N');
    const Case cases[] = {
        {"append growing the table", 1000, [&](DBFHANDLE h) { return dbfSetRecord(h, 0, fresh.data(), 100, nullptr); },
         0},
        {"insert in front", 20,
         [&](DBFHANDLE h) { return dbfSetRecordEx(h, 3, fresh.data(), 100, 1, nullptr, 0, 0, nullptr, nullptr); }, 0},
        {"replace", 20, [&](DBFHANDLE h) { return dbfSetRecord(h, 5, fresh.data(), 60, nullptr); }, 5},
        {"delete", 20, [&](DBFHANDLE h) { return dbfDeleteRecord(h, 4); }, 4},
    };
    auto content = [](int n) { return Bytes(static_cast<size_t>(50 + n % 7), static_cast<uint8_t>('A' + n % 26)); };
    for (int32_t mode : {0, DBFOPEN_NOJOURNAL}) {
        SCOPED_TRACE(mode == 0 ? "journal on" : "journal off");
        for (const Case& c : cases) {
            bool succeeded = false;
            for (int64_t failAt = 1; !succeeded && failAt < 40; ++failAt) {
                close();
                tarn::test::writeFile(path, {});
                db = dbfOpenEx(path.c_str(), 0, 0, mode, 0, 0);
                ASSERT_NE(db, nullptr);
                for (int n = 1; n <= c.records; ++n) {
                    Bytes data = content(n);
                    ASSERT_EQ(dbfSetRecord(db, 0, data.data(), static_cast<int64_t>(data.size()), nullptr), 1);
                }
                platform::injectFault(platform::FaultKind::Write, failAt);
                succeeded = c.operation(db) == 1;
                platform::clearFaults();
                takeError();
                close();
                // The failure path took the "being modified" marker out of the header again.
                EXPECT_EQ(tarn::test::readFile(path)[kHeaderModifying], 0) << c.name << " fault " << failAt;
                db = dbfOpen(path.c_str());
                ASSERT_NE(db, nullptr);
                // Every record stored before is found by its content, in order.
                int64_t total = count();
                std::vector<Bytes> found;
                for (int64_t n = 1; n <= total; ++n) {
                    Bytes r = get(n);
                    int error = takeError();
                    if (c.changed != 0 && n == c.changed && total == c.records) continue;  // the target itself
                    EXPECT_EQ(error, 0) << c.name << " fault " << failAt << " record " << n;
                    bool isNew = r.size() >= 60 && Bytes(r.begin(), r.begin() + 60) == Bytes(60, 'N');
                    if (!isNew) found.push_back(r);
                }
                std::vector<Bytes> expected;
                for (int n = 1; n <= c.records; ++n)
                    if (n != c.changed) expected.push_back(content(n));
                EXPECT_EQ(found, expected) << c.name << " fault " << failAt;
            }
            EXPECT_TRUE(succeeded) << c.name;
        }
    }
}

// Without a journal a single-user handle keeps its changes in memory and writes them back in
// large pieces. More changes than that memory holds, cuts at the end of the file among them,
// all reach the file by the close; a close whose write-back fails says so, leaves the file
// marked as being modified and loses nothing, so that the next close writes it all.
TEST_F(RecordStore, WithoutAJournalEveryChangeReachesTheFileByTheClose) {
    auto recordBytes = [](int n, int version) {
        Bytes data(static_cast<size_t>(1500 + n % 1000), static_cast<uint8_t>('a' + (n + version) % 26));
        data[0] = static_cast<uint8_t>(n);
        data[1] = static_cast<uint8_t>(n >> 8);
        return data;
    };
    for (int64_t failingWrite : {0, 1, 3}) {
        SCOPED_TRACE(failingWrite);
        close();
        std::filesystem::remove(path);
        db = dbfOpenEx(path.c_str(), 0, 0, DBFOPEN_NOJOURNAL, 0, 0);
        ASSERT_NE(db, nullptr);
        std::vector<Bytes> model;
        for (int n = 1; n <= 3000; ++n) {
            model.push_back(recordBytes(n, 0));
            put(0, model.back());
        }
        for (int k = 0; k < 40; ++k) {  // the last block ends the file: each delete cuts it
            ASSERT_EQ(dbfDeleteRecord(db, static_cast<int64_t>(model.size())), 1);
            model.pop_back();
        }
        for (int n = 5; n <= 2900; n += 97) {
            model[static_cast<size_t>(n - 1)] = recordBytes(n, 1);
            put(n, model[static_cast<size_t>(n - 1)]);
        }
        auto markerInFile = [&] {
            uint8_t marker = 0;
            EXPECT_EQ(platform::readAt(reinterpret_cast<DbfDatabase*>(db)->file.handle, kHeaderModifying, &marker, 1),
                      platform::FileError::None);
            return marker;
        };
        EXPECT_NE(markerInFile(), 0) << "the file misses changes";
        if (failingWrite > 0) {
            platform::injectFault(platform::FaultKind::Write, failingWrite);
            EXPECT_EQ(dbfClose(db), 0);
            platform::clearFaults();
            EXPECT_EQ(takeError(), DBFERR_IO);
            EXPECT_NE(markerInFile(), 0);
        }
        ASSERT_EQ(dbfClose(db), 1) << takeError();
        db = nullptr;
        EXPECT_EQ(tarn::test::readFile(path)[kHeaderModifying], 0);
        std::vector<std::string> problems = checkDatabaseFile(path);
        EXPECT_TRUE(problems.empty()) << problems.front();
        reopen();
        ASSERT_EQ(count(), static_cast<int64_t>(model.size()));
        for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(get(static_cast<int64_t>(i + 1)), model[i]) << i + 1;
    }
}

// The engine in a process that cannot find the compression library: a real run, in which the
// library is looked for under a name that does not exist (TARN_ZLIB_NAME, a test seam).
TEST_F(RecordStore, WithoutTheCompressionLibraryOnlyLzwFails) {
    Bytes words;
    for (int i = 0; i < 400; ++i) words.push_back(static_cast<uint8_t>("tarn "[i % 5]));
    put(0, words, DBF_COMPRESS_LZW);
    close();
    ASSERT_EQ(RawFile(path).stored(1)[0], 'L');

    std::filesystem::path program = std::filesystem::path(platform::modulePath()).parent_path() / "no_zlib_probe";
#ifdef _WIN32
    program += ".exe";
    _putenv_s("TARN_ZLIB_NAME", "no-such-zlib.dll");
    std::string command = "\"\"" + program.string() + "\" \"" + path + "\"\"";
#else
    setenv("TARN_ZLIB_NAME", "libno-such-zlib.so.1", 1);
    std::string command = "'" + program.string() + "' '" + path + "'";
#endif
    int status = std::system(command.c_str());
#ifdef _WIN32
    _putenv_s("TARN_ZLIB_NAME", "");
#else
    unsetenv("TARN_ZLIB_NAME");
#endif
    EXPECT_EQ(status, 0) << command;
    db = dbfOpen(path.c_str());
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(count(), 2);  // the LZ record was deleted, two written
    EXPECT_EQ(get(2), text("plain"));
}

// Compatibility mode scales record numbers and lengths; it never goes off again, so a process
// of its own runs it.
TEST_F(RecordStore, CompatibilityModeScalesNumbersAndLengths) {
    close();
    std::filesystem::path program =
        std::filesystem::path(platform::modulePath()).parent_path() / "compat_records_probe";
#ifdef _WIN32
    program += ".exe";
    std::string command = "\"\"" + program.string() + "\" \"" + path + "\"\"";
#else
    std::string command = "'" + program.string() + "' '" + path + "'";
#endif
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    db = dbfOpen(path.c_str());
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(get(1), text("hello"));
}

// Every write keeps the indexes in step: inserts and deletes renumber the stored record
// numbers, replaces move the key, key numbers address records, table growth carries the index.
TEST_F(RecordStore, WritesKeepEveryIndexInStep) {
    close();
    tarn::test::writeFile(path, {});
    db = dbfOpenEx(path.c_str(), 0, 0, 0, 2, 0);  // capacity 2: the table grows 2 -> 4 -> 8
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(dbfIndexCreate(db, "ByName", 1, 3, DBFIDX_BINARY, 0, 0, nullptr), 1) << takeError();
    auto order = [&]() {  // record numbers in key order
        std::vector<int64_t> records;
        for (int64_t k = 1; k <= count(); ++k) {
            int64_t record = 0;
            EXPECT_EQ(dbfKeyToRecord(db, "BYNAME", k, &record), 1) << takeError();
            records.push_back(record);
        }
        return records;
    };
    put(0, text("ccc"));
    put(0, text("aaa"));
    put(0, text("bbb"));
    EXPECT_EQ(order(), (std::vector<int64_t>{2, 3, 1}));

    put(2, text("abb"), 0, nullptr, 1);  // insert: old 2 and 3 become 3 and 4
    EXPECT_EQ(order(), (std::vector<int64_t>{3, 2, 4, 1}));
    put(1, text("aab"));  // replace moves the key
    EXPECT_EQ(order(), (std::vector<int64_t>{3, 1, 2, 4}));
    ASSERT_EQ(dbfDeleteRecord(db, 2), 1);  // records 3 and 4 become 2 and 3
    EXPECT_EQ(order(), (std::vector<int64_t>{2, 1, 3}));

    Bytes buffer(8);
    int64_t length = 8;
    ASSERT_EQ(dbfGetRecordEx(db, 1, buffer.data(), &length, nullptr, " byname "), 1);  // key number 1
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + length), text("aaa"));
    int64_t written = 0;
    ASSERT_EQ(dbfSetRecordEx(db, 3, "zzz", 3, 0, nullptr, 0, 0, "ByName", &written), 1);  // key 3 = bbb
    EXPECT_EQ(written, 3);
    EXPECT_EQ(get(3), text("zzz"));

    EXPECT_EQ(dbfSetRecord(db, 0, "aaa", 3, nullptr), 0);  // a duplicate key writes nothing
    EXPECT_EQ(takeError(), DBFERR_DUPLICATE);
    EXPECT_EQ(count(), 3);
    put(0, text("mmm"));
    put(0, text("ddd"));
    EXPECT_EQ(order(), (std::vector<int64_t>{2, 1, 5, 4, 3}));
    close();
    EXPECT_EQ(RawFile(path).tableSize(), 8 * 8);
}

}  // namespace
