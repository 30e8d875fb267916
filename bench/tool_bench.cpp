// tarn dump and load against the sqlite3 shell on the same records: seconds, records per second
// and the peak memory of each run (each command runs as its own process, its output in a file).
//   tool_bench [records] [folder]   (default 20000 records, or 1000000 with TARN_BENCH_LARGE=1)
//   TARN_BENCH_EXISTING caps the loads into existing files (default 200000 records)
#include <sqlite3.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "include/tarn32.h"

extern char** environ;

namespace {

struct Run {
    double seconds = 0;
    double cpuSeconds = 0;  // user and system time: steadier than the clock on a busy machine
    long peakKb = 0;
};

// Runs a shell command line (which must exec its program) and measures that process.
Run measure(const std::string& commandLine) {
    std::string line = "exec " + commandLine;
    const char* argv[] = {"/bin/sh", "-c", line.c_str(), nullptr};
    auto start = bench::Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        std::fprintf(stderr, "cannot start: %s\n", commandLine.c_str());
        std::exit(1);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    auto secondsOf = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    Run run{bench::seconds(start), secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime), usage.ru_maxrss};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "failed (%d): %s\n", status, commandLine.c_str());
        std::exit(1);
    }
    return run;
}

std::string folderOf(const char* program) {
    std::string path = program;
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

void record(int64_t n, unsigned char* bytes) {
    for (int i = 0; i < 100; ++i) bytes[i] = static_cast<unsigned char>('a' + (n * 7 + i) % 26);
}

// One table row; the ratios compare the time per record (the shared load runs on fewer).
void print(const std::string& what, int64_t records, const Run& tarn, const Run& sqlite, int64_t tarnRecords = 0) {
    if (tarnRecords == 0) tarnRecords = records;
    double scale = static_cast<double>(records) / static_cast<double>(tarnRecords);
    std::printf("| %s | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %ld | %ld |\n", what.c_str(), tarn.seconds,
                sqlite.seconds, tarn.seconds * scale / sqlite.seconds, tarn.cpuSeconds, sqlite.cpuSeconds,
                tarn.cpuSeconds * scale / std::max(sqlite.cpuSeconds, 0.001), tarn.peakKb / 1024, sqlite.peakKb / 1024);
}

// The header line and the first `records` lines of a CSV file, into another.
void copyCsvHead(const std::string& from, const std::string& to, int64_t records) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    std::string line;
    for (int64_t n = 0; n <= records && std::getline(in, line); ++n) out << line << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    const char* large = std::getenv("TARN_BENCH_LARGE");
    int64_t records = argc > 1 ? std::atoll(argv[1]) : large && *large && std::string(large) != "0" ? 1000000 : 20000;
    std::string folder = argc > 2 ? argv[2] : "/tmp";
    std::string tarn = folderOf(argv[0]) + "/tarn";
    std::string kvr = folder + "/tool_bench.kvr", sqliteDb = folder + "/tool_bench.db";
    std::string copyKvr = folder + "/tool_bench_copy.kvr", copyDb = folder + "/tool_bench_copy.db";
    for (const std::string& f : {kvr, sqliteDb, copyKvr, copyDb}) std::remove(f.c_str());

    unsigned char bytes[100];
    DBFHANDLE db = dbfOpenEx(kvr.c_str(), 0, 0, DBFOPEN_NOJOURNAL, records, 0);
    if (!db) bench::fail("open");
    for (int64_t n = 1; n <= records; ++n) {
        record(n, bytes);
        if (!dbfSetRecord(db, 0, bytes, 100, nullptr)) bench::fail("append");
    }
    dbfClose(db);
    sqlite3* sql = nullptr;
    sqlite3_open(sqliteDb.c_str(), &sql);
    sqlite3_exec(sql, "PRAGMA journal_mode=OFF; CREATE TABLE t(data BLOB); BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(sql, "INSERT INTO t(data) VALUES (?)", -1, &insert, nullptr);
    for (int64_t n = 1; n <= records; ++n) {
        record(n, bytes);
        sqlite3_bind_blob(insert, 1, bytes, 100, SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(sql, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(sql);

    std::string jsonl = folder + "/tool_bench.jsonl", csv = folder + "/tool_bench.csv";
    std::string sqlDump = folder + "/tool_bench.sql", sqlCsv = folder + "/tool_bench_sqlite.csv";
    Run dumpJsonl = measure(tarn + " dump " + kvr + " --format jsonl > " + jsonl);
    Run dumpCsv = measure(tarn + " dump " + kvr + " --format csv > " + csv);
    Run sqliteDump = measure("sqlite3 " + sqliteDb + " .dump > " + sqlDump);
    Run sqliteCsvOut = measure("sqlite3 -csv " + sqliteDb + " 'SELECT hex(data) FROM t' > " + sqlCsv);

    // Each load into a new file, then one into a file another process holds open (this one, as
    // a user), which the tool joins as a user too.
    auto newLoad = [&](const std::string& options, const std::string& input) {
        std::remove(copyKvr.c_str());
        return measure(tarn + " load " + copyKvr + " " + options + " < " + input + " > /dev/null");
    };
    Run loadCsv = newLoad("--format csv", csv);
    Run loadCsvCapacity = newLoad("--format csv --capacity " + std::to_string(records), csv);
    Run loadCsvAtomic = newLoad("--format csv --atomic", csv);
    Run loadJsonl = newLoad("--format jsonl", jsonl);
    Run loadJsonlAtomic = newLoad("--format jsonl --atomic", jsonl);
    // Loads into existing files append batches, each one journaled change (a multi-user change
    // flushes the file several times). TARN_BENCH_EXISTING caps their record count (a tool that
    // appends one change per record needs about 2,000 here).
    const char* existingCap = std::getenv("TARN_BENCH_EXISTING");
    int64_t sharedRecords = std::min<int64_t>(records, existingCap && *existingCap ? std::atoll(existingCap) : 200000);
    std::string sharedCsv = folder + "/tool_bench_shared.csv";
    copyCsvHead(csv, sharedCsv, sharedRecords);
    // The file the last load made holds `records` records: this load appends after them.
    Run loadExisting = measure(tarn + " load " + copyKvr + " --format csv < " + sharedCsv + " > /dev/null");
    std::remove(copyKvr.c_str());
    DBFHANDLE holder = dbfOpenEx(copyKvr.c_str(), 0, 0, DBFOPEN_MULTIUSER, records, 0);
    if (!holder) bench::fail("open shared");
    Run loadShared = measure(tarn + " load " + copyKvr + " --format csv < " + sharedCsv + " > /dev/null");
    Run loadSharedAtomic =
        measure(tarn + " load " + copyKvr + " --format csv --atomic < " + sharedCsv + " > /dev/null");
    dbfClose(holder);

    auto newImport = [&](const std::string& commands) {
        std::remove(copyDb.c_str());
        return measure("sqlite3 " + copyDb + " " + commands + " > /dev/null");
    };
    Run sqliteRead = newImport("< " + sqlDump);
    Run sqliteImport = newImport("-cmd 'CREATE TABLE t(data)' '.import --csv " + sqlCsv + " t'");

    std::printf(
        "%lld records of 100 bytes; seconds of each side (by the clock, and of CPU: user and system), ratios = "
        "TarnDB time / SQLite time per record, peak memory of each process\n\n",
        static_cast<long long>(records));
    std::printf(
        "| workload | tarn s | sqlite3 s | ratio | tarn CPU s | sqlite3 CPU s | CPU ratio | tarn MB | sqlite3 MB |\n"
        "|---|---|---|---|---|---|---|---|---|\n");
    print("load csv, new file, vs .import --csv", records, loadCsv, sqliteImport);
    print("load csv --capacity " + std::to_string(records) + " vs .import --csv", records, loadCsvCapacity,
          sqliteImport);
    print("load csv --atomic vs .import --csv", records, loadCsvAtomic, sqliteImport);
    print("load jsonl, new file, vs replaying .dump", records, loadJsonl, sqliteRead);
    print("load jsonl --atomic vs replaying .dump", records, loadJsonlAtomic, sqliteRead);
    print("load csv into an existing file (" + std::to_string(sharedRecords) + " records) vs .import --csv", records,
          loadExisting, sqliteImport, sharedRecords);
    print("load csv into a shared file (" + std::to_string(sharedRecords) + " records) vs .import --csv", records,
          loadShared, sqliteImport, sharedRecords);
    print("load csv --atomic into a shared file (" + std::to_string(sharedRecords) + " records) vs .import --csv",
          records, loadSharedAtomic, sqliteImport, sharedRecords);
    print("dump jsonl vs .dump", records, dumpJsonl, sqliteDump);
    print("dump csv vs -csv SELECT hex(data)", records, dumpCsv, sqliteCsvOut);
    for (const std::string& f : {kvr, sqliteDb, copyKvr, copyDb, jsonl, csv, sqlDump, sqlCsv, sharedCsv})
        std::remove(f.c_str());
    return 0;
}
