// Seeded mutations of real layout files through the layout file workload (the same as the
// layout_file_fuzz libFuzzer target): the decoder, the explorer's field texts and the SQL
// columns. In every tree, the sanitizer tree included. Short by default;
// TARN_LAYOUT_ROUNDS=200000 TARN_LAYOUT_SEED=7 runs longer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/fuzz/layout_file_workload.h"

namespace {

long environmentNumber(const char* name, long fallback) {
    const char* value = std::getenv(name);
    return value ? std::strtol(value, nullptr, 10) : fallback;
}

// Layout files with every type and display option, fields at the ends of the largest record,
// and keys.
std::vector<std::string> seedFiles() {
    using tarn::client::FieldDefinition;
    std::vector<std::string> seeds;
    tarn::client::LayoutState state;
    tarn::client::FieldLayout every{"Every", {}};
    int64_t position = 1;
    for (const char* type : tarn::client::kFieldTypeNames) {
        for (int32_t display : {0, 1}) {
            every.fields.push_back(
                {type, std::string(type) + std::to_string(display), "#,##0.00", position, 8, 80, display});
            position += 5;
        }
    }
    state.layouts.push_back(every);
    state.layouts.push_back({"Edges",
                             {{"QUAD", "last", "", tarn::client::kLargestLayoutRecord, 1, 50, 0},
                              {"STRING", "whole", "", 1, tarn::client::kLargestLayoutRecord, 50, 1},
                              {"HEX", "empty", "", 3, 0, 50, 0},
                              {"DWORD", "far", "0", (64 << 20) - 2, 4, 50, 0}}});
    state.activeLayout = 1;
    state.keys = "alpha <66>eta gamma";
    state.extendedCharacters = 1;
    seeds.push_back(tarn::client::encodeLayoutFile(state));
    state.layouts.erase(state.layouts.begin());
    state.keys.clear();
    seeds.push_back(tarn::client::encodeLayoutFile(state));
    return seeds;
}

TEST(LayoutFuzz, MutatedLayoutFilesAreReadSafelyEverywhere) {
    const std::vector<std::string> seeds = seedFiles();
    const long rounds = environmentNumber("TARN_LAYOUT_ROUNDS", 20000);
    std::mt19937 random(static_cast<unsigned>(environmentNumber("TARN_LAYOUT_SEED", 1)));
    for (long round = 0; round < rounds; ++round) {
        std::string input = seeds[random() % seeds.size()];
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits && !input.empty(); ++e) {
            const size_t at = random() % input.size();
            switch (random() % 4) {
                case 0:
                    input[at] = static_cast<char>(random());
                    break;
                case 1: {
                    // A field's position or length (offsets 160 and 168 of a definition) set to
                    // an extreme, as a crafted file would.
                    const int64_t extremes[] = {0,          -1,        1, INT64_MAX, INT64_MIN, int64_t{1} << 62,
                                                0x7FFFFFFF, 0x80000000};
                    const int64_t value = extremes[random() % 8];
                    const size_t field = 293 + 4 + 132 + 184 * (random() % 22) + (random() % 2 ? 160 : 168);
                    if (field + 8 <= input.size()) std::memcpy(&input[field], &value, 8);
                    break;
                }
                case 2:
                    input.erase(at, 1 + random() % 8);
                    break;
                case 3:
                    input.insert(at, std::string(1 + random() % 16, static_cast<char>(random())));
                    break;
            }
        }
        std::string problem;
        ASSERT_TRUE(
            tarn::fuzz::exerciseLayoutFile(reinterpret_cast<const uint8_t*>(input.data()), input.size(), &problem))
            << problem << " in round " << round;
    }
}

}  // namespace
