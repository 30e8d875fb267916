// CRC-32 with the common reflected polynomial 0xEDB88320 (the value zlib and PNG compute), used
// by the rollback journal to tell whole records from damaged ones. On x86 processors with the
// carry-less multiply instruction long runs are folded sixteen bytes a step; elsewhere, and for
// the short ends of a run, eight lookup tables take eight bytes a step.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarn::crc {

// The CRC of bytes, continued from crc (0 to start): crc32(crc32(0, a), b) is the CRC of a then b.
uint32_t crc32(uint32_t crc, const void* bytes, size_t length);

// The table path alone; the same results on every processor.
uint32_t crc32Tables(uint32_t crc, const void* bytes, size_t length);
// Whether this processor takes the carry-less multiply path.
bool foldingAvailable();
// The carry-less multiply path for every run of 64 bytes or more (the tail by tables). Only
// where foldingAvailable() is true.
uint32_t crc32Folding(uint32_t crc, const void* bytes, size_t length);

}  // namespace tarn::crc
