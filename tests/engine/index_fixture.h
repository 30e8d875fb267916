// A scratch database for index tests, and a check that an index is sound: record numbers 1..N
// each once, keys ascending, every key the one extracted from its record now.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "byte_order.h"
#include "file_format.h"
#include "index_keys.h"
#include "test_support.h"

namespace tarn::test {

// One index position: its key bytes, as wide as the index's key size, and the record number it
// points to.
struct IndexEntry {
    std::string key;
    int64_t record = 0;
};

// Owns a scratch directory and an open handle to one database file in it; tests may use db
// directly, and the helpers below keep lastError up to date.
class IndexDb {
public:
    // capacity is passed as dbfOpenEx's fifth argument; a failed open is recorded but the object
    // is still built, with db null.
    explicit IndexDb(int64_t capacity = 0, const char* name = "index.kvr") : path_(dir_.file(name)) {
        db = dbfOpenEx(path_.c_str(), 0, 0, 0, capacity, 0);
        EXPECT_NE(db, nullptr);
    }
    // The destructor closes only if db is set, so close() must null it to avoid a second close.
    ~IndexDb() {
        if (db) dbfClose(db);
    }
    IndexDb(const IndexDb&) = delete;
    IndexDb& operator=(const IndexDb&) = delete;

    const std::string& path() const { return path_; }
    const ScratchDir& dir() const { return dir_; }
    void close() {
        ASSERT_EQ(dbfClose(db), 1);
        db = nullptr;
    }
    void reopen() {
        // reopen uses plain dbfOpen, so the capacity given at construction is not passed again.
        db = dbfOpen(path_.c_str());
        ASSERT_NE(db, nullptr);
    }

    // Writes a record (0 or beyond the count appends); the record number, or 0 with the error
    // taken into lastError.
    int64_t put(const std::string& bytes, int64_t record = 0, bool insert = false) {
        int64_t written = 0;
        if (!dbfSetRecordEx(db, record, bytes.data(), static_cast<int64_t>(bytes.size()), insert ? 1 : 0, nullptr, 0, 0,
                            nullptr, &written)) {
            // The error is taken at once because the engine refuses later operations while an
            // error is pending.
            lastError = takeError();
            return 0;
        }
        return written;
    }
    std::string get(int64_t record) {
        // length goes in as the buffer size and comes back as the record length, so records over
        // 64 KiB fail and yield "<error>".
        std::vector<char> buffer(65536);
        int64_t length = static_cast<int64_t>(buffer.size());
        if (!dbfGetRecord(db, record, buffer.data(), &length)) {
            lastError = takeError();
            return "<error>";
        }
        return std::string(buffer.data(), static_cast<size_t>(length));
    }
    int64_t count() {
        int64_t value = 0;
        EXPECT_EQ(dbfProperty(db, DBFPROP_RECORDS, &value), 1);
        return value;
    }
    // The file's bytes; the handle is closed meanwhile (Windows refuses a second open of a
    // file opened without sharing).
    std::vector<uint8_t> fileBytes() {
        // db is closed and reopened here, so any copy of the old handle held elsewhere is stale
        // afterwards.
        if (db) dbfClose(db);
        auto bytes = readFile(path_);
        db = dbfOpen(path_.c_str());
        EXPECT_NE(db, nullptr);
        return bytes;
    }
    Header header() {
        auto bytes = fileBytes();
        Header h;
        // A file shorter than a header leaves h default-built rather than decoded.
        if (bytes.size() >= static_cast<size_t>(kHeaderSize)) decodeHeader(bytes.data(), &h);
        return h;
    }
    int create(const char* name, int64_t position, int64_t length, int32_t type, int32_t mode = 0,
               int32_t duplicates = 0, const char* key = nullptr) {
        // Returns 0 on success or the taken error code, so a test can compare the result with a
        // DBFERR value.
        if (dbfIndexCreate(db, name, position, length, type, mode, duplicates, key)) return 0;
        return takeError();
    }

    DBFHANDLE db = nullptr;
    int32_t lastError = 0;

private:
    ScratchDir dir_;
    std::string path_;
};

inline int64_t indexProperty(DBFHANDLE db, const char* name, int32_t id) {
    // Starts at -1 so that a failed property call shows up as an impossible value as well as a
    // failed expectation.
    int64_t value = -1;
    EXPECT_EQ(dbfIndexProperty(db, name, id, &value), 1) << name << " property " << id;
    return value;
}

inline IndexDefinition definitionOf(DBFHANDLE db, const char* name) {
    // Rebuilds the definition from the handle's properties; the name is left unset because only
    // the key fields matter to extraction and comparison.
    IndexDefinition def;
    def.type = static_cast<uint8_t>(indexProperty(db, name, DBFIDXPROP_TYPE));
    def.mode = static_cast<uint8_t>(indexProperty(db, name, DBFIDXPROP_TRANSLATE));
    def.duplicates = static_cast<uint8_t>(indexProperty(db, name, DBFIDXPROP_DUPLICATES));
    def.position = indexProperty(db, name, DBFIDXPROP_POSITION);
    def.length = indexProperty(db, name, DBFIDXPROP_LENGTH);
    return def;
}

// Every entry of the index in key order.
inline std::vector<IndexEntry> entriesOf(IndexDb& t, const char* name) {
    std::vector<IndexEntry> entries;
    int64_t width = indexProperty(t.db, name, DBFIDXPROP_KEYSIZE);
    int64_t count = t.count();
    // Positions run from 1 to the record count because the index holds one entry per record; each
    // key buffer is sized by DBFIDXPROP_KEYSIZE.
    for (int64_t n = 1; n <= count; ++n) {
        IndexEntry e;
        e.key.resize(static_cast<size_t>(width));
        EXPECT_EQ(dbfKeyValue(t.db, name, n, e.key.data()), 1);
        EXPECT_EQ(dbfKeyToRecord(t.db, name, n, &e.record), 1);
        entries.push_back(e);
    }
    return entries;
}

inline std::vector<int64_t> recordsInKeyOrder(IndexDb& t, const char* name) {
    std::vector<int64_t> records;
    for (const IndexEntry& e : entriesOf(t, name)) records.push_back(e.record);
    return records;
}

// Checks that record numbers fall in 1..N and appear once each, that each key equals the one
// extracted from its record now, and that keys ascend, strictly when duplicates are off.
inline void expectSound(IndexDb& t, const char* name) {
    SCOPED_TRACE(std::string("index ") + name);
    IndexDefinition def = definitionOf(t.db, name);
    std::vector<IndexEntry> entries = entriesOf(t, name);
    std::vector<bool> seen(entries.size() + 1, false);
    for (size_t i = 0; i < entries.size(); ++i) {
        const IndexEntry& e = entries[i];
        // ASSERT rather than EXPECT: an out-of-range record number would index past the end of
        // seen below.
        ASSERT_GE(e.record, 1);
        ASSERT_LE(e.record, static_cast<int64_t>(entries.size()));
        EXPECT_FALSE(seen[static_cast<size_t>(e.record)]) << "record " << e.record << " twice";
        seen[static_cast<size_t>(e.record)] = true;
        std::string record = t.get(e.record);
        auto expected =
            indexExtractKey(def, reinterpret_cast<const uint8_t*>(record.data()), static_cast<int64_t>(record.size()));
        EXPECT_EQ(e.key, std::string(expected.begin(), expected.end())) << "entry " << i + 1;
        if (i > 0) {
            // Each key is compared only with its neighbour, which is enough for order across the
            // whole index.
            int c = compareKeys(def.type, reinterpret_cast<const uint8_t*>(entries[i - 1].key.data()),
                                reinterpret_cast<const uint8_t*>(e.key.data()), e.key.size());
            EXPECT_LE(c, 0) << "entries " << i << " and " << i + 1 << " out of order";
            if (!def.duplicates) {
                EXPECT_NE(c, 0) << "equal keys in an index without duplicates";
            }
        }
    }
}

// A record of the given bytes with a little-endian 64-bit value at offset 0.
inline std::string withNumber(int64_t value, const std::string& rest = "") {
    // Eight zero bytes are overwritten with the value, so rest starts at offset 8.
    std::string s(8, '\0');
    putI64(reinterpret_cast<uint8_t*>(s.data()), value);
    return s + rest;
}

}  // namespace tarn::test
