// A second process for the multi-user tests: connects to a shared file, does one thing, stays
// connected for a while and leaves. Exit code 0 when everything it did succeeded.
//   mu_peer <file> edit <stay ms>            rename this user (a write other users see)
//   mu_peer <file> send <slot> <text> <stay ms>   leave a message for a user
//   mu_peer <file> userdata <text> <stay ms>      replace the user data
//   mu_peer <file> record <n> <text> <stay ms>    replace record n
//   mu_peer <file> lock <n> <stay ms>             lock record n (0: the whole database)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "include/tarn32.h"
#include "platform.h"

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
    }
    if (!ok) std::fprintf(stderr, "%s failed: %d\n", action.c_str(), dbfGetError());
    tarn::platform::sleepMs(static_cast<uint32_t>(stayMs));
    if (!dbfClose(db)) return 4;
    return ok ? 0 : 1;
}
