// Windows side of the terminal seam: a console answers GetConsoleMode, a pipe or file does not.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include <atomic>

#include "terminal.h"

namespace tarn::tool {

namespace {

std::atomic<bool> interruption{false};
std::atomic<bool> holding{false};

// Runs on a thread of its own. The process ends when it returns from a close, log-off or
// shut-down event, so it waits (within the few seconds the system allows) for the command to
// finish putting things back.
BOOL WINAPI noteInterruption(DWORD event) {
    interruption = true;
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        for (int waited = 0; holding && waited < 4500; waited += 50) Sleep(50);
    return TRUE;
}

}  // namespace

bool standardErrorIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void useBinaryStandardStreams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

void holdInterruptions(bool on) {
    if (on == holding) return;
    holding = on;
    SetConsoleCtrlHandler(noteInterruption, on ? TRUE : FALSE);
}

bool interrupted() { return interruption; }

}  // namespace tarn::tool
