// libFuzzer entry point: each input is one line of a jsonl load, read by the load's shortcut and
// by the full JSON parse, which must agree. Run by hand, e.g.
//   build/fuzz/bin/jsonl_line_fuzz -max_total_time=300 -max_len=256
#include <cstdio>
#include <cstdlib>
#include <string>

#include "jsonl_line_workload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string problem;
    if (!tarn::fuzz::compareJsonlReadings(data, size, &problem)) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
