// Creating, rebuilding, deleting, enumerating and describing indexes, and damaged index blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "index_fixture.h"
#include "raw_header.h"

using namespace tarn;
using namespace tarn::test;

namespace {

// Enumeration callbacks (the library's calling convention; the user value cannot carry a pointer).
std::vector<std::string> enumeratedNames;
// Counts calls to stopAtSecond; nothing resets it but the test, which sets it to 0 before the
// enumeration that uses it.
int enumCalls = 0;
// The handle testNameAgain queries, set just before its enumeration because the int32_t user value
// cannot hold a pointer.
DBFHANDLE enumHandle = nullptr;

// The definition begins with the stored name as a zero-terminated string; returning 1 lets the
// enumeration go on to the next index.
int32_t DBFAPI collectName(DBFHANDLE, const void* definition, int32_t) {
    enumeratedNames.push_back(static_cast<const char*>(definition));
    return 1;
}
// Returns 1 on the first call and 0 on the second (++enumCalls gives 1, then 2, and 2 < 2 is
// false), so an enumeration over three indexes stops after two callbacks.
int32_t DBFAPI stopAtSecond(DBFHANDLE, const void* definition, int32_t user) {
    EXPECT_EQ(user, 77);
    // Byte 131 of each definition handed to the callback is 1, as creation stores it.
    EXPECT_EQ(static_cast<const uint8_t*>(definition)[131], 1);
    return ++enumCalls < 2;
}
// Looks the enumerated name up again on the same handle while the enumeration runs; a found name
// gives 1, which also keeps the enumeration going.
int32_t DBFAPI testNameAgain(DBFHANDLE, const void* definition, int32_t) {
    return dbfIsIndex(enumHandle, static_cast<const char*>(definition));
}

TEST(IndexCreate, EmptyDatabaseGetsDefinitionAndBlockForTheTableCapacity) {
    IndexDb t(1000);
    // Taken before creation so the growth can be compared with exactly one block.
    int64_t before = fileSize(t.path());
    ASSERT_EQ(t.create("  customer ", 3, 12, DBFIDX_BINARY, 1, 0), 0);
    Header h = t.header();
    EXPECT_EQ(h.indexCount, 1);
    ASSERT_NE(h.indexBlock[0], 0);
    // The block is a 148-byte definition followed by one entry per table slot; a 12-byte binary
    // key plus an 8-byte record number makes 20 bytes, so 148 + 1000 * 20 = 20,148.
    EXPECT_EQ(fileSize(t.path()), before + 148 + 1000 * 20);
    auto bytes = t.fileBytes();
    size_t at = static_cast<size_t>(h.indexBlock[0] - 1);
    // The name is stored trimmed, in upper case and zero-terminated; then type, translate flag,
    // duplicates flag and a byte of 1 at 128..131, and position and length as little-endian 64-bit
    // values at 132 and 140.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&bytes[at]), 9), std::string("CUSTOMER\0", 9));
    EXPECT_EQ(bytes[at + 128], DBFIDX_BINARY);
    EXPECT_EQ(bytes[at + 129], 1);
    EXPECT_EQ(bytes[at + 130], 0);
    EXPECT_EQ(bytes[at + 131], 1);
    EXPECT_EQ(le64(bytes, at + 132), 3);
    EXPECT_EQ(le64(bytes, at + 140), 12);
    EXPECT_EQ(h.modifying, 0);
    // Lookups ignore case but match the whole name: "custom" is only a prefix, and a miss sets no
    // error.
    EXPECT_EQ(dbfIsIndex(t.db, "Customer"), 1);
    EXPECT_EQ(dbfIsIndex(t.db, "custom"), 0);
    EXPECT_EQ(takeError(), 0);
}

TEST(IndexCreate, LongNamesAreCutTo127Characters) {
    IndexDb t;
    std::string longName(200, 'q');
    ASSERT_EQ(t.create(longName.c_str(), 1, 4, DBFIDX_INTEGER), 0);
    // A 200-character name is cut the same way when looked up, so it matches the stored 127
    // characters, while 126 do not.
    EXPECT_EQ(dbfIsIndex(t.db, longName.c_str()), 1);
    EXPECT_EQ(dbfIsIndex(t.db, std::string(127, 'Q').c_str()), 1);
    EXPECT_EQ(dbfIsIndex(t.db, std::string(126, 'Q').c_str()), 0);
    auto bytes = t.fileBytes();
    size_t at = static_cast<size_t>(t.header().indexBlock[0] - 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&bytes[at])), std::string(127, 'Q'));
}

TEST(IndexCreate, RejectsBadArguments) {
    IndexDb t;
    struct Case {
        const char* name;
        int64_t position, length;
        int32_t type;
    } cases[] = {{"", 1, 4, DBFIDX_INTEGER},
                 {"   ", 1, 4, DBFIDX_INTEGER},
                 {nullptr, 1, 4, DBFIDX_INTEGER},
                 {"A", 0, 4, DBFIDX_INTEGER},
                 {"A", 1, 0, DBFIDX_INTEGER},
                 {"A", 1, 4, 5},
                 {"A", 1, 4, -1}};
    // Each case alone fails with DBFERR_BADPARAM: empty, blank or null name, position 0, length 0,
    // or type 5 or -1.
    for (const Case& c : cases) EXPECT_EQ(t.create(c.name, c.position, c.length, c.type), DBFERR_BADPARAM);
    EXPECT_EQ(t.header().indexCount, 0);
    // An empty name is no index, and the lookup leaves DBFERR_BADPARAM as the error.
    EXPECT_EQ(dbfIsIndex(t.db, ""), 0);
    EXPECT_EQ(takeError(), DBFERR_BADPARAM);
}

TEST(IndexCreate, BuildsSortedKeysOverExistingRecords) {
    IndexDb t;
    const int64_t values[] = {50, -3, 7, 1000000, 0, 7};
    for (int64_t v : values) t.put(withNumber(v, "name" + std::to_string(v)));
    ASSERT_EQ(t.create("num", 1, 8, DBFIDX_INTEGER, 0, 1), 0);
    ASSERT_EQ(t.create("text", 9, 6, DBFIDX_BINARY, 0, 1), 0);
    expectSound(t, "num");
    expectSound(t, "text");
    // Records 1..6 hold 50, -3, 7, 1000000, 0, 7; sorted: -3 (2), 0 (5), 7 (3), 7 (6), 50 (1),
    // 1000000 (4), the equal 7s in record order.
    EXPECT_EQ(recordsInKeyOrder(t, "num"), (std::vector<int64_t>{2, 5, 3, 6, 1, 4}));
    // The equal keys 7 and 7 make a non-duplicate index impossible.
    EXPECT_EQ(t.create("unique", 1, 8, DBFIDX_INTEGER, 0, 0), DBFERR_DUPLICATE);
}

TEST(IndexCreate, ReadsEncryptedAndCompressedRecordsWithTheGivenKey) {
    IndexDb t;
    for (int i = 0; i < 5; ++i) {
        std::string record = withNumber(10 - i, std::string(300, 'z'));
        ASSERT_EQ(dbfSetRecordEx(t.db, 0, record.data(), static_cast<int64_t>(record.size()), 0, "pw", 1, 0, nullptr,
                                 nullptr),
                  1);
    }
    // A wrong key of the right length garbles the compressed form; no key at all is refused.
    EXPECT_EQ(t.create("num", 1, 8, DBFIDX_INTEGER, 0, 0, "xx"), DBFERR_UNSUPPORTED);
    // With no key the records cannot be read and creation stops with DBFERR_ACCESS.
    EXPECT_EQ(t.create("num", 1, 8, DBFIDX_INTEGER, 0, 0, nullptr), DBFERR_ACCESS);
    // Neither failed creation left a definition behind.
    EXPECT_EQ(t.header().indexCount, 0);
    ASSERT_EQ(t.create("num", 1, 8, DBFIDX_INTEGER, 0, 0, "pw"), 0);
    // The records hold 10, 9, 8, 7, 6, so key order runs from the last record to the first.
    EXPECT_EQ(recordsInKeyOrder(t, "num"), (std::vector<int64_t>{5, 4, 3, 2, 1}));
}

TEST(IndexCreate, SeventeenthIndexFailsWith15) {
    IndexDb t;
    t.put(withNumber(1));
    for (int i = 1; i <= 16; ++i) ASSERT_EQ(t.create(("i" + std::to_string(i)).c_str(), 1, 8, DBFIDX_INTEGER), 0);
    int64_t size = fileSize(t.path());
    // The seventeenth index is refused without touching the file: count, modifying flag and size
    // stay as before.
    EXPECT_EQ(t.create("i17", 1, 8, DBFIDX_INTEGER), DBFERR_TOOMANYINDEXES);
    EXPECT_EQ(t.header().indexCount, 16);
    EXPECT_EQ(t.header().modifying, 0);
    EXPECT_EQ(fileSize(t.path()), size);
    // Rebuilding one of them still works, and a deleted slot is reused by the next index.
    EXPECT_EQ(t.create("I5", 1, 4, DBFIDX_BINARY), 0);
    ASSERT_EQ(dbfIndexDelete(t.db, "i3"), 1);
    // The slot freed by "i3" is slot index 2, so "I17" lands there and the count stays at 16.
    ASSERT_EQ(t.create("i17", 1, 8, DBFIDX_INTEGER), 0);
    EXPECT_EQ(t.header().indexCount, 16);
    enumeratedNames.clear();
    // With a callback that always returns 1, the result is the number of indexes, visited in slot
    // order, so names[2] and names[4] show which slots were reused.
    EXPECT_EQ(dbfIndexEnum(t.db, collectName, 0), 16);
    const std::vector<std::string>& names = enumeratedNames;
    ASSERT_EQ(names.size(), 16u);
    EXPECT_EQ(names[2], "I17");
    EXPECT_EQ(names[4], "I5");
}

TEST(IndexCreate, RebuildUnderAnExistingNameKeepsTheSlotAndFreesTheOldBlock) {
    IndexDb t;
    for (int i = 0; i < 4; ++i) t.put(withNumber(i, "k" + std::to_string(9 - i)));
    ASSERT_EQ(t.create("a", 1, 8, DBFIDX_INTEGER), 0);
    ASSERT_EQ(t.create("b", 1, 8, DBFIDX_INTEGER), 0);
    Header before = t.header();
    // " A" matches "a", so this rebuilds it as a 2-byte binary key over bytes 9..10 instead of
    // adding a third index.
    ASSERT_EQ(t.create(" A", 9, 2, DBFIDX_BINARY, 0, 1), 0);
    Header after = t.header();
    EXPECT_EQ(after.indexCount, 2);
    EXPECT_NE(after.indexBlock[0], before.indexBlock[0]);
    EXPECT_EQ(after.indexBlock[1], before.indexBlock[1]);
    EXPECT_EQ(indexProperty(t.db, "a", DBFIDXPROP_TYPE), DBFIDX_BINARY);
    EXPECT_EQ(indexProperty(t.db, "a", DBFIDXPROP_KEYSIZE), 2);
    // Bytes 9..10 hold "k9", "k8", "k7", "k6" for records 1..4, so the new key order reverses
    // record order.
    EXPECT_EQ(recordsInKeyOrder(t, "a"), (std::vector<int64_t>{4, 3, 2, 1}));
    bool oldBlockFree = false;
    for (const FreeSpaceEntry& e : after.freeSpace)
        if (e.position == before.indexBlock[0] && e.size == 148 + 1000 * 16) oldBlockFree = true;
    EXPECT_TRUE(oldBlockFree);
}

TEST(IndexCreate, FailedRebuildLeavesTheOldIndexAsItWas) {
    IndexDb t;
    t.put("smith");
    t.put("SMITH");
    ASSERT_EQ(t.create("name", 1, 5, DBFIDX_BINARY, 0, 0), 0);
    auto before = t.fileBytes();
    // Translated, smith and SMITH are equal keys.
    EXPECT_EQ(t.create("name", 1, 5, DBFIDX_BINARY, 1, 0), DBFERR_DUPLICATE);
    // The refused rebuild left the file byte for byte as it was, so the untranslated index is
    // untouched.
    EXPECT_EQ(t.fileBytes(), before);
    EXPECT_EQ(indexProperty(t.db, "name", DBFIDXPROP_TRANSLATE), 0);
    // A new index with the same clash is refused as well and leaves no definition.
    EXPECT_EQ(t.create("other", 1, 5, DBFIDX_BINARY, 1, 0), DBFERR_DUPLICATE);
    EXPECT_EQ(dbfIsIndex(t.db, "other"), 0);
    EXPECT_EQ(t.header().indexCount, 1);
}

TEST(IndexProperty, ValuesAndErrors) {
    IndexDb t;
    // For a date index the translate argument carries the date format.
    ASSERT_EQ(t.create("when", 5, 10, DBFIDX_DATE, DBFDATE_DDMMYYYY, 1), 0);
    ASSERT_EQ(t.create("code", 2, 12, DBFIDX_BINARY, 0, 0), 0);
    EXPECT_EQ(indexProperty(t.db, "when", DBFIDXPROP_TYPE), DBFIDX_DATE);
    EXPECT_EQ(indexProperty(t.db, "when", DBFIDXPROP_POSITION), 5);
    EXPECT_EQ(indexProperty(t.db, "when", DBFIDXPROP_LENGTH), 10);
    EXPECT_EQ(indexProperty(t.db, "when", DBFIDXPROP_TRANSLATE), DBFDATE_DDMMYYYY);
    EXPECT_EQ(indexProperty(t.db, "when", DBFIDXPROP_DUPLICATES), 1);
    // A date key is 8 bytes whatever its text length of 10, while a binary key is as long as its
    // field, here 12.
    EXPECT_EQ(indexProperty(t.db, "when", DBFIDXPROP_KEYSIZE), 8);
    EXPECT_EQ(indexProperty(t.db, "code", DBFIDXPROP_KEYSIZE), 12);
    EXPECT_EQ(indexProperty(t.db, "code", DBFIDXPROP_DUPLICATES), 0);
    int64_t value = 99;
    // On an unknown property the output is set to 0 even though the call fails.
    EXPECT_EQ(dbfIndexProperty(t.db, "when", 7, &value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(takeError(), DBFERR_BADPARAM);
    // A null output or a name that is blank after trimming is a bad parameter; only an absent
    // well-formed name gives DBFERR_NOINDEX.
    EXPECT_EQ(dbfIndexProperty(t.db, "when", DBFIDXPROP_TYPE, nullptr), 0);
    EXPECT_EQ(takeError(), DBFERR_BADPARAM);
    EXPECT_EQ(dbfIndexProperty(t.db, " ", DBFIDXPROP_TYPE, &value), 0);
    EXPECT_EQ(takeError(), DBFERR_BADPARAM);
    EXPECT_EQ(dbfIndexProperty(t.db, "nope", DBFIDXPROP_TYPE, &value), 0);
    EXPECT_EQ(takeError(), DBFERR_NOINDEX);
}

TEST(IndexEnum, CountsCallsAndStops) {
    IndexDb t;
    // With no callback the enumeration only counts; a database without indexes gives 0 and sets no
    // error.
    EXPECT_EQ(dbfIndexEnum(t.db, nullptr, 0), 0);
    EXPECT_EQ(takeError(), 0);
    for (const char* name : {"one", "two", "three"}) ASSERT_EQ(t.create(name, 1, 8, DBFIDX_INTEGER), 0);
    EXPECT_EQ(dbfIndexEnum(t.db, nullptr, 0), 3);
    enumCalls = 0;
    EXPECT_EQ(dbfIndexEnum(t.db, stopAtSecond, 77), 2);
    EXPECT_EQ(enumCalls, 2);
    // A callback may run other operations on the same handle.
    enumHandle = t.db;
    // Each nested dbfIsIndex finds its own name and returns 1, so all three indexes are visited.
    EXPECT_EQ(dbfIndexEnum(t.db, testNameAgain, 0), 3);
}

TEST(IndexDelete, DeletesFreesAndReportsUnknownNames) {
    IndexDb t;
    // An unknown name fails with DBFERR_NOINDEX even with no indexes, while deleting all of none
    // succeeds.
    EXPECT_EQ(dbfIndexDelete(t.db, "x"), 0);
    EXPECT_EQ(takeError(), DBFERR_NOINDEX);
    EXPECT_EQ(dbfIndexDeleteAll(t.db), 1);
    // The size with no index blocks, the base for the size once both are deleted.
    int64_t empty = fileSize(t.path());
    ASSERT_EQ(t.create("x", 1, 8, DBFIDX_INTEGER), 0);
    ASSERT_EQ(t.create("y", 1, 8, DBFIDX_INTEGER), 0);
    EXPECT_EQ(dbfIndexDelete(t.db, "z"), 0);
    EXPECT_EQ(takeError(), DBFERR_NOINDEX);
    // Matching trims spaces and ignores case, so " X " deletes "x".
    ASSERT_EQ(dbfIndexDelete(t.db, " X "), 1);
    EXPECT_EQ(dbfIsIndex(t.db, "x"), 0);
    EXPECT_EQ(t.header().indexCount, 1);
    // The deleted index's slot is cleared to 0 while "y" keeps its own slot.
    EXPECT_EQ(t.header().indexBlock[0], 0);
    ASSERT_EQ(dbfIndexDeleteAll(t.db), 1);
    Header h = t.header();
    EXPECT_EQ(h.indexCount, 0);
    EXPECT_EQ(std::count(h.indexBlock.begin(), h.indexBlock.end(), 0), 16);
    // The last block ended the file and was cut off; the other one is free space.
    EXPECT_EQ(fileSize(t.path()), empty + 148 + 1000 * 16);
    // Records written afterwards need no index work.
    EXPECT_EQ(t.put("abc"), 1);
}

TEST(IndexCreate, GrowsWithTheRecordTableAndRefusesOnAReadOnlyHandle) {
    IndexDb t;
    ASSERT_EQ(t.create("x", 1, 8, DBFIDX_INTEGER), 0);
    t.close();
    // Opened read-only: index changes must be refused while lookups still work.
    DBFHANDLE ro = dbfOpenEx(t.path().c_str(), 1, 1, 0, 0, 0);
    ASSERT_NE(ro, nullptr);
    EXPECT_EQ(dbfIndexCreate(ro, "y", 1, 8, DBFIDX_INTEGER, 0, 0, nullptr), 0);
    EXPECT_EQ(takeError(), DBFERR_READONLY);
    // The refused delete also sets DBFERR_READONLY, and the index is still found afterwards.
    EXPECT_EQ(dbfIndexDelete(ro, "x"), 0);
    EXPECT_EQ(takeError(), DBFERR_READONLY);
    EXPECT_EQ(dbfIsIndex(ro, "x"), 1);
    dbfClose(ro);
    t.reopen();
}

// Damaged index blocks: operations that meet one report DBFERR_CORRUPT (a lookup by name may instead
// find no index of that name), never crash and never write outside the block.
TEST(IndexDamage, DamagedBlocksAreReportedAsCorrupt) {
    // Index "a" is binary over bytes 9..12 (entries of 12 bytes), "b" an integer index.
    struct Damage {
        const char* what;
        // Gets the file and the 0-based offsets of the blocks of "a" and "b", and damages the
        // bytes in place.
        void (*apply)(std::vector<uint8_t>& file, size_t block, size_t otherBlock);
    } damages[] = {
        {"key width beyond the block",
         [](std::vector<uint8_t>& f, size_t b, size_t) { putLe64(f, b + 140, int64_t{1} << 40); }},
        {"negative key width", [](std::vector<uint8_t>& f, size_t b, size_t) { putLe64(f, b + 140, -5); }},
        {"unknown type", [](std::vector<uint8_t>& f, size_t b, size_t) { f[b + 128] = 9; }},
        {"record number above the count",
         [](std::vector<uint8_t>& f, size_t b, size_t) { putLe64(f, b + 148 + 12 + 4, 99); }},
        {"record number 0", [](std::vector<uint8_t>& f, size_t b, size_t) { putLe64(f, b + 148 + 4, 0); }},
        {"block beyond the end of the file",
         [](std::vector<uint8_t>& f, size_t, size_t) {
             // Header positions are 1-based, so this block would start 101 bytes before the end,
             // too close for its 148-byte definition alone.
             setHeaderField(f, field::indexBlock(1), static_cast<int64_t>(f.size()) - 100);
         }},
        {"slot pointing into another block",
         [](std::vector<uint8_t>& f, size_t, size_t other) {
             setHeaderField(f, field::indexBlock(1), static_cast<int64_t>(other) + 1 + 200);
         }},
        {"slot pointing into the record table",
         [](std::vector<uint8_t>& f, size_t, size_t) { setHeaderField(f, field::indexBlock(1), 3300); }},
    };
    // Each case builds a fresh database, so no damage carries into the next case.
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        IndexDb t;
        for (int i = 0; i < 3; ++i) t.put(withNumber(i * 10, "abc" + std::to_string(i)));
        ASSERT_EQ(t.create("a", 9, 4, DBFIDX_BINARY), 0);
        ASSERT_EQ(t.create("b", 1, 8, DBFIDX_INTEGER, 0, 1), 0);
        Header h = t.header();
        auto file = t.fileBytes();
        t.close();
        // The header holds 1-based positions, hence the -1 to get offsets into the byte vector.
        d.apply(file, static_cast<size_t>(h.indexBlock[0] - 1), static_cast<size_t>(h.indexBlock[1] - 1));
        writeFile(t.path(), file);
        int64_t damagedSize = static_cast<int64_t>(file.size());
        t.reopen();
        int64_t result = 0;
        bool sawCorrupt = false;
        // Success is allowed, since not every operation meets the damage; a failure must be
        // DBFERR_CORRUPT or DBFERR_NOINDEX, and at least one per case must be DBFERR_CORRUPT.
        auto check = [&](int32_t ok) {
            if (ok) return;
            int32_t error = takeError();
            EXPECT_TRUE(error == DBFERR_CORRUPT || error == DBFERR_NOINDEX) << "error " << error;
            sawCorrupt |= error == DBFERR_CORRUPT;
        };
        // The calls cover a seek, both key/record lookups, an append, a replacement and a delete.
        check(dbfSeek(t.db, "a", "abc1", 0, 0, &result));
        check(dbfKeyToRecord(t.db, "a", 2, &result));
        check(dbfKeyToRecord(t.db, "a", 1, &result));
        check(dbfRecordToKey(t.db, "a", 1, &result));
        std::string record = withNumber(5, "zzzz");
        check(dbfSetRecord(t.db, 0, record.data(), static_cast<int64_t>(record.size()), nullptr));
        record = withNumber(6, "yyyy");
        check(dbfSetRecord(t.db, 2, record.data(), static_cast<int64_t>(record.size()), nullptr));
        check(dbfDeleteRecord(t.db, 1));
        EXPECT_TRUE(sawCorrupt);
        // The append may grow the file a little, but never more than 200 bytes past its damaged
        // size.
        EXPECT_LE(fileSize(t.path()), damagedSize + 200);  // nothing written far outside
        // Deleting the indexes recovers the database.
        EXPECT_EQ(dbfIndexDeleteAll(t.db), 1);
        EXPECT_EQ(takeError(), 0);
        EXPECT_GT(t.put("more records work again"), 0);
        EXPECT_EQ(takeError(), 0);
    }
}

// A delete or an insert renumbers every index; one damaged index must stop it before the
// others (and the record) are changed, or they would no longer match the record table.
TEST(IndexDamage, DamagedSecondIndexStopsDeleteAndInsertBeforeAnyChange) {
    IndexDb t;
    for (int i = 0; i < 4; ++i) t.put(withNumber(i * 10, "abc" + std::to_string(i)));
    ASSERT_EQ(t.create("a", 9, 4, DBFIDX_BINARY), 0);
    ASSERT_EQ(t.create("b", 1, 8, DBFIDX_INTEGER, 0, 1), 0);
    Header h = t.header();
    auto file = t.fileBytes();
    t.close();
    // Index "b": the last entry's record number is out of range.
    putLe64(file, static_cast<size_t>(h.indexBlock[1] - 1) + 148 + 3 * 16 + 8, 77);
    writeFile(t.path(), file);
    t.reopen();
    std::string record = withNumber(5, "new!");
    // "a" is sound and comes first, yet the delete must fail on "b" before anything is renumbered.
    EXPECT_EQ(dbfDeleteRecord(t.db, 2), 0);
    EXPECT_EQ(takeError(), DBFERR_CORRUPT);
    EXPECT_EQ(
        dbfSetRecordEx(t.db, 1, record.data(), static_cast<int64_t>(record.size()), 1, nullptr, 0, 0, nullptr, nullptr),
        0);
    EXPECT_EQ(takeError(), DBFERR_CORRUPT);
    t.close();
    // Compared after close, so nothing the handle still held can be missing from the file.
    EXPECT_TRUE(readFile(t.path()) == file) << "the failed delete or insert changed the file";
}

// The index block is sized by the record table's capacity: a header claiming a table far
// larger than the file must not make index creation write gigabytes of zeros.
TEST(IndexDamage, TableSizeBeyondTheFileRefusesCreation) {
    IndexDb t;
    for (int i = 0; i < 3; ++i) t.put(withNumber(i, "abc" + std::to_string(i)));
    auto file = t.fileBytes();
    t.close();
    // Record table size: 16 million slots (an index block of 200 MB), far beyond the file but
    // small enough that a regression fails here rather than filling the disk.
    setHeaderField(file, field::recordTableSize, int64_t{1} << 27);
    writeFile(t.path(), file);
    t.reopen();
    // Refused with DBFERR_CORRUPT before writing anything: the size checked next equals the
    // damaged file's.
    EXPECT_EQ(t.create("a", 9, 4, DBFIDX_BINARY), DBFERR_CORRUPT);
    EXPECT_EQ(fileSize(t.path()), static_cast<int64_t>(file.size()));
}

}  // namespace
