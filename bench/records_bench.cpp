// Record workloads timed on TarnDB (single-user) and on SQLite (rowid table, one statement per
// operation, synchronous=OFF) in one run; prints microseconds per operation for both and their
// ratio (TarnDB / SQLite, below 1 = TarnDB faster). Appends, reads, replacements and deletes run
// with the journal off (DBFOPEN_NOJOURNAL against journal_mode=OFF) and on (the default against
// journal_mode=DELETE); the deletes are also timed against the format floor (format_floor.h).
// Usage: records_bench [records] [changes] [folder]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
using bench::recordFor;
using bench::seconds;

// Times appends, random reads by number, same-size replaces and deletes of 100-byte records on
// TarnDB and SQLite, first with the journal off and then on, then appends with two TarnDB
// compression methods, and compares the deletes with a format floor. main builds the records and a
// shuffled order of the numbers 1..records once; recordWorkloads runs twice on that same data,
// order and changes count, each time on freshly created stores, and fills one Deletes with
// TarnDB's and the floor's delete times. Every result is printed as microseconds per operation
// only after all runs.
struct Result {
    std::string name;
    int64_t operations;
    double tarn, sqlite;  // seconds
};

// One SQLite connection with the four prepared statements; the constructor deletes any file at
// path first. synchronous is always OFF, and journaled picks journal_mode DELETE over OFF.
struct Sqlite {
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* select = nullptr;
    sqlite3_stmt* update = nullptr;
    sqlite3_stmt* remove = nullptr;

    explicit Sqlite(const std::string& path, bool journaled = false) {
        std::filesystem::remove(path);
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) fail("sqlite open");
        exec("PRAGMA synchronous=OFF");
        exec(journaled ? "PRAGMA journal_mode=DELETE" : "PRAGMA journal_mode=OFF");
        exec("CREATE TABLE records(id INTEGER PRIMARY KEY, data BLOB)");
        prepare("INSERT INTO records(data) VALUES(?)", &insert);
        prepare("SELECT data FROM records WHERE id=?", &select);
        prepare("UPDATE records SET data=? WHERE id=?", &update);
        prepare("DELETE FROM records WHERE id=?", &remove);
    }
    ~Sqlite() {
        for (sqlite3_stmt* s : {insert, select, update, remove}) sqlite3_finalize(s);
        sqlite3_close(db);
    }
    void exec(const char* sql) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
    }
    void prepare(const char* sql, sqlite3_stmt** statement) {
        if (sqlite3_prepare_v2(db, sql, -1, statement, nullptr) != SQLITE_OK) fail(sql);
    }
    // Only for statements that return no rows; the SELECT is stepped and reset by hand since it
    // yields SQLITE_ROW.
    static void run(sqlite3_stmt* s) {
        if (sqlite3_step(s) != SQLITE_DONE) fail("sqlite step");
        sqlite3_reset(s);
    }
};

// The byte movement of a delete: the floor beside TarnDB's deletes.
struct Deletes {
    // tarn copies the delete Result's TarnDB time; floor times the same delete numbers on
    // bench::FormatFloor.
    double tarn = 0, floor = 0;  // seconds
};

// Appends, reads, replacements and deletes on fresh stores, with the journal off or on.
std::vector<Result> recordWorkloads(const std::vector<std::vector<char>>& data, const std::vector<int64_t>& order,
                                    int64_t changes, const std::string& folder, bool journaled, Deletes* deletes) {
    // Every record is taken to be the size of the first; an empty data gives size 0.
    const int64_t records = static_cast<int64_t>(data.size());
    const size_t size = data.empty() ? 0 : data[0].size();
    const std::string tarnPath = folder + "/bench.kvr", sqlitePath = folder + "/bench.sqlite";
    const std::string suffix = journaled ? ", journal on" : "";
    // Seeded alike in both calls, so the journaled run replaces and deletes the same numbers as
    // the unjournaled one.
    std::mt19937_64 random(7);
    std::vector<Result> results;

    std::filesystem::remove(tarnPath);
    // Journal on means mode 0, the default; off means DBFOPEN_NOJOURNAL.
    DBFHANDLE tarn = dbfOpenEx(tarnPath.c_str(), 0, 0, journaled ? 0 : DBFOPEN_NOJOURNAL, 0, 0);
    if (!tarn) fail("open");
    Sqlite lite(sqlitePath, journaled);

    // Append.
    Result append{"append 100-byte records" + suffix, records, 0, 0};
    auto t = Clock::now();
    for (const auto& r : data)
        if (!dbfSetRecord(tarn, 0, r.data(), static_cast<int64_t>(size), nullptr)) fail("append");
    append.tarn = seconds(t);
    t = Clock::now();
    for (const auto& r : data) {
        // SQLITE_STATIC is enough because each record in data outlives the step that reads it.
        sqlite3_bind_blob(lite.insert, 1, r.data(), static_cast<int>(size), SQLITE_STATIC);
        Sqlite::run(lite.insert);
    }
    append.sqlite = seconds(t);
    results.push_back(append);

    // Read every record by number, in random order.
    Result read{"read by number, random order" + suffix, records, 0, 0};
    std::vector<char> buffer(size);
    // Adds the first byte of each TarnDB read and subtracts it for the same number from SQLite;
    // both stores appended data in the same order from empty, so record n and rowid n match and
    // the sum ends at 0.
    int64_t checksum = 0;
    t = Clock::now();
    for (int64_t n : order) {
        // length goes in by address, so it is set back to the buffer size before every read.
        int64_t length = static_cast<int64_t>(size);
        if (!dbfGetRecord(tarn, n, buffer.data(), &length)) fail("read");
        checksum += buffer[0];
    }
    read.tarn = seconds(t);
    t = Clock::now();
    for (int64_t n : order) {
        sqlite3_bind_int64(lite.select, 1, n);
        if (sqlite3_step(lite.select) != SQLITE_ROW) fail("sqlite select");
        checksum -= static_cast<const char*>(sqlite3_column_blob(lite.select, 0))[0];
        sqlite3_reset(lite.select);
    }
    read.sqlite = seconds(t);
    if (checksum != 0) fail("the two stores disagree");
    results.push_back(read);

    // Replace random records with records of the same size.
    Result replace{"replace, same size" + suffix, changes, 0, 0};
    // Replaces draw from every appended record, 1..records.
    std::uniform_int_distribution<int64_t> anyRecord(1, records);
    std::vector<int64_t> targets(static_cast<size_t>(changes));
    for (auto& n : targets) n = anyRecord(random);
    std::vector<char> fresh = recordFor(7, size);
    t = Clock::now();
    for (int64_t n : targets)
        if (!dbfSetRecord(tarn, n, fresh.data(), static_cast<int64_t>(size), nullptr)) fail("replace");
    replace.tarn = seconds(t);
    t = Clock::now();
    for (int64_t n : targets) {
        sqlite3_bind_blob(lite.update, 1, fresh.data(), static_cast<int>(size), SQLITE_STATIC);
        sqlite3_bind_int64(lite.update, 2, n);
        Sqlite::run(lite.update);
    }
    replace.sqlite = seconds(t);
    results.push_back(replace);

    // Delete random records (TarnDB renumbers: a number in 1..current count; SQLite: a rowid
    // that still exists).
    Result remove{"delete" + suffix, changes, 0, 0};
    std::vector<int64_t> deleted(static_cast<size_t>(changes));
    for (int64_t i = 0; i < changes; ++i) {
        // The range shrinks by one per delete: the third delete of 100000 records draws from
        // 1..99998, a number still present after two deletes.
        std::uniform_int_distribution<int64_t> live(1, records - i);
        deleted[static_cast<size_t>(i)] = live(random);
    }
    t = Clock::now();
    for (int64_t n : deleted)
        if (!dbfDeleteRecord(tarn, n)) fail("delete");
    remove.tarn = seconds(t);
    {
        // The floor lives in its own block, so its teardown happens after its time is taken and
        // before SQLite's deletes start.
        bench::FormatFloor floor(folder + "/bench.floor", records, records + 1000, {}, journaled);
        t = Clock::now();
        for (int64_t n : deleted) floor.erase(n);
        deletes->floor = seconds(t);
    }
    deletes->tarn = remove.tarn;
    // The first changes entries of the shuffled order are distinct rowids that all exist; changes
    // must not exceed records.
    std::vector<int64_t> rowids(order.begin(), order.begin() + changes);
    t = Clock::now();
    for (int64_t n : rowids) {
        sqlite3_bind_int64(lite.remove, 1, n);
        Sqlite::run(lite.remove);
    }
    remove.sqlite = seconds(t);
    results.push_back(remove);
    // lite closes when the function returns; the next call deletes both files before reopening
    // them.
    dbfClose(tarn);
    return results;
}

}  // namespace

int main(int argc, char** argv) {
    const int64_t records = argc > 1 ? std::atoll(argv[1]) : 100000;
    const int64_t changes = argc > 2 ? std::atoll(argv[2]) : 10000;
    const std::string folder = argc > 3 ? argv[3] : std::filesystem::temp_directory_path().string();
    const size_t size = 100;
    const std::string tarnPath = folder + "/bench.kvr", sqlitePath = folder + "/bench.sqlite";
    // Seed 42 only shuffles the read order; the workloads use their own seed.
    std::mt19937_64 random(42);

    std::vector<std::vector<char>> data;
    for (int64_t i = 0; i < records; ++i) data.push_back(recordFor(i, size));
    std::vector<int64_t> order(static_cast<size_t>(records));
    for (int64_t i = 0; i < records; ++i) order[static_cast<size_t>(i)] = i + 1;
    std::shuffle(order.begin(), order.end(), random);

    // Index 0 holds the unjournaled deletes, index 1 the journaled ones.
    Deletes deletes[2];
    std::vector<Result> results = recordWorkloads(data, order, changes, folder, false, &deletes[0]);
    for (Result& r : recordWorkloads(data, order, changes, folder, true, &deletes[1])) results.push_back(r);

    // Appends with compression: TarnDB's RLE and zlib against SQLite storing the same records.
    for (int method : {DBF_COMPRESS_RLE, DBF_COMPRESS_LZW}) {
        std::filesystem::remove(tarnPath);
        DBFHANDLE tarn = dbfOpenEx(tarnPath.c_str(), 0, 0, DBFOPEN_NOJOURNAL, 0, 0);
        if (!tarn) fail("open");
        Sqlite fresh(sqlitePath);
        Result r{method == DBF_COMPRESS_RLE ? "append with RLE" : "append with zlib", records, 0, 0};
        auto t = Clock::now();
        for (const auto& rec : data)
            if (!dbfSetRecordEx(tarn, 0, rec.data(), static_cast<int64_t>(size), 0, nullptr, method, 0, nullptr,
                                nullptr))
                fail("compressed append");
        r.tarn = seconds(t);
        t = Clock::now();
        for (const auto& rec : data) {
            sqlite3_bind_blob(fresh.insert, 1, rec.data(), static_cast<int>(size), SQLITE_STATIC);
            Sqlite::run(fresh.insert);
        }
        r.sqlite = seconds(t);
        results.push_back(r);
        dbfClose(tarn);
    }
    std::filesystem::remove(tarnPath);
    std::filesystem::remove(sqlitePath);

    std::printf(
        "TarnDB single-user, journal off (DBFOPEN_NOJOURNAL) or on (the default); SQLite %s: rowid table, one "
        "statement per operation, synchronous=OFF, journal_mode=OFF or DELETE\n",
        sqlite3_libversion());
    std::printf("%-44s %10s %12s %12s %8s\n", "workload", "ops", "TarnDB us", "SQLite us", "ratio");
    for (const Result& r : results) {
        // Seconds to microseconds per operation; the ratio below 1 means TarnDB took less time.
        double tarnUs = r.tarn * 1e6 / static_cast<double>(r.operations);
        double liteUs = r.sqlite * 1e6 / static_cast<double>(r.operations);
        std::printf("%-44s %10lld %12.2f %12.2f %8.2f\n", r.name.c_str(), static_cast<long long>(r.operations), tarnUs,
                    liteUs, tarnUs / liteUs);
    }
    // The deletes beside the byte movement the file format forces on them (format_floor.h),
    // journaled beside the same movement plus the journal's page copies.
    std::printf("%-44s %10s %12s %12s %8s\n", "against the format floor", "ops", "TarnDB us", "floor us", "ratio");
    for (bool journaled : {false, true}) {
        const Deletes& d = deletes[journaled ? 1 : 0];
        // Both the TarnDB and floor times cover changes deletes, so the ratio is the plain
        // quotient of the two times.
        const double ops = static_cast<double>(changes);
        std::printf("%-44s %10lld %12.2f %12.2f %8.2f\n", journaled ? "delete, journal on" : "delete",
                    static_cast<long long>(changes), d.tarn * 1e6 / ops, d.floor * 1e6 / ops, d.tarn / d.floor);
    }
    return 0;
}
