// Timing, failure and record helpers shared by the benchmark programs.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "include/tarn32.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "failed: %s (TarnDB error %d)\n", what, dbfGetError());
    std::exit(1);
}

// Records of the given size with some repetition, so that both compressors have something to do.
inline std::vector<char> recordFor(int64_t i, size_t size) {
    std::vector<char> r(size);
    for (size_t k = 0; k < size; ++k) r[k] = static_cast<char>('a' + ((i + k / 8) % 26));
    return r;
}

}  // namespace bench
