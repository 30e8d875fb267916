// The journal's checksum: the common CRC-32 on every path (tables, and carry-less multiplication
// where the processor has it), for any length, alignment and split, since journals written by
// one build are read by another.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crc32.h"

namespace {

using tarn::crc::crc32;
using tarn::crc::crc32Folding;
using tarn::crc::crc32Tables;
using tarn::crc::foldingAvailable;

using CrcFunction = uint32_t (*)(uint32_t, const void*, size_t);

// The paths a build can take on this processor.
std::vector<std::pair<const char*, CrcFunction>> paths() {
    std::vector<std::pair<const char*, CrcFunction>> out = {{"tables", crc32Tables}, {"chosen", crc32}};
    if (foldingAvailable()) out.push_back({"folding", crc32Folding});
    return out;
}

// Bytes that are not periodic in any small length, so a wrongly folded lane shows.
std::vector<uint8_t> pattern(size_t length) {
    std::vector<uint8_t> out(length);
    uint32_t x = 2463534242u;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    return out;
}

TEST(Crc32, KnownValuesOnEveryPath) {
    // Values of the common CRC-32 (zlib's crc32, PNG, Ethernet): the short ones are published
    // check values; the long ones cover every step of the folding path (one 64-byte block,
    // blocks plus 16-byte steps plus a tail under 16, whole pages).
    const std::vector<uint8_t> zeros4096(4096, 0), bytes = pattern(4096 + 77);
    const std::vector<uint8_t> rising = [] {
        std::vector<uint8_t> r(256);
        for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(i);
        return r;
    }();
    struct Case {
        const char* name;
        const void* bytes;
        size_t length;
        uint32_t crc;
    };
    const Case cases[] = {
        {"empty", "", 0, 0x00000000u},
        {"a", "a", 1, 0xE8B7BE43u},
        {"check string", "123456789", 9, 0xCBF43926u},
        {"fox", "The quick brown fox jumps over the lazy dog", 43, 0x414FA339u},
        {"64 zeros", zeros4096.data(), 64, 0x758D6336u},
        {"0..255", rising.data(), 256, 0x29058C73u},
        {"page of zeros", zeros4096.data(), 4096, 0xC71C0011u},
    };
    for (const auto& [pathName, f] : paths()) {
        for (const Case& c : cases) EXPECT_EQ(f(0, c.bytes, c.length), c.crc) << pathName << ": " << c.name;
    }
}

TEST(Crc32, PathsAgreeForEveryLengthAlignmentAndSplit) {
    const std::vector<uint8_t> bytes = pattern(4096 + 200);
    for (const auto& [pathName, f] : paths()) {
        // Every length up to 300 at every alignment of a 16-byte lane, from a non-zero start.
        for (size_t offset = 0; offset < 16; ++offset) {
            for (size_t length = 0; length <= 300; ++length) {
                const uint32_t seed = static_cast<uint32_t>(length * 2654435761u);
                ASSERT_EQ(f(seed, bytes.data() + offset, length), crc32Tables(seed, bytes.data() + offset, length))
                    << pathName << " offset " << offset << " length " << length;
            }
        }
        // A journal record's checksum is built in pieces: any split gives the CRC of the whole.
        const size_t total = 4096 + 13;
        const uint32_t whole = crc32Tables(0, bytes.data() + 3, total);
        for (size_t cut : {size_t{1}, size_t{7}, size_t{8}, size_t{63}, size_t{64}, size_t{1000}, size_t{4096}}) {
            uint32_t first = f(0, bytes.data() + 3, cut);
            EXPECT_EQ(f(first, bytes.data() + 3 + cut, total - cut), whole) << pathName << " cut " << cut;
        }
    }
}

}  // namespace
