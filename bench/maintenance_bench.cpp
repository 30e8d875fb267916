// Whole-database maintenance timed on TarnDB and on SQLite in one run: a database of n
// 100-byte records with every other record deleted is packed (TarnDB) and vacuumed (SQLite),
// and repaired into a new database and into a text file. Prints seconds and the ratio
// TarnDB / SQLite VACUUM (below 1 = TarnDB faster).
// Usage: maintenance_bench [records] [folder]
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "include/tarn32.h"

namespace {

using bench::Clock;
using bench::fail;
using bench::seconds;

// Builds a TarnDB and a SQLite database of the same 100-byte records with every even-numbered one
// deleted, then over three rounds times TarnDB pack on a fresh copy, TarnDB repair from the source
// into a new database and into a text file, and SQLite VACUUM on a fresh copy. The copies are
// taken anew each round, so pack and VACUUM always start from the unpacked file, while repair
// reads the source itself. Means over the rounds are printed with each TarnDB time divided by the
// one VACUUM time, and all six files are removed at the end.
std::vector<char> recordFor(int64_t i) {
    std::vector<char> r(100);
    // Byte k is the letter (i + k/8) mod 26 past 'a', so record 1 is eight 'b's, eight 'c's and so
    // on.
    for (size_t k = 0; k < r.size(); ++k) r[k] = static_cast<char>('a' + ((i + k / 8) % 26));
    return r;
}

// The failing SQL text is passed to fail as the message.
void sqliteExec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
}

// The TarnDB database, built once and copied for each timed run.
void buildTarn(const std::string& path, int64_t records) {
    std::filesystem::remove(path);
    DBFHANDLE db = dbfOpen(path.c_str());
    if (!db) fail("open");
    // Numbers run from 1, as SQLite's rowids do, so both databases hold the same records.
    for (int64_t i = 1; i <= records; ++i) {
        auto r = recordFor(i);
        if (!dbfSetRecord(db, 0, r.data(), static_cast<int64_t>(r.size()), nullptr)) fail("append");
    }
    // Every other record, from the top down.
    for (int64_t i = records - (records % 2); i >= 2; i -= 2)
        if (!dbfDeleteRecord(db, i)) fail("delete");
    dbfClose(db);
}

void buildSqlite(const std::string& path, int64_t records) {
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) fail("sqlite open");
    // The build runs with sync and journal off; only the later VACUUM is timed.
    sqliteExec(db, "PRAGMA synchronous=OFF");
    sqliteExec(db, "PRAGMA journal_mode=OFF");
    sqliteExec(db, "CREATE TABLE records(id INTEGER PRIMARY KEY, data BLOB)");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO records(data) VALUES(?)", -1, &insert, nullptr);
    sqliteExec(db, "BEGIN");
    for (int64_t i = 1; i <= records; ++i) {
        auto r = recordFor(i);
        sqlite3_bind_blob(insert, 1, r.data(), static_cast<int>(r.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(insert) != SQLITE_DONE) fail("sqlite insert");
        sqlite3_reset(insert);
    }
    sqliteExec(db, "COMMIT");
    sqlite3_finalize(insert);
    // Removes the even rowids, the same records TarnDB drops.
    sqliteExec(db, "DELETE FROM records WHERE id % 2 = 0");
    sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
    const int64_t records = argc > 1 ? std::atoll(argv[1]) : 100000;
    const std::string folder = argc > 2 ? argv[2] : std::filesystem::temp_directory_path().string();
    const std::string tarnSource = folder + "/maint_source.kvr", tarnWork = folder + "/maint_work.kvr";
    const std::string sqliteSource = folder + "/maint_source.sqlite", sqliteWork = folder + "/maint_work.sqlite";
    const std::string repaired = folder + "/maint_repaired.kvr", text = folder + "/maint_repaired.txt";
    buildTarn(tarnSource, records);
    buildSqlite(sqliteSource, records);
    std::printf("%lld records, every other one deleted; TarnDB file %lld bytes, SQLite file %lld bytes\n",
                static_cast<long long>(records), static_cast<long long>(std::filesystem::file_size(tarnSource)),
                static_cast<long long>(std::filesystem::file_size(sqliteSource)));

    const int rounds = 3;
    double pack = 0, repairDb = 0, repairText = 0, vacuum = 0;
    for (int round = 0; round < rounds; ++round) {
        // overwrite_existing lets rounds after the first replace the packed copy left by the round
        // before.
        std::filesystem::copy_file(tarnSource, tarnWork, std::filesystem::copy_options::overwrite_existing);
        DBFHANDLE db = dbfOpen(tarnWork.c_str());
        if (!db) fail("open work copy");
        auto start = Clock::now();
        if (!dbfPack(db, nullptr)) fail("pack");
        pack += seconds(start);
        dbfClose(db);

        int64_t count = 0;
        start = Clock::now();
        // The third argument is 0 here and 1 for the text-file repair below, which is what
        // distinguishes the two timed repairs.
        if (!dbfRepair(tarnSource.c_str(), repaired.c_str(), 0, nullptr, &count)) fail("repair to database");
        repairDb += seconds(start);
        start = Clock::now();
        if (!dbfRepair(tarnSource.c_str(), text.c_str(), 1, nullptr, &count)) fail("repair to text");
        repairText += seconds(start);

        std::filesystem::copy_file(sqliteSource, sqliteWork, std::filesystem::copy_options::overwrite_existing);
        sqlite3* sq = nullptr;
        if (sqlite3_open(sqliteWork.c_str(), &sq) != SQLITE_OK) fail("sqlite open work copy");
        // The work copy is opened with sync and journal off, so VACUUM is timed in the same mode
        // the file was built in.
        sqliteExec(sq, "PRAGMA synchronous=OFF");
        sqliteExec(sq, "PRAGMA journal_mode=OFF");
        start = Clock::now();
        sqliteExec(sq, "VACUUM");
        vacuum += seconds(start);
        sqlite3_close(sq);
    }
    // Mean seconds per round.
    pack /= rounds;
    repairDb /= rounds;
    repairText /= rounds;
    vacuum /= rounds;
    std::printf("%-28s %10s %10s %8s\n", "workload (mean of 3)", "TarnDB s", "VACUUM s", "ratio");
    // Each TarnDB operation is compared with the same VACUUM mean, the only SQLite timing here.
    std::printf("%-28s %10.4f %10.4f %8.2f\n", "pack", pack, vacuum, pack / vacuum);
    std::printf("%-28s %10.4f %10.4f %8.2f\n", "repair into a new database", repairDb, vacuum, repairDb / vacuum);
    std::printf("%-28s %10.4f %10.4f %8.2f\n", "repair into a text file", repairText, vacuum, repairText / vacuum);
    for (const std::string& f : {tarnSource, tarnWork, sqliteSource, sqliteWork, repaired, text})
        std::filesystem::remove(f);
    return 0;
}
