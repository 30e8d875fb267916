// Seeded mutations of real responses through the downloader's response reading (the same
// workload as the http_response_fuzz libFuzzer target). Short by default;
// TARN_RESPONSE_ROUNDS=200000 TARN_RESPONSE_SEED=7 runs longer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/fuzz/http_response_workload.h"

namespace {

long environmentNumber(const char* name, long fallback) {
    const char* value = std::getenv(name);
    return value ? std::strtol(value, nullptr, 10) : fallback;
}

TEST(ResponseFuzz, MutatedResponsesStayWithinTheirCaps) {
    const std::vector<std::string> seeds = {
        "HTTP/1.0 200 OK\r\nContent-Length: 12\r\nServer: x\r\n\r\nhello world!",
        "HTTP/1.0 200 OK\r\n\r\nbody without length",
        "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found",
        "HTTP/1.0 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n",
        "HTTP/1.0 200 OK\r\nContent-Length: 99999999999\r\n\r\nxx",
    };
    const long rounds = environmentNumber("TARN_RESPONSE_ROUNDS", 3000);
    std::mt19937 random(static_cast<unsigned>(environmentNumber("TARN_RESPONSE_SEED", 1)));
    for (long round = 0; round < rounds; ++round) {
        std::string input(1, static_cast<char>(random()));
        input += seeds[random() % seeds.size()];
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits && !input.empty(); ++e) {
            const size_t at = random() % input.size();
            switch (random() % 4) {
                case 0:
                    input[at] = static_cast<char>(random());
                    break;
                case 1:
                    input.erase(at, 1 + random() % 8);
                    break;
                case 2:
                    input.insert(at, std::string(1 + random() % 16, "0123456789\r\n: -"[random() % 15]));
                    break;
                case 3:
                    input.insert(at, input.substr(0, random() % input.size()));
                    break;
            }
        }
        std::string problem;
        ASSERT_TRUE(
            tarn::fuzz::exerciseResponse(reinterpret_cast<const uint8_t*>(input.data()), input.size(), &problem))
            << problem << " in round " << round;
    }
}

}  // namespace
