// The file length an operation learns as it starts: kept current through the file layer's own
// writes and cuts, forgotten when the file's length is unknown, and asked again by every
// operation so that a shared file's growth by another process is seen.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "file_layer.h"
#include "multiuser_support.h"
#include "platform.h"
#include "raw_header.h"
#include "test_support.h"

using namespace tarn;
using namespace tarn::test;

namespace {

// A shared file: no cached pages, so without a known length every question goes to the file.
class KnownLength : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("shared.kvr");
        handle = dbfOpenEx(path.c_str(), 0, 0, 1, 10, 0);
        ASSERT_NE(handle, nullptr);
        file = &reinterpret_cast<DbfDatabase*>(handle)->file;
    }
    void TearDown() override {
        forgetFileLength(*file);
        platform::injectFault(platform::FaultKind::Write, 0);
        EXPECT_EQ(dbfClose(handle), 1);
    }
    int64_t knownLength() {
        int64_t length = -1;
        EXPECT_EQ(fileLengthOf(*file, &length), kOk);
        return length;
    }
    ScratchDir dir;
    std::string path;
    DBFHANDLE handle = nullptr;
    DbFile* file = nullptr;
};

TEST_F(KnownLength, FollowsWritesAndCutsAndIsForgottenWhenAWriteFails) {
    const int64_t start = fileSize(path);
    rememberFileLength(*file, start);
    const uint8_t bytes[16] = {1, 2, 3};
    ASSERT_EQ(writeBytes(*file, start + 1, bytes, 16), kOk);  // appends
    EXPECT_EQ(knownLength(), start + 16);
    ASSERT_EQ(writeBytes(*file, 1 + kHeaderSize, bytes, 8), kOk);  // inside: no change
    EXPECT_EQ(knownLength(), start + 16);
    ASSERT_EQ(cutFileAt(*file, start + 5), kOk);
    EXPECT_EQ(knownLength(), start + 4);
    EXPECT_EQ(fileSize(path), start + 4);

    // After a failed write the length is the file's own again, not a guess.
    platform::injectFault(platform::FaultKind::Write, 1);
    EXPECT_NE(writeBytes(*file, start + 100, bytes, 16), kOk);
    platform::injectFault(platform::FaultKind::Write, 0);
    std::ofstream(path, std::ios::binary | std::ios::app).write("grown", 5);  // behind the file layer
    EXPECT_EQ(knownLength(), fileSize(path));
}

TEST_F(KnownLength, EveryOperationSeesGrowthByAnotherProcess) {
    ASSERT_EQ(dbfSetRecord(handle, 0, "first", 5, nullptr), 1);
    int64_t count = 0;
    ASSERT_EQ(dbfProperty(handle, DBFPROP_RECORDS, &count), 1);
    ASSERT_EQ(count, 1);

    // Another writer appends a record block at the end of the file and enters it as record 2
    // (the record table has room for 10).
    const std::string text = "appended elsewhere";
    const int64_t position = fileSize(path) + 1;
    std::vector<uint8_t> block(18 + text.size(), 0);
    putLe64(block, 10, static_cast<int64_t>(text.size()));
    std::copy(text.begin(), text.end(), block.begin() + 18);
    patchFile(path, position - 1, block);
    const int64_t table = headerField(path, field::recordTablePosition);
    patchFile(path, table - 1 + 8, le64Bytes(position));
    patchHeaderField(path, field::recordCount, 2);

    char buffer[64] = {};
    int64_t length = sizeof buffer;
    ASSERT_EQ(dbfGetRecord(handle, 2, buffer, &length), 1) << takeError();
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), text);
}

}  // namespace
