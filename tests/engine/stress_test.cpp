// Several processes in multi-user mode on one file at once. Afterwards the file must be
// consistent and hold exactly the records whose writes reported success.
// The run is short by default; TARN_STRESS_SECONDS=<n> makes it last n seconds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "consistency_check.h"
#include "multiuser_support.h"
#include "tests/programs/stress_protocol.h"

using namespace tarn::test;

namespace {

constexpr int kWorkers = 4;

int stressMilliseconds() {
    const char* seconds = std::getenv("TARN_STRESS_SECONDS");
    return seconds ? std::atoi(seconds) * 1000 : 3000;
}

// The records each journal says must be in the file, by key.
std::map<std::string, int> expectedRecords(const std::vector<std::string>& journals) {
    std::map<std::string, int> live;
    for (const std::string& journal : journals) {
        std::ifstream in(journal);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string kind, first, second;
            fields >> kind >> first >> second;
            if (kind == "A") ++live[first];
            if (kind == "D" || kind == "R") --live[first];
            if (kind == "R") ++live[second];
        }
    }
    for (auto it = live.begin(); it != live.end();) it = it->second == 0 ? live.erase(it) : std::next(it);
    return live;
}

TEST(Stress, ProcessesSharingOneFileLoseNoSuccessfulWrite) {
    ScratchDir dir;
    std::string path = dir.file("stress.kvr");
    // A small table, so that it has to grow (and move) while the workers run.
    ASSERT_EQ(dbfClose(dbfOpenEx(path.c_str(), 0, 0, 0, 50, 0)), 1);

    std::vector<ChildProcess> workers;
    std::vector<std::string> journals;
    for (int w = 1; w <= kWorkers; ++w) {
        journals.push_back(dir.file("journal" + std::to_string(w) + ".txt"));
        workers.push_back(startProcess(helperProgram("mu_stress_worker"),
                                       {path, std::to_string(w), std::to_string(stressMilliseconds()),
                                        std::to_string(1000 + w), journals.back()}));
    }
    for (int w = 0; w < kWorkers; ++w) EXPECT_EQ(waitProcess(workers[static_cast<size_t>(w)]), 0) << "worker " << w + 1;

    EXPECT_EQ(tarn::checkDatabaseFile(path), std::vector<std::string>{});
    std::map<std::string, int> expected = expectedRecords(journals);
    EXPECT_GT(expected.size(), 0u);
    EXPECT_EQ(headerField(path, field::userCount), 0);  // every worker closed

    DBFHANDLE db = dbfOpenEx(path.c_str(), 1, 1, 0, 0, 0);
    ASSERT_NE(db, nullptr);
    int64_t count = 0;
    ASSERT_EQ(dbfProperty(db, DBFPROP_RECORDS, &count), 1);
    std::map<std::string, int> found;
    for (int64_t n = 1; n <= count; ++n) {
        std::vector<char> buffer(4096);
        int64_t length = static_cast<int64_t>(buffer.size());
        ASSERT_EQ(dbfGetRecord(db, n, buffer.data(), &length), 1) << n;
        std::string content(buffer.data(), static_cast<size_t>(length));
        EXPECT_EQ(content, recordContent(keyOf(content))) << "record " << n;
        ++found[keyOf(content)];
    }
    EXPECT_EQ(dbfClose(db), 1);
    EXPECT_EQ(found, expected);
    std::printf("stress: %lld records after %d ms of %d processes\n", static_cast<long long>(count),
                stressMilliseconds(), kWorkers);
    EXPECT_EQ(takeError(), 0);
}

}  // namespace
