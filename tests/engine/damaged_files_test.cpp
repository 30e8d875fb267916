// Damage anywhere in a database file: seeded random damage of two sample databases (one with a
// user table, a stored message and locks), each damaged file run through every operation.
// Nothing may crash, and writes must keep a consistent file consistent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "../fuzz/damaged_file_workload.h"
#include "file_format.h"
#include "platform.h"
#include "test_support.h"

using tarn::test::ScratchDir;

namespace {

using Bytes = std::vector<uint8_t>;

// Records of every stored form, two indexes and user data.
void fill(DBFHANDLE db) {
    for (int i = 0; i < 30; ++i) {
        std::string text = "rec" + std::to_string(i % 7) + std::string(static_cast<size_t>(20 + i * 5), 'a' + i % 5);
        int compression = i % 3 == 1 ? DBF_COMPRESS_RLE : i % 3 == 2 ? DBF_COMPRESS_LZW : DBF_COMPRESS_NONE;
        const char* key = i % 4 == 3 ? tarn::fuzz::kRecordKey : nullptr;
        ASSERT_EQ(dbfSetRecordEx(db, 0, text.data(), static_cast<int64_t>(text.size()), 0, key, compression, 6, nullptr,
                                 nullptr),
                  1);
    }
    ASSERT_EQ(dbfIndexCreate(db, "prefix", 1, 4, DBFIDX_BINARY, 0, 1, tarn::fuzz::kRecordKey), 1);
    ASSERT_EQ(dbfIndexCreate(db, "number", 4, 1, DBFIDX_INTEGER, 1, 1, tarn::fuzz::kRecordKey), 1);
    ASSERT_EQ(dbfSetUserData(db, "user data of the sample", 23), 1);
    ASSERT_EQ(dbfDeleteRecord(db, 5), 1);  // leaves free space behind
}

Bytes singleUserSample(const std::string& path) {
    DBFHANDLE db = dbfOpen(path.c_str());
    fill(db);
    EXPECT_EQ(dbfClose(db), 1);
    return tarn::test::readFile(path);
}

// Taken while a shared handle is open: its user record, a message to itself and a lock are in it.
Bytes sharedSample(const std::string& path) {
    DBFHANDLE db = dbfOpenEx(path.c_str(), 0, 0, 1, 0, 30);
    fill(db);
    EXPECT_EQ(dbfSendMessage(db, dbfUserSlot(db), "a stored message"), 1);
    EXPECT_EQ(dbfLock(db, 2), 1);
    Bytes bytes = tarn::test::readFile(path);
    EXPECT_EQ(dbfClose(db), 1);
    return bytes;
}

// One of four kinds of damage: scattered bytes, a 64-bit field set to a telling value (in the
// header or anywhere), or a cut.
Bytes damage(const Bytes& sound, std::mt19937& random) {
    Bytes bytes = sound;
    const int64_t length = static_cast<int64_t>(bytes.size());
    const int64_t telling[] = {0,
                               -1,
                               1,
                               7,
                               int64_t{1} << 31,
                               int64_t{1} << 40,
                               length,
                               length - 3,
                               length + 100,
                               static_cast<int64_t>(random())};
    switch (random() % 4) {
        case 0:
            for (int k = 1 + random() % 16; k > 0; --k) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
            break;
        case 1:
            tarn::test::putLe64(bytes, random() % (tarn::kHeaderSize - 8), telling[random() % std::size(telling)]);
            break;
        case 2:
            tarn::test::putLe64(bytes, (random() % (bytes.size() - 8)) & ~size_t{7},
                                telling[random() % std::size(telling)]);
            break;
        default:
            bytes.resize(random() % bytes.size());
    }
    return bytes;
}

TEST(DamagedFiles, EveryOperationSurvivesDamageAnywhere) {
    ScratchDir dir;
    struct Sample {
        const char* name;
        Bytes bytes;
    } samples[] = {{"single-user sample", singleUserSample(dir.file("single.kvr"))},
                   {"shared sample", sharedSample(dir.file("shared.kvr"))}};
    // TARN_DAMAGE_ROUNDS (and TARN_DAMAGE_SEED) make longer or other runs by hand.
    const char* roundsSetting = std::getenv("TARN_DAMAGE_ROUNDS");
    const char* seedSetting = std::getenv("TARN_DAMAGE_SEED");
    const char* keepFolder = std::getenv("TARN_DAMAGE_KEEP");  // failing inputs are copied there
    const int rounds = roundsSetting ? std::atoi(roundsSetting) : 150;
    std::mt19937 random(seedSetting ? static_cast<unsigned>(std::atoll(seedSetting)) : 20061207u);
    int files = 0;
    // A new file each time: a close that fails on a damaged file leaves its handle, and the
    // file, open for the rest of the process.
    auto nextPath = [&] { return dir.file("damaged" + std::to_string(++files) + ".kvr"); };
    for (const Sample& sample : samples) {
        // The undamaged file first: the workload itself keeps a sound file sound ...
        std::string path = nextPath();
        tarn::test::writeFile(path, sample.bytes);
        std::string problem;
        ASSERT_TRUE(tarn::fuzz::exerciseDatabase(path, dir.file("scratch"), &problem))
            << sample.name << ": " << problem;
        // ... and did its work there: two appends and an insert, one delete.
        DBFHANDLE db = dbfOpenEx(path.c_str(), 1, 1, 0, 0, 0);
        int64_t count = 0, indexes = 0, userData = 0;
        ASSERT_EQ(dbfProperty(db, DBFPROP_RECORDS, &count), 1);
        ASSERT_EQ(dbfProperty(db, DBFPROP_INDEXES, &indexes), 1);
        ASSERT_EQ(dbfGetUserData(db, nullptr, &userData), 1);
        EXPECT_EQ(count, 31) << sample.name;
        EXPECT_EQ(indexes, 2) << sample.name;
        EXPECT_EQ(userData, 9) << sample.name;
        ASSERT_EQ(dbfClose(db), 1);
    }
    for (const Sample& sample : samples) {
        for (int round = 0; round < rounds; ++round) {
            std::string path = nextPath(), problem;
            const Bytes damaged = damage(sample.bytes, random);
            tarn::test::writeFile(path, damaged);
            bool kept = tarn::fuzz::exerciseDatabase(path, dir.file("scratch"), &problem);
            EXPECT_TRUE(kept) << sample.name << ", round " << round << ": " << problem;
            if (!kept && keepFolder)  // for the libFuzzer target or a debugger
                tarn::test::writeFile(std::string(keepFolder) + "/damaged-round" + std::to_string(round) + ".kvr",
                                      damaged);
        }
    }
}

TEST(DamagedFiles, EveryOperationSurvivesDamageWithAJournalBeside) {
    // The same workload where a write on the damaged file was stopped half way: the journal it
    // left is played back (or, damaged itself, refused) before anything else happens.
    ScratchDir dir;
    const Bytes sample = singleUserSample(dir.file("single.kvr"));
    const char* roundsSetting = std::getenv("TARN_DAMAGE_ROUNDS");
    const int rounds = (roundsSetting ? std::atoi(roundsSetting) : 150) / 3;
    std::mt19937 random(20061208u);
    for (int round = 0; round < rounds; ++round) {
        const std::string path = dir.file("journaled" + std::to_string(round) + ".kvr");
        tarn::test::writeFile(path, damage(sample, random));
        if (DBFHANDLE db = dbfOpenEx(path.c_str(), 1, 0, 0, 0, 0)) {
            tarn::platform::haltAfterWrites(1 + static_cast<int64_t>(random() % 12));
            const std::string data(300 + random() % 3000, 'j');
            dbfSetRecordEx(db, 2, data.data(), static_cast<int64_t>(data.size()), random() % 2, nullptr,
                           DBF_COMPRESS_RLE, 0, nullptr, nullptr);
            dbfDeleteRecord(db, 1);
            tarn::test::abandonHandle(db);
            tarn::platform::haltAfterWrites(0);
        }
        dbfClearError();
        const std::string journalPath = path + "-journal";
        if (round % 3 == 1 && tarn::test::fileSize(journalPath) > 0) {  // and damage the journal too
            Bytes journal = tarn::test::readFile(journalPath);
            journal[random() % journal.size()] ^= static_cast<uint8_t>(1 + random() % 255);
            if (random() % 2) journal.resize(random() % journal.size());
            tarn::test::writeFile(journalPath, journal);
        }
        std::string problem;
        EXPECT_TRUE(tarn::fuzz::exerciseDatabase(path, dir.file("scratch"), &problem))
            << "round " << round << ": " << problem;
    }
}

}  // namespace
