// Seek by key (first probe at the start position), key values, key/record mapping and content
// search with its windows and callback.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "index_fixture.h"

using namespace tarn;
using namespace tarn::test;

namespace {

struct SeekResult {
    int32_t found;
    int64_t position;
};

SeekResult seek(DBFHANDLE db, const char* name, const void* key, int64_t start) {
    // Position starts at -1, a value no case expects, so a call that leaves it unwritten fails the
    // comparison.
    SeekResult r{0, -1};
    r.found = dbfSeek(db, name, key, 0, start, &r.position);
    return r;
}

// The key is passed by the address of the parameter itself, so the integer index reads its 8 bytes
// from this copy.
SeekResult seekNumber(DBFHANDLE db, const char* name, int64_t key, int64_t start = 0) {
    return seek(db, name, &key, start);
}

// Positions count from 1 in key order, so the records put as 30, 10, 20 sit at 10, 20, 30 in
// positions 1 to 3. For example, key 25 from 0 is not found and reports 4, not the insertion point
// 3.
TEST(Seek, ProbesFromTheStartPosition) {
    IndexDb t;
    ASSERT_EQ(t.create("num", 1, 8, DBFIDX_INTEGER, 0, 1), 0);
    EXPECT_EQ(seekNumber(t.db, "num", 10).found, 0);
    // Even with no entries, the position is 1 rather than the -1 the helper set, so a miss always
    // writes a position.
    EXPECT_EQ(seekNumber(t.db, "num", 10).position, 1);  // empty database
    for (int64_t v : {30, 10, 20}) t.put(withNumber(v));
    struct Case {
        int64_t key, start;
        int32_t found;
        int64_t position;
    } cases[] = {
        {20, 0, 1, 2}, {25, 0, 0, 4}, {5, 0, 0, 2},                   // not found: the last probe + 1
        {35, 0, 0, 4}, {10, 0, 1, 1}, {30, -4, 1, 3}, {10, 3, 0, 4},  // the key sits only before the start position
        {30, 3, 1, 3}, {20, 2, 1, 2}, {10, 4, 0, 5},                  // start beyond the last entry
    };
    // SCOPED_TRACE tags each failure with its key and start, since one table drives every check.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " from " << c.start);
        SeekResult r = seekNumber(t.db, "num", c.key, c.start);
        EXPECT_EQ(r.found, c.found);
        EXPECT_EQ(r.position, c.position);
    }
    // Every miss above returns 0 without setting an error; only bad calls do.
    EXPECT_EQ(takeError(), 0);
}

TEST(Seek, EqualKeysAreFoundFromEachStartPosition) {
    IndexDb t;
    ASSERT_EQ(t.create("num", 1, 8, DBFIDX_INTEGER, 0, 1), 0);
    // In key order the values sit at positions 1 to 5, so the three 5s hold positions 2, 3 and 4.
    for (int64_t v : {1, 5, 5, 5, 9}) t.put(withNumber(v));
    // From position 1 some equal entry; stepping on from the found position + 1 visits the next.
    SeekResult first = seekNumber(t.db, "num", 5, 1);
    ASSERT_EQ(first.found, 1);
    EXPECT_GE(first.position, 2);
    EXPECT_LE(first.position, 4);
    // From a start on an equal entry the seek stops at that entry, so each start returns itself.
    for (int64_t start : {2, 3, 4}) EXPECT_EQ(seekNumber(t.db, "num", 5, start).position, start);
    // From position 5 only the 9 remains, so 5 is not found.
    EXPECT_EQ(seekNumber(t.db, "num", 5, 5).found, 0);
}

TEST(Seek, FloatBinaryAndNaNKeys) {
    IndexDb t;
    ASSERT_EQ(t.create("real", 1, 8, DBFIDX_FLOAT), 0);
    ASSERT_EQ(t.create("code", 9, 12, DBFIDX_BINARY, 1), 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {1.4, nan, 1.2, -0.0};
    const char* codes[] = {"alpha-000001", "beta", "gamma", "delta"};
    // Each record is the 8 raw bytes of a double, at bytes 1 to 8, followed by the code text read
    // by the "code" index from byte 9.
    for (int i = 0; i < 4; ++i) {
        std::string r(reinterpret_cast<const char*>(&values[i]), 8);
        t.put(r + codes[i]);
    }
    double key = 1.4;
    EXPECT_EQ(seek(t.db, "real", &key, 0).found, 1);
    // In key order the values are -0.0, 1.2, 1.4 and NaN, so 1.4 is at position 3.
    EXPECT_EQ(seek(t.db, "real", &key, 0).position, 3);
    key = 1.3;
    EXPECT_EQ(seek(t.db, "real", &key, 0).found, 0);
    key = 0.0;  // equals the stored -0.0
    EXPECT_EQ(seek(t.db, "real", &key, 0).position, 1);
    key = -nan;  // every NaN is one key, above +infinity
    EXPECT_EQ(seek(t.db, "real", &key, 0).position, 4);
    key = std::numeric_limits<double>::infinity();
    EXPECT_EQ(seek(t.db, "real", &key, 0).found, 0);
    EXPECT_EQ(seek(t.db, "real", &key, 0).position, 5);
    // Binary keys are sought exactly as stored: upper-cased and zero-padded to 12 bytes.
    char code[12] = {};
    std::memcpy(code, "GAMMA", 5);
    EXPECT_EQ(seek(t.db, "code", code, 0).found, 1);
    std::memcpy(code, "gamma", 5);
    // The same letters in lower case miss, because the stored key is upper-cased.
    EXPECT_EQ(seek(t.db, "code", code, 0).found, 0);
}

TEST(Seek, Errors) {
    IndexDb t;
    ASSERT_EQ(t.create("num", 1, 8, DBFIDX_INTEGER), 0);
    int64_t key = 1, result = 5;
    // A null key is refused, and the result that held 5 is set to 0.
    EXPECT_EQ(dbfSeek(t.db, "num", nullptr, 0, 0, &result), 0);
    EXPECT_EQ(takeError(), DBFERR_BADPARAM);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(dbfSeek(t.db, "other", &key, 0, 0, &result), 0);
    EXPECT_EQ(takeError(), DBFERR_NOINDEX);
    // The index is empty, so this seek misses without an error even though the result pointer is
    // null.
    EXPECT_EQ(dbfSeek(t.db, "num", &key, 0, 0, nullptr), 0);  // a null result is allowed
    EXPECT_EQ(takeError(), 0);
}

TEST(KeyMapping, ValuesRecordsAndPositions) {
    IndexDb t;
    ASSERT_EQ(t.create("code", 3, 12, DBFIDX_BINARY), 0);
    // Key order puts the "aaaa" record first, so key position 1 holds record 3's bytes 3 to 14.
    // The trailing "TAIL" lies outside the key.
    for (const char* r : {"..mmmmmmmmmmmm", "..zzzzzzzzzzzz", "..aaaaaaaaaaaaTAIL"}) t.put(r);
    // Exactly 12 bytes are copied.
    std::string buffer(16, '#');
    ASSERT_EQ(dbfKeyValue(t.db, "code", 1, buffer.data()), 1);
    EXPECT_EQ(buffer, "aaaaaaaaaaaa####");
    // Mapping each record to its key position and back must return the same record number.
    for (int64_t record = 1; record <= 3; ++record) {
        int64_t position = 0, back = 0;
        ASSERT_EQ(dbfRecordToKey(t.db, "code", record, &position), 1);
        ASSERT_EQ(dbfKeyToRecord(t.db, "code", position, &back), 1);
        EXPECT_EQ(back, record);
    }
    int64_t result = 7;
    // The lambdas capture copies of these plain values, so every deferred call sees the same
    // handle, buffer and result pointer.
    DBFHANDLE db = t.db;
    char* out = buffer.data();
    int64_t* r = &result;
    struct Case {
        std::function<int32_t()> call;
        int32_t error;
    } cases[] = {
        {[=] { return dbfKeyValue(db, "code", 0, out); }, DBFERR_BADNUMBER},
        {[=] { return dbfKeyValue(db, "code", 4, out); }, DBFERR_BADNUMBER},
        {[=] { return dbfKeyValue(db, "code", 1, nullptr); }, DBFERR_BADPARAM},
        {[=] { return dbfKeyValue(db, "none", 1, out); }, DBFERR_NOINDEX},
        {[=] { return dbfKeyToRecord(db, "code", 4, r); }, DBFERR_BADNUMBER},
        {[=] { return dbfKeyToRecord(db, "code", 1, nullptr); }, DBFERR_BADPARAM},
        {[=] { return dbfRecordToKey(db, "code", 0, r); }, DBFERR_BADNUMBER},
        {[=] { return dbfRecordToKey(db, "code", 1, nullptr); }, DBFERR_BADPARAM},
        {[=] { return dbfRecordToKey(db, "none", 1, r); }, DBFERR_NOINDEX},
    };
    // Each call must return 0 and leave exactly its own error pending; the index in the trace
    // names the failing case.
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cases[i].call(), 0);
        EXPECT_EQ(takeError(), cases[i].error);
    }
    // The failing calls given a result pointer leave it at 0, not the 7 it started with.
    EXPECT_EQ(result, 0);
}

// Search: matches collected through the callback.
struct Match {
    int64_t record, position;
};
// The matches vector and stopAfter are globals shared by the tests. Each callback search clears
// the vector and sets stopAfter first.
std::vector<Match> matches;
int32_t stopAfter = 0;

// The callback returns nonzero to continue. With stopAfter 2, the second match makes the size 2,
// which is not below 2, so the search stops. A value of 0 never stops it.
int32_t DBFAPI collect(DBFHANDLE, int64_t record, int64_t position, int32_t user) {
    EXPECT_EQ(user, 42);
    matches.push_back({record, position});
    return stopAfter == 0 || static_cast<int32_t>(matches.size()) < stopAfter;
}

TEST(Search, WindowsLimitWhereAMatchMayLie) {
    IndexDb t;
    t.put("xxxxxABCxxxx");  // ABC at bytes 6..8
    t.put("xxxxxxABCxxx");  // ABC at bytes 7..9
    t.put("xxxxABCxxABC");  // ABC at bytes 5..7 and 10..12
    t.put("AB");
    // Window 5,4 covers bytes 5 to 8 and so holds record 1's ABC at 6 to 8. Length 0 reads to the
    // record's end: window 11,0 leaves record 3 only bytes 11 and 12, too short.
    struct Case {
        int64_t position, length;
        int64_t firstRecord;  // 0 = no match
    } cases[] = {
        {5, 4, 1}, {7, 3, 2}, {7, 2, 0}, {5, 0, 1}, {0, -1, 1}, {10, 3, 3}, {11, 0, 0}, {1, 3, 4 * 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "window " << c.position << "," << c.length);
        int64_t result = -1;
        int32_t ok = dbfSearch(t.db, 0, "ABC", 3, c.position, c.length, nullptr, 0, nullptr, 0, &result);
        EXPECT_EQ(ok, c.firstRecord != 0);
        EXPECT_EQ(result, c.firstRecord);
    }
    // The window of record 2 from byte 5 with length 4 ends before its ABC is complete.
    matches.clear();
    stopAfter = 0;
    int64_t result = 0;
    // With a callback, the search starts at record 1, and the result is the number of matches, not
    // a record number.
    ASSERT_EQ(dbfSearch(t.db, 1, "ABC", 3, 5, 4, nullptr, 0, collect, 42, &result), 1);
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].record, 1);
    EXPECT_EQ(matches[0].position, 6);
    EXPECT_EQ(matches[1].record, 3);
    EXPECT_EQ(matches[1].position, 5);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(takeError(), 0);
}

TEST(Search, CallbackCountsFirstMatchesAndStops) {
    IndexDb t;
    for (const char* r : {"no", "ab ab ab", "xab", "none", "ab"}) t.put(r);
    int64_t result = 0;
    ASSERT_EQ(dbfSearch(t.db, 0, "ab", 2, 0, 0, nullptr, 0, nullptr, 0, &result), 1);
    EXPECT_EQ(result, 2);  // without a callback: the first matching record
    // Starting at record 3 skips record 2, so "xab" in record 3 is the first match.
    ASSERT_EQ(dbfSearch(t.db, 3, "ab", 2, 0, 0, nullptr, 0, nullptr, 0, &result), 1);
    EXPECT_EQ(result, 3);
    matches.clear();
    stopAfter = 0;
    // "ab ab ab" reports only its first "ab" at position 1. "xab" reports position 2.
    ASSERT_EQ(dbfSearch(t.db, 0, "ab", 2, 0, 0, nullptr, 0, collect, 42, &result), 1);
    EXPECT_EQ(result, 3);  // one match per record
    ASSERT_EQ(matches.size(), 3u);
    EXPECT_EQ(matches[0].record, 2);
    EXPECT_EQ(matches[0].position, 1);
    EXPECT_EQ(matches[1].position, 2);
    EXPECT_EQ(matches[2].record, 5);
    matches.clear();
    stopAfter = 2;
    // The callback stops the search after the match in record 3, and the result counts the two
    // matches made.
    ASSERT_EQ(dbfSearch(t.db, 0, "ab", 2, 0, 0, nullptr, 0, collect, 42, &result), 1);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(matches.size(), 2u);
    // Case matters; nothing found is 0 without an error.
    EXPECT_EQ(dbfSearch(t.db, 0, "AB", 2, 0, 0, nullptr, 0, nullptr, 0, &result), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(takeError(), 0);
}

TEST(Search, ReadsEncryptedRecordsWithTheKeyAndRejectsBadArguments) {
    IndexDb t;
    std::string secret = std::string(200, 's') + "needle";
    ASSERT_EQ(dbfSetRecordEx(t.db, 0, "plain", 5, 0, nullptr, 0, 0, nullptr, nullptr), 1);
    ASSERT_EQ(
        dbfSetRecordEx(t.db, 0, secret.data(), static_cast<int64_t>(secret.size()), 0, "key", 1, 0, nullptr, nullptr),
        1);
    int64_t result = 0;
    // Record 2 is stored with the key "key". Passing the same key lets the search read it and find
    // "needle" after 200 bytes.
    ASSERT_EQ(dbfSearch(t.db, 0, "needle", 6, 0, 0, "key", 0, nullptr, 0, &result), 1);
    EXPECT_EQ(result, 2);
    // Without the key, the encrypted record cannot be read, so the search fails with an access
    // error instead of just missing.
    EXPECT_EQ(dbfSearch(t.db, 0, "needle", 6, 0, 0, nullptr, 0, nullptr, 0, &result), 0);
    EXPECT_EQ(takeError(), DBFERR_ACCESS);
    struct Case {
        const void* data;
        int64_t length, start;
    } cases[] = {{nullptr, 3, 1}, {"abc", 0, 1}, {"abc", -1, 1}, {"abc", 3, 3}};
    for (const Case& c : cases) {
        EXPECT_EQ(dbfSearch(t.db, c.start, c.data, c.length, 0, 0, nullptr, 0, nullptr, 0, &result), 0);
        EXPECT_EQ(takeError(), DBFERR_BADPARAM);
    }
}

}  // namespace
