// The sliced data search against one engine search per hit (the search as the dialog ran it
// before): the same records for a table of queries and windows over plain, compressed and
// encrypted records, in slices of any number of hits; a failure that keeps the hits before it;
// the progress texts.
#include <gtest/gtest.h>

#include "explorer/logic/data_search.h"
#include "test_support.h"

using namespace explorer;
using tarn::test::ScratchDir;

namespace {

// Records found by the engine's search, one call per hit, as the dialog searched before.
std::vector<int64_t> engineSearch(DBFHANDLE db, const SearchRequest& request, int64_t count, const std::string& key) {
    const SearchOutcome outcome = runSearch(request.start, count, [&](int64_t start) -> int64_t {
        int64_t found = 0;
        dbfClearError();
        const int32_t result =
            dbfSearch(db, start, request.query.data(), static_cast<int64_t>(request.query.size()), request.position,
                      request.length, key.empty() ? nullptr : key.c_str(), 0, nullptr, 0, &found);
        if (dbfGetError() != 0) return -1;
        return result ? found : 0;
    });
    return outcome.found;
}

std::vector<int64_t> slicedSearch(DBFHANDLE db, const SearchRequest& request, int64_t count, const std::string& key,
                                  int hitsPerSlice) {
    DataSearch search = startDataSearch(request, count);
    int slices = 0;
    while (!search.finished && slices++ < 1000) {
        int left = hitsPerSlice;
        continueDataSearch(search, db, key, [&] { return --left > 0; });
    }
    EXPECT_EQ(search.error, 0);
    EXPECT_TRUE(search.finished);
    return search.found;
}

}  // namespace

TEST(DataSearch, FindsWhatTheEngineFindsInEveryWindow) {
    ScratchDir dir;
    const std::string path = dir.file("search.kvr");
    dbfClearError();
    DBFHANDLE db = dbfOpenEx(path.c_str(), 0, 0, 1, 0, 3600);
    ASSERT_NE(db, nullptr);
    const std::string key = "secret";
    const std::vector<std::pair<std::string, int32_t>> records = {
        {"abc at the start", DBF_COMPRESS_NONE},
        {"nothing here", DBF_COMPRESS_NONE},
        {"tail abc", DBF_COMPRESS_RLE},
        {std::string(600, 'x') + "abc" + std::string(300, 'y'), DBF_COMPRESS_LZW},
        {std::string("a\0bc\0abc", 8), DBF_COMPRESS_NONE},
        {"ab", DBF_COMPRESS_NONE},
        {"xxabcxx", DBF_COMPRESS_NONE},
    };
    for (const auto& [bytes, compression] : records) {
        dbfSetRecordEx(db, 0, bytes.data(), static_cast<int64_t>(bytes.size()), 0, key.c_str(), compression, 0, nullptr,
                       nullptr);
        ASSERT_EQ(dbfGetError(), 0);
    }
    const int64_t count = static_cast<int64_t>(records.size());
    struct Case {
        std::string query;
        int64_t start, position, length;
    };
    const std::vector<Case> cases = {
        {"abc", 1, 0, 0}, {"abc", 3, 0, 0},      {"abc", 1, 1, 3}, {"abc", 1, 3, 3}, {"abc", 1, 3, 5},
        {"abc", 1, 6, 0}, {"abc", 1, 601, 3},    {"abc", 1, 0, 2}, {"ABC", 1, 0, 0}, {std::string(1, '\0'), 1, 0, 0},
        {"b", 7, 0, 0},   {"abc", 1, 100, 1000}, {"xyz", 1, 0, 0}, {"x", 1, 1, 1},
    };
    for (const Case& c : cases) {
        SearchRequest request{c.query, c.start, c.position, c.length};
        const std::vector<int64_t> expected = engineSearch(db, request, count, key);
        for (int perSlice : {1, 2, 1000}) {
            EXPECT_EQ(slicedSearch(db, request, count, key, perSlice), expected)
                << "query " << c.query << " from " << c.start << " at " << c.position << " length " << c.length
                << " in slices of " << perSlice;
        }
    }
    dbfClearError();
    dbfClose(db);
}

TEST(DataSearch, FailureEndsTheSearchAndKeepsEarlierHits) {
    ScratchDir dir;
    const std::string path = dir.file("failure.kvr");
    dbfClearError();
    DBFHANDLE db = dbfOpenEx(path.c_str(), 0, 0, 1, 0, 3600);
    ASSERT_NE(db, nullptr);
    // Records 2 and 4 hold "a"; record 5 is stored with zlib and encrypted with a key the search
    // does not have, so it cannot be decoded.
    for (int n = 1; n <= 6; ++n) {
        const std::string bytes = n % 2 == 0 ? "a" : "b";
        dbfSetRecordEx(db, 0, bytes.data(), 1, 0, n == 5 ? "other" : "key", n == 5 ? DBF_COMPRESS_LZW : 0, 0, nullptr,
                       nullptr);
    }
    ASSERT_EQ(dbfGetError(), 0);
    DataSearch search = startDataSearch(SearchRequest{"a", 2, 0, 0}, 6);
    EXPECT_EQ(searchProgressPerMille(search), 0);
    EXPECT_EQ(searchProgressText(search), "Searching from record 2 of 6: 0 found");
    EXPECT_EQ(continueDataSearch(search, db, "key", [] { return false; }), 1u);  // one hit per slice
    EXPECT_FALSE(search.finished);
    EXPECT_EQ(search.next, 3);
    EXPECT_EQ(searchProgressPerMille(search), 200);
    EXPECT_EQ(searchProgressText(search), "Searching from record 3 of 6: 1 found");
    while (!search.finished) continueDataSearch(search, db, "key", [] { return true; });
    EXPECT_EQ(search.found, (std::vector<int64_t>{2, 4}));
    EXPECT_NE(search.error, 0);
    EXPECT_EQ(dbfGetError(), search.error);  // left pending for the error box
    dbfClearError();
    dbfClose(db);

    // Nothing to search: a start beyond the last record.
    EXPECT_TRUE(startDataSearch(SearchRequest{"a", 7, 0, 0}, 6).finished);
}
