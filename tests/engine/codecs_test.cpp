// The record codecs on their own: run-length coding, RC4, key choice, and the encoder's
// fall-back and argument rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codecs.h"
#include "zlib_library.h"

using namespace tarn;

namespace {

using Bytes = std::vector<uint8_t>;

// A run of count copies of value.
Bytes repeat(uint8_t value, size_t count) { return Bytes(count, value); }

// In the stored form a byte is copied as it is, and after two equal bytes comes a count of 0 to
// 255 further copies, so one piece covers 2 to 257 bytes. For 1000 equal bytes that makes three
// full pieces of 257 (771 bytes), and the remaining 229 become x, x, 227.
TEST(Codecs, RunLengthEncodingMatchesTheStoredFormByteForByte) {
    const uint8_t x = 'x';
    struct Case {
        const char* name;
        Bytes input;
        Bytes encoded;
    };
    const Case cases[] = {
        {"single byte", {x}, {x}},
        {"pair ends with count 0", {x, x}, {x, x, 0}},
        {"five equal", repeat(x, 5), {x, x, 3}},
        {"257 is one piece", repeat(x, 257), {x, x, 255}},
        {"258 starts a literal", repeat(x, 258), {x, x, 255, x}},
        {"300 equal", repeat(x, 300), {x, x, 255, x, x, 41}},
        {"1000 equal", repeat(x, 1000), {x, x, 255, x, x, 255, x, x, 255, x, x, 227}},
        {"literals and a run", {'a', 'b', 'b', 'c', 'c', 'c'}, {'a', 'b', 'b', 0, 'c', 'c', 1}},
        {"three equal after a piece", {'a', 'a', 'a', 'a'}, {'a', 'a', 2}},
        {"a run split by the count byte rule", {'a', 'a', 'b', 'a', 'a'}, {'a', 'a', 0, 'b', 'a', 'a', 0}},
        {"zero bytes", {0, 0, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        Bytes encoded;
        rleEncode(c.input.data(), c.input.size(), &encoded);
        EXPECT_EQ(encoded, c.encoded) << c.name;
        // The decoder is given the exact length of the original and must fill it exactly.
        Bytes decoded(c.input.size());
        EXPECT_EQ(rleDecode(encoded.data(), encoded.size(), decoded.data(), decoded.size()), kOk) << c.name;
        EXPECT_EQ(decoded, c.input) << c.name;
    }
}

TEST(Codecs, RunLengthDecoderRefusesStreamsThatDoNotGiveTheExpectedLength) {
    struct Case {
        const char* name;
        Bytes stream;
        size_t expected;
    };
    const Case cases[] = {
        {"repeated byte without its count", {'x', 'x'}, 2},
        {"count runs beyond the expected length", {'x', 'x', 255}, 100},
        {"literal beyond the expected length", {'a', 'b', 'c'}, 2},
        {"stream ends short", {'a', 'b'}, 3},
        {"empty stream for a non-empty record", {}, 1},
    };
    for (const Case& c : cases) {
        // The decoder is told that only c.expected bytes are available, so the extra byte shows
        // whether a bad stream made it write past that length.
        Bytes out(c.expected + 1, 0xEE);  // one guard byte that must stay untouched
        EXPECT_EQ(rleDecode(c.stream.data(), c.stream.size(), out.data(), c.expected), kErrCorrupt) << c.name;
        EXPECT_EQ(out[c.expected], 0xEE) << c.name;
    }
}

TEST(Codecs, Rc4MatchesPublishedVectorsAndIsItsOwnInverse) {
    struct Case {
        const char* key;
        const char* plain;
        Bytes cipher;
    };
    const Case cases[] = {
        {"Key", "Plaintext", {0xBB, 0xF3, 0x16, 0xE8, 0xD9, 0x40, 0xAF, 0x0A, 0xD3}},
        {"Wiki", "pedia", {0x10, 0x21, 0xBF, 0x04, 0x20}},
        {"Secret",
         "Attack at dawn",
         {0x45, 0xA0, 0x1F, 0x64, 0x5F, 0xC3, 0x5B, 0x38, 0x35, 0x52, 0x54, 0x4B, 0x9B, 0xF5}},
    };
    // RC4 XORs the data with a keystream that depends only on the key, so a second pass with the
    // same key restores the plain text.
    for (const Case& c : cases) {
        Bytes data(c.plain, c.plain + std::strlen(c.plain));
        rc4(reinterpret_cast<const uint8_t*>(c.key), std::strlen(c.key), data.data(), data.size());
        EXPECT_EQ(data, c.cipher) << c.key;
        rc4(reinterpret_cast<const uint8_t*>(c.key), std::strlen(c.key), data.data(), data.size());
        EXPECT_EQ(std::string(data.begin(), data.end()), c.plain) << c.key;
    }
}

// The text is split at each single space and record n takes field n, counting from 1. A text with
// no space serves every record, a leading space makes field 1 empty, and a null text gives an
// empty key.
TEST(Codecs, KeyTextWithSpacesGivesEachRecordItsOwnField) {
    struct Case {
        const char* text;
        int64_t record;
        const char* key;
    };
    const Case cases[] = {
        {"secret", 7, "secret"},  // no space: the whole text for every record
        {"one two", 1, "one"},      {"one two", 2, "two"}, {"one two", 3, ""},  // a missing field is empty
        {"one  three", 2, ""},  // two adjacent spaces enclose an empty field
        {"one  three", 3, "three"}, {" lead", 1, ""},      {" lead", 2, "lead"}, {nullptr, 1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseRecordKey(c.text, c.record), c.key) << (c.text ? c.text : "null") << " #" << c.record;
}

TEST(Codecs, CompressionThatDoesNotShrinkFallsBackToThePlainForm) {
    const Bytes distinct = {1, 2, 3, 4};
    // Four distinct bytes cannot shrink under either method, so the plain bytes are stored and an
    // uncompressed length of 0 marks that form. The zlib method is skipped where compression is
    // unavailable.
    for (int method : {DBF_COMPRESS_RLE, DBF_COMPRESS_LZW}) {
        if (method == DBF_COMPRESS_LZW && !compressionAvailable()) continue;
        StoredRecord stored;
        ASSERT_EQ(encodeRecord(distinct.data(), 4, method, 0, nullptr, &stored), kOk) << method;
        EXPECT_EQ(stored.bytes, distinct) << method;
        EXPECT_EQ(stored.uncompressedLength, 0) << method;
    }
    // An empty record is stored plain whatever the method asked for.
    StoredRecord empty;
    EXPECT_EQ(encodeRecord(nullptr, 0, DBF_COMPRESS_LZW, 0, nullptr, &empty), kOk);
    EXPECT_TRUE(empty.bytes.empty());
    EXPECT_EQ(empty.uncompressedLength, 0);
}

// Method numbers outside the known ones and zlib levels outside 0 to 9 are unsupported.
TEST(Codecs, EncoderRefusesUnknownMethodsAndLevels) {
    const Bytes data = repeat('z', 100);
    StoredRecord stored;
    EXPECT_EQ(encodeRecord(data.data(), 100, 3, 0, nullptr, &stored), kErrUnsupported);
    EXPECT_EQ(encodeRecord(data.data(), 100, -1, 0, nullptr, &stored), kErrUnsupported);
    for (int level : {-1, 10})
        EXPECT_EQ(encodeRecord(data.data(), 100, DBF_COMPRESS_LZW, level, nullptr, &stored), kErrUnsupported) << level;
    // A 129-character key is refused as a bad parameter even when nothing is compressed.
    EXPECT_EQ(encodeRecord(data.data(), 100, DBF_COMPRESS_NONE, 0, std::string(129, 'k').c_str(), &stored),
              kErrBadParam);
}

TEST(Codecs, ZlibLevelZeroMeansSeven) {
    // This is an assertion rather than a skip, so a build without zlib fails here.
    ASSERT_TRUE(compressionAvailable());
    // Text with enough structure that levels 1 and 7 compress it differently.
    Bytes text;
    // Words "w0" to "w612" in a scattered order, with a newline after every fifth word, until the
    // text reaches 20000 bytes.
    for (int i = 0; text.size() < 20000; ++i) {
        std::string word = "w" + std::to_string((i * 7919) % 613) + (i % 5 ? " " : "\n");
        text.insert(text.end(), word.begin(), word.end());
    }
    StoredRecord level0, level1, level7;
    ASSERT_EQ(encodeRecord(text.data(), static_cast<int64_t>(text.size()), DBF_COMPRESS_LZW, 0, nullptr, &level0), kOk);
    ASSERT_EQ(encodeRecord(text.data(), static_cast<int64_t>(text.size()), DBF_COMPRESS_LZW, 1, nullptr, &level1), kOk);
    ASSERT_EQ(encodeRecord(text.data(), static_cast<int64_t>(text.size()), DBF_COMPRESS_LZW, 7, nullptr, &level7), kOk);
    EXPECT_EQ(level0.bytes, level7.bytes);
    EXPECT_NE(level1.bytes, level7.bytes);
    ASSERT_GE(level0.bytes.size(), 4u);
    // The zlib form starts with the two-byte marker "LZ", and the length before compression is
    // kept beside it.
    EXPECT_EQ(level0.bytes[0], 'L');
    EXPECT_EQ(level0.bytes[1], 'Z');
    EXPECT_EQ(level0.bytes[2], 0x78);  // a zlib stream header follows the marker
    EXPECT_EQ(level0.uncompressedLength, static_cast<int64_t>(text.size()));
}

TEST(Codecs, EncryptionCoversTheMarkerAndRecordsTheKeyLength) {
    const Bytes data = repeat('q', 50);
    StoredRecord plain, secret;
    ASSERT_EQ(encodeRecord(data.data(), 50, DBF_COMPRESS_RLE, 0, nullptr, &plain), kOk);
    // Same data and method, once with no key and once with the key "abc".
    ASSERT_EQ(encodeRecord(data.data(), 50, DBF_COMPRESS_RLE, 0, "abc", &secret), kOk);
    EXPECT_EQ(plain.keyLength, 0);
    EXPECT_EQ(secret.keyLength, 3);
    EXPECT_EQ(secret.uncompressedLength, 50);
    ASSERT_EQ(secret.bytes.size(), plain.bytes.size());
    // The first stored byte must not be the 'R' marker, so the encryption covers the marker as
    // well as the compressed bytes.
    EXPECT_NE(secret.bytes[0], 'R');
    // Deciphering the whole stored form with the raw key bytes must give back exactly the
    // unencrypted form, so compression comes first and encryption second.
    rc4(reinterpret_cast<const uint8_t*>("abc"), 3, secret.bytes.data(), secret.bytes.size());
    EXPECT_EQ(secret.bytes, plain.bytes);
}

}  // namespace
