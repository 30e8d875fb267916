// libFuzzer entry point: each input is a layout file read the way the explorer, the tool and the
// SQL module read it. Run by hand, e.g.
//   build/fuzz/bin/layout_file_fuzz -max_total_time=300 -max_len=8192
#include <cstdio>
#include <cstdlib>
#include <string>

#include "layout_file_workload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string problem;
    if (!tarn::fuzz::exerciseLayoutFile(data, size, &problem)) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
