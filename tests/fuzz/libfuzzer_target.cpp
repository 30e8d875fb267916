// libFuzzer entry point: the input is a database file, run through the damaged-file workload.
// A file the consistency check passed that a write left inconsistent, or an inconsistent
// repaired copy, stops the run like a crash. Seed it with a few real databases, e.g.
//   build/fuzz/bin/tarn_fuzz -max_total_time=600 corpus/
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "damaged_file_workload.h"

namespace {

std::string scratchFolder() {
    static const std::string folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("tarn-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path.string();
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A new name each time: a close that fails on a damaged file keeps its file open.
    static unsigned long long inputs = 0;
    const std::string path = scratchFolder() + "/input" + std::to_string(++inputs) + ".kvr";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::string problem;
    if (!tarn::fuzz::exerciseDatabase(path, scratchFolder() + "/scratch", &problem)) {
        std::fprintf(stderr, "consistency lost: %s\n", problem.c_str());
        std::abort();
    }
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return 0;
}
