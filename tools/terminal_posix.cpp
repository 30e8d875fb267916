// POSIX side of the terminal seam.
#include <signal.h>
#include <unistd.h>

#include "terminal.h"

namespace tarn::tool {

namespace {

volatile sig_atomic_t interruption = 0;
constexpr int kHeldSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[3];
bool holding = false;

void noteInterruption(int) { interruption = 1; }

}  // namespace

bool standardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void useBinaryStandardStreams() {}

void holdInterruptions(bool on) {
    if (on == holding) return;
    holding = on;
    for (size_t i = 0; i < 3; ++i) {
        if (!on) {
            sigaction(kHeldSignals[i], &previous[i], nullptr);
            continue;
        }
        struct sigaction note {};
        note.sa_handler = noteInterruption;
        sigemptyset(&note.sa_mask);
        sigaction(kHeldSignals[i], &note, &previous[i]);
        // A signal the process was told to ignore (nohup) stays ignored.
        if (previous[i].sa_handler == SIG_IGN) sigaction(kHeldSignals[i], &previous[i], nullptr);
    }
}

bool interrupted() { return interruption != 0; }

}  // namespace tarn::tool
