// The stored form of records: run-length and zlib compression and RC4, both ways. Works on bytes
// only; the record store reads and writes the blocks. A decoded length is checked against what
// the stored bytes can produce before anything is allocated for it.
#include "codecs.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "byte_order.h"
#include "zlib_library.h"

namespace tarn {

namespace {

constexpr int kDefaultLevel = 7;
// The public header names the zlib method DBF_COMPRESS_LZW; what it stores is zlib's deflate.
constexpr int kZlibMethod = DBF_COMPRESS_LZW;
constexpr int kZlibOk = 0;
constexpr int kZlibMemoryError = -4;
// deflate cannot expand data by more than this factor (a 258-byte match in about two bits).
constexpr int64_t kZlibMaxRatio = 1032;
constexpr int64_t kZlibMaxOverhead = 1024;

// The largest record a compressed stream of n bytes can decode to; a larger uncompressed
// length in a block header cannot be genuine and is refused before allocating for it.
int64_t largestDecodedLength(const uint8_t marker[2], int64_t n) {
    if (marker[0] == 'R' && marker[1] == 'L') return (n / 3) * 257 + n % 3;  // x, x, 255 -> 257 bytes
    return n * kZlibMaxRatio + kZlibMaxOverhead;
}

int compressZlib(const uint8_t* data, int64_t length, int level, std::vector<uint8_t>* out, bool* kept) {
    const ZlibFunctions& s = zlibFunctions();
    if (!compressionAvailable()) return kErrUnsupported;
    if (static_cast<uint64_t>(length) > std::numeric_limits<unsigned long>::max()) return kErrNoMemory;
    auto sourceLength = static_cast<unsigned long>(length);
    unsigned long bound = s.compressBound(sourceLength);
    if (!tryResize(out, 2 + static_cast<int64_t>(bound))) return kErrNoMemory;
    unsigned long produced = bound;
    int rc = s.compress2(out->data() + 2, &produced, data, sourceLength, level);
    if (rc == kZlibMemoryError) return kErrNoMemory;
    if (rc != kZlibOk) return kErrInternal;
    *kept = static_cast<int64_t>(produced) < length;
    if (*kept) {
        (*out)[0] = 'L';
        (*out)[1] = 'Z';
        out->resize(2 + produced);
    }
    return kOk;
}

int uncompressZlib(const uint8_t* in, int64_t length, uint8_t* out, int64_t expected) {
    const ZlibFunctions& s = zlibFunctions();
    if (!compressionAvailable()) return kErrUnsupported;
    if (static_cast<uint64_t>(expected) > std::numeric_limits<unsigned long>::max() ||
        static_cast<uint64_t>(length) > std::numeric_limits<unsigned long>::max())
        return kErrCorrupt;
    auto produced = static_cast<unsigned long>(expected);
    int rc = s.uncompress(out, &produced, in, static_cast<unsigned long>(length));
    if (rc == kZlibMemoryError) return kErrNoMemory;
    if (rc != kZlibOk || static_cast<int64_t>(produced) != expected) return kErrCorrupt;
    return kOk;
}

}  // namespace

bool tryResize(std::vector<uint8_t>* buffer, int64_t size) {
    if (size < 0 || static_cast<uint64_t>(size) > std::numeric_limits<size_t>::max() / 2) return false;
    try {
        buffer->resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool rleEncodeInto(const uint8_t* in, size_t length, uint8_t* out, size_t limit, size_t* produced) {
    int previous = -1;  // none
    size_t i = 0, j = 0;
    while (i < length) {
        uint8_t b = in[i];
        if (j == limit) return false;
        out[j++] = b;
        if (b != previous) {
            previous = b;
            ++i;
            continue;
        }
        size_t count = 0;
        while (count < 255 && i + 1 + count < length && in[i + 1 + count] == b) ++count;
        if (j == limit) return false;
        out[j++] = static_cast<uint8_t>(count);
        i += 1 + count;
        previous = -1;
    }
    *produced = j;
    return true;
}

void rleEncode(const uint8_t* in, size_t length, std::vector<uint8_t>* out) {
    // Every two input bytes give at most three encoded ones.
    out->resize(length + length / 2 + 1);
    size_t produced = 0;
    rleEncodeInto(in, length, out->data(), out->size(), &produced);
    out->resize(produced);
}

int rleDecode(const uint8_t* in, size_t length, uint8_t* out, size_t expected) {
    int previous = -1;
    size_t j = 0, produced = 0;
    while (j < length) {
        uint8_t b = in[j++];
        if (produced >= expected) return kErrCorrupt;
        out[produced++] = b;
        if (b != previous) {
            previous = b;
            continue;
        }
        if (j == length) return kErrCorrupt;  // a repeated byte without its count
        size_t count = in[j++];
        if (count > expected - produced) return kErrCorrupt;
        std::memset(out + produced, b, count);
        produced += count;
        previous = -1;
    }
    return produced == expected ? kOk : kErrCorrupt;
}

void rc4(const uint8_t* key, size_t keyLength, uint8_t* data, size_t length) {
    if (keyLength == 0) return;
    uint8_t state[256];
    for (int i = 0; i < 256; ++i) state[i] = static_cast<uint8_t>(i);
    uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        j = static_cast<uint8_t>(j + state[i] + key[static_cast<size_t>(i) % keyLength]);
        std::swap(state[i], state[j]);
    }
    uint8_t x = 0, y = 0;
    for (size_t k = 0; k < length; ++k) {
        x = static_cast<uint8_t>(x + 1);
        y = static_cast<uint8_t>(y + state[x]);
        std::swap(state[x], state[y]);
        data[k] ^= state[static_cast<uint8_t>(state[x] + state[y])];
    }
}

std::string chooseRecordKey(const char* keyText, int64_t n) {
    if (!keyText) return {};
    const char* space = std::strchr(keyText, ' ');
    if (!space) return keyText;
    // Fields are separated by single spaces; two adjacent spaces enclose an empty field.
    int64_t field = 1;
    const char* start = keyText;
    for (;;) {
        const char* end = std::strchr(start, ' ');
        if (field == n) return end ? std::string(start, end) : std::string(start);
        if (!end) return {};
        start = end + 1;
        ++field;
    }
}

int encodeRecord(const uint8_t* data, int64_t length, int method, int level, const char* key, StoredRecord* out) {
    out->bytes.clear();
    out->uncompressedLength = 0;
    out->keyLength = 0;
    if (length == 0) method = DBF_COMPRESS_NONE;  // an empty record is always stored plain
    if (method < DBF_COMPRESS_NONE || method > kZlibMethod) return kErrUnsupported;
    if (method == kZlibMethod) {
        if (level == 0) level = kDefaultLevel;
        if (level < 1 || level > 9 || !compressionAvailable()) return kErrUnsupported;
    }
    if (length < 0) return kErrBadParam;
    if (static_cast<uint64_t>(length) > std::numeric_limits<size_t>::max() / 2) return kErrNoMemory;
    // The stored bytes are the one copy of the record a write holds: compression works in the
    // buffer that receives them, and when it does not shrink the record the same buffer (cut
    // down, never grown) takes the plain bytes.
    bool compressed = false;
    if (length > 0 && method == DBF_COMPRESS_RLE) {
        // Kept only when the run-length body is shorter than the record: the encoder gives up
        // as soon as it would not be.
        if (!tryResize(&out->bytes, 1 + length)) return kErrNoMemory;
        size_t produced = 0;
        if (rleEncodeInto(data, static_cast<size_t>(length), out->bytes.data() + 2, static_cast<size_t>(length) - 1,
                          &produced)) {
            out->bytes[0] = 'R';
            out->bytes[1] = 'L';
            out->bytes.resize(2 + produced);
            compressed = true;
        }
    } else if (length > 0 && method == kZlibMethod) {
        if (int rc = compressZlib(data, length, level, &out->bytes, &compressed)) return rc;
    }
    if (compressed) {
        out->uncompressedLength = length;
    } else {
        if (!tryResize(&out->bytes, length)) return kErrNoMemory;
        if (length > 0) std::memcpy(out->bytes.data(), data, static_cast<size_t>(length));
    }
    size_t keyLength = key ? std::strlen(key) : 0;
    if (keyLength > kMaxKeyLength) return kErrBadParam;
    if (keyLength > 0) {
        rc4(reinterpret_cast<const uint8_t*>(key), keyLength, out->bytes.data(), out->bytes.size());
        out->keyLength = static_cast<uint8_t>(keyLength);
    }
    return kOk;
}

int decodeStoredRecord(std::vector<uint8_t>* stored, int64_t uncompressedLength, uint8_t keyLength, const char* keyText,
                       int64_t n, std::vector<uint8_t>* out) {
    out->clear();
    if (stored->empty()) return kOk;
    if (keyLength != 0) {
        std::string key = chooseRecordKey(keyText, n);
        if (key.size() > kMaxKeyLength) return kErrBadParam;
        if (key.size() != keyLength) return kErrAccess;
        rc4(reinterpret_cast<const uint8_t*>(key.data()), key.size(), stored->data(), stored->size());
    }
    if (uncompressedLength == 0) {
        out->swap(*stored);
        return kOk;
    }
    if (stored->size() < 2) return kErrCorrupt;
    const uint8_t* bytes = stored->data();
    bool rle = bytes[0] == 'R' && bytes[1] == 'L';
    bool zlib = bytes[0] == 'L' && bytes[1] == 'Z';
    if (!rle && !zlib) return kErrUnsupported;
    if (zlib && !compressionAvailable()) return kErrUnsupported;
    int64_t body = static_cast<int64_t>(stored->size()) - 2;
    if (uncompressedLength < 0 || uncompressedLength > largestDecodedLength(bytes, body)) return kErrCorrupt;
    if (!tryResize(out, uncompressedLength)) return kErrNoMemory;
    int rc = rle ? rleDecode(bytes + 2, static_cast<size_t>(body), out->data(), out->size())
                 : uncompressZlib(bytes + 2, body, out->data(), uncompressedLength);
    if (rc != kOk) out->clear();
    return rc;
}

}  // namespace tarn
