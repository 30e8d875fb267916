// Timing and failure helpers shared by the benchmark programs.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "include/tarn32.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "failed: %s (TarnDB error %d)\n", what, dbfGetError());
    std::exit(1);
}

}  // namespace bench
