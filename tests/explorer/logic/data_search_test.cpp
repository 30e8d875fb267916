// The worker's data search against the engine's own search on the same records: a table of
// queries and windows over plain, compressed and encrypted records; a read failure that keeps
// the hits before it; a stop part way; a read refused by an error pending elsewhere.
#include <gtest/gtest.h>

#include "explorer/logic/data_search.h"
#include "test_support.h"

using namespace explorer;
using tarn::test::ScratchDir;

namespace {

// The engine's callback has no room for a pointer in its 32-bit user value.
std::vector<int64_t>* engineHits = nullptr;

int32_t DBFAPI collectHit(DBFHANDLE, int64_t record, int64_t, int32_t) {
    engineHits->push_back(record);
    return 1;
}

// Every record the engine's search finds in one call (its callback sees each hit).
std::vector<int64_t> engineSearch(DBFHANDLE db, const SearchRequest& request, const std::string& keys) {
    std::vector<int64_t> hits;
    engineHits = &hits;
    int64_t count = 0;
    dbfClearError();
    dbfSearch(db, request.start, request.query.data(), static_cast<int64_t>(request.query.size()), request.position,
              request.length, keys.empty() ? nullptr : keys.c_str(), 0, collectHit, 0, &count);
    EXPECT_EQ(dbfGetError(), 0);
    engineHits = nullptr;
    return hits;
}

struct Walk {
    std::vector<int64_t> found;
    int64_t searched = 0;
    int32_t error = 0;
};

Walk walk(DBFHANDLE db, const SearchRequest& request, int64_t count, const std::string& keys,
          DataSearchCalls calls = {}) {
    Walk result;
    calls.found = [&](int64_t r) { result.found.push_back(r); };
    calls.searched = [&](int64_t r) { result.searched = r; };
    dbfClearError();
    result.error = walkDataSearch(db, request, count, keys, calls);
    return result;
}

DBFHANDLE openScratch(const ScratchDir& dir, const char* name) {
    dbfClearError();
    DBFHANDLE db = dbfOpenEx(dir.file(name).c_str(), 0, 0, 1, 0, 3600);
    EXPECT_NE(db, nullptr) << dbfGetError();
    return db;
}

}  // namespace

TEST(DataSearch, MatchRuleFollowsTheWindow) {
    const std::string record = "xxabcxxabc";
    const auto* bytes = reinterpret_cast<const uint8_t*>(record.data());
    struct Case {
        int64_t position, length, expected;
    };
    const Case cases[] = {
        {0, 0, 3},  {1, 0, 3}, {3, 3, 3},  {3, 2, 0},  {4, 0, 8}, {8, 3, 8},
        {8, 99, 8}, {9, 0, 0}, {11, 0, 0}, {-5, 5, 3}, {1, 4, 0}, {2, 4, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(findInRecord(bytes, 10, "abc", c.position, c.length), c.expected)
            << "at " << c.position << " length " << c.length;
    }
    EXPECT_EQ(findInRecord(bytes, 10, "ABC", 0, 0), 0);  // letter case counts
    EXPECT_EQ(findInRecord(bytes, 0, "a", 0, 0), 0);
}

TEST(DataSearch, FindsWhatTheEngineFinds) {
    ScratchDir dir;
    DBFHANDLE db = openScratch(dir, "search.kvr");
    ASSERT_NE(db, nullptr);
    const std::string keys = "secret";
    const std::vector<std::pair<std::string, int32_t>> records = {
        {"abc at the start", DBF_COMPRESS_NONE},
        {"nothing here", DBF_COMPRESS_RLE},
        {"tail abc", DBF_COMPRESS_RLE},
        {std::string(70000, 'x') + "abc" + std::string(300, 'y'), DBF_COMPRESS_LZW},
        {std::string("a\0bc\0abc", 8), DBF_COMPRESS_NONE},
        {"ab", DBF_COMPRESS_NONE},
        {"xxabcxx", DBF_COMPRESS_NONE},
    };
    for (size_t i = 0; i < records.size(); ++i) {
        dbfClearError();
        dbfSetRecordEx(db, 0, records[i].first.data(), static_cast<int64_t>(records[i].first.size()), 0, keys.c_str(),
                       records[i].second, 0, nullptr, nullptr);
        ASSERT_EQ(dbfGetError(), 0) << i;
    }
    const int64_t count = static_cast<int64_t>(records.size());
    const SearchRequest requests[] = {
        {"abc", 1, 0, 0}, {"abc", 3, 0, 0},     {"abc", 1, 1, 3},     {"abc", 1, 3, 3}, {"abc", 1, 3, 5},
        {"abc", 1, 6, 0}, {"abc", 1, 70001, 3}, {"abc", 1, 0, 2},     {"ABC", 1, 0, 0}, {std::string(1, '\0'), 1, 0, 0},
        {"b", 7, 0, 0},   {"x", 1, 1, 1},       {"nothing", 1, 0, 0}, {"xyz", 1, 0, 0},
    };
    for (const SearchRequest& request : requests) {
        const std::vector<int64_t> expected = engineSearch(db, request, keys);
        const Walk result = walk(db, request, count, keys);
        EXPECT_EQ(result.error, 0);
        EXPECT_EQ(result.found, expected) << "query " << request.query << " from " << request.start << " at "
                                          << request.position << " length " << request.length;
        EXPECT_EQ(result.searched, count);
    }
    dbfClearError();
    dbfClose(db);
}

TEST(DataSearch, ReadFailureEndsTheWalkStopAndRefusedReads) {
    ScratchDir dir;
    DBFHANDLE db = openScratch(dir, "failure.kvr");
    ASSERT_NE(db, nullptr);
    // Records 2, 4 and 6 hold "a"; record 5 is compressed and encrypted with a key the search
    // does not have, so it cannot be decoded.
    for (int n = 1; n <= 6; ++n) {
        const std::string bytes = n % 2 == 0 ? "a" : "b";
        dbfSetRecordEx(db, 0, bytes.data(), 1, 0, n == 5 ? "other" : "key", n == 5 ? DBF_COMPRESS_LZW : 0, 0, nullptr,
                       nullptr);
    }
    ASSERT_EQ(dbfGetError(), 0);
    const SearchRequest request{"a", 2, 0, 0};
    int pauses = 0;
    DataSearchCalls calls;
    calls.pause = [&] { ++pauses; };
    Walk failed = walk(db, request, 6, "key", calls);
    EXPECT_EQ(failed.found, (std::vector<int64_t>{2, 4}));
    EXPECT_EQ(failed.searched, 4);
    EXPECT_NE(failed.error, 0);
    EXPECT_EQ(dbfGetError(), failed.error);  // left pending, not cleared by the walk
    EXPECT_GT(pauses, 0);

    // Stopped before record 4: nothing after it is read.
    int asked = 0;
    calls = {};
    calls.keepGoing = [&] { return ++asked < 3; };
    Walk stopped = walk(db, request, 6, "key", calls);
    EXPECT_EQ(stopped.error, 0);
    EXPECT_EQ(stopped.found, (std::vector<int64_t>{2}));
    EXPECT_EQ(stopped.searched, 3);

    // An error set elsewhere is pending when the walk starts: its reads are refused until that
    // error is cleared (here by the first pause), then it finds what it should.
    dbfClearError();
    int64_t length = 0;
    dbfGetRecordEx(db, 99, nullptr, &length, nullptr, nullptr);
    ASSERT_EQ(dbfGetError(), DBFERR_BADNUMBER);
    calls = {};
    pauses = 0;
    calls.pause = [&] {
        ++pauses;
        dbfClearError();
    };
    Walk refused;
    calls.found = [&](int64_t r) { refused.found.push_back(r); };
    refused.error = walkDataSearch(db, SearchRequest{"b", 1, 0, 0}, 4, "key", calls);
    EXPECT_EQ(refused.error, 0);
    EXPECT_EQ(refused.found, (std::vector<int64_t>{1, 3}));
    EXPECT_EQ(pauses, 1);

    // Records deleted meanwhile: a count larger than the file's ends the walk at the last record.
    dbfClearError();
    Walk beyond = walk(db, SearchRequest{"b", 6, 0, 0}, 9, "key");
    EXPECT_EQ(beyond.error, 0);
    EXPECT_EQ(beyond.searched, 6);
    dbfClearError();
    dbfClose(db);

    EXPECT_EQ(searchProgressText(120, 5000, 3), "Record 120 of 5000: 3 found");
}
