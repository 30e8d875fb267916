// A second process for the multi-user tests: connects to a shared file, does one thing, stays
// connected for a while and leaves. Exit code 0 when everything it did succeeded.
//   mu_peer <file> edit <stay ms>            rename this user (a write other users see)
//   mu_peer <file> send <slot> <text> <stay ms>   leave a message for a user
//   mu_peer <file> userdata <text> <stay ms>      replace the user data
//   mu_peer <file> record <n> <text> <stay ms>    replace record n
//   mu_peer <file> lock <n> <stay ms>             lock record n (0: the whole database)
//   mu_peer <file> changes <pause ms> <count> <first serial>
//       on a slow disk (a pause after every file write): inserts at record 1, deletes and key
//       changes, uncompressed records whose first four bytes are a serial number
//   mu_peer <file> nested <n> <text> <before ms> <after ms> <ready file>
//       inside a user enumeration (a read holding the shared lock): creates the ready file,
//       waits, replaces record n (the lock turns exclusive), waits again, and ends the read
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "include/tarn32.h"
#include "platform.h"

namespace {

struct NestedWrite {
    int64_t record = 0;
    const char* text = "";
    uint32_t beforeMs = 0, afterMs = 0;
    std::string readyFile;
    int ok = 0;
} nested;

int32_t DBFAPI writeInside(DBFHANDLE db, int32_t, int32_t, int32_t) {
    std::ofstream(nested.readyFile) << "ready\n";
    tarn::platform::sleepMs(nested.beforeMs);
    nested.ok = dbfSetRecord(db, nested.record, nested.text, static_cast<int64_t>(std::strlen(nested.text)), nullptr);
    tarn::platform::sleepMs(nested.afterMs);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    std::string action = argv[2];
    DBFHANDLE db = dbfOpenEx(argv[1], 1, 0, 1, 0, 0);
    if (!db) {
        std::fprintf(stderr, "open failed: %d\n", dbfGetError());
        return 3;
    }
    int ok = 0;
    int stayMs = 0;
    if (action == "edit") {
        ok = dbfUserEdit(db, "peer", "peerbox");
        stayMs = std::atoi(argv[3]);
    } else if (action == "send" && argc >= 6) {
        ok = dbfSendMessage(db, std::atoi(argv[3]), argv[4]);
        stayMs = std::atoi(argv[5]);
    } else if (action == "userdata" && argc >= 5) {
        ok = dbfSetUserData(db, argv[3], static_cast<int64_t>(std::strlen(argv[3])));
        stayMs = std::atoi(argv[4]);
    } else if (action == "lock" && argc >= 5) {
        ok = dbfLock(db, std::atoll(argv[3]));
        stayMs = std::atoi(argv[4]);
    } else if (action == "record" && argc >= 6) {
        ok = dbfSetRecord(db, std::atoll(argv[3]), argv[4], static_cast<int64_t>(std::strlen(argv[4])), nullptr);
        stayMs = std::atoi(argv[5]);
    } else if (action == "changes" && argc >= 6) {
        tarn::platform::pauseAfterWrites(static_cast<uint32_t>(std::atoi(argv[3])));
        const int count = std::atoi(argv[4]);
        int32_t serial = std::atoi(argv[5]);
        ok = 1;
        for (int i = 0; i < count && ok; ++i, ++serial) {
            int64_t records = 0;
            dbfProperty(db, DBFPROP_RECORDS, &records);
            std::string data(4, '\0');
            std::memcpy(data.data(), &serial, 4);
            data.append(static_cast<size_t>(40 + serial % 150), static_cast<char>('a' + serial % 26));
            const auto length = static_cast<int64_t>(data.size());
            if (i % 3 == 0)
                ok = dbfSetRecordEx(db, 1, data.data(), length, 1, nullptr, 0, 0, nullptr, nullptr);
            else if (i % 3 == 1)
                ok = dbfDeleteRecord(db, 1 + (serial * 7) % records);
            else
                ok = dbfSetRecord(db, 1 + (serial * 13) % records, data.data(), length, nullptr);
        }
    } else if (action == "nested" && argc >= 8) {
        nested.record = std::atoll(argv[3]);
        nested.text = argv[4];
        nested.beforeMs = static_cast<uint32_t>(std::atoi(argv[5]));
        nested.afterMs = static_cast<uint32_t>(std::atoi(argv[6]));
        nested.readyFile = argv[7];
        ok = dbfUserEnum(db, writeInside, 0) == 1 && nested.ok;
    }
    if (!ok) std::fprintf(stderr, "%s failed: %d\n", action.c_str(), dbfGetError());
    tarn::platform::sleepMs(static_cast<uint32_t>(stayMs));
    if (!dbfClose(db)) return 4;
    return ok ? 0 : 1;
}
