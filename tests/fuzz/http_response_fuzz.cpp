// libFuzzer entry point: each input is a response (its first byte the piece size) read the way
// the downloader reads it. Run by hand, e.g.
//   build/fuzz/bin/http_response_fuzz -max_total_time=300 -max_len=70000
#include <cstdio>
#include <cstdlib>
#include <string>

#include "http_response_workload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string problem;
    if (!tarn::fuzz::exerciseResponse(data, size, &problem)) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
