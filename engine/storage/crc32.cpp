// CRC-32: slicing by eight tables, and folding with carry-less multiplication (PCLMULQDQ) where
// the processor has it, chosen once at run time. The folding path follows Intel's "Fast CRC
// Computation for Generic Polynomials Using PCLMULQDQ Instruction" for the reflected polynomial:
// four 128-bit lanes are folded 64 bytes at a time, reduced to one lane, then to 64 bits and by
// Barrett reduction to the 32-bit remainder.
#include "crc32.h"

#include <array>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define TARN_CRC_FOLDING 1
#endif

namespace tarn::crc {

namespace {

using Tables = std::array<std::array<uint32_t, 256>, 8>;

const Tables& tables() {
    static const Tables t = [] {
        Tables made{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            made[0][i] = c;
        }
        for (uint32_t i = 0; i < 256; ++i)
            for (int k = 1; k < 8; ++k) made[k][i] = (made[k - 1][i] >> 8) ^ made[0][made[k - 1][i] & 0xFF];
        return made;
    }();
    return t;
}

// Continues the register value (the CRC before its final inversion) over bytes.
uint32_t tableRegister(uint32_t reg, const uint8_t* p, size_t length) {
    const Tables& t = tables();
    while (length >= 8) {
        uint32_t low = reg ^ (static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
        reg = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^ t[3][p[4]] ^
              t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        p += 8;
        length -= 8;
    }
    while (length-- > 0) reg = t[0][(reg ^ *p++) & 0xFF] ^ (reg >> 8);
    return reg;
}

#ifdef TARN_CRC_FOLDING

bool detectFolding() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    return (ecx & bit_PCLMUL) != 0 && (ecx & bit_SSE4_1) != 0;
}

#define TARN_FOLDING_TARGET __attribute__((target("pclmul,sse4.1")))
#define TARN_FOLDING_INLINE TARN_FOLDING_TARGET inline __attribute__((always_inline))

TARN_FOLDING_INLINE __m128i load(const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// lane times x^k added onto next: its low and high halves multiplied by the two constants.
TARN_FOLDING_INLINE __m128i fold(__m128i lane, __m128i constants, __m128i next) {
    __m128i low = _mm_clmulepi64_si128(lane, constants, 0x00);
    __m128i high = _mm_clmulepi64_si128(lane, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// Continues the register over length bytes, a multiple of 16 and at least 64. The 32-bit
// Windows stack is only 4-byte aligned on entry: the attribute realigns it for the vector spills.
#if defined(__i386__)
__attribute__((force_align_arg_pointer))
#endif
TARN_FOLDING_TARGET uint32_t
foldRegister(uint32_t reg, const uint8_t* p, size_t length) {
    // Powers of x modulo the polynomial, bit-reflected: x^(4*128+32) and x^(4*128-32) fold a
    // lane 512 bits ahead, x^(128+32) and x^(128-32) 128 bits ahead, x^64 the last 64 bits;
    // then the polynomial and its Barrett quotient.
    const __m128i fold512 = _mm_set_epi64x(0x01c6e41596LL, 0x0154442bd4LL);
    const __m128i fold128 = _mm_set_epi64x(0x00ccaa009eLL, 0x01751997d0LL);
    const __m128i fold64 = _mm_set_epi64x(0, 0x0163cd6124LL);
    const __m128i barrett = _mm_set_epi64x(0x01f7011641LL, 0x01db710641LL);
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);

    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
    __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
    p += 64;
    length -= 64;
    while (length >= 64) {
        x1 = fold(x1, fold512, load(p));
        x2 = fold(x2, fold512, load(p + 16));
        x3 = fold(x3, fold512, load(p + 32));
        x4 = fold(x4, fold512, load(p + 48));
        p += 64;
        length -= 64;
    }
    x1 = fold(x1, fold128, x2);
    x1 = fold(x1, fold128, x3);
    x1 = fold(x1, fold128, x4);
    while (length >= 16) {
        x1 = fold(x1, fold128, load(p));
        p += 16;
        length -= 16;
    }
    // 128 bits to 64: the low half times x^(128-32) onto the high half.
    __m128i x2b = _mm_clmulepi64_si128(x1, fold128, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2b);
    // 64 bits to 32 (plus the 32 bits Barrett reduces): the low 32 bits times x^64.
    __m128i high = _mm_srli_si128(x1, 4);
    x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), fold64, 0x00);
    x1 = _mm_xor_si128(x1, high);
    // Barrett reduction to the 32-bit remainder.
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
    x1 = _mm_xor_si128(x1, t);
    return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

#endif

}  // namespace

uint32_t crc32Tables(uint32_t crc, const void* bytes, size_t length) {
    return ~tableRegister(~crc, static_cast<const uint8_t*>(bytes), length);
}

bool foldingAvailable() {
#ifdef TARN_CRC_FOLDING
    static const bool available = detectFolding();
    return available;
#else
    return false;
#endif
}

uint32_t crc32Folding(uint32_t crc, const void* bytes, size_t length) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    uint32_t reg = ~crc;
#ifdef TARN_CRC_FOLDING
    if (length >= 64) {
        const size_t folded = length & ~static_cast<size_t>(15);
        reg = foldRegister(reg, p, folded);
        p += folded;
        length -= folded;
    }
#endif
    return ~tableRegister(reg, p, length);
}

uint32_t crc32(uint32_t crc, const void* bytes, size_t length) {
    if (length >= 64 && foldingAvailable()) return crc32Folding(crc, bytes, length);
    return crc32Tables(crc, bytes, length);
}

}  // namespace tarn::crc
