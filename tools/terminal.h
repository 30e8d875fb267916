// The little the tool needs from the operating system beyond the engine: whether standard
// error is a terminal (for the progress bar), binary standard streams, and holding off
// interruptions while a command puts things back. One file per system.
#pragma once

namespace tarn::tool {

bool standardErrorIsTerminal();
// Standard input and output carry bytes unchanged (no CR LF translation on Windows).
void useBinaryStandardStreams();

// While on, Ctrl+C, SIGTERM and SIGHUP (POSIX) and the console's control events (Windows:
// Ctrl+C, Ctrl+Break, closing the console, logging off) do not end the process: they are noted
// for interrupted(), so that the running command can undo its work and end by itself. Off puts
// the usual handling back. A closed console gives the process a few seconds only.
void holdInterruptions(bool on);
bool interrupted();

// Holds interruptions for its lifetime when asked to.
struct InterruptionHold {
    explicit InterruptionHold(bool on) : on_(on) {
        if (on_) holdInterruptions(true);
    }
    ~InterruptionHold() {
        if (on_) holdInterruptions(false);
    }
    InterruptionHold(const InterruptionHold&) = delete;
    InterruptionHold& operator=(const InterruptionHold&) = delete;

private:
    bool on_;
};

}  // namespace tarn::tool
