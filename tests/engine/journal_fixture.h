// The database the crash tests change, the changes they make (one of every kind) and what a caller
// can see of the result: shared by the journal tests and the power-cut walk.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "include/tarn32.h"
#include "maintenance_tool.h"
#include "test_support.h"

namespace tarn::test::journal_fixture {

inline constexpr char kIndex[] = "SERIAL";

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

inline std::vector<std::string> enumeratedNames;
inline int32_t DBFAPI collectName(DBFHANDLE, const void* definition, int32_t) {
    char name[129] = {};
    std::memcpy(name, definition, 128);
    enumeratedNames.emplace_back(name);
    return 1;
}

// A read that fails is a test failure, or (readable given) sets *readable to false.
inline DbState stateOf(DBFHANDLE db, bool* readable = nullptr) {
    auto check = [&](bool ok, const std::string& what) {
        if (ok) return;
        if (readable)
            *readable = false;
        else
            ADD_FAILURE() << what << ": error " << takeError();
    };
    DbState s;
    int64_t count = 0;
    check(dbfProperty(db, DBFPROP_RECORDS, &count) == 1, "record count");
    dbfProperty(db, DBFPROP_CAPACITY, &s.capacity);
    dbfProperty(db, DBFPROP_LOCKS, &s.locks);
    for (int64_t n = 1; n <= count; ++n) {
        std::string data(8192, '\0');
        int64_t length = static_cast<int64_t>(data.size());
        check(dbfGetRecord(db, n, data.data(), &length) == 1, "record " + std::to_string(n));
        data.resize(static_cast<size_t>(std::clamp<int64_t>(length, 0, 8192)));
        s.records.push_back(data);
    }
    enumeratedNames.clear();
    dbfIndexEnum(db, collectName, 0);
    s.indexNames = enumeratedNames;
    for (const std::string& name : s.indexNames) {
        std::vector<int64_t> order;
        for (int64_t k = 1; k <= count; ++k) {
            int64_t record = 0;
            check(dbfKeyToRecord(db, name.c_str(), k, &record) == 1, name + " key " + std::to_string(k));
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

inline std::string recordText(int serial, size_t length) {
    std::string data(4, '\0');
    std::memcpy(data.data(), &serial, 4);
    for (size_t i = 4; i < length; ++i) data.push_back(static_cast<char>('a' + (serial * 7 + i / 50) % 26));
    return data;
}

// Thirty records of 20 to 3000 bytes, plain, run-length and zlib, an integer index over their
// first four bytes, user data; the record table is full, so the next append moves it.
inline std::vector<uint8_t> buildFixture(const std::string& path) {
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

inline void put(DBFHANDLE db, int64_t n, int insert, int serial, size_t length, int method) {
    std::string data = recordText(serial, length);
    dbfSetRecordEx(db, n, data.data(), static_cast<int64_t>(data.size()), insert, nullptr, method, 0, nullptr, nullptr);
}

// Twelve records of 20 to 2900 bytes, plain, run-length and zlib, appended as one change.
inline void putBatch(DBFHANDLE db) {
    std::vector<std::string> data;
    std::vector<BatchRecord> batch;
    for (int i = 0; i < 12; ++i) data.push_back(recordText(600 + i % 5, static_cast<size_t>(20 + i * 240)));
    for (int i = 0; i < 12; ++i) {
        BatchRecord record;
        record.data = data[static_cast<size_t>(i)].data();
        record.length = static_cast<int64_t>(data[static_cast<size_t>(i)].size());
        record.compression = i % 3;
        batch.push_back(record);
    }
    appendRecordBatch(db, batch.data(), batch.size(), nullptr);
}

inline const std::vector<Operation>& operations() {
    static const std::vector<Operation> list = {
        {"append (moves the full record table)", false, [](DBFHANDLE db) { put(db, 0, 0, 500, 700, 0); }},
        {"batch append (moves the full record table)", false, putBatch},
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

inline DBFHANDLE openIn(const std::string& path, bool multiUser) {
    return dbfOpenEx(path.c_str(), 1, 0, multiUser, 0, 0);
}

}  // namespace tarn::test::journal_fixture
