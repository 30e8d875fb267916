// Started by the record store tests: in compatibility mode (switched on directly, as dbfVBMode
// does, in a process of its own because the mode never goes off) record numbers and lengths
// cross the interface as Currency values (times 10000). Usage: compat_records_probe <database>.
#include <cstdio>
#include <cstring>

#include "engine_state.h"
#include "test_support.h"

using tarn::test::probeCheck;

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    tarn::initialiseEngine();
    tarn::engine().compatibilityMode = true;
    DBFHANDLE db = dbfOpen(argv[1]);
    probeCheck(db != nullptr, "open");
    if (!db) return 1;

    int64_t written = 0;
    probeCheck(dbfSetRecordEx(db, 0, "hello world", 5 * 10000, 0, nullptr, 0, 0, nullptr, &written) == 1, "append");
    probeCheck(written == 1 * 10000, "record number out is scaled");
    probeCheck(dbfSetRecord(db, 0, "second", 6 * 10000, &written) == 1 && written == 2 * 10000, "second append");
    probeCheck(
        dbfSetRecordEx(db, 1 * 10000, "X", 1 * 10000, 1, nullptr, 0, 0, nullptr, &written) == 1 && written == 1 * 10000,
        "insert at scaled number 1");

    char buffer[64] = {};
    int64_t length = 3 * 10000;  // a buffer size of 3
    probeCheck(dbfGetRecord(db, 2 * 10000, buffer, &length) == 1, "read record 2");
    probeCheck(length == 3 * 10000 && std::memcmp(buffer, "hel", 3) == 0, "delivered length is scaled");
    length = 0;
    probeCheck(dbfGetRecordEx(db, 3 * 10000, nullptr, &length, nullptr, nullptr) == 1 && length == 6 * 10000,
               "record length is scaled");
    probeCheck(dbfDeleteRecord(db, 1 * 10000) == 1, "delete scaled number 1");
    length = 64 * 10000;
    probeCheck(dbfGetRecord(db, 1 * 10000, buffer, &length) == 1 && length == 5 * 10000 &&
                   std::memcmp(buffer, "hello", 5) == 0,
               "record 1 after the delete");
    probeCheck(dbfClose(db) == 1, "close");
    return tarn::test::probeResult();
}
