// One pass of (nearly) every operation over a database file that may be damaged anywhere: the
// file is opened single-user, multi-user and read-only, read through every kind of access,
// written, packed and repaired. Used by the damaged-file test (seeded damage, in every test
// run) and by the libFuzzer target (coverage-guided damage, run by hand).
//
// What must hold: nothing crashes or touches memory it should not (the sanitizers and the
// platform's own checks watch that), and a file that the consistency check passed before stays
// consistent through every write, whether the write succeeded or failed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "consistency_check.h"
#include "include/tarn32.h"

namespace tarn::fuzz {

constexpr int64_t kLargestBuffer = 1 << 20;  // larger lengths reported by a damaged file are not fetched
inline const char kRecordKey[] = "fuzzkey";

// The callbacks' state (a 32-bit user value cannot carry a pointer in a 64-bit build).
inline std::vector<std::string> indexNames;
inline int searchHits = 0;

inline int32_t DBFAPI collectIndex(DBFHANDLE, const void* definition, int32_t) {
    char name[129] = {};
    std::memcpy(name, definition, 128);
    if (indexNames.size() < 16) indexNames.emplace_back(name);
    return 1;
}

inline int32_t DBFAPI countUser(DBFHANDLE, int32_t, int32_t, int32_t) { return 1; }

inline int32_t DBFAPI stopAfterThree(DBFHANDLE, int64_t, int64_t, int32_t) { return ++searchHits < 3 ? 1 : 0; }

inline void readRecord(DBFHANDLE db, int64_t n, const char* key, const char* indexName) {
    int64_t length = 0;
    if (!dbfGetRecordEx(db, n, nullptr, &length, key, indexName) || length <= 0 || length > kLargestBuffer) {
        dbfClearError();
        return;
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(length));
    dbfGetRecordEx(db, n, buffer.data(), &length, key, indexName);
    dbfClearError();
}

// Every read a caller can make: properties, records (plain, with a key, through each index),
// user data, index definitions, seeks, key mappings, searches and lock queries.
inline void readEverything(DBFHANDLE db) {
    int64_t value = 0;
    for (int property = DBFPROP_HANDLE; property <= DBFPROP_VERSION; ++property) dbfProperty(db, property, &value);
    int32_t writer = 0;
    dbfLastWrite(db, &value, &writer);
    char text[4096];
    dbfGetFileName(db, text);
    dbfClearError();

    int64_t count = 0;
    dbfProperty(db, DBFPROP_RECORDS, &count);
    dbfClearError();
    for (int64_t n = 1; n <= count && n <= 24; ++n) readRecord(db, n, n % 2 ? nullptr : kRecordKey, nullptr);
    readRecord(db, count, nullptr, nullptr);
    readRecord(db, count + 1, nullptr, nullptr);

    int64_t userDataLength = 0;
    if (dbfGetUserData(db, nullptr, &userDataLength) && userDataLength > 0 && userDataLength <= kLargestBuffer) {
        std::vector<uint8_t> data(static_cast<size_t>(userDataLength));
        dbfGetUserData(db, data.data(), &userDataLength);
    }
    dbfClearError();

    indexNames.clear();
    dbfIndexEnum(db, collectIndex, 0);
    dbfClearError();
    const std::vector<std::string> names = indexNames;
    for (const std::string& name : names) {
        for (int property = DBFIDXPROP_TYPE; property <= DBFIDXPROP_KEYSIZE; ++property)
            dbfIndexProperty(db, name.c_str(), property, &value);
        dbfIsIndex(db, name.c_str());
        int64_t width = 0;
        if (!dbfIndexProperty(db, name.c_str(), DBFIDXPROP_KEYSIZE, &width) || width < 1 || width > kLargestBuffer) {
            dbfClearError();
            continue;
        }
        std::vector<uint8_t> key(static_cast<size_t>(width), 0);
        int64_t position = 0;
        dbfSeek(db, name.c_str(), key.data(), 0, 0, &position);
        std::memset(key.data(), 0xFF, key.size());
        dbfSeek(db, name.c_str(), key.data(), 0, count / 2, &position);
        for (int64_t k : {int64_t{1}, count / 2, count}) {
            int64_t record = 0;
            dbfKeyValue(db, name.c_str(), k, key.data());
            dbfKeyToRecord(db, name.c_str(), k, &record);
            dbfRecordToKey(db, name.c_str(), k, &position);
            dbfClearError();
        }
        readRecord(db, 1, nullptr, name.c_str());
        dbfClearError();
    }

    int64_t found = 0;
    searchHits = 0;
    dbfSearch(db, 1, "ab", 2, 1, 0, nullptr, 0, nullptr, 0, &found);
    dbfSearch(db, 2, "r", 1, 2, 40, kRecordKey, 0, stopAfterThree, 0, &found);
    for (int64_t n = 0; n <= 3; ++n) {
        dbfIsLocked(db, n);
        dbfLockInfo(db, n, &writer);
    }
    dbfClearError();
}

// Writes of every kind, each allowed to fail (its error is cleared so the next one runs); then
// a pack.
inline void writeSome(DBFHANDLE db) {
    auto attempt = [](int32_t) { dbfClearError(); };
    const char appended[] = "appended by the damaged-file workload";
    attempt(dbfSetRecord(db, 0, appended, sizeof appended, nullptr));
    std::vector<uint8_t> runs(300, 'r');
    attempt(dbfSetRecordEx(db, 1, runs.data(), static_cast<int64_t>(runs.size()), 1, nullptr, DBF_COMPRESS_RLE, 0,
                           nullptr, nullptr));
    attempt(dbfSetRecordEx(db, 2, appended, sizeof appended, 0, kRecordKey, DBF_COMPRESS_LZW, 6, nullptr, nullptr));
    attempt(dbfDeleteRecord(db, 3));
    attempt(dbfSetUserData(db, "user data", 9));
    attempt(dbfIndexCreate(db, "fuzz", 1, 4, DBFIDX_BINARY, 0, 1, kRecordKey));
    attempt(dbfSetRecord(db, 0, "abcdefgh", 8, nullptr));
    attempt(dbfIndexDelete(db, "fuzz"));
    attempt(dbfLock(db, 1));
    attempt(dbfUnlock(db, 1, 0));
    attempt(dbfPack(db, nullptr));
}

// What is shared: the user table, messages and locks of a multi-user handle.
inline void useShared(DBFHANDLE db) {
    auto attempt = [](int32_t) { dbfClearError(); };
    attempt(dbfUserEnum(db, countUser, 0));
    std::vector<uint8_t> user(536);
    for (int32_t slot = 1; slot <= 3; ++slot) {
        attempt(dbfUserValid(db, slot));
        attempt(dbfUserInfo(db, slot, user.data()));
    }
    int64_t length = 0, time = 0;
    int32_t sender = 0;
    if (dbfGetMessage(db, nullptr, &time, &sender, &length) && length >= 0 && length < kLargestBuffer) {
        std::vector<char> text(static_cast<size_t>(length) + 1);
        dbfGetMessage(db, text.data(), &time, &sender, &length);
    }
    dbfClearError();
    attempt(dbfSendMessage(db, dbfUserSlot(db), "note to self"));
    attempt(dbfUserEdit(db, "fuzz", "machine"));
    int64_t list[] = {1, 2, 3};
    attempt(dbfLockRange(db, list, 3));
    attempt(dbfUnlockRange(db, list, 3));
    attempt(dbfUserClear(db, 1));
}

// Runs the whole workload on the file at path; scratch names files it may create beside it.
// Returns false when a file that was consistent before was left inconsistent, or a repair
// wrote an inconsistent database; *problem then says what the check found.
inline bool exerciseDatabase(const std::string& path, const std::string& scratch, std::string* problem) {
    dbfClearError();
    const bool consistentBefore = checkDatabaseFile(path).empty();
    if (DBFHANDLE db = dbfOpenEx(path.c_str(), 1, 1, 0, 0, 0)) {
        readEverything(db);
        dbfClose(db);
    }
    dbfClearError();
    if (DBFHANDLE db = dbfOpenEx(path.c_str(), 1, 0, 1, 0, 0)) {
        useShared(db);
        readRecord(db, 1, nullptr, nullptr);
        dbfClose(db);
    }
    dbfClearError();
    if (DBFHANDLE db = dbfOpenEx(path.c_str(), 1, 0, 0, 0, 0)) {
        readEverything(db);
        writeSome(db);
        readEverything(db);
        dbfClose(db);
    }
    dbfClearError();
    if (consistentBefore) {
        std::vector<std::string> problems = checkDatabaseFile(path);
        if (!problems.empty()) {
            *problem = problems.front();
            return false;
        }
    }
    // A reset, on a copy so that the caller still sees what the writes left.
    const std::string copy = scratch + ".reset.kvr";
    std::error_code ignored;
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing, ignored);
    if (DBFHANDLE db = dbfOpenEx(copy.c_str(), 1, 0, 0, 0, 0)) {
        dbfReset(db, 0);
        dbfClearError();
        if (!dbfClose(db)) dbfClearError();
        if (consistentBefore) {
            std::vector<std::string> problems = checkDatabaseFile(copy);
            if (!problems.empty()) {
                *problem = "after reset: " + problems.front();
                return false;
            }
        }
    }
    dbfClearError();
    int64_t recovered = 0;
    const std::string repaired = scratch + ".repaired.kvr", text = scratch + ".repaired.txt";
    std::remove(repaired.c_str());
    const bool repairedIntoDatabase = dbfRepair(path.c_str(), repaired.c_str(), 0, kRecordKey, &recovered) == 1;
    dbfRepair(path.c_str(), text.c_str(), 1, nullptr, &recovered);
    dbfClearError();
    if (repairedIntoDatabase) {
        std::vector<std::string> problems = checkDatabaseFile(repaired);
        if (!problems.empty()) {
            *problem = "repaired copy: " + problems.front();
            return false;
        }
    }
    return true;
}

}  // namespace tarn::fuzz
