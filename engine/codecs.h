// Record codecs: run-length ("RL") and zlib ("LZ") compression and RC4 encryption of the
// stored bytes of a record, and the run-time lookup of the compression library.
// Relies on the file layer for the checked read of a record's block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine.h"
#include "file_format.h"

namespace tarn {

// Looks up compress2, compressBound and uncompress once ("ZLIB.DLL" on Windows, the system
// zlib elsewhere); all three are found or none is kept.
void loadCompressionLibrary();

constexpr int kMaxKeyLength = 128;

// The stored form of one record: the bytes after the 18-byte block header and the fields
// of that header that describe them.
struct StoredRecord {
    std::vector<uint8_t> bytes;
    int64_t uncompressedLength = 0;  // 0 = stored uncompressed
    uint8_t keyLength = 0;           // 0 = not encrypted
};

// Encodes length bytes with method (DBF_COMPRESS_*), level (0 = 7, else 1..9) and key (null or
// empty = none, at most 128 characters). Compression that does not shrink the record falls
// back to the plain form. Errors: 16 unknown method, LZW without the library, bad level;
// 1 library failure; 12 out of memory.
int encodeRecord(const uint8_t* data, int64_t length, int method, int level, const char* key, StoredRecord* out);

// The block of one record as found in the file, every field checked against the file.
struct RecordBlock {
    int64_t position = 0;  // 1-based position of the 18-byte block header
    uint8_t lockSlot = 0;
    uint8_t keyLength = 0;
    int64_t uncompressedLength = 0;
    int64_t storedLength = 0;
    int64_t fileLength = 0;  // of the file when the block was read
    // The bytes read with the block header: the header and, for a short record, all of its
    // stored bytes (small records cost one read).
    static constexpr int kPrefetch = 512;
    uint8_t head[kPrefetch] = {};
    int64_t headLength = 0;
    int64_t size() const { return kBlockHeaderSize + storedLength; }
};

// Reads and checks record n's table entry and block header: n outside 1..count is error 8; an
// entry below 1, a block that does not lie wholly inside the file, or a negative length is 11.
int readRecordBlock(DbfDatabase* db, const Header& header, int64_t n, RecordBlock* block);

// Record n as the caller wrote it: reads the block, decrypts with the key chosen from keyText
// (null = empty; with spaces, field n of the text), decompresses. Errors: 8, 11 damaged block
// or stream, 12 out of memory, 5 read failure, 9 chosen key over 128 characters, 3 missing or
// wrong-length key, 16 unknown marker or LZ record without the library. Allocation is bounded
// by what the file can hold.
int decodeRecord(DbfDatabase* db, const Header& header, int64_t n, const char* keyText, std::vector<uint8_t>* out);

// The decoding steps of decodeRecord on stored bytes already read (decrypted in place):
// the same errors but the block's.
int decodeStoredRecord(std::vector<uint8_t>* stored, int64_t uncompressedLength, uint8_t keyLength, const char* keyText,
                       int64_t n, std::vector<uint8_t>* out);

// The building blocks, for the record store's callers and tests.
void rleEncode(const uint8_t* in, size_t length, std::vector<uint8_t>* out);
// Decodes into exactly expected bytes; any other outcome (truncated stream, output beyond
// expected or short of it) is error 11.
int rleDecode(const uint8_t* in, size_t length, uint8_t* out, size_t expected);
void rc4(const uint8_t* key, size_t keyLength, uint8_t* data, size_t length);
// The key a record is decrypted with: keyText as a whole, or its field n when it holds spaces.
std::string chooseRecordKey(const char* keyText, int64_t n);

}  // namespace tarn
