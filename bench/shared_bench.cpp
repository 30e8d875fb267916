// Several processes changing one file at once: each appends 100-byte records, reading one
// record at random after each append, on TarnDB in multi-user mode (every change survives a
// power cut) beside SQLite with a rollback journal (journal_mode=DELETE) and with a write-ahead
// log (journal_mode=WAL), both synchronous=FULL, one statement per change. Prints the wall
// time of the whole run and microseconds per change, with 1 and with 4 processes.
//   shared_bench [appends per process] [folder]   (default 500; TARN_BENCH_LARGE=1: 2000)
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

// The three setups a run can measure. Tarn uses its own .kvr file, while both SQLite setups share
// one .db name and differ only in the journal mode that prepare sets.
enum class System { Tarn, SqliteDelete, SqliteWal };

// Gives the label used in the results table and in the failure message. The final return is
// reached only for a value outside the three enumerators.
const char* nameOf(System system) {
    switch (system) {
        case System::Tarn:
            return "TarnDB multi-user";
        case System::SqliteDelete:
            return "SQLite DELETE, FULL";
        case System::SqliteWal:
            return "SQLite WAL, FULL";
    }
    return "";
}

// std::_Exit ends the process at once, without exit handlers or stdio flushing, so a failing
// forked child writes only this stderr line.
[[noreturn]] void sqliteFail(sqlite3* db, const char* what) {
    std::fprintf(stderr, "failed: %s (%s)\n", what, db ? sqlite3_errmsg(db) : "no connection");
    std::_Exit(1);
}

// An operation that meets another user's change in progress fails with error 4 at once; the
// caller tries again, as the engine's callers are told to.
template <typename Call>
bool retryingBusy(Call&& call) {
    // There is no retry limit. Each busy failure clears the error and pauses 50 microseconds
    // before trying again. Any other error returns false with the error still set, for the
    // caller's bench::fail.
    for (;;) {
        if (call()) return true;
        if (dbfGetError() != DBFERR_BUSY) return false;
        dbfClearError();
        usleep(50);
    }
}

// One process's share of the run.
void tarnWorker(const std::string& file, int appends, int seed) {
    // Starts the child with no error left over from calls made before the fork.
    dbfClearError();
    DBFHANDLE h = nullptr;
    // The open is retried too, because another worker may be partway through a change when this
    // one joins the file.
    if (!retryingBusy([&] { return (h = dbfOpenEx(file.c_str(), 1, 0, DBFOPEN_MULTIUSER, 0, 0)) != nullptr; }))
        bench::fail("open");
    // The seed is the process number (p + 1), so workers draw different reads. Their record
    // contents differ as well: worker 2's sixth append uses 2 * 100000 + 5 = 200005.
    std::mt19937 random(static_cast<unsigned>(seed));
    std::vector<char> buffer(100);
    for (int i = 0; i < appends; ++i) {
        const std::vector<char> record = bench::recordFor(seed * 100000 + i, 100);
        int64_t written = 0;
        // Every append here passes record number 0. The number returned in written sets the range
        // of the read that follows.
        if (!retryingBusy(
                [&] { return dbfSetRecordEx(h, 0, record.data(), 100, 0, nullptr, 0, 0, nullptr, &written); }))
            bench::fail("append");
        // length is passed by address, so it is reset to the buffer size before each read.
        int64_t length = static_cast<int64_t>(buffer.size());
        // Picks a record from 1 to written, which may be another process's record. For example,
        // with written = 7, random() % 7 gives 0..6, so n falls in 1..7.
        const int64_t n = 1 + static_cast<int64_t>(random() % static_cast<uint64_t>(written));
        if (!retryingBusy([&] { return dbfGetRecordEx(h, n, buffer.data(), &length, nullptr, nullptr); }))
            bench::fail("read");
    }
    // A close can also meet a change in progress, so it is retried like the other calls.
    if (!retryingBusy([&] { return dbfClose(h); })) bench::fail("close");
}

// One process's share of the run on SQLite.
void sqliteWorker(const std::string& file, int appends, int seed) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) sqliteFail(db, "open");
    // SQLite itself waits, for up to 60 seconds, on a lock held by another process, where Tarn's
    // caller retries.
    sqlite3_busy_timeout(db, 60000);
    // synchronous is a per-connection setting, so each worker sets it. The journal mode, set once
    // in prepare, is kept in the file.
    if (sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) != SQLITE_OK) sqliteFail(db, "pragma");
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO t(data) VALUES (?)", -1, &insert, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "SELECT data FROM t WHERE rowid = ?", -1, &select, nullptr) != SQLITE_OK)
        sqliteFail(db, "prepare");
    std::mt19937 random(static_cast<unsigned>(seed));
    for (int i = 0; i < appends; ++i) {
        const std::vector<char> record = bench::recordFor(seed * 100000 + i, 100);
        // SQLITE_STATIC means SQLite does not copy the bytes, so record must stay alive until the
        // step below has run.
        sqlite3_bind_blob(insert, 1, record.data(), 100, SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE) sqliteFail(db, "insert");
        sqlite3_reset(insert);
        // The highest rowid this connection has inserted; rows from other processes below it are
        // also valid targets.
        const sqlite3_int64 last = sqlite3_last_insert_rowid(db);
        sqlite3_bind_int64(select, 1, 1 + static_cast<sqlite3_int64>(random() % static_cast<uint64_t>(last)));
        // A read that returns no row ends the worker with a failure.
        if (sqlite3_step(select) != SQLITE_ROW) sqliteFail(db, "select");
        sqlite3_reset(select);
    }
    sqlite3_finalize(insert);
    sqlite3_finalize(select);
    sqlite3_close(db);
}

// Removes the file and any SQLite side files from an earlier run, so every run starts empty.
void prepare(System system, const std::string& file) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) std::remove((file + suffix).c_str());
    if (system == System::Tarn) {
        dbfClearError();
        // For Tarn, opening with no flags and closing again creates the file before any worker
        // joins it in multi-user mode.
        DBFHANDLE h = dbfOpenEx(file.c_str(), 0, 0, 0, 0, 0);
        if (!h || !dbfClose(h)) bench::fail("create");
        return;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) sqliteFail(db, "create");
    // Journal mode and table are set once, before the workers start.
    const char* mode = system == System::SqliteWal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE";
    if (sqlite3_exec(db, mode, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, "CREATE TABLE t(data BLOB)", nullptr, nullptr, nullptr) != SQLITE_OK)
        sqliteFail(db, "create table");
    sqlite3_close(db);
}

// Seconds for `processes` processes, each making `appends` changes, started together.
double run(System system, const std::string& folder, int processes, int appends) {
    const std::string file = folder + (system == System::Tarn ? "/shared_bench.kvr" : "/shared_bench.db");
    prepare(system, file);
    std::fflush(nullptr);  // the children must not print the parent's buffered lines again
    // The time includes starting the processes as well as the work they do.
    const auto start = bench::Clock::now();
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        const pid_t child = fork();
        if (child < 0) {
            std::perror("fork");
            std::exit(1);
        }
        // In the child, _exit(0) keeps it from returning into main's loop, where it would run
        // further benchmarks and print rows.
        if (child == 0) {
            if (system == System::Tarn)
                tarnWorker(file, appends, p + 1);
            else
                sqliteWorker(file, appends, p + 1);
            _exit(0);
        }
        children.push_back(child);
    }
    bool failed = false;
    // Reaps every child, even after one has failed, so no process is left behind. Any abnormal end
    // or nonzero exit status marks the run failed.
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        failed = failed || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    }
    if (failed) {
        std::fprintf(stderr, "failed: a process of the %s run\n", nameOf(system));
        std::exit(1);
    }
    return bench::seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
    int appends = 500;
    const char* large = std::getenv("TARN_BENCH_LARGE");
    if (large && *large && std::string(large) != "0") appends = 2000;
    // An argument that is not a number reads as 0 and leads to the usage message.
    if (argc > 1 && *argv[1]) appends = std::atoi(argv[1]);
    if (appends < 1) {
        std::fprintf(stderr, "usage: shared_bench [appends per process (at least 1)] [folder]\n");
        return 2;
    }
    const std::string folder = argc > 2 ? argv[2] : "/tmp";
    std::printf("shared_bench: each process appends %d records of 100 bytes, reading one at random after each\n",
                appends);
    std::printf("| processes | system | seconds | us per change | x TarnDB / this |\n|---|---|---|---|---|\n");
    for (int processes : {1, 4}) {
        const double tarn = run(System::Tarn, folder, processes, appends);
        // For example, 4 processes × 500 appends = 2000 changes; 3.0 s then prints as 3.0 / 2000 ×
        // 1e6 = 1500 microseconds per change.
        const double changes = static_cast<double>(processes) * appends;
        std::printf("| %d | %s | %.2f | %.0f | |\n", processes, nameOf(System::Tarn), tarn, tarn / changes * 1e6);
        for (System system : {System::SqliteDelete, System::SqliteWal}) {
            const double other = run(system, folder, processes, appends);
            // The last column is Tarn's time divided by this system's. A value of 2.00 means Tarn
            // took twice as long.
            std::printf("| %d | %s | %.2f | %.0f | %.2f |\n", processes, nameOf(system), other, other / changes * 1e6,
                        tarn / other);
        }
        std::fflush(stdout);
    }
    return 0;
}
