// File primitives: best-fit allocation, coalescing, release rules, the 64-entry table, block
// moves in pieces with overlap in either direction, and the buffers lent for large copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

#include "byte_order.h"
#include "file_layer.h"
#include "scratch_buffer.h"
#include "test_support.h"

using namespace tarn;
using tarn::test::ScratchDir;

namespace {

class FileLayer : public ::testing::Test {
protected:
    void SetUp() override {
        handle = dbfOpenEx(dir.file("f.kvr").c_str(), 0, 0, 0, 10, 0);
        ASSERT_NE(handle, nullptr);
        db = reinterpret_cast<DbfDatabase*>(handle);
        ASSERT_EQ(readHeader(db, &header), kOk);
    }
    void TearDown() override { EXPECT_EQ(dbfClose(handle), 1); }
    int64_t length() {
        int64_t n = 0;
        EXPECT_EQ(fileLengthOf(db->file, &n), kOk);
        return n;
    }
    // Grows the file by size bytes and returns the new block's position.
    int64_t append(int64_t size) {
        int64_t position = 0;
        EXPECT_EQ(allocate(db, header, size, &position), kOk);
        return position;
    }
    ScratchDir dir;
    DBFHANDLE handle = nullptr;
    DbfDatabase* db = nullptr;
    Header header;
};

TEST_F(FileLayer, AppendsAtTheEndWhenNothingIsFree) {
    int64_t before = length();
    EXPECT_EQ(append(100), before + 1);
    EXPECT_EQ(length(), before + 100);
}

TEST_F(FileLayer, BestFitTakesSmallestSufficientRunLowestEntryAmongEquals) {
    int64_t a = append(100), b = append(10), c = append(50), d = append(50), e = append(10);
    (void)b;
    (void)e;
    ASSERT_EQ(release(db, header, a, 100), kOk);
    ASSERT_EQ(release(db, header, c, 50), kOk);
    ASSERT_EQ(release(db, header, d, 50), kOk);
    EXPECT_EQ(header.freeEntriesInUse, 3);
    // 40 bytes: the two 50-byte runs tie; the first recorded one wins and keeps the rest.
    EXPECT_EQ(append(40), c);
    EXPECT_EQ(header.freeSpace[1].position, c + 40);
    EXPECT_EQ(header.freeSpace[1].size, 10);
    // An exact fit empties the entry.
    EXPECT_EQ(append(50), d);
    EXPECT_EQ(header.freeSpace[2].position, 0);
    EXPECT_EQ(header.freeEntriesInUse, 2);
}

TEST_F(FileLayer, ReleasingTheLastBlockShortensTheFile) {
    int64_t before = length();
    int64_t a = append(300);
    ASSERT_EQ(release(db, header, a, 300), kOk);
    EXPECT_EQ(length(), before);
    EXPECT_EQ(header.freeEntriesInUse, 0);
}

// Damaged position and size fields: a block running past the end must not cut the file at its
// start (everything after it would be lost), and sums that overflow are no excuse either.
TEST_F(FileLayer, ReleasingABlockThatRunsPastTheEndIsRefused) {
    int64_t first = append(100);
    append(100);
    const int64_t end = length();
    for (int64_t size : {end, std::numeric_limits<int64_t>::max() - 5}) {
        EXPECT_EQ(release(db, header, first, size), kErrCorrupt) << size;
        EXPECT_EQ(length(), end) << size;
        EXPECT_EQ(header.freeEntriesInUse, 0) << size;
    }
}

TEST_F(FileLayer, ReleasedBlocksAreZeroFilled) {
    int64_t a = append(16);
    append(16);
    std::vector<uint8_t> ones(16, 0xAB);
    ASSERT_EQ(writeBytes(db->file, a, ones.data(), 16), kOk);
    ASSERT_EQ(release(db, header, a, 16), kOk);
    std::vector<uint8_t> back(16, 1);
    ASSERT_EQ(readBytes(db->file, a, back.data(), 16), kOk);
    EXPECT_EQ(back, std::vector<uint8_t>(16, 0));
}

TEST_F(FileLayer, AllocationThatFitsNoEntryCoalescesThenAppends) {
    int64_t a = append(100), b = append(50);
    append(10);
    ASSERT_EQ(release(db, header, a, 100), kOk);
    ASSERT_EQ(release(db, header, b, 50), kOk);
    int64_t end = length();
    EXPECT_EQ(append(120), end + 1);  // coalescing does not retry the search
    EXPECT_EQ(header.freeEntriesInUse, 1);
    EXPECT_EQ(header.freeSpace[0].position, a);
    EXPECT_EQ(header.freeSpace[0].size, 150);
    EXPECT_EQ(append(150), a);
}

TEST_F(FileLayer, FullTableReplacesTheSmallestSmallerRunOrRecordsNothing) {
    std::vector<int64_t> blocks;
    for (int i = 0; i < 66; ++i) blocks.push_back(append(i == 10 ? 5 : 20 + i));
    append(8);  // keeps released blocks away from the end of the file
    for (int i = 0; i < 64; ++i) ASSERT_EQ(release(db, header, blocks[i], i == 10 ? 5 : 20 + i), kOk);
    ASSERT_EQ(header.freeEntriesInUse, 64);
    // Larger than the smallest run (5 bytes, entry 11): it takes that entry.
    ASSERT_EQ(release(db, header, blocks[64], 84), kOk);
    EXPECT_EQ(header.freeSpace[10].position, blocks[64]);
    EXPECT_EQ(header.freeSpace[10].size, 84);
    // Smaller than every run: not recorded anywhere.
    auto before = header.freeSpace;
    int64_t tiny = 0;
    ASSERT_EQ(allocate(db, header, 1, &tiny), kOk);  // a 1-byte slice of some run
    before = header.freeSpace;
    ASSERT_EQ(release(db, header, tiny, 1), kOk);
    EXPECT_EQ(header.freeSpace, before);
}

TEST_F(FileLayer, DamagedFreeEntriesAreNeverHandedOut) {
    int64_t end = length();
    header.freeSpace[0] = {end + 5000, 100};  // beyond the file
    header.freeSpace[1] = {10, 100};          // inside the header
    header.freeEntriesInUse = 2;
    EXPECT_EQ(append(50), end + 1);
    // Nor merged with anything: where the first one ends cannot even be computed.
    header.freeSpace[0] = {std::numeric_limits<int64_t>::max() - 10, 100};
    end = length();
    EXPECT_EQ(append(50), end + 1);
    EXPECT_EQ(header.freeSpace[0].size, 100);
}

class MoveBlock : public FileLayer, public ::testing::WithParamInterface<int64_t> {};

TEST_P(MoveBlock, OverlappingMovesLargerThanAPieceKeepTheBytes) {
    const int64_t size = kPieceSize + 4096;
    const int64_t delta = GetParam();
    int64_t base = append(size + 2 * 64) + 64;
    std::vector<uint8_t> data(static_cast<size_t>(size));
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + i / 4096);
    ASSERT_EQ(writeBytes(db->file, base, data.data(), size), kOk);
    ASSERT_EQ(moveBlock(db->file, base, base + delta, size), kOk);
    std::vector<uint8_t> moved(static_cast<size_t>(size));
    ASSERT_EQ(readBytes(db->file, base + delta, moved.data(), size), kOk);
    EXPECT_EQ(moved, data);
    // The part of the source outside the destination is zero.
    std::vector<uint8_t> rest(static_cast<size_t>(std::abs(delta)), 1);
    int64_t restAt = delta > 0 ? base : base + size + delta;
    ASSERT_EQ(readBytes(db->file, restAt, rest.data(), std::abs(delta)), kOk);
    EXPECT_EQ(rest, std::vector<uint8_t>(rest.size(), 0));
}

INSTANTIATE_TEST_SUITE_P(Directions, MoveBlock, ::testing::Values(8, -8, 64, -64));

TEST_F(FileLayer, ZeroFillCutsTheFileWhenItReachesTheEnd) {
    int64_t a = append(100);
    ASSERT_EQ(zeroFill(db->file, a + 50, 50, true), kOk);
    EXPECT_EQ(length(), a + 49);
    ASSERT_EQ(zeroFill(db->file, a, 10, true), kOk);  // does not reach the end: no cut
    EXPECT_EQ(length(), a + 49);
}

// A table entry is a block position only when a whole block header fits between the end of
// the file header and the end of the file: an entry inside the file header would let a lock
// byte be written into it.
TEST_F(FileLayer, RecordTableEntryChecksNumberAndPosition) {
    int64_t position = 0;
    EXPECT_EQ(recordBlockPositionIn(db, header, 1, &position), kErrBadNumber);  // no records
    int64_t block = append(kBlockHeaderSize);
    const int64_t fileLength = length();
    struct Case {
        int64_t n;
        int64_t entry;
        int expected;
    } cases[] = {
        {0, block, kErrBadNumber},
        {3, block, kErrBadNumber},
        {1, 0, kErrCorrupt},
        {1, kHeaderSize, kErrCorrupt},
        {1, fileLength - kBlockHeaderSize + 2, kErrCorrupt},
        {1, block, kOk},
    };
    header.recordCount = 2;
    for (const Case& c : cases) {
        uint8_t entry[8];
        putI64(entry, c.entry);
        ASSERT_EQ(writeBytes(db->file, recordTableEntryPosition(header, 1), entry, 8), kOk);
        position = 0;
        EXPECT_EQ(readRecordTableEntry(db, header, c.n, fileLength, &position), c.expected) << c.n << " " << c.entry;
        if (c.expected == kOk) {
            EXPECT_EQ(position, block);
        }
    }
    Header outside = header;
    outside.recordTablePosition = kHeaderSize;  // the table would overlap the file header
    EXPECT_EQ(readRecordTableEntry(db, outside, 1, fileLength, &position), kErrCorrupt);
    header.recordCount = 0;
}

}  // namespace

namespace {

// Borrowers that overlap in time (a table shift holding one while a block move inside it takes
// another, and its fill a third) must never be handed the same memory, also past the number of
// kept buffers and past the largest kept size.
TEST(ScratchBuffer, OverlappingBorrowersGetSeparateMemory) {
    std::vector<std::unique_ptr<tarn::ScratchBuffer>> held;
    const size_t sizes[] = {100, 1 << 20, 64, 300000, 9 << 20, 10};
    for (size_t i = 0; i < std::size(sizes); ++i) {
        held.push_back(std::make_unique<tarn::ScratchBuffer>(sizes[i]));
        ASSERT_NE(held.back()->data(), nullptr);
        std::memset(held.back()->data(), static_cast<int>(i + 1), sizes[i]);
    }
    for (size_t i = 0; i < std::size(sizes); ++i) {
        const uint8_t* bytes = held[i]->data();
        EXPECT_TRUE(std::all_of(bytes, bytes + sizes[i], [&](uint8_t b) { return b == i + 1; })) << "borrower " << i;
    }
    // Given back, a kept buffer is lent again (grown when needed).
    held.clear();
    tarn::ScratchBuffer again(2 << 20);
    ASSERT_NE(again.data(), nullptr);
    std::memset(again.data(), 0x5A, 2 << 20);
}

}  // namespace
