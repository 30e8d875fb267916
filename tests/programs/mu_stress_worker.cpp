// One process of the multi-user stress test: random appends, inserts, reads, rewrites and
// deletes of its own records, record and database locks, messages, user enumeration and index
// lookups (when the engine has indexes) on a shared file, for a bounded time. Every write that
// reports success goes to a journal:
//   A <key>          record <key> was added
//   D <key>          record <key> was deleted
//   R <old> <new>    record <old> was rewritten as <new>
// A record's content is recordContent(key), so the test can check each one exactly.
//   mu_stress_worker <file> <worker id> <duration ms> <seed> <journal>
// Exit code 0 when every failure was one the protocol allows (busy, locked, renumbered).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "include/tarn32.h"
#include "tests/programs/stress_protocol.h"

namespace {

constexpr char kIndexName[] = "WORKER";
int unexpected = 0;
std::FILE* journal = nullptr;

// Failures a worker may meet while others work on the same file.
bool allowed(int code) {
    return code == DBFERR_ACCESS         // a lock of another user
           || code == DBFERR_BUSY        // another process keeps the file past the short wait
           || code == DBFERR_BADNUMBER;  // records were deleted since the count was read
}

bool check(int result, const char* what) {
    if (result) return true;
    int code = dbfGetError();
    dbfClearError();
    if (!allowed(code)) {
        std::fprintf(stderr, "%s failed with error %d\n", what, code);
        ++unexpected;
    }
    return false;
}

void note(const std::string& line) {
    std::fputs((line + "\n").c_str(), journal);
    std::fflush(journal);
}

int32_t DBFAPI onNotify(int32_t, DBFHANDLE, int32_t) { return 0; }

int64_t recordCount(DBFHANDLE db) {
    int64_t count = 0;
    return check(dbfProperty(db, DBFPROP_RECORDS, &count), "dbfProperty") ? count : 0;
}

bool readRecord(DBFHANDLE db, int64_t n, std::string* content) {
    char buffer[4096];
    int64_t length = sizeof buffer;
    if (!check(dbfGetRecord(db, n, buffer, &length), "dbfGetRecord")) return false;
    content->assign(buffer, static_cast<size_t>(length));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) return 2;
    const char* path = argv[1];
    int worker = std::atoi(argv[2]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(argv[3]));
    std::mt19937 random(static_cast<unsigned>(std::atoi(argv[4])));
    journal = std::fopen(argv[5], "w");
    if (!journal) return 3;

    DBFHANDLE db = nullptr;
    for (int attempt = 0; !db && attempt < 100; ++attempt) {
        db = dbfOpenEx(path, 1, 0, 1, 0, 0);
        if (!db && !check(0, "dbfOpenEx") && unexpected) return 4;
    }
    if (!db) return 4;
    check(dbfNotifyProc(db, onNotify, nullptr, worker), "dbfNotifyProc");
    // An index over the worker prefix "W<n>:" of every record, with duplicates; the first
    // worker to get here creates it. Without index support the index steps are left out.
    bool indexes = true;
    if (!dbfIsIndex(db, kIndexName)) {
        dbfClearError();
        if (!dbfIndexCreate(db, kIndexName, 1, 3, DBFIDX_BINARY, 0, 1, nullptr)) {
            int code = dbfGetError();
            dbfClearError();
            if (code == DBFERR_UNSUPPORTED)
                indexes = false;
            else if (!allowed(code))
                ++unexpected;
        }
    }
    int seq = 0;
    auto pick = [&](int64_t count) { return static_cast<int64_t>(random() % static_cast<unsigned>(count)) + 1; };

    while (std::chrono::steady_clock::now() < deadline) {
        int action = static_cast<int>(random() % 100);
        int64_t count = recordCount(db);
        if (action < 30 || count == 0) {  // append or insert a new record
            std::string key = recordKey(worker, ++seq);
            std::string content = recordContent(key);
            bool insert = action % 2 == 0 && count > 0;
            int method = static_cast<int>(random() % 2);  // none or run-length
            if (check(dbfSetRecordEx(db, insert ? pick(count) : 0, content.data(), static_cast<int64_t>(content.size()),
                                     insert, nullptr, method, 0, nullptr, nullptr),
                      "dbfSetRecordEx"))
                note("A " + key);
        } else if (action < 50) {  // read any record and check that it is whole
            std::string content;
            if (readRecord(db, pick(count), &content) && content != recordContent(keyOf(content))) {
                std::fprintf(stderr, "record with damaged content: %s\n", content.c_str());
                ++unexpected;
            }
        } else if (action < 65) {  // rewrite or delete one of its own records under the database lock
            if (!check(dbfLock(db, 0), "dbfLock(0)")) continue;
            int64_t n = pick(recordCount(db) > 0 ? recordCount(db) : 1);
            std::string content;
            if (readRecord(db, n, &content) && workerOf(content) == worker) {
                std::string old = keyOf(content);
                if (action < 57) {
                    if (check(dbfDeleteRecord(db, n), "dbfDeleteRecord")) note("D " + old);
                } else {
                    std::string key = recordKey(worker, ++seq);
                    std::string fresh = recordContent(key);
                    if (check(dbfSetRecord(db, n, fresh.data(), static_cast<int64_t>(fresh.size()), nullptr),
                              "dbfSetRecord"))
                        note("R " + old + " " + key);
                }
            }
            check(dbfUnlock(db, 0, 0), "dbfUnlock(0)");
        } else if (action < 80) {  // hold a few record locks for a moment
            int64_t list[3] = {pick(count), pick(count), pick(count)};
            // Other users may renumber the records between these calls (the locks stay with the
            // blocks), so the holders seen here are not checked; the file check counts the locks.
            if (check(dbfLockRange(db, list, 3), "dbfLockRange")) {
                int32_t holder = 0;
                if (!dbfLockInfo(db, list[0], &holder)) check(dbfGetError() == 0, "dbfLockInfo");
                check(dbfUnlockRange(db, list, 3), "dbfUnlockRange");
            }
        } else if (action < 90) {  // messages to whoever is connected
            int32_t slot = static_cast<int32_t>(random() % 4) + 1;
            if (!dbfSendMessage(db, slot, "stress")) {
                int code = dbfGetError();
                dbfClearError();
                if (code != DBFERR_BADPARAM && !allowed(code)) {  // 9: that slot is empty
                    std::fprintf(stderr, "dbfSendMessage failed with error %d\n", code);
                    ++unexpected;
                }
            }
            char text[64];
            if (!dbfGetMessage(db, text, nullptr, nullptr, nullptr)) dbfClearError();  // 3: none for us
        } else if (action < 95 || !indexes) {  // enumerate users, one operation per slot
            if (dbfUserEnum(db, nullptr, 0) == 0) check(0, "dbfUserEnum");
        } else {  // find another worker's records through the index
            std::string key = "W" + std::to_string(static_cast<int>(random() % 4) + 1) + ":";
            int64_t position = 0, record = 0;
            if (dbfSeek(db, kIndexName, key.data(), 0, 1, &position)) {
                std::string content;
                if (check(dbfKeyToRecord(db, kIndexName, position, &record), "dbfKeyToRecord"))
                    readRecord(db, record, &content);  // others may have renumbered meanwhile
            } else if (dbfGetError() != 0) {
                check(0, "dbfSeek");
            }
        }
    }
    check(dbfNotifyProc(db, nullptr, nullptr, 0), "dbfNotifyProc");
    int closed = 0;
    for (int attempt = 0; !closed && attempt < 100; ++attempt) closed = check(dbfClose(db), "dbfClose");
    std::fclose(journal);
    if (!closed) return 5;
    return unexpected == 0 ? 0 : 1;
}
