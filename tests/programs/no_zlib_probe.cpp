// Started by the record store tests in an environment where the compression library cannot be
// found: LZW writes and reads must fail with DBFERR_UNSUPPORTED and everything else must work.
// Usage: no_zlib_probe <database with an LZ record as record 1>. Exit 0 when all held.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "include/tarn32.h"
#include "test_support.h"

using tarn::test::probeCheck;

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    DBFHANDLE db = dbfOpen(argv[1]);
    probeCheck(db != nullptr, "open");
    if (!db) return 1;
    const std::string words(400, 'w');
    int64_t length = 0;

    probeCheck(dbfGetRecordEx(db, 1, nullptr, &length, nullptr, nullptr) == 0 && dbfGetError() == DBFERR_UNSUPPORTED,
               "LZ record read");
    dbfClearError();
    probeCheck(dbfSetRecordEx(db, 0, words.data(), 400, 0, nullptr, DBF_COMPRESS_LZW, 0, nullptr, nullptr) == 0 &&
                   dbfGetError() == DBFERR_UNSUPPORTED,
               "LZW write refused");
    dbfClearError();

    int64_t written = 0;
    probeCheck(dbfSetRecordEx(db, 0, words.data(), 400, 0, "key", DBF_COMPRESS_RLE, 0, nullptr, &written) == 1,
               "RLE write");
    probeCheck(dbfSetRecord(db, 0, "plain", 5, nullptr) == 1, "plain write");
    std::vector<char> buffer(500);
    length = 500;
    probeCheck(dbfGetRecordEx(db, written, buffer.data(), &length, "key", nullptr) == 1 && length == 400 &&
                   std::string(buffer.data(), 400) == words,
               "RLE read back");
    probeCheck(dbfDeleteRecord(db, 1) == 1, "delete the LZ record");
    probeCheck(dbfClose(db) == 1, "close");
    return tarn::test::probeResult();
}
