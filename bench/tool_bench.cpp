// tarn dump and load against the sqlite3 shell on the same records: records per second and
// the peak memory of each run (each command runs as its own process, its output in a file).
//   tool_bench [records] [folder]      (default 100000 records; 1000000 for the full run)
#include <sqlite3.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "include/tarn32.h"

extern char** environ;

namespace {

struct Run {
    double seconds = 0;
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
    Run run{bench::seconds(start), usage.ru_maxrss};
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

void print(const char* what, int64_t records, const Run& tarn, const Run& sqlite) {
    std::printf("| %s | %.0f | %.0f | %.2f | %ld | %ld |\n", what, static_cast<double>(records) / tarn.seconds,
                static_cast<double>(records) / sqlite.seconds, tarn.seconds / sqlite.seconds, tarn.peakKb / 1024,
                sqlite.peakKb / 1024);
}

}  // namespace

int main(int argc, char** argv) {
    int64_t records = argc > 1 ? std::atoll(argv[1]) : 100000;
    std::string folder = argc > 2 ? argv[2] : "/tmp";
    std::string tarn = folderOf(argv[0]) + "/tarn";
    std::string kvr = folder + "/tool_bench.kvr", sqliteDb = folder + "/tool_bench.db";
    std::string copyKvr = folder + "/tool_bench_copy.kvr", copyDb = folder + "/tool_bench_copy.db";
    for (const std::string& f : {kvr, sqliteDb, copyKvr, copyDb}) std::remove(f.c_str());

    unsigned char bytes[100];
    DBFHANDLE db = dbfOpenEx(kvr.c_str(), 0, 0, 0, records, 0);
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
    Run loadJsonl = measure(tarn + " load " + copyKvr + " --format jsonl < " + jsonl);
    std::remove(copyKvr.c_str());
    Run loadCsv = measure(tarn + " load " + copyKvr + " --format csv < " + csv);
    Run sqliteRead = measure("sqlite3 " + copyDb + " < " + sqlDump);
    std::remove(copyDb.c_str());
    Run sqliteImport = measure("sqlite3 " + copyDb + " -cmd 'CREATE TABLE t(data)' '.import --csv " + sqlCsv + " t'");

    std::printf(
        "%lld records of 100 bytes; records per second, ratio = TarnDB time / SQLite time, peak memory "
        "of each process\n\n",
        static_cast<long long>(records));
    std::printf(
        "| workload | tarn rec/s | sqlite3 rec/s | ratio | tarn MB | sqlite3 MB |\n|---|---|---|---|---|---|\n");
    print("dump jsonl vs .dump", records, dumpJsonl, sqliteDump);
    print("dump csv vs -csv SELECT hex(data)", records, dumpCsv, sqliteCsvOut);
    print("load jsonl vs replaying .dump", records, loadJsonl, sqliteRead);
    print("load csv vs .import --csv", records, loadCsv, sqliteImport);
    for (const std::string& f : {kvr, sqliteDb, copyKvr, copyDb, jsonl, csv, sqlDump, sqlCsv}) std::remove(f.c_str());
    return 0;
}
