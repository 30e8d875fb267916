// The document window's texts and refresh against the engine: tree facts, record cells (raw,
// hex, layouts, keys per record, unreadable records), index and key cells of every key type,
// user cells, the refresh's decisions, the access-log view and received messages.
#include <gtest/gtest.h>

#include <cstring>
#include <chrono>
#include <fstream>
#include <thread>

#include "explorer/logic/document_refresh.h"
#include "explorer/logic/view_texts.h"
#include "test_support.h"

using namespace explorer;
using tarn::test::ScratchDir;

namespace {

const TimeDatePictures kPictures{"HH:mm:ss", "yyyy-MM-dd"};

// A document record on a database opened as the explorer opens it (multi-user) or single-user.
struct OpenDocument {
    DocumentRecord record;
    explicit OpenDocument(const std::string& path, bool multiUser = true) {
        dbfClearError();
        record.handle = dbfOpenEx(path.c_str(), 0, 0, multiUser ? 1 : 0, 0, 3600);
        EXPECT_NE(record.handle, nullptr) << dbfGetError();
        char name[2048] = {};
        dbfGetFileName(record.handle, name);
        record.path = name;
    }
    ~OpenDocument() {
        dbfClearError();
        dbfClose(record.handle);
        dbfClearError();
    }
    void add(const std::string& bytes, const char* key = nullptr) {
        dbfClearError();
        dbfSetRecordEx(record.handle, 0, bytes.data(), static_cast<int64_t>(bytes.size()), 0, key, DBF_COMPRESS_NONE, 0,
                       nullptr, nullptr);
        ASSERT_EQ(dbfGetError(), 0);
    }
    std::string cell(int64_t n, int column) { return recordCellText(record, n, column); }
};

std::string le(int64_t value, int width) {
    std::string bytes(static_cast<size_t>(width), '\0');
    for (int i = 0; i < width; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
    return bytes;
}

int64_t utc(int year, int month, int day) {
    int64_t time = 0;
    dbfTimeMake(year, month, day, 0, 0, 0, 1, &time);
    return time;
}

}  // namespace

TEST(DocumentViews, TreeFactsOfAnEmptySharedDatabase) {
    ScratchDir dir;
    OpenDocument doc(dir.file("Stock.KVR"));
    doc.record.searchResults = 3;
    const std::string folder = doc.record.path.substr(0, doc.record.path.find_last_of("\\/"));
    const std::vector<std::pair<int, std::string>> expected = {
        {0, "stock.kvr"},
        {2, "Locks in place: 0"},
        {3, "Record count: 0"},
        {4, "Record table size: 1000"},
        {5, "Indexes in use: 0"},
        {6, "Users connected: 1"},
        {7, "Read-only mode is disabled"},
        {8, "Multi-user mode is enabled"},
        {10, "Network drive is not utilized"},
        {11, "Logging is disabled"},
        {12, "Version of the database: v1.00"},
        {13, "User-data size: 0 bytes"},
        {15, "File path: " + folder},
        {16, "User number: 1"},
        {18, "Search: found 3 results."},
        {17, ""},
    };
    for (const auto& [parameter, text] : expected) {
        EXPECT_EQ(treeItemText(doc.record, parameter, kPictures), text) << "item " << parameter;
    }
    EXPECT_EQ(treeItemText(doc.record, 1, kPictures).rfind("File size: ", 0), 0u);
    EXPECT_EQ(dbfGetError(), 0);
}

TEST(DocumentViews, LastWriteNamesTheWriterAndUserDataSizeFollowsTheData) {
    ScratchDir dir;
    OpenDocument doc(dir.file("w.kvr"));
    dbfUserEdit(doc.record.handle, "Alice", "desk");
    dbfSetUserData(doc.record.handle, "hello", 5);
    int64_t time = 0;
    dbfLastWrite(doc.record.handle, &time, nullptr);
    EXPECT_EQ(treeItemText(doc.record, 14, kPictures), "Last written on " + timeText(time, kPictures) + " by Alice");
    EXPECT_EQ(treeItemText(doc.record, 13, kPictures), "User-data size: 5 bytes");

    // A single-user file names no writer; a file never written shows no time.
    ScratchDir other;
    OpenDocument single(other.file("s.kvr"), false);
    const std::string text = treeItemText(single.record, 14, kPictures);
    EXPECT_EQ(text.find(" by "), std::string::npos) << text;
}

TEST(DocumentViews, RecordCellsShowRawHexAndSize) {
    ScratchDir dir;
    OpenDocument doc(dir.file("r.kvr"));
    doc.add(std::string("A\0B", 3));
    doc.add("");
    EXPECT_EQ(doc.cell(1, 0), "00001");
    EXPECT_EQ(doc.cell(1, 1), "3");
    EXPECT_EQ(doc.cell(1, 2), "A<0>B");
    EXPECT_EQ(doc.cell(1, 3), "41 00 42 ");
    EXPECT_EQ(doc.cell(2, 1), "0");
    EXPECT_EQ(doc.cell(2, 2), "");
    EXPECT_EQ(doc.cell(2, 3), "");
    // Only what fits is read: the cut text is the start of the whole text.
    doc.add(std::string(5000, 'x'));
    EXPECT_EQ(recordCellText(doc.record, 3, 2, 10), std::string(10, 'x'));
    EXPECT_EQ(recordCellText(doc.record, 3, 3, 10).substr(0, 9), "78 78 78 ");
    // A row beyond the records (another user deleted them) reads as inaccessible.
    EXPECT_EQ(doc.cell(9, 1), "N\\A");
    EXPECT_EQ(doc.cell(9, 2), inaccessibleText(8));
    EXPECT_EQ(dbfGetError(), 0);
}

// Painting a page of the record list costs one engine call per row (each call is a whole
// operation on a shared file), counted through the access log, which has a line for each.
TEST(DocumentViews, PaintingAPageReadsEachRowWithOneEngineCall) {
    ScratchDir dir;
    OpenDocument doc(dir.file("p.kvr"));
    for (int n = 1; n <= 40; ++n)
        doc.add(std::string(static_cast<size_t>(30 + n % 5), static_cast<char>('a' + n % 26)));
    doc.add(std::string(300, 'z'));  // longer than the rows before it: read again at its length
    const std::string log = dir.file("p.log");
    ASSERT_EQ(dbfLogging(doc.record.handle, DBFLOG_READ, log.c_str(), 0), 1);
    dropReadCache(doc.record);
    for (int64_t n = 20; n <= 41; ++n)
        for (int column = 0; column < 4; ++column) recordCellText(doc.record, n, column, 40);
    std::ifstream lines(log);
    int reads = 0;
    for (std::string line; std::getline(lines, line);) reads += line.find(",dbfGetRecordEx,") != std::string::npos;
    EXPECT_EQ(reads, 21 + 2);  // rows 20..40 once; row 41 once more for its length
    EXPECT_EQ(recordCellText(doc.record, 41, 1, 40), "300");
    EXPECT_EQ(recordCellText(doc.record, 41, 2, 40), std::string(40, 'z'));
}

// The rows the list is about to paint are read ahead inside one engine operation (a user
// enumeration) on a shared file; painting them then asks the engine nothing, nor does reading
// the same rows ahead again. A single-user handle reads the rows ahead one by one.
TEST(DocumentViews, RowsReadAheadForAPageServeItsCells) {
    for (const bool multiUser : {true, false}) {
        SCOPED_TRACE(multiUser ? "multi-user" : "single-user");
        ScratchDir dir;
        const std::string path = dir.file("a.kvr");
        OpenDocument doc(path, multiUser);
        for (int n = 1; n <= 40; ++n)
            doc.add(std::string(static_cast<size_t>(30 + n % 5), static_cast<char>('a' + n % 26)));
        doc.add(std::string(300, 'z'));
        const std::string log = dir.file("a.log");
        ASSERT_EQ(dbfLogging(doc.record.handle, DBFLOG_READ, log.c_str(), 0), 1);
        auto calls = [&log](const char* function) {
            std::ifstream file(log);
            int count = 0;
            for (std::string line; std::getline(file, line);)
                count += line.find("," + std::string(function) + ",") != std::string::npos;
            return count;
        };
        dropReadCache(doc.record);
        readRecordsAhead(doc.record, 20, 41);
        readRecordsAhead(doc.record, 25, 30);  // all kept: no engine call
        EXPECT_EQ(calls("dbfUserEnum"), 1);
        EXPECT_EQ(calls("dbfGetRecordEx"), 21 + 2);  // row 41 once more for its length
        for (int64_t n = 20; n <= 41; ++n)
            for (int column = 0; column < 4; ++column) recordCellText(doc.record, n, column, 40);
        EXPECT_EQ(calls("dbfGetRecordEx"), 21 + 2);
        EXPECT_EQ(recordCellText(doc.record, 20, 2, 40), std::string(30, 'u'));
        EXPECT_EQ(recordCellText(doc.record, 41, 1, 40), "300");
        EXPECT_EQ(recordCellText(doc.record, 41, 2, 40), std::string(40, 'z'));
        EXPECT_EQ(dbfGetError(), 0);
        if (!multiUser) continue;

        // Another user's change reaches the window as a refresh, after which the rows are read again.
        OpenDocument other(path);
        dbfSetRecord(other.record.handle, 25, "changed", 7, nullptr);
        refreshDocument(doc.record, DBFN_CHANGED);
        readRecordsAhead(doc.record, 20, 41);
        EXPECT_EQ(recordCellText(doc.record, 25, 2, 40), "changed");
        dbfLogging(doc.record.handle, DBFLOG_DISABLE, "", 0);
    }
}

TEST(DocumentViews, ARowIsReadOnceForAllItsCellsAndAgainAfterARefresh) {
    ScratchDir dir;
    const std::string path = dir.file("c.kvr");
    OpenDocument doc(path);
    doc.add("old text");
    const std::string log = dir.file("reads.log");
    ASSERT_TRUE(dbfLogging(doc.record.handle, DBFLOG_READ, log.c_str(), 0));
    auto recordReads = [&log] {
        std::ifstream file(log);
        std::string line;
        int reads = 0;
        while (std::getline(file, line)) reads += line.find(",dbfGetRecordEx,") != std::string::npos;
        return reads;
    };
    for (int column = 0; column < 4; ++column) doc.cell(1, column);
    EXPECT_EQ(recordReads(), 2);  // the length, then the bytes

    OpenDocument other(path);
    dbfSetRecord(other.record.handle, 1, "new text", 8, nullptr);
    refreshDocument(doc.record, DBFN_CHANGED);  // the change's notification
    EXPECT_EQ(doc.cell(1, 2), "new text");
    doc.record.layout.keys = "some key";  // another key: read again
    EXPECT_EQ(doc.cell(1, 2), "new text");
    EXPECT_EQ(recordReads(), 6);
    dbfLogging(doc.record.handle, DBFLOG_DISABLE, "", 0);
}

TEST(DocumentViews, EachRecordIsReadWithItsOwnKeyAndAWrongKeyShowsInItsCellsOnly) {
    ScratchDir dir;
    OpenDocument doc(dir.file("k.kvr"));
    doc.add("first", "k1");
    doc.add("second", "k2");
    doc.add("plain");
    doc.record.layout.keys = "k1 k2";
    EXPECT_EQ(doc.cell(1, 2), "first");
    EXPECT_EQ(doc.cell(2, 2), "second");
    EXPECT_EQ(doc.cell(3, 2), "plain");  // two pieces, record 3: the whole keys text, not needed

    doc.record.layout.keys = "k2 k1";
    EXPECT_NE(doc.cell(1, 2), "first");  // a wrong key of the right length gives other bytes
    doc.record.layout.keys = "";
    EXPECT_EQ(doc.cell(1, 1), "N\\A");
    EXPECT_EQ(doc.cell(1, 2), inaccessibleText(3));
    EXPECT_EQ(doc.cell(1, 3), inaccessibleText(3));
    EXPECT_EQ(doc.cell(3, 3), "70 6C 61 69 6E ");  // the rest still shows
    EXPECT_EQ(dbfGetError(), 0);
}

TEST(DocumentViews, ExtendedCharacterKeysAreConvertedBeforeUse) {
    ScratchDir dir;
    OpenDocument doc(dir.file("x.kvr"));
    doc.add("secret", "AB");
    doc.record.layout.keys = "<65>B";
    EXPECT_NE(doc.cell(1, 2), "secret");
    doc.record.layout.extendedCharacters = 1;
    EXPECT_EQ(doc.cell(1, 2), "secret");
}

TEST(DocumentViews, ActiveLayoutGivesOneCellPerField) {
    ScratchDir dir;
    OpenDocument doc(dir.file("l.kvr"));
    doc.add(le(7, 4) + "Widget" + std::string(2, '\0') + le(1234500, 8));
    FieldLayout layout{"Stock", {}};
    layout.fields = {{"LONG", "Id", "000", 1, 4, 50, 0},
                     {"STRING", "Name", "", 5, 8, 90, 0},
                     {"CURRENCY", "Price", "0.00", 13, 8, 60, 0},
                     {"WORD", "Beyond", "", 40, 2, 40, 0}};
    doc.record.layout.layouts = {layout};
    doc.record.layout.activeLayout = 1;
    EXPECT_EQ(doc.cell(1, 0), "007");
    EXPECT_EQ(doc.cell(1, 1), "Widget");
    EXPECT_EQ(doc.cell(1, 2), "123.45");
    EXPECT_EQ(doc.cell(1, 3), "0");
    EXPECT_EQ(doc.cell(1, 4), "");
    EXPECT_EQ(doc.cell(2, 1), inaccessibleText(8));

    const std::vector<ColumnSpec> columns = recordListColumns(doc.record.layout);
    ASSERT_EQ(columns.size(), 4u);
    EXPECT_EQ(columns[2].header, "Price");
    EXPECT_EQ(columns[2].width, 60);
    doc.record.layout.activeLayout = 2;  // above the count: no active layout
    EXPECT_EQ(recordListColumns(doc.record.layout).front().header, "No.");
    EXPECT_EQ(doc.cell(1, 0), "00001");
}

TEST(DocumentViews, IndexAndKeyCellsForEveryKeyType) {
    ScratchDir dir;
    OpenDocument doc(dir.file("i.kvr"));
    double price = 2.5;
    std::string priceBytes(8, '\0');
    std::memcpy(priceBytes.data(), &price, 8);
    // integer at 1 (8), binary at 9 (4), float at 13 (8), currency at 21 (8), date text at 29 (8).
    doc.add(le(-5, 8) + "abc" + std::string(1, '\0') + priceBytes + le(15000, 8) + "20240131");
    doc.add(le(9, 8) + "xyzw" + priceBytes + le(-25000, 8) + "20241341");  // month 13: no date
    DBFHANDLE h = doc.record.handle;
    ASSERT_TRUE(dbfIndexCreate(h, "NUM", 1, 8, DBFIDX_INTEGER, 0, 0, nullptr));
    ASSERT_TRUE(dbfIndexCreate(h, "CODE", 9, 4, DBFIDX_BINARY, 1, 1, nullptr));
    ASSERT_TRUE(dbfIndexCreate(h, "PRICE", 13, 8, DBFIDX_FLOAT, 0, 1, nullptr));
    ASSERT_TRUE(dbfIndexCreate(h, "AMOUNT", 21, 8, DBFIDX_CURRENCY, 0, 0, nullptr));
    ASSERT_TRUE(dbfIndexCreate(h, "DAY", 29, 8, DBFIDX_DATE, DBFDATE_YYYYMMDD, 1, nullptr));
    const RefreshResult refreshed = refreshDocument(doc.record, DBFN_BROADCAST);
    ASSERT_TRUE(refreshed.indexListFilled);
    ASSERT_EQ(doc.record.indexNames, (std::vector<std::string>{"NUM", "CODE", "PRICE", "AMOUNT", "DAY"}));

    auto indexRow = [&](int i) {
        std::vector<std::string> row;
        for (int c = 0; c < 7; ++c) row.push_back(indexCellText(doc.record, i, c));
        return row;
    };
    EXPECT_EQ(indexRow(1), (std::vector<std::string>{"01", "NUM", "DBFIDX_INTEGER", "00001", "00008", "False", "No"}));
    EXPECT_EQ(indexRow(2), (std::vector<std::string>{"02", "CODE", "DBFIDX_BINARY", "00009", "00004", "True", "Yes"}));
    EXPECT_EQ(indexRow(5)[5], "DBFDATE_YYYYMMDD");
    EXPECT_EQ(indexCellText(doc.record, 6, 1), "");

    auto key = [&](const char* index, int64_t k, int column) {
        return keyCellText(doc.record, index, k, column, kPictures);
    };
    // Key 1 of NUM is -5 (record 1), key 2 is 9 (record 2).
    EXPECT_EQ(key("NUM", 1, 0), "00001");
    EXPECT_EQ(key("NUM", 1, 1), "00001");
    EXPECT_EQ(key("NUM", 1, 2), "-5");
    EXPECT_EQ(key("NUM", 1, 3), "FB FF FF FF FF FF FF FF ");
    EXPECT_EQ(key("CODE", 1, 2), "ABC<0>");  // upper-cased by the index's translation
    EXPECT_EQ(key("CODE", 1, 3), "41 42 43 00 ");
    EXPECT_EQ(key("PRICE", 1, 2), "2.50");
    EXPECT_EQ(key("AMOUNT", 1, 2), "-2.50");  // sorted: -25000 first
    EXPECT_EQ(key("AMOUNT", 1, 1), "00002");
    EXPECT_EQ(key("AMOUNT", 2, 2), "1.50");
    EXPECT_EQ(key("DAY", 1, 2), kInvalidTimeText);  // the impossible date is stored as 0
    EXPECT_EQ(key("DAY", 2, 2), timeText(utc(2024, 1, 31), kPictures));
    EXPECT_EQ(key("DAY", 3, 2), "");  // no such key
    EXPECT_EQ(key("GONE", 1, 2), "");
    EXPECT_EQ(dbfGetError(), 0);

    // The refresh read every index's properties with the names: painting both lists asks the
    // engine for none (the access log has a line for every call), and shows what it would.
    const std::string log = dir.file("i.log");
    ASSERT_TRUE(dbfLogging(h, DBFLOG_READ, log.c_str(), 0));
    std::vector<std::vector<std::string>> painted;
    for (int i = 1; i <= 5; ++i) painted.push_back(indexRow(i));
    std::vector<std::string> keys;
    for (const char* index : {"NUM", "CODE", "PRICE", "AMOUNT", "DAY"})
        for (int column = 0; column < 4; ++column) keys.push_back(key(index, 1, column));
    std::ifstream lines(log);
    int propertyCalls = 0, keyCalls = 0;
    for (std::string line; std::getline(lines, line);) {
        propertyCalls += line.find(",dbfIndexProperty,") != std::string::npos;
        keyCalls += line.find(",dbfKey") != std::string::npos;
    }
    EXPECT_EQ(propertyCalls, 0);
    EXPECT_GT(keyCalls, 0);  // the log does count this painting's calls
    const std::vector<IndexFacts> facts = doc.record.indexFacts;
    doc.record.indexFacts.clear();  // without them every property is asked of the engine
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(indexRow(i), painted[static_cast<size_t>(i - 1)]) << i;
    size_t at = 0;
    for (const char* index : {"NUM", "CODE", "PRICE", "AMOUNT", "DAY"})
        for (int column = 0; column < 4; ++column) EXPECT_EQ(key(index, 1, column), keys[at++]) << index << column;
    doc.record.indexFacts = facts;
}

TEST(DocumentViews, UserCellsFromTheUserRecord) {
    ScratchDir dir;
    OpenDocument doc(dir.file("u.kvr"));
    dbfUserEdit(doc.record.handle, "Explorer", "[None]");
    EXPECT_EQ(userCellText(doc.record, 1, 0, kPictures), "001");
    EXPECT_EQ(userCellText(doc.record, 1, 1, kPictures), "Explorer");
    EXPECT_EQ(userCellText(doc.record, 1, 2, kPictures), "[None]");
    EXPECT_EQ(userCellText(doc.record, 1, 5, kPictures), "3600");
    EXPECT_FALSE(userCellText(doc.record, 1, 3, kPictures).empty());
    EXPECT_EQ(userCellText(doc.record, 2, 1, kPictures), "");  // an empty slot
    EXPECT_EQ(dbfGetError(), 0);
}

TEST(DocumentViews, RefreshRebuildsOnlyWhatChanged) {
    ScratchDir dir;
    const std::string path = dir.file("f.kvr");
    OpenDocument doc(path);
    doc.add("one");
    RefreshResult first = refreshDocument(doc.record, DBFN_BROADCAST);
    EXPECT_TRUE(first.usersRenewed);
    EXPECT_EQ(first.userSlots, (std::vector<int32_t>{1}));
    EXPECT_TRUE(first.recordsRebuilt);
    EXPECT_EQ(doc.record.recordCount, 1);
    EXPECT_FALSE(first.indexListFilled);
    EXPECT_EQ(first.userDataText, kNoUserDataText);

    // Nothing changed: no list is rebuilt, the user data is shown again.
    RefreshResult same = refreshDocument(doc.record, DBFN_CHANGED);
    EXPECT_FALSE(same.usersRenewed);
    EXPECT_FALSE(same.recordsRebuilt);
    EXPECT_TRUE(same.userDataRenewed);

    // A second user joins and adds a record; DBFN_USERS renews the users only.
    OpenDocument other(path);
    other.add("two");
    dbfSetUserData(other.record.handle, std::string("n\0te", 4).data(), 4);
    RefreshResult users = refreshDocument(doc.record, DBFN_USERS);
    EXPECT_TRUE(users.usersRenewed);
    EXPECT_EQ(users.userSlots, (std::vector<int32_t>{1, 2}));
    EXPECT_FALSE(users.indexesRenewed);
    EXPECT_FALSE(users.recordsRebuilt);
    EXPECT_FALSE(users.userDataRenewed);
    EXPECT_EQ(doc.record.recordCount, 1);

    RefreshResult changed = refreshDocument(doc.record, DBFN_CHANGED);
    EXPECT_FALSE(changed.usersRenewed);
    EXPECT_TRUE(changed.recordsRebuilt);
    EXPECT_EQ(doc.record.recordCount, 2);
    EXPECT_EQ(changed.userDataText, "n<0>te");

    // A new index with the same record count rebuilds the lists (the key list needs rows).
    ASSERT_TRUE(dbfIndexCreate(other.record.handle, "IDX", 1, 3, DBFIDX_BINARY, 0, 1, nullptr));
    RefreshResult indexed = refreshDocument(doc.record, DBFN_CHANGED);
    EXPECT_TRUE(indexed.recordsRebuilt);
    EXPECT_TRUE(indexed.indexListFilled);
    EXPECT_EQ(doc.record.indexNames, (std::vector<std::string>{"IDX"}));

    // The record count -1 forces a rebuild (the Refresh command).
    doc.record.recordCount = -1;
    EXPECT_TRUE(refreshDocument(doc.record, DBFN_BROADCAST).recordsRebuilt);
}

TEST(DocumentViews, RefreshSeesTheDisconnection) {
    ScratchDir dir;
    const std::string path = dir.file("d.kvr");
    OpenDocument doc(path);
    OpenDocument remover(path);
    tarn::test::takeError();
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    ASSERT_TRUE(dbfUserClear(remover.record.handle, 1));  // idle for more than a second
    const RefreshResult result = refreshDocument(doc.record, DBFN_CHANGED);
    EXPECT_TRUE(result.disconnected);
    EXPECT_FALSE(result.recordsRebuilt);
    EXPECT_EQ(dbfGetError(), 0);
}

TEST(DocumentViews, LogViewReloadsWhenTheFileGrowsNewestFirst) {
    ScratchDir dir;
    const std::string log = dir.file("access.log");
    auto line = [](const char* time, const char* function) {
        return std::string("20240131,") + time + ",C:\\db.kvr," + function + ",Explorer (1),Read\r\n";
    };
    EXPECT_FALSE(reloadLog(log, 0, kPictures).reloaded);  // missing: nothing
    std::ofstream(log, std::ios::binary) << line("10:00:00", "dbfOpenEx") << line("10:00:05", "dbfGetRecordEx");
    LogReload first = reloadLog(log, 0, kPictures);
    ASSERT_TRUE(first.reloaded);
    ASSERT_EQ(first.rows.size(), 2u);
    EXPECT_EQ(first.rows[0].function, "dbfGetRecordEx");
    EXPECT_EQ(first.rows[0].user, "Explorer (1)");
    EXPECT_EQ(first.rows[0].action, "Read");
    int64_t expected = 0;
    dbfTimeMake(2024, 1, 31, 10, 0, 5, 1, &expected);
    EXPECT_EQ(first.rows[0].time, timeText(expected, kPictures));
    EXPECT_FALSE(reloadLog(log, first.size, kPictures).reloaded);  // same size

    std::ofstream(log, std::ios::binary | std::ios::app) << line("10:01:00", "dbfProperty");
    LogReload grown = reloadLog(log, first.size, kPictures);
    ASSERT_TRUE(grown.reloaded);
    ASSERT_EQ(grown.rows.size(), 3u);
    EXPECT_EQ(grown.rows[0].function, "dbfProperty");

    // Recreated smaller: kept until it grows beyond the size seen.
    std::ofstream(log, std::ios::binary | std::ios::trunc) << line("11:00:00", "dbfClose");
    EXPECT_FALSE(reloadLog(log, grown.size, kPictures).reloaded);
}

TEST(DocumentViews, LogLinesThatAreShortOrDamagedStillMakeRows) {
    const LogRow shortLine = logRow("2024013", kPictures);
    EXPECT_EQ(shortLine.time, "");
    EXPECT_EQ(shortLine.function, "");
    const LogRow badTime = logRow("20241399,25:00:00,p,dbfSeek,u,Read", kPictures);
    EXPECT_EQ(badTime.time, "");
    EXPECT_EQ(badTime.function, "dbfSeek");
    EXPECT_EQ(dbfGetError(), 0);
}

TEST(DocumentViews, LogLinesWithCommasInThePathOrUserNameKeepTheirFields) {
    const struct {
        const char* line;
        const char* function;
        const char* user;
        const char* action;
    } cases[] = {
        {"20240131,10:00:00,C:\\data,2024\\db.kvr,dbfSeek,Explorer (1),Read", "dbfSeek", "Explorer (1)", "Read"},
        {"20240131,10:00:00,C:\\a,b,c.kvr,dbfSetRecordEx,Smith, John,Write", "dbfSetRecordEx", "Smith, John", "Write"},
        {"20240131,10:00:00,C:\\a,b.kvr,journal set aside as C:\\a,b.kvr-journal.unplayed,Explorer (1),Write",
         "journal set aside as C:\\a,b.kvr-journal.unplayed", "Explorer (1)", "Write"},
        {"20240131,10:00:00,p,q,r,s,t", "q", "r,s", "t"},  // no operation's name: read as it stands
    };
    for (const auto& c : cases) {
        const LogRow row = logRow(c.line, kPictures);
        EXPECT_EQ(row.function, c.function) << c.line;
        EXPECT_EQ(row.user, c.user) << c.line;
        EXPECT_EQ(row.action, c.action) << c.line;
        EXPECT_NE(row.time, "") << c.line;
    }
}

TEST(DocumentViews, AWaitingMessageIsReadWithItsSender) {
    ScratchDir dir;
    const std::string path = dir.file("m.kvr");
    OpenDocument reader(path);
    OpenDocument sender(path);
    dbfUserEdit(sender.record.handle, "Bob", "pc");
    EXPECT_FALSE(readWaitingMessage(reader.record.handle).ok);
    ASSERT_TRUE(dbfSendMessage(sender.record.handle, 1, "Lunch?"));
    const ReceivedMessage message = readWaitingMessage(reader.record.handle);
    ASSERT_TRUE(message.ok);
    EXPECT_EQ(message.sender, 2);
    EXPECT_EQ(message.senderName, "Bob");
    EXPECT_EQ(message.text, "Lunch?");
    EXPECT_EQ(messageReceivedText(message.senderName, message.sender, message.text),
              "Message received from Bob (2)\r\n\r\nMessage reads: \r\n\r\nLunch?");
    EXPECT_EQ(dbfGetError(), 0);
}
