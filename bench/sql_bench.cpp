// SQL over a .kvr file: an indexed equality lookup against the same lookup by scanning (the
// extension in this process), and a full scan with tarn sql against tarn dump (each its own
// process, output to a file).
//   sql_bench [records] [folder]   (default 100000 records; TARN_BENCH_LARGE=1: 1000000)
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "bench/bench_support.h"
#include "client/layout_file.h"
#include "include/tarn32.h"
#include "tarn_sqlite.h"

namespace {

// Record n: id QUAD at 1, name STRING at 9 (32 bytes), qty DWORD at 41.
std::string orderRecord(int64_t n) {
    // Starts with 44 zero bytes, so name is padded with zeros. The comment's positions count from
    // 1 while the memcpy offsets count from 0. The name is at most 9 + 7 characters, since the
    // number is below 1000003, so it fits in 32.
    std::string record(44, '\0');
    std::memcpy(&record[0], &n, 8);
    const std::string name = "customer " + std::to_string(n * 7919 % 1000003);
    std::memcpy(&record[8], name.data(), name.size());
    // qty runs from 0 to 96.
    const auto qty = static_cast<uint32_t>(n % 97);
    std::memcpy(&record[40], &qty, 4);
    return record;
}

void makeDatabase(const std::string& file, const std::string& layout, int64_t records) {
    std::remove(file.c_str());
    dbfClearError();
    DBFHANDLE h = dbfOpenEx(file.c_str(), 0, 0, DBFOPEN_NOJOURNAL, records, 0);
    if (!h) bench::fail("create");
    // Records are numbered from 1, and record n holds id n, so every id from 1 to records exists
    // exactly once.
    for (int64_t n = 1; n <= records; ++n) {
        const std::string record = orderRecord(n);
        if (!dbfSetRecordEx(h, 0, record.data(), static_cast<int64_t>(record.size()), 0, nullptr, 0, 0, nullptr,
                            nullptr))
            bench::fail("append");
    }
    // Duplicates allowed: creating a unique index compares every key with all before it.
    if (!dbfIndexCreate(h, "ID", 1, 8, DBFIDX_INTEGER, 0, 1, nullptr)) bench::fail("index");
    if (!dbfClose(h)) bench::fail("close");
    // The layout file names the three fields of orderRecord for the SQL table, with the same
    // 1-based positions and lengths.
    tarn::client::LayoutState state;
    auto field = [](const char* type, const char* name, int64_t position, int64_t length) {
        tarn::client::FieldDefinition f;
        f.typeName = type;
        f.name = name;
        f.position = position;
        f.length = length;
        return f;
    };
    state.layouts.push_back(
        {"Orders", {field("QUAD", "id", 1, 8), field("STRING", "name", 9, 32), field("DWORD", "qty", 41, 4)}});
    state.activeLayout = 1;
    // The temporary stream is written and closed within this statement, before the file is read.
    std::ofstream(layout, std::ios::binary) << tarn::client::encodeLayoutFile(state);
}

// Seconds per lookup of `lookups` ids through the statement (one parameter).
double lookups(sqlite3* db, const char* sql, int64_t records, int lookups) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
        std::exit(1);
    }
    auto start = bench::Clock::now();
    for (int i = 0; i < lookups; ++i) {
        // Spreads the ids over 1..records. For example, with records = 100000 and i = 1: 1 +
        // 104729 % 100000 = 4730.
        sqlite3_bind_int64(statement, 1, 1 + (static_cast<int64_t>(i) * 104729) % records);
        int rows = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) ++rows;
        // Each id exists once, so both the indexed query and the scanning query must return
        // exactly one row.
        if (rows != 1) {
            std::fprintf(stderr, "%s: %d rows for one id: %s\n", sql, rows, sqlite3_errmsg(db));
            std::exit(1);
        }
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    // Averages the time over the lookups.
    return bench::seconds(start) / lookups;
}

double timed(const std::string& command) {
    auto start = bench::Clock::now();
    // The command runs through the shell. Any nonzero status stops the benchmark, and the time
    // includes starting the shell.
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return bench::seconds(start);
}

// The tarn tool is looked for beside this program's binary. A program started by bare name gives
// ".".
std::string folderOf(const char* program) {
    std::string path = program;
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
    int64_t records = 100000;
    const char* large = std::getenv("TARN_BENCH_LARGE");
    if (large && *large && std::string(large) != "0") records = 1000000;
    // A non-number reads as 0 and leads to the usage message.
    if (argc > 1 && *argv[1]) records = std::atoll(argv[1]);
    if (records < 1) {
        std::fprintf(stderr, "usage: sql_bench [records (at least 1)] [folder]\n");
        return 2;
    }
    const std::string folder = argc > 2 ? argv[2] : "/tmp";
    const std::string file = folder + "/sql_bench.kvr", layout = folder + "/sql_bench.lyt";
    const std::string tarn = folderOf(argv[0]) + "/tarn";
    std::printf("sql_bench: %lld records of 44 bytes, index ID over the QUAD field id\n",
                static_cast<long long>(records));
    makeDatabase(file, layout, records);

    // Registers the extension for every connection opened afterwards, so it must come before
    // sqlite3_open.
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(sqlite3_tarnsqlite_init));
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    std::string problem;
    if (!tarn::sql::addFileTable(db, "t", file, layout, "", &problem)) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    const double indexed = lookups(db, "SELECT qty FROM t WHERE id = ?", records, 2000);
    // In SQLite, a unary + on the column stops the term from using the index, so each lookup scans
    // every record. That is why only 3 lookups are timed.
    const double scanned = lookups(db, "SELECT qty FROM t WHERE +id = ?", records, 3);
    sqlite3_close(db);
    std::printf("| lookup by id | seconds per lookup |\n|---|---|\n");
    std::printf("| indexed (index ID) | %.6f |\n| scan | %.6f |\n", indexed, scanned);
    std::printf("indexed lookup is %.0f times faster than a scan\n\n", scanned / indexed);

    const std::string out = folder + "/sql_bench.out";
    const double dump =
        timed("'" + tarn + "' dump --format csv --layout '" + layout + "' '" + file + "' > '" + out + "'");
    const double sql = timed("'" + tarn + "' sql --format csv '" + file + "' --layout '" + layout +
                             "' 'SELECT id, name, qty FROM sql_bench' > '" + out + "'");
    std::printf("| full scan to CSV | seconds | records per second |\n|---|---|---|\n");
    std::printf("| tarn dump --layout | %.2f | %.0f |\n", dump, static_cast<double>(records) / dump);
    std::printf("| tarn sql SELECT * | %.2f | %.0f |\n", sql, static_cast<double>(records) / sql);
    std::printf("tarn sql takes %.2f times as long as tarn dump (goal: at most 1.5)\n", sql / dump);
    // Only the CSV output is removed; the .kvr and layout files stay in the folder.
    std::remove(out.c_str());
    return 0;
}
