// The page cache of files opened without sharing: every read through the file layer must give
// what the file holds, across writes past the end, cuts, reads spanning pages, files larger
// than the cache, and failed writes (after which the cache must not trust its pages). The same
// holds for the resident ranges kept beside the pages. Written back, the changes kept in memory
// must all reach the file (and the marker byte be set there until they have), and a failed
// write-back must lose none of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "file_layer.h"
#include "page_cache.h"
#include "test_support.h"

using namespace tarn;
using tarn::test::ScratchDir;

namespace {

class PageCache : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(openDbFile(dir.file("cached.bin"), platform::FileAccess::ReadWrite, platform::FileSharing::None, true,
                             &file),
                  kOk);
        cacheFile(file);
    }
    void TearDown() override { closeDbFile(file); }

    // Write-back from here on; the file gets a first page (the marker byte lies in it).
    void startWritingBack() {
        ASSERT_EQ(platform::writeAt(file.handle, 0, std::vector<uint8_t>(4096, 0).data(), 4096),
                  platform::FileError::None);
        model.assign(4096, 0);
        ASSERT_EQ(page_cache::startWriteBack(file, kMarker, kMarkerSet), platform::FileError::None);
    }
    // The file's own bytes (past the cache).
    std::vector<uint8_t> onDisk() {
        int64_t length = 0;
        EXPECT_EQ(platform::fileLength(file.handle, &length), platform::FileError::None);
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        EXPECT_EQ(platform::readAt(file.handle, 0, bytes.data(), bytes.size()), platform::FileError::None);
        return bytes;
    }
    // Everything written back: the file holds what was written, marker byte included.
    void expectWrittenBack() {
        ASSERT_EQ(writeBackChanges(file), kOk);
        EXPECT_TRUE(onDisk() == model) << "the file differs from what was written";
    }

    static constexpr int64_t kMarker = 24;
    static constexpr uint8_t kMarkerSet = 0x5A;

    // Writes through the file layer and into the model of the file.
    void write(int64_t position, int64_t length, std::mt19937& random) {
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        for (auto& b : bytes) b = static_cast<uint8_t>(random());
        ASSERT_EQ(writeBytes(file, position, bytes.data(), length), kOk);
        size_t end = static_cast<size_t>(position - 1 + length);
        if (model.size() < end) model.resize(end, 0);
        std::copy(bytes.begin(), bytes.end(), model.begin() + (position - 1));
    }
    void cut(int64_t newLength) {
        ASSERT_EQ(cutFileAt(file, newLength + 1), kOk);
        model.resize(static_cast<size_t>(newLength), 0);
    }
    // Reads through the file layer and compares with the model, including the file length.
    void check(int64_t position, int64_t length) {
        int64_t fileLength = 0;
        ASSERT_EQ(fileLengthOf(file, &fileLength), kOk);
        ASSERT_EQ(fileLength, static_cast<int64_t>(model.size()));
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        if (position - 1 + length > fileLength) {
            EXPECT_NE(readBytes(file, position, bytes.data(), length), kOk) << "read past the end";
            return;
        }
        ASSERT_EQ(readBytes(file, position, bytes.data(), length), kOk);
        ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), model.begin() + (position - 1)))
            << "bytes " << position << " to " << position + length - 1;
    }

    ScratchDir dir;
    DbFile file;
    std::vector<uint8_t> model;
};

// The same sequences written through to the file and kept in memory for writing back.
class PageCacheModes : public PageCache, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        PageCache::SetUp();
        if (GetParam()) startWritingBack();
    }
    void TearDown() override {
        if (GetParam() && !HasFatalFailure()) expectWrittenBack();
        PageCache::TearDown();
    }
};

INSTANTIATE_TEST_SUITE_P(WriteThroughAndBack, PageCacheModes, ::testing::Bool());

TEST_P(PageCacheModes, ReadsAlwaysGiveWhatWasLastWritten) {
    std::mt19937 random(7);
    write(1, 20000, random);
    for (int step = 0; step < 3000; ++step) {
        int64_t size = static_cast<int64_t>(model.size());
        int64_t position = 1 + static_cast<int64_t>(random() % static_cast<uint32_t>(size + 9000));
        // Mostly small pieces that share pages, sometimes pieces larger than the cache reads.
        int64_t length = random() % 10 == 0 ? 1 + random() % 90000 : 1 + random() % 5000;
        switch (random() % 5) {
            case 0:
            case 1:
                write(position, length, random);  // may start past the end, leaving zeros between
                break;
            case 2:
                if (random() % 4 == 0) cut(std::max<int64_t>(0, size - static_cast<int64_t>(random() % 12000)));
                break;
            default:
                check(position, length);
        }
        if (HasFatalFailure()) return;
    }
    check(1, static_cast<int64_t>(model.size()));
}

TEST_P(PageCacheModes, FilesLargerThanTheCacheReadBackWhole) {
    std::mt19937 random(11);
    const int64_t size = 6 << 20;
    for (int64_t at = 1; at <= size; at += 1 << 20) write(at, 1 << 20, random);
    // Small reads all over the file replace cached pages many times; a rewrite of some of them
    // in between must be seen whether or not its page is cached at the time.
    for (int step = 0; step < 20000; ++step) {
        int64_t position = 1 + static_cast<int64_t>(random() % static_cast<uint32_t>(size - 100));
        if (step % 50 == 0)
            write(position, 64, random);
        else
            check(position, 1 + random() % 100);
        if (HasFatalFailure()) return;
    }
}

TEST_F(PageCache, FailedWriteOrCutMakesTheCacheReadTheFileAgain) {
    std::mt19937 random(3);
    write(1, 30000, random);
    check(1, 30000);  // every page cached
    struct Case {
        platform::FaultKind kind;
        const char* what;
    } cases[] = {{platform::FaultKind::Write, "write"}, {platform::FaultKind::Truncate, "cut"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::injectFault(c.kind, 1);
        std::vector<uint8_t> bytes(100, 0xAB);
        int rc =
            c.kind == platform::FaultKind::Write ? writeBytes(file, 5000, bytes.data(), 100) : cutFileAt(file, 20001);
        platform::clearFaults();
        EXPECT_NE(rc, kOk);
        // Whatever the failed call left in the file is what the cache must show from now on.
        int64_t length = 0;
        ASSERT_EQ(platform::fileLength(file.handle, &length), platform::FileError::None);
        model.assign(static_cast<size_t>(length), 0);
        ASSERT_EQ(platform::readAt(file.handle, 0, model.data(), model.size()), platform::FileError::None);
        check(1, length);
        check(4990, 200);
    }
}

TEST_F(PageCache, WriteBackKeepsTheMarkerSetUntilEverythingIsInTheFile) {
    startWritingBack();
    std::mt19937 random(13);
    write(1, 3000, random);  // the marker's page, whatever it holds now
    model[kMarker] = 0;
    ASSERT_EQ(writeBytes(file, kMarker + 1, &model[kMarker], 1), kOk);
    EXPECT_EQ(onDisk()[kMarker], kMarkerSet) << "set before the first changed page is kept";
    EXPECT_EQ(onDisk().size(), 4096u) << "nothing else written yet";
    // More than the memory allowed for changed pages: some go to the file on their own, with
    // the marker kept set in the header page they carry.
    for (int64_t at = 5000; at < (6 << 20); at += 9000) write(at, 9000, random);
    std::vector<uint8_t> bytes = onDisk();
    EXPECT_GT(bytes.size(), 4096u);
    EXPECT_EQ(bytes[kMarker], kMarkerSet);
    // A cut in memory and a write past it, then a large read from the file itself: the file is
    // brought up to date for it.
    cut(3 << 20);
    write((3 << 20) + 100000, 500, random);
    check(1, static_cast<int64_t>(model.size()));
    EXPECT_EQ(onDisk().size(), model.size());
    EXPECT_EQ(onDisk()[kMarker], kMarkerSet);
    write(100, 100, random);

    // A write-back that fails keeps every change: a later one writes them all, and only then
    // the marker's own value.
    for (int64_t nth : {1, 2}) {
        SCOPED_TRACE(nth);
        write(1 + (nth << 20), 20000, random);
        platform::injectFault(platform::FaultKind::Write, nth);
        EXPECT_NE(writeBackChanges(file), kOk);
        platform::clearFaults();
        EXPECT_EQ(onDisk()[kMarker], kMarkerSet);
        check(1 + (nth << 20), 3000);  // small reads come from the pages still kept
    }
    expectWrittenBack();
    EXPECT_EQ(onDisk()[kMarker], 0);
    // The next change sets it again.
    write(9000, 10, random);
    EXPECT_EQ(onDisk()[kMarker], kMarkerSet);
    expectWrittenBack();
}

// Restores the memory resident ranges may take when a test ends, whatever it asserted.
struct ResidentMemoryGuard {
    explicit ResidentMemoryGuard(int64_t bytes) { setResidentMemory(bytes); }
    ~ResidentMemoryGuard() { setResidentMemory(-1); }
};

TEST_F(PageCache, ResidentRangeAlwaysHoldsWhatTheFileHolds) {
    std::mt19937 random(5);
    write(1, 40000, random);
    const int64_t first = 10001, length = 8000;
    auto kept = [&](bool load) {
        uint8_t* bytes = nullptr;
        EXPECT_EQ(residentBytes(file, 1, first, length, load, &bytes), kOk);
        return bytes;
    };
    // Equal to the file whenever it is there.
    auto expectCurrent = [&](uint8_t* bytes) {
        ASSERT_GE(model.size(), static_cast<size_t>(first - 1 + length));
        EXPECT_TRUE(std::equal(bytes, bytes + length, model.begin() + (first - 1)));
    };
    ASSERT_NE(kept(true), nullptr);
    for (int step = 0; step < 2000; ++step) {
        int64_t size = static_cast<int64_t>(model.size());
        switch (random() % 6) {
            case 0:
            case 1:  // anywhere, often across either end of the range
                write(first - 3000 + static_cast<int64_t>(random() % 14000), 1 + random() % 5000, random);
                break;
            case 2:
                if (uint8_t* bytes = kept(false)) {
                    // Its owner changes it in memory and writes the piece back from there.
                    int64_t at = static_cast<int64_t>(random() % 7000);
                    for (int64_t i = 0; i < 1000; ++i) bytes[at + i] = static_cast<uint8_t>(random());
                    ASSERT_EQ(writeBytes(file, first + at, bytes + at, 1000), kOk);
                    std::copy(bytes + at, bytes + at + 1000, model.begin() + (first - 1 + at));
                }
                break;
            case 3:  // a cut into the range drops it, one past it keeps it
                if (random() % 8 == 0) cut(std::max<int64_t>(first + length - 2000, size - 3000));
                break;
            case 4:
                if (static_cast<int64_t>(model.size()) < first - 1 + length) write(size + 1, 20000, random);
                ASSERT_NE(kept(true), nullptr);
                break;
            default:
                if (uint8_t* bytes = kept(false)) expectCurrent(bytes);
        }
        if (HasFatalFailure()) return;
        if (static_cast<int64_t>(model.size()) < first - 1 + length) {
            EXPECT_EQ(kept(false), nullptr);
        }
    }
    if (uint8_t* bytes = kept(false)) expectCurrent(bytes);

    // A failed write leaves the file's bytes unknown: the range goes, and loads anew.
    ASSERT_NE(kept(true), nullptr);
    platform::injectFault(platform::FaultKind::Write, 1);
    std::vector<uint8_t> bytes(100, 0xAB);
    EXPECT_NE(writeBytes(file, 1, bytes.data(), 100), kOk);
    platform::clearFaults();
    EXPECT_EQ(kept(false), nullptr);
    ASSERT_NE(kept(true), nullptr);
    dropResidentBytes(file, 1);
    EXPECT_EQ(kept(false), nullptr);

    // A range larger than a file may keep is not loaded, and a range beyond the end never is.
    {
        ResidentMemoryGuard limit(length - 1);
        EXPECT_EQ(kept(true), nullptr);
    }
    uint8_t* beyond = nullptr;
    EXPECT_EQ(residentBytes(file, 2, static_cast<int64_t>(model.size()) - 10, 100, true, &beyond), kOk);
    EXPECT_EQ(beyond, nullptr);
}

}  // namespace
