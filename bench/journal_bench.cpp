// The cost of crash safety: each write workload on TarnDB at its three durability levels beside
// SQLite in the matching mode, one statement (one transaction) per operation:
//   journal off            DBFOPEN_NOJOURNAL   vs  journal_mode=OFF,    synchronous=OFF
//   survives process death (the default)       vs  journal_mode=DELETE, synchronous=OFF
//   survives power loss    DBFOPEN_FLUSH       vs  journal_mode=DELETE, synchronous=FULL
// Prints microseconds per operation and the ratio TarnDB / SQLite (below 1 = TarnDB faster), then
// the file calls (writes, flushes, cuts, reads) one change makes at the default level, at the
// flushing level and on a shared file, as the platform layer counts them.
// Usage: journal_bench [records] [changes] [flushed changes] [folder]
//        journal_bench calls [records] [changes] [folder]   (the file calls alone)
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "include/tarn32.h"
#include "platform_faults.h"

namespace {

using bench::Clock;
using bench::fail;
using bench::recordFor;
using bench::seconds;

struct Level {
    const char* name;
    int32_t openMode;         // dbfOpenEx's multi-user argument
    const char* journal;      // SQLite journal_mode
    const char* synchronous;  // SQLite synchronous
    bool flushed;             // uses the smaller operation count
};

struct Sqlite {
    sqlite3* db = nullptr;
    sqlite3_stmt *insert = nullptr, *update = nullptr, *remove = nullptr;
    Sqlite(const std::string& path, const Level& level) {
        std::filesystem::remove(path);
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) fail("sqlite open");
        exec((std::string("PRAGMA journal_mode=") + level.journal).c_str());
        exec((std::string("PRAGMA synchronous=") + level.synchronous).c_str());
        exec("CREATE TABLE records(id INTEGER PRIMARY KEY, data BLOB)");
        prepare("INSERT INTO records(data) VALUES(?)", &insert);
        prepare("UPDATE records SET data=? WHERE id=?", &update);
        prepare("DELETE FROM records WHERE id=?", &remove);
    }
    // Statements are finalized before the connection is closed.
    ~Sqlite() {
        for (sqlite3_stmt* s : {insert, update, remove}) sqlite3_finalize(s);
        sqlite3_close(db);
    }
    void exec(const char* sql) {
        char* message = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) fail(sql);
    }
    void prepare(const char* sql, sqlite3_stmt** s) {
        if (sqlite3_prepare_v2(db, sql, -1, s, nullptr) != SQLITE_OK) fail(sql);
    }
    // For statements that return no rows; the reset lets the same prepared statement be bound and
    // stepped again on the next operation.
    static void run(sqlite3_stmt* s) {
        if (sqlite3_step(s) != SQLITE_DONE) fail("sqlite step");
        sqlite3_reset(s);
    }
};

// One printed line: tarn and sqlite hold elapsed seconds for operations calls, turned into
// microseconds per operation when printed.
struct Row {
    std::string name;
    int64_t operations;
    double tarn, sqlite;
};

// Fills a new file with records of size bytes, the journal off.
void fillTarn(const std::string& path, int64_t records, int64_t room, size_t size) {
    // Both the store and its -journal file are removed, so dbfOpenEx starts a new file instead of
    // reopening an old one.
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-journal");
    // The fifth argument is the records to fill plus room, the count the timed phase will append
    // afterwards.
    DBFHANDLE fill = dbfOpenEx(path.c_str(), 0, 0, DBFOPEN_NOJOURNAL, records + room, 0);
    if (!fill) fail("open");
    for (int64_t i = 0; i < records; ++i) {
        auto r = recordFor(i, size);
        // Record number 0 is how every benchmark here appends; record i gets recordFor(i, size) as
        // its content.
        if (!dbfSetRecord(fill, 0, r.data(), static_cast<int64_t>(size), nullptr)) fail("fill");
    }
    dbfClose(fill);
}

// The file calls of one change: appends, same-size replaces and deletes of 100-byte records, one
// operation per change, averaged over changes operations of each kind.
void printCalls(const std::string& path, int64_t records, int64_t changes) {
    // A level for the call count: a name for the table and the multi-user argument for dbfOpenEx.
    struct Mode {
        const char* name;
        int32_t openMode;
    };
    const Mode modes[] = {{"default", 0}, {"DBFOPEN_FLUSH", DBFOPEN_FLUSH}, {"multi-user", DBFOPEN_MULTIUSER}};
    const size_t size = 100;
    std::printf("\nFile calls per change (%lld records of %zu bytes, %lld changes of each kind)\n",
                static_cast<long long>(records), size, static_cast<long long>(changes));
    std::printf("%-28s %8s %8s %8s %8s\n", "workload, level", "writes", "flushes", "cuts", "reads");
    for (const Mode& mode : modes) {
        // Refilled for each mode, so all three start from the same records and have room for the
        // changes appends.
        fillTarn(path, records, changes, size);
        DBFHANDLE tarn = dbfOpenEx(path.c_str(), 1, 0, mode.openMode, 0, 0);
        if (!tarn) fail("open");
        // Reseeded per mode, so every mode replaces and deletes the same sequence of record
        // numbers.
        std::mt19937_64 random(7);
        std::vector<char> fresh = recordFor(7, size), other = recordFor(11, size);
        // Snapshots the platform counters around changes calls of one workload and prints the
        // averages; the counters are read outside the loop, so only the changes themselves are
        // counted.
        auto report = [&](const char* workload, auto&& change) {
            const tarn::platform::FileCallCounts before = tarn::platform::fileCallCounts();
            for (int64_t i = 0; i < changes; ++i) change(i);
            const tarn::platform::FileCallCounts after = tarn::platform::fileCallCounts();
            // Difference over changes; writes going from 1000 to 1600 across 200 changes prints
            // 3.00.
            auto per = [&](int64_t a, int64_t b) { return static_cast<double>(b - a) / static_cast<double>(changes); };
            std::printf("%-28s %8.2f %8.2f %8.2f %8.2f\n", (std::string(workload) + ", " + mode.name).c_str(),
                        per(before.writes, after.writes), per(before.flushes, after.flushes),
                        per(before.cuts, after.cuts), per(before.reads, after.reads));
        };
        report("append", [&](int64_t) {
            if (!dbfSetRecord(tarn, 0, fresh.data(), static_cast<int64_t>(size), nullptr)) fail("append");
        });
        report("replace", [&](int64_t) {
            // Targets only the original 1..records, all present after the appends.
            int64_t n = 1 + static_cast<int64_t>(random() % static_cast<uint64_t>(records));
            if (!dbfSetRecord(tarn, n, other.data(), static_cast<int64_t>(size), nullptr)) fail("replace");
        });
        report("delete", [&](int64_t i) {
            // The bound drops by one per delete, so n stays within the records still numbered
            // after each earlier delete has shrunk the count.
            int64_t n = 1 + static_cast<int64_t>(random() % static_cast<uint64_t>(records - i));
            if (!dbfDeleteRecord(tarn, n)) fail("delete");
        });
        dbfClose(tarn);
    }
    std::filesystem::remove(path);
}

}  // namespace

int main(int argc, char** argv) {
    // "calls" as the first argument prints only the call counts; the remaining arguments shift
    // left by one.
    if (argc > 1 && std::string(argv[1]) == "calls") {
        const int64_t records = argc > 2 ? std::atoll(argv[2]) : 20000;
        const int64_t changes = argc > 3 ? std::atoll(argv[3]) : 200;
        const std::string folder = argc > 4 ? argv[4] : std::filesystem::temp_directory_path().string();
        printCalls(folder + "/journal-bench-calls.kvr", records, changes);
        return 0;
    }
    const int64_t records = argc > 1 ? std::atoll(argv[1]) : 20000;
    const int64_t changes = argc > 2 ? std::atoll(argv[2]) : 5000;
    const int64_t flushedChanges = argc > 3 ? std::atoll(argv[3]) : 300;
    const std::string folder = argc > 4 ? argv[4] : std::filesystem::temp_directory_path().string();
    const size_t size = 100;
    const std::string tarnPath = folder + "/journal-bench.kvr", sqlitePath = folder + "/journal-bench.sqlite";
    // Each level pairs a TarnDB open mode with the SQLite journal and synchronous settings of
    // comparable durability; only the power-loss level is flushed and so uses flushedChanges
    // operations.
    const Level levels[] = {
        {"journal off", DBFOPEN_NOJOURNAL, "OFF", "OFF", false},
        {"process death (default)", 0, "DELETE", "OFF", false},
        {"power loss (DBFOPEN_FLUSH)", DBFOPEN_FLUSH, "DELETE", "FULL", true},
    };
    std::vector<Row> rows;
    for (const Level& level : levels) {
        // The file is filled with the journal off on both sides; the timed writes use the level.
        const int64_t ops = level.flushed ? flushedChanges : changes;
        // room is ops, the number of appends about to be timed.
        fillTarn(tarnPath, records, ops, size);
        // SQLite is built with the journal and sync off, in one transaction, to match the TarnDB
        // fill.
        Sqlite lite(sqlitePath, Level{"", 0, "OFF", "OFF", false});
        lite.exec("BEGIN");
        for (int64_t i = 0; i < records; ++i) {
            auto r = recordFor(i, size);
            // SQLITE_TRANSIENT because r is destroyed at the end of each iteration; the timed
            // loops use SQLITE_STATIC since their buffers outlive every step.
            sqlite3_bind_blob(lite.insert, 1, r.data(), static_cast<int>(size), SQLITE_TRANSIENT);
            Sqlite::run(lite.insert);
        }
        lite.exec("COMMIT");
        // The level's settings take effect only here, after the build, so only the timed
        // statements pay for them.
        lite.exec((std::string("PRAGMA journal_mode=") + level.journal).c_str());
        lite.exec((std::string("PRAGMA synchronous=") + level.synchronous).c_str());
        DBFHANDLE tarn = dbfOpenEx(tarnPath.c_str(), 1, 0, level.openMode, 0, 0);
        if (!tarn) fail("open");

        // Seed 7 feeds both the replace targets and the TarnDB delete numbers, in that order.
        std::mt19937_64 random(7);
        std::vector<char> fresh = recordFor(7, size);
        Row append{std::string("append, ") + level.name, ops, 0, 0};
        auto t = Clock::now();
        for (int64_t i = 0; i < ops; ++i)
            if (!dbfSetRecord(tarn, 0, fresh.data(), static_cast<int64_t>(size), nullptr)) fail("append");
        append.tarn = seconds(t);
        t = Clock::now();
        for (int64_t i = 0; i < ops; ++i) {
            sqlite3_bind_blob(lite.insert, 1, fresh.data(), static_cast<int>(size), SQLITE_STATIC);
            Sqlite::run(lite.insert);
        }
        append.sqlite = seconds(t);

        Row replace{std::string("replace, ") + level.name, ops, 0, 0};
        // The targets are drawn before timing, so both stores replace the same rows and the draws
        // are not timed.
        std::vector<int64_t> targets(static_cast<size_t>(ops));
        for (auto& n : targets) n = 1 + static_cast<int64_t>(random() % static_cast<uint64_t>(records));
        std::vector<char> other = recordFor(11, size);
        t = Clock::now();
        for (int64_t n : targets)
            if (!dbfSetRecord(tarn, n, other.data(), static_cast<int64_t>(size), nullptr)) fail("replace");
        replace.tarn = seconds(t);
        t = Clock::now();
        for (int64_t n : targets) {
            sqlite3_bind_blob(lite.update, 1, other.data(), static_cast<int>(size), SQLITE_STATIC);
            sqlite3_bind_int64(lite.update, 2, n);
            Sqlite::run(lite.update);
        }
        replace.sqlite = seconds(t);

        Row remove{std::string("delete, ") + level.name, ops, 0, 0};
        t = Clock::now();
        for (int64_t i = 0; i < ops; ++i) {
            // These numbers are drawn inside the timed loop, unlike the replace targets.
            int64_t n = 1 + static_cast<int64_t>(random() % static_cast<uint64_t>(records - i));
            if (!dbfDeleteRecord(tarn, n)) fail("delete");
        }
        remove.tarn = seconds(t);
        t = Clock::now();
        for (int64_t i = 0; i < ops; ++i) {
            // Odd rowids 1, 3, 5, ...; with 5000 ops the highest is 9999, within the 20000 filled
            // rows.
            sqlite3_bind_int64(lite.remove, 1, 1 + 2 * i);  // rowids that exist
            Sqlite::run(lite.remove);
        }
        remove.sqlite = seconds(t);
        // lite goes out of scope at the end of the iteration, closing SQLite before the next level
        // deletes its file.
        dbfClose(tarn);
        rows.push_back(append);
        rows.push_back(replace);
        rows.push_back(remove);
    }
    std::filesystem::remove(tarnPath);
    std::filesystem::remove(sqlitePath);
    std::printf("TarnDB single-user, %lld records of %zu bytes; SQLite %s rowid table, one statement per operation\n",
                static_cast<long long>(records), size, sqlite3_libversion());
    std::printf("%-44s %8s %12s %12s %8s\n", "workload, durability", "ops", "TarnDB us", "SQLite us", "ratio");
    for (const Row& r : rows) {
        // Seconds to microseconds per operation: 0.05 s over 5000 operations prints 10.00.
        double tarnUs = r.tarn * 1e6 / static_cast<double>(r.operations);
        double liteUs = r.sqlite * 1e6 / static_cast<double>(r.operations);
        std::printf("%-44s %8lld %12.2f %12.2f %8.2f\n", r.name.c_str(), static_cast<long long>(r.operations), tarnUs,
                    liteUs, tarnUs / liteUs);
    }
    // The call counts use flushedChanges changes of each kind, capped at 200.
    printCalls(folder + "/journal-bench-calls.kvr", records, std::min<int64_t>(flushedChanges, 200));
    return 0;
}
