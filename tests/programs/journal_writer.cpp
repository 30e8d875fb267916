// The writer of the kill test: runs the random writes of journal_workload.h on a database until
// it is killed, and after each write that returned success appends its number to a progress
// file (one line each), so the test knows which writes were reported done.
//   journal_writer <file> <multi-user 0/1> <seed> <progress file> [shared|alone] [pause ms]
// shared: another writer works on the same file; record numbers come from the live count and
// the failures that sharing brings (busy, a record gone) are retried. pause: every file write is
// followed by a pause this long (a slow disk), so that a kill or a look lands inside a change.
// Exit codes: 2 bad arguments, 3 no progress file, 4 the open failed, 5 a write failed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "include/tarn32.h"
#include "platform.h"
#include "tests/programs/journal_workload.h"

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    const char* path = argv[1];
    int multiUser = std::atoi(argv[2]);
    unsigned seed = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
    bool shared = argc > 5 && std::strcmp(argv[5], "shared") == 0;
    if (argc > 6) tarn::platform::pauseAfterWrites(static_cast<uint32_t>(std::atoi(argv[6])));
    std::FILE* progress = std::fopen(argv[4], "w");
    if (!progress) return 3;
    DBFHANDLE db = nullptr;
    int openError = 0;
    // Alone on the file, the writer gives its user slot a time-out of one second, so that the
    // slots of writers killed in earlier rounds are taken back by the next writer's operations
    // (the user table has 250 slots; a long kill test kills more writers than that).
    const int32_t timeoutSeconds = shared ? 0 : 1;
    for (int attempt = 0; !db && attempt < 200; ++attempt) {
        db = dbfOpenEx(path, 1, 0, multiUser, 0, timeoutSeconds);
        if (!db) {
            openError = dbfGetError();
            dbfClearError();
        }
    }
    if (!db) {
        std::fprintf(stderr, "open failed with error %d\n", openError);
        return 4;
    }
    std::mt19937 random(seed);
    int64_t count = 0;
    dbfProperty(db, DBFPROP_RECORDS, &count);
    for (int64_t done = 0;;) {
        if (shared) {
            dbfProperty(db, DBFPROP_RECORDS, &count);
            dbfClearError();
        }
        auto write = tarn::test::nextWorkloadWrite(random, count, static_cast<int32_t>(seed % 100000 * 1000 + done));
        if (!tarn::test::applyToDatabase(db, write)) {
            int code = dbfGetError();
            dbfClearError();
            if (shared && (code == DBFERR_BUSY || code == DBFERR_BADNUMBER || code == DBFERR_ACCESS)) continue;
            std::fprintf(stderr, "write %lld failed with error %d\n", static_cast<long long>(done + 1), code);
            return 5;
        }
        count += write.kind == tarn::test::WorkloadWrite::Delete    ? -1
                 : write.kind == tarn::test::WorkloadWrite::Replace ? 0
                 : write.kind == tarn::test::WorkloadWrite::Batch   ? static_cast<int64_t>(write.batch.size())
                                                                    : 1;
        ++done;
        std::fprintf(progress, "%lld\n", static_cast<long long>(done));
        std::fflush(progress);
    }
}
