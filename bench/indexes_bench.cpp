// Index workloads timed on TarnDB (single-user) and on SQLite with the matching index (rowid
// table, one statement per operation, synchronous=OFF) in one run; prints microseconds per
// operation for both and their ratio (TarnDB / SQLite, below 1 = TarnDB faster). Every workload
// runs with the journal off (DBFOPEN_NOJOURNAL against journal_mode=OFF); the appends, inserts and
// deletes also with the rollback journal on (the default against journal_mode=DELETE).
// Random-key appends must shift entries inside the index blocks: the run also times a plain
// memory move of the same shifted bytes, the floor that cost could reach.
// Inserts and deletes on a filled store are also timed against the format floor: the same
// byte movement with bare pread/pwrite (format_floor.h), journaled when the engine journals.
// Usage: indexes_bench [records] [random-key records] [folder] [changes]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "format_floor.h"
#include "include/tarn32.h"

namespace {

using bench::Clock;
using bench::fail;
using bench::seconds;

// Each record is 100 bytes: recordOf fills bytes 0..39 with the four fields and the remaining 60
// with filler letters.
constexpr size_t kRecordSize = 100;

// Record layout: bytes 1..8 integer key, 9..24 binary key, 25..32 double, 33..40 FILETIME, rest
// filler text.
struct Row {
    int64_t number;
    char code[16];
    double real;
    int64_t when;
};

// Derives every field from the key alone, so the same key always yields the same record. Example:
// key 42 gives the code "C00000000000042" followed by 'z', real 14.0, and a time 42 seconds past
// the base, in FILETIME's 100-nanosecond units.
Row rowFor(int64_t key) {
    Row r;
    r.number = key;
    char code[32];
    // The key is taken modulo 10^14, so "C" and 14 digits make 15 characters. Only those 15 are
    // copied, and the 16th byte is set to 'z', so the 16-byte code carries no terminating zero.
    std::snprintf(code, sizeof code, "C%014lld", static_cast<long long>(key % 100000000000000LL));
    std::memcpy(r.code, code, 15);
    r.code[15] = 'z';
    r.real = static_cast<double>(key) / 3.0;
    r.when = 127967040000000000LL + key * 10000000LL;
    return r;
}

// The fields are copied in native byte order at offsets 0, 8, 24 and 32. These are the 1-based
// positions 1, 9, 25 and 33 that createTarnIndexes gives the engine. The filler varies with the
// key, so records differ from each other.
std::vector<char> recordOf(const Row& row) {
    std::vector<char> r(kRecordSize);
    for (size_t k = 40; k < kRecordSize; ++k) r[k] = static_cast<char>('a' + (row.number + k) % 26);
    std::memcpy(&r[0], &row.number, 8);
    std::memcpy(&r[8], row.code, 16);
    std::memcpy(&r[24], &row.real, 8);
    std::memcpy(&r[32], &row.when, 8);
    return r;
}

// operations is the divisor for the per-operation figures. The printed ratio is tarn / sqlite, so
// below 1 means TarnDB was faster.
struct Result {
    std::string name;
    int64_t operations;
    double tarn, sqlite;  // seconds
};

struct Sqlite {
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;

    // indexes 0 creates no secondary index, 1 creates the one on k, and 4 adds code, real and
    // time. Values 2 and 3 behave like 1. Any failed statement ends the program through fail.
    Sqlite(const std::string& path, int indexes, bool journaled = false) {
        std::filesystem::remove(path);
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) fail("sqlite open");
        exec("PRAGMA synchronous=OFF");
        exec(journaled ? "PRAGMA journal_mode=DELETE" : "PRAGMA journal_mode=OFF");
        exec("CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, code BLOB, real REAL, time INTEGER, data BLOB)");
        if (indexes >= 1) exec("CREATE INDEX tk ON t(k)");
        if (indexes >= 4) {
            exec("CREATE INDEX tc ON t(code)");
            exec("CREATE INDEX tr ON t(real)");
            exec("CREATE INDEX tt ON t(time)");
        }
        // id is left out of the insert, so SQLite assigns the rowid. One prepared statement is
        // reused for every row.
        prepare("INSERT INTO t(k, code, real, time, data) VALUES(?, ?, ?, ?, ?)", &insert);
    }
    ~Sqlite() {
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }
    void exec(const char* sql) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
    }
    void prepare(const char* sql, sqlite3_stmt** statement) {
        if (sqlite3_prepare_v2(db, sql, -1, statement, nullptr) != SQLITE_OK) fail(sql);
    }
    // SQLITE_STATIC means SQLite does not copy the bound bytes. row and record must stay alive
    // until sqlite3_step returns, which they do here. reset makes the statement runnable again,
    // and all five bindings are overwritten on the next call.
    void add(const Row& row, const std::vector<char>& record) {
        sqlite3_bind_int64(insert, 1, row.number);
        sqlite3_bind_blob(insert, 2, row.code, 16, SQLITE_STATIC);
        sqlite3_bind_double(insert, 3, row.real);
        sqlite3_bind_int64(insert, 4, row.when);
        sqlite3_bind_blob(insert, 5, record.data(), static_cast<int>(record.size()), SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE) fail("sqlite insert");
        sqlite3_reset(insert);
    }
};

// The old file is removed so every workload starts from an empty store. Journal off passes
// DBFOPEN_NOJOURNAL, and journal on passes 0, the default.
DBFHANDLE openTarn(const std::string& path, bool journaled) {
    std::filesystem::remove(path);
    DBFHANDLE db = dbfOpenEx(path.c_str(), 0, 0, journaled ? 0 : DBFOPEN_NOJOURNAL, 0, 0);
    if (!db) fail("open");
    return db;
}

// The unjournaled mode adds nothing, so its workload names stay plain.
const char* modeSuffix(bool journaled) { return journaled ? ", journal on" : ""; }

void createTarnIndexes(DBFHANDLE db, int indexes) {
    // Offsets are 1-based and widths match recordOf: K at 1 (8 bytes), CODE at 9 (16), REAL at 25
    // (8), TIME at 33 (8). The index-count thresholds are the same as in Sqlite, so both engines
    // index the same columns.
    if (indexes >= 1 && !dbfIndexCreate(db, "K", 1, 8, DBFIDX_INTEGER, 0, 0, nullptr)) fail("index K");
    if (indexes >= 4) {
        if (!dbfIndexCreate(db, "CODE", 9, 16, DBFIDX_BINARY, 0, 0, nullptr)) fail("index CODE");
        if (!dbfIndexCreate(db, "REAL", 25, 8, DBFIDX_FLOAT, 0, 0, nullptr)) fail("index REAL");
        if (!dbfIndexCreate(db, "TIME", 33, 8, DBFIDX_DATE, 0, 0, nullptr)) fail("index TIME");
    }
}

// Appends the rows to fresh stores with the given number of indexes.
Result appendRows(const std::string& name, const std::vector<Row>& rows, int indexes, const std::string& tarnPath,
                  const std::string& sqlitePath, bool journaled) {
    // Records are encoded before the clock starts, so only the stores' work is timed.
    std::vector<std::vector<char>> records;
    for (const Row& r : rows) records.push_back(recordOf(r));
    DBFHANDLE tarn = openTarn(tarnPath, journaled);
    createTarnIndexes(tarn, indexes);
    Sqlite lite(sqlitePath, indexes, journaled);
    Result result{name + modeSuffix(journaled), static_cast<int64_t>(rows.size()), 0, 0};
    auto t = Clock::now();
    // Record number 0 is passed for each append. TarnDB runs first and SQLite runs after it, each
    // with its own timer.
    for (const auto& r : records)
        if (!dbfSetRecord(tarn, 0, r.data(), static_cast<int64_t>(r.size()), nullptr)) fail("append");
    result.tarn = seconds(t);
    t = Clock::now();
    for (size_t i = 0; i < rows.size(); ++i) lite.add(rows[i], records[i]);
    result.sqlite = seconds(t);
    // The SQLite connection closes in lite's destructor when the function returns, outside both
    // timings.
    dbfClose(tarn);
    return result;
}

// The bytes each random-key append shifts in one index of the given entry size, moved in memory.
double memoryMoveSeconds(const std::vector<Row>& rows, size_t entrySize) {
    // Replays the random-key appends on one entry array. upper_bound finds the new key's place,
    // and the tail from there moves up one entry. Example: stored keys {0, 3, 9} and new key 6
    // give place 2, so one entry of tail moves. The block holds one entry more than the rows so
    // the last move fits. The vector insert of the key is inside the timed loop as well.
    std::vector<int64_t> sorted;
    std::vector<char> block(rows.size() * entrySize + entrySize);
    auto t = Clock::now();
    for (const Row& r : rows) {
        auto at = std::upper_bound(sorted.begin(), sorted.end(), r.number);
        size_t place = static_cast<size_t>(at - sorted.begin());
        size_t tail = (sorted.size() - place) * entrySize;
        std::memmove(&block[(place + 1) * entrySize], &block[place * entrySize], tail);
        std::memcpy(&block[place * entrySize], &r.number, 8);
        sorted.insert(at, r.number);
    }
    return seconds(t);
}

// Changes to a filled store: `changes` appends of random keys (every index shifts the entries
// above the new key), then `changes` deletes of random records (every index loses an entry and
// renumbers), each timed on TarnDB, on SQLite and on the format floor, all with the journal on or
// all with it off.
struct ChangeResults {
    // Each Result holds the TarnDB and SQLite seconds. The floor seconds for the same changes sit
    // beside them.
    Result insert, remove;
    double insertFloor = 0, removeFloor = 0;  // seconds
};

ChangeResults changeFilledStore(const std::vector<Row>& rising, int64_t changes, int indexes, const std::string& folder,
                                std::mt19937_64& random, bool journaled) {
    const std::string tarnPath = folder + "/bench_changes.kvr", sqlitePath = folder + "/bench_changes.sqlite";
    const int64_t records = static_cast<int64_t>(rising.size());
    // Any index count other than 1 is labelled ", 4 indexes".
    const std::string suffix = (indexes == 1 ? ", 1 index" : ", 4 indexes") + std::string(modeSuffix(journaled));
    ChangeResults out{{"insert random key" + suffix, changes, 0, 0}, {"delete" + suffix, changes, 0, 0}};

    // Keys between the stored ones (stored keys are multiples of 3), each used once, and the
    // place each takes among the keys stored before it.
    std::vector<int64_t> slots(static_cast<size_t>(records));
    // Slot s stands for the gap just above the stored key 3s. Shuffling the slots spreads the new
    // keys over the whole index.
    for (int64_t i = 0; i < records; ++i) slots[static_cast<size_t>(i)] = i;
    std::shuffle(slots.begin(), slots.end(), random);
    std::vector<Row> added;
    std::vector<int64_t> places;
    std::vector<int64_t> keys;
    for (const Row& r : rising) keys.push_back(r.number);
    for (int64_t i = 0; i < changes; ++i) {
        // The first pass over the slots gives keys 3s+1, and a second pass (when changes exceed
        // records) gives 3s+2. Example: 1000 records, i = 5, slot 17 gives key 52, between the
        // stored 51 and 54.
        int64_t key = slots[static_cast<size_t>(i % records)] * 3 + 1 + i / records;
        added.push_back(rowFor(key));
        // places is the 1-based position each key takes among all keys present at that moment,
        // stored plus those added earlier. This is the 1..count+1 range FormatFloor::append
        // expects.
        auto at = std::upper_bound(keys.begin(), keys.end(), key);
        places.push_back(static_cast<int64_t>(at - keys.begin()) + 1);
        keys.insert(at, key);
    }
    std::vector<int64_t> deleted;
    for (int64_t i = 0; i < changes; ++i) {
        // Before the i-th delete, records + changes - i records remain, so each drawn number names
        // an existing record. Example: 100000 records and 2000 changes draw from 1..102000 first
        // and from 1..100001 last.
        std::uniform_int_distribution<int64_t> live(1, records + changes - i);
        deleted.push_back(live(random));
    }

    DBFHANDLE tarn = openTarn(tarnPath, journaled);
    createTarnIndexes(tarn, indexes);
    Sqlite lite(sqlitePath, indexes, journaled);
    // Both stores are filled with the same rising rows before any timing.
    for (const Row& r : rising) {
        std::vector<char> record = recordOf(r);
        if (!dbfSetRecord(tarn, 0, record.data(), static_cast<int64_t>(record.size()), nullptr)) fail("fill");
        lite.add(r, record);
    }
    std::vector<std::vector<char>> addedRecords;
    for (const Row& r : added) addedRecords.push_back(recordOf(r));

    auto t = Clock::now();
    for (const auto& r : addedRecords)
        if (!dbfSetRecord(tarn, 0, r.data(), static_cast<int64_t>(r.size()), nullptr)) fail("insert");
    out.insert.tarn = seconds(t);
    t = Clock::now();
    for (size_t i = 0; i < added.size(); ++i) lite.add(added[i], addedRecords[i]);
    out.insert.sqlite = seconds(t);

    t = Clock::now();
    // TarnDB deletes by record number, with each number drawn against the count left after the
    // earlier deletes.
    for (int64_t n : deleted)
        if (!dbfDeleteRecord(tarn, n)) fail("delete");
    out.remove.tarn = seconds(t);
    sqlite3_stmt* remove = nullptr;
    lite.prepare("DELETE FROM t WHERE id=?", &remove);
    t = Clock::now();
    for (int64_t i = 0; i < changes; ++i) {
        // SQLite deletes by rowid stepping by 7 modulo the total. Example: ids 1, 8, 15, and so
        // on. A statement whose id matches no row still completes with SQLITE_DONE.
        sqlite3_bind_int64(remove, 1, i * 7 % (records + changes) + 1);
        if (sqlite3_step(remove) != SQLITE_DONE) fail("sqlite delete");
        sqlite3_reset(remove);
    }
    out.remove.sqlite = seconds(t);
    sqlite3_finalize(remove);
    dbfClose(tarn);
    std::filesystem::remove(tarnPath);

    // Each entry is the key width plus 8 bytes for the record number: 8+8 for integer, float and
    // date keys, and 16+8 for the binary CODE. The order is the same as createTarnIndexes.
    std::vector<int64_t> entrySizes = {16};
    if (indexes >= 4) entrySizes = {16, 24, 16, 16};
    // The capacity leaves room for every append, since the floor never holds more than records +
    // changes entries.
    bench::FormatFloor floor(folder + "/bench_changes.floor", records, records + changes + 1000, entrySizes, journaled);
    t = Clock::now();
    // The floor replays the same places and deleted numbers as the engine, so it moves the same
    // entries.
    for (int64_t place : places) floor.append(place);
    out.insertFloor = seconds(t);
    t = Clock::now();
    for (int64_t n : deleted) floor.erase(n);
    out.removeFloor = seconds(t);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // Defaults: 100000 records, 20000 random-key records, the system temp folder, and 2000
    // changes.
    const int64_t records = argc > 1 ? std::atoll(argv[1]) : 100000;
    const int64_t randomRecords = argc > 2 ? std::atoll(argv[2]) : 20000;
    const std::string folder = argc > 3 ? argv[3] : std::filesystem::temp_directory_path().string();
    const int64_t changes = argc > 4 ? std::atoll(argv[4]) : 2000;
    const std::string tarnPath = folder + "/bench_idx.kvr", sqlitePath = folder + "/bench_idx.sqlite";
    // The fixed seed makes each run draw the same shuffles, keys and delete numbers.
    std::mt19937_64 random(42);
    std::vector<Result> results;

    std::vector<Row> rising, shuffled;
    // Stored keys are multiples of 3, which leaves the gaps changeFilledStore inserts into.
    for (int64_t i = 0; i < records; ++i) rising.push_back(rowFor(i * 3));
    shuffled = rising;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    // The random-key set is the head of the shuffled rows, clamped to the record count.
    std::vector<Row> randomRows(shuffled.begin(), shuffled.begin() + std::min<int64_t>(randomRecords, records));

    Result random1{}, random4{};
    for (bool journaled : {false, true}) {
        results.push_back(appendRows("append, 1 index, rising keys", rising, 1, tarnPath, sqlitePath, journaled));
        results.push_back(appendRows("append, 4 indexes, rising keys", rising, 4, tarnPath, sqlitePath, journaled));
        results.push_back(appendRows("append, 1 index, random keys", randomRows, 1, tarnPath, sqlitePath, journaled));
        // Only the unjournaled random-key results are kept, for the memory-move comparison printed
        // later.
        if (!journaled) random1 = results.back();
        results.push_back(appendRows("append, 4 indexes, random keys", randomRows, 4, tarnPath, sqlitePath, journaled));
        if (!journaled) random4 = results.back();
    }

    // Both modes draw the same keys and record numbers.
    std::vector<ChangeResults> changed;
    for (int indexes : {1, 4}) {
        // Drawing the seed advances random, so the later probe shuffle depends on it too.
        const uint64_t seed = random();
        for (bool journaled : {false, true}) {
            std::mt19937_64 draws(seed);
            changed.push_back(changeFilledStore(rising, changes, indexes, folder, draws, journaled));
            results.push_back(changed.back().insert);
            results.push_back(changed.back().remove);
        }
    }

    // Index creation over the records, then seeks, then a full-content search.
    DBFHANDLE tarn = openTarn(tarnPath, false);
    // No index exists yet, so the index-creation timings below cover the whole build. The second
    // argument leaves the journal off.
    Sqlite lite(sqlitePath, 0);
    // The fill is in shuffled order, so each index build has to sort the keys rather than find
    // them already ordered.
    for (const Row& r : shuffled) {
        std::vector<char> record = recordOf(r);
        if (!dbfSetRecord(tarn, 0, record.data(), static_cast<int64_t>(record.size()), nullptr)) fail("fill");
        lite.add(r, record);
    }
    Result create{"create integer index", records, 0, 0};
    auto t = Clock::now();
    createTarnIndexes(tarn, 1);
    create.tarn = seconds(t);
    t = Clock::now();
    lite.exec("CREATE INDEX tk ON t(k)");
    create.sqlite = seconds(t);
    results.push_back(create);
    Result createBinary{"create 16-byte binary index", records, 0, 0};
    t = Clock::now();
    if (!dbfIndexCreate(tarn, "CODE", 9, 16, DBFIDX_BINARY, 0, 0, nullptr)) fail("index CODE");
    createBinary.tarn = seconds(t);
    t = Clock::now();
    lite.exec("CREATE INDEX tc ON t(code)");
    createBinary.sqlite = seconds(t);
    results.push_back(createBinary);

    // Probes are reshuffled so the seeks do not follow the insertion order.
    std::vector<Row> probes = shuffled;
    std::shuffle(probes.begin(), probes.end(), random);
    sqlite3_stmt* byKey = nullptr;
    sqlite3_stmt* byCode = nullptr;
    lite.prepare("SELECT id FROM t WHERE k=?", &byKey);
    lite.prepare("SELECT id FROM t WHERE code=?", &byCode);
    // Every found position and id is added into checksum, which is printed, so each lookup's
    // result is used.
    int64_t checksum = 0;
    Result seekKey{"seek by integer key", records, 0, 0};
    t = Clock::now();
    for (const Row& r : probes) {
        int64_t position = 0;
        if (!dbfSeek(tarn, "K", &r.number, 0, 0, &position)) fail("seek");
        checksum += position;
    }
    seekKey.tarn = seconds(t);
    t = Clock::now();
    for (const Row& r : probes) {
        sqlite3_bind_int64(byKey, 1, r.number);
        // Every probe key exists, so a missing row means a failure.
        if (sqlite3_step(byKey) != SQLITE_ROW) fail("sqlite seek");
        checksum += sqlite3_column_int64(byKey, 0);
        sqlite3_reset(byKey);
    }
    seekKey.sqlite = seconds(t);
    results.push_back(seekKey);
    Result seekCode{"seek by 16-byte binary key", records, 0, 0};
    t = Clock::now();
    for (const Row& r : probes) {
        int64_t position = 0;
        if (!dbfSeek(tarn, "CODE", r.code, 0, 0, &position)) fail("seek code");
        checksum += position;
    }
    seekCode.tarn = seconds(t);
    t = Clock::now();
    for (const Row& r : probes) {
        sqlite3_bind_blob(byCode, 1, r.code, 16, SQLITE_STATIC);
        if (sqlite3_step(byCode) != SQLITE_ROW) fail("sqlite seek code");
        checksum += sqlite3_column_int64(byCode, 0);
        sqlite3_reset(byCode);
    }
    seekCode.sqlite = seconds(t);
    results.push_back(seekCode);
    sqlite3_finalize(byKey);
    sqlite3_finalize(byCode);

    Result search{"full-content search (no match)", records, 0, 0};
    const char needle[] = "#not-there#";
    int64_t found = 0;
    t = Clock::now();
    // A search that reports a match or leaves an error code ends the program, because the needle
    // is absent from every record.
    if (dbfSearch(tarn, 1, needle, 11, 1, 0, nullptr, 0, nullptr, 0, &found) || dbfGetError()) fail("search");
    search.tarn = seconds(t);
    sqlite3_stmt* scan = nullptr;
    lite.prepare("SELECT count(*) FROM t WHERE instr(data, ?) > 0", &scan);
    sqlite3_bind_blob(scan, 1, needle, 11, SQLITE_STATIC);
    t = Clock::now();
    // The count has to be 0, which agrees with the TarnDB search finding nothing.
    if (sqlite3_step(scan) != SQLITE_ROW || sqlite3_column_int64(scan, 0) != 0) fail("sqlite search");
    search.sqlite = seconds(t);
    sqlite3_finalize(scan);
    results.push_back(search);
    dbfClose(tarn);
    std::filesystem::remove(tarnPath);
    std::filesystem::remove(sqlitePath);

    std::printf(
        "TarnDB single-user, journal off (DBFOPEN_NOJOURNAL) or on (the default); SQLite %s with the matching "
        "indexes: rowid table, one statement per operation, synchronous=OFF, journal_mode=OFF or DELETE (checksum "
        "%lld)\n",
        sqlite3_libversion(), static_cast<long long>(checksum));
    std::printf("%-44s %10s %12s %12s %8s\n", "workload", "ops", "TarnDB us", "SQLite us", "ratio");
    for (const Result& r : results) {
        // Per-operation microseconds are seconds × 10^6 / operations. Example: 0.25 s over 100000
        // operations prints 2.50.
        double n = static_cast<double>(r.operations);
        std::printf("%-44s %10lld %12.2f %12.2f %8.2f\n", r.name.c_str(), static_cast<long long>(r.operations),
                    r.tarn * 1e6 / n, r.sqlite * 1e6 / n, r.tarn / r.sqlite);
    }
    // Random keys: the shifting the file format requires, against the same moves in memory.
    double move16 = memoryMoveSeconds(randomRows, 16);
    // The four-index figure adds three 16-byte indexes and one 24-byte index, the same sizes the
    // floor uses.
    double move24 = memoryMoveSeconds(randomRows, 24);
    // n equals the number of operations in random1 and random4, so the per-append figures divide
    // by the same count.
    double n = static_cast<double>(randomRows.size());
    std::printf(
        "random-key appends: memory move of the shifted entries %.2f us (1 index), %.2f us (4 indexes); "
        "TarnDB per append %.2f us and %.2f us (%.1fx and %.1fx the memory move)\n",
        move16 * 1e6 / n, (3 * move16 + move24) * 1e6 / n, random1.tarn * 1e6 / n, random4.tarn * 1e6 / n,
        random1.tarn / move16, random4.tarn / (3 * move16 + move24));
    // Inserts and deletes beside the byte movement the file format forces on them (journaled
    // beside the same movement plus the journal's page copies).
    std::printf("%-44s %10s %12s %12s %8s\n", "against the format floor", "ops", "TarnDB us", "floor us", "ratio");
    for (const ChangeResults& c : changed) {
        // Each change result is paired with its floor seconds. The ratio is engine time over floor
        // time, so 1 would mean the engine moved no more than the format forces.
        for (const auto& [result, floor] : {std::pair{c.insert, c.insertFloor}, std::pair{c.remove, c.removeFloor}}) {
            double ops = static_cast<double>(result.operations);
            std::printf("%-44s %10lld %12.2f %12.2f %8.2f\n", result.name.c_str(),
                        static_cast<long long>(result.operations), result.tarn * 1e6 / ops, floor * 1e6 / ops,
                        result.tarn / floor);
        }
    }
    return 0;
}
