// Another user of a shared database for the explorer's window tests: connects to the file and
// runs its steps in order, then leaves. Exit code 0 when every step succeeded.
//   explorer_peer FILE STEP...
//   steps: append TEXT | userdata TEXT | send SLOT TEXT | index NAME POSITION LENGTH |
//          clear SECONDS (disconnect users idle longer) | stay MS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "include/tarn32.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    dbfClearError();
    DBFHANDLE db = dbfOpenEx(argv[1], 1, 0, 1, 0, 0);
    if (!db) {
        std::fprintf(stderr, "explorer_peer: open failed: %d\n", dbfGetError());
        return 3;
    }
    dbfUserEdit(db, "Peer", "peerbox");
    int failed = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string step = argv[i];
        auto argument = [&](int n) { return i + n < argc ? argv[i + n] : ""; };
        int ok = 0;
        dbfClearError();
        if (step == "append") {
            ok = dbfSetRecord(db, 0, argument(1), static_cast<int64_t>(std::strlen(argument(1))), nullptr);
            i += 1;
        } else if (step == "userdata") {
            ok = dbfSetUserData(db, argument(1), static_cast<int64_t>(std::strlen(argument(1))));
            i += 1;
        } else if (step == "send") {
            ok = dbfSendMessage(db, std::atoi(argument(1)), argument(2));
            i += 2;
        } else if (step == "index") {
            ok = dbfIndexCreate(db, argument(1), std::atoi(argument(2)), std::atoi(argument(3)), DBFIDX_BINARY, 0, 1,
                                nullptr);
            i += 3;
        } else if (step == "clear") {
            ok = dbfUserClear(db, std::atoi(argument(1)));
            i += 1;
        } else if (step == "stay") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argument(1))));
            ok = 1;
            i += 1;
        }
        if (!ok) {
            std::fprintf(stderr, "explorer_peer: %s failed: %d\n", step.c_str(), dbfGetError());
            failed = 1;
        }
    }
    dbfClearError();
    if (!dbfClose(db)) return 4;
    return failed;
}
