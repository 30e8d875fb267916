// Record codecs: run-length ("RL") and zlib ("LZ") compression and RC4 encryption of the
// stored bytes of a record. Bytes in, bytes out: the record store does the file I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "errors.h"
#include "tarn32.h"

namespace tarn {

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
// back to the plain form. Errors: kErrUnsupported unknown method, zlib without the library, bad
// level; kErrInternal library failure; kErrNoMemory.
int encodeRecord(const uint8_t* data, int64_t length, int method, int level, const char* key, StoredRecord* out);

// Turns the stored bytes of record n (as read from its block, changed in place) back into the
// record: decrypts with the key chosen from keyText (null = empty; with spaces, field n of the
// text) when keyLength is not 0, decompresses when uncompressedLength is not 0. Errors:
// kErrCorrupt damaged stream, kErrNoMemory, kErrBadParam chosen key over 128 characters,
// kErrAccess missing or wrong-length key, kErrUnsupported unknown marker or zlib record without
// the library.
int decodeStoredRecord(std::vector<uint8_t>* stored, int64_t uncompressedLength, uint8_t keyLength, const char* keyText,
                       int64_t n, std::vector<uint8_t>* out);

// Resizes without letting an allocation failure escape as an exception.
bool tryResize(std::vector<uint8_t>* buffer, int64_t size);

// The building blocks, for the record store's callers and tests.
void rleEncode(const uint8_t* in, size_t length, std::vector<uint8_t>* out);
// Encodes into out, writing at most limit bytes: false (out partly written) when the encoded
// form would be longer, else true with its length in *produced.
bool rleEncodeInto(const uint8_t* in, size_t length, uint8_t* out, size_t limit, size_t* produced);
// Decodes into exactly expected bytes; any other outcome (truncated stream, output beyond
// expected or short of it) is kErrCorrupt.
int rleDecode(const uint8_t* in, size_t length, uint8_t* out, size_t expected);
void rc4(const uint8_t* key, size_t keyLength, uint8_t* data, size_t length);
// The key a record is decrypted with: keyText as a whole, or its field n when it holds spaces.
std::string chooseRecordKey(const char* keyText, int64_t n);

}  // namespace tarn
