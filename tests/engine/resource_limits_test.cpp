// Running out of memory, and sizes in a file that would need more than there is: each ends in an
// error code with the process alive and the file as it was. Every case runs in a forked child
// process (a death test that must exit with 0) under limits set with setrlimit: on address
// space, so that allocations fail where they would, and on file size, so that a fault cannot
// fill the disk. POSIX only; the
// address-space cases need a build without AddressSanitizer, which reserves more address space
// than any such limit leaves.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "file_format.h"
#include "index_keys.h"
#include "raw_header.h"
#include "test_support.h"

using namespace tarn::test;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

constexpr int64_t kMiB = 1 << 20;

// The address space the process uses now, from /proc; 0 when it cannot be told.
int64_t addressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    int64_t pages = 0;
    if (!(statm >> pages)) return 0;
    return pages * static_cast<int64_t>(sysconf(_SC_PAGESIZE));
}

// Lets the process use `extra` more bytes of address space than it does now (the soft limit,
// so that it can be raised again); false when that cannot be arranged.
bool limitAddressSpace(int64_t extra) {
    int64_t inUse = addressSpaceInUse();
    if (inUse <= 0) return false;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0) return false;
    limit.rlim_cur = static_cast<rlim_t>(inUse + extra);
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

void liftAddressSpaceLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_AS, &limit);
}

// Files may grow to `bytes` at most: a write beyond fails (EFBIG) instead of filling the disk.
void limitFileSize(int64_t bytes) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    setrlimit(RLIMIT_FSIZE, &limit);
}

// The child's checks: each failed one is printed; the exit code says whether any failed.
struct ChildChecks {
    int failed = 0;
    void check(bool ok, const std::string& what) {
        if (ok) return;
        std::fprintf(stderr, "failed: %s\n", what.c_str());
        ++failed;
    }
    // The call failed with exactly this error (which is then cleared).
    void failedWith(int32_t result, int32_t error, const std::string& what) {
        int32_t pending = takeError();
        check(result == 0 && pending == error, what + ": result " + std::to_string(result) + ", error " +
                                                   std::to_string(pending) + ", expected error " +
                                                   std::to_string(error));
    }
    [[noreturn]] void exit() {
        std::fflush(stderr);
        _exit(failed == 0 ? 0 : 1);
    }
};

std::vector<uint8_t> patternOf(int64_t length) {
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31 + i / 4096);
    return bytes;
}

// A record write holds the record once more than the caller does, and no more: with room for
// one copy it succeeds, with less it fails with error 12 and leaves the file as it was. A
// message too large for memory fails the same way (the frame catches the exception).
void largeRecordChild(const std::string& path) {
    ChildChecks c;
    constexpr int64_t kRecord = 32 * kMiB;
    constexpr int64_t kSlack = 12 * kMiB;  // the engine's own small buffers, page cache, journal
    DBFHANDLE db = dbfOpen(path.c_str());
    c.check(db != nullptr, "open");
    if (!db) c.exit();
    c.check(dbfSetRecord(db, 0, "first", 5, nullptr) == 1, "small record");
    const std::vector<uint8_t> data = patternOf(kRecord);

    c.check(limitAddressSpace(kRecord + kSlack), "address-space limit");
    c.check(dbfSetRecord(db, 0, data.data(), kRecord, nullptr) == 1,
            "a record with room for one copy is written (error " + std::to_string(takeError()) + ")");
    int64_t stored = 0;
    c.check(dbfGetRecord(db, 2, nullptr, &stored) == 1 && stored == kRecord, "its length");
    liftAddressSpaceLimit();
    std::vector<uint8_t> back(static_cast<size_t>(kRecord));
    int64_t length = kRecord;
    c.check(dbfGetRecord(db, 2, back.data(), &length) == 1 && back == data, "read back whole");
    back = {};

    const std::vector<uint8_t> before = readFile(path);
    c.check(limitAddressSpace(kRecord / 2), "address-space limit");
    c.failedWith(dbfSetRecord(db, 1, data.data(), kRecord, nullptr), DBFERR_NOMEMORY, "rewrite without room");
    c.failedWith(dbfSetRecordEx(db, 0, data.data(), kRecord, 0, nullptr, DBF_COMPRESS_RLE, 0, nullptr, nullptr),
                 DBFERR_NOMEMORY, "compressed append without room");
    liftAddressSpaceLimit();
    c.check(readFile(path) == before, "the file is as it was");
    c.check(dbfClose(db) == 1, "close");

    // Messages go through no allocation check of their own: the exception is the frame's.
    DBFHANDLE a = dbfOpenEx(path.c_str(), 1, 0, 1, 0, 0);
    DBFHANDLE b = dbfOpenEx(path.c_str(), 1, 0, 1, 0, 0);
    c.check(a && b, "shared opens");
    std::string text(static_cast<size_t>(kRecord), 'm');
    const std::vector<uint8_t> shared = readFile(path);
    c.check(limitAddressSpace(kRecord / 2), "address-space limit");
    c.check(dbfSendMessage(a, 2, "short") == 1, "a short message");
    c.check(dbfSendMessage(a, 2, text.c_str()) == 1, "a long message: written from the caller's text");
    char small[16] = {};
    c.failedWith(dbfGetMessage(b, small, nullptr, nullptr, nullptr), DBFERR_NOMEMORY, "fetching it without room");
    liftAddressSpaceLimit();
    int64_t waiting = 0;
    c.check(dbfGetMessage(b, nullptr, nullptr, nullptr, &waiting) == 1 && waiting == kRecord,
            "the message is still there");
    c.check(dbfClose(a) == 1 && dbfClose(b) == 1, "shared closes");
    c.exit();
}

// Crafted files: key widths and sizes read from the file are checked before anything is sized
// by them, and an index too wide for any file is refused at creation. Nothing may fill the disk
// or end the process; the file stays as it was.
void craftedFilesChild(const std::string& wideKey, const std::string& moderateKey, const std::string& plain) {
    ChildChecks c;
    const int64_t largest = std::max({fileSize(wideKey), fileSize(moderateKey), fileSize(plain)});
    limitFileSize(largest + 64 * kMiB);
    if (!kAddressSanitizer) c.check(limitAddressSpace(256 * kMiB), "address-space limit");
    for (const std::string& path : {wideKey, moderateKey}) {
        const std::vector<uint8_t> before = readFile(path);
        DBFHANDLE db = dbfOpen(path.c_str());
        c.check(db != nullptr, path + ": open");
        if (!db) continue;
        c.failedWith(dbfSetRecord(db, 0, "abcd", 4, nullptr), DBFERR_CORRUPT, path + ": append");
        uint8_t key[8] = {};
        c.failedWith(dbfSeek(db, "k", key, 0, 1, nullptr), DBFERR_CORRUPT, path + ": seek");
        c.check(dbfClose(db) == 1, path + ": close");
        c.check(readFile(path) == before, path + ": the file is as it was");
    }
    const std::vector<uint8_t> before = readFile(plain);
    DBFHANDLE db = dbfOpen(plain.c_str());
    c.check(db != nullptr, "open");
    c.failedWith(dbfIndexCreate(db, "wide", 1, int64_t{1} << 40, DBFIDX_BINARY, 0, 1, nullptr), DBFERR_BADPARAM,
                 "an index key of 2^40 bytes");
    c.failedWith(dbfIndexCreate(db, "wide", 1, DBF_MAX_KEY_SIZE + 1, DBFIDX_BINARY, 0, 1, nullptr), DBFERR_BADPARAM,
                 "an index key one byte wider than the widest");
    c.check(dbfClose(db) == 1, "close");
    c.check(readFile(plain) == before, "the file is as it was");
    c.exit();
}

// A database with an empty binary index "k", its record table then cut to size 0 (so the index
// block needs no room for entries) and the key width set to `width`.
void writeCraftedIndexFile(const std::string& path, int64_t width) {
    DBFHANDLE db = dbfOpen(path.c_str());
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(dbfIndexCreate(db, "k", 1, 4, DBFIDX_BINARY, 0, 1, nullptr), 1);
    ASSERT_EQ(dbfClose(db), 1);
    std::vector<uint8_t> bytes = readFile(path);
    setHeaderField(bytes, field::recordTableSize, 0);
    const auto definition = static_cast<size_t>(headerField(bytes, field::indexBlock(1)) - 1);
    putLe64(bytes, definition + tarn::kDefinitionLength, width);
    writeFile(path, bytes);
}

TEST(ResourceLimits, RecordWriteHoldsOneCopyAndFailsCleanlyWithoutMemory) {
    if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit leaves";
    ScratchDir dir;
    const std::string path = dir.file("large.kvr");
    // The child starts afresh (re-running this test alone): a forked child would inherit the heap
    // of the tests before it, whose free space lets allocations succeed under any limit.
    const std::string style = ::testing::GTEST_FLAG(death_test_style);
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    EXPECT_EXIT(largeRecordChild(path), ::testing::ExitedWithCode(0), "");
    ::testing::GTEST_FLAG(death_test_style) = style;
}

TEST(ResourceLimits, CraftedKeyWidthsAndHugeIndexesAreRefusedBeforeAnythingIsSized) {
    ScratchDir dir;
    const std::string wideKey = dir.file("wide.kvr"), moderateKey = dir.file("moderate.kvr"),
                      plain = dir.file("plain.kvr");
    writeCraftedIndexFile(wideKey, int64_t{1} << 42);
    writeCraftedIndexFile(moderateKey, int64_t{1} << 24);  // 1000 entries would need 16 GiB
    DBFHANDLE db = dbfOpen(plain.c_str());
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(dbfClose(db), 1);
    EXPECT_EXIT(craftedFilesChild(wideKey, moderateKey, plain), ::testing::ExitedWithCode(0), "");
}

}  // namespace

#endif  // _WIN32
