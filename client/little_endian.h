// Little-endian numbers in byte buffers, the order of every number in the engine's records,
// the layout file and the tool's spool files.
#pragma once

#include <cstdint>

namespace tarn::client {

inline uint64_t getU64(const uint8_t* bytes) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}
inline int64_t getI64(const uint8_t* bytes) { return static_cast<int64_t>(getU64(bytes)); }
inline uint32_t getU32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}
inline int32_t getI32(const uint8_t* bytes) { return static_cast<int32_t>(getU32(bytes)); }

inline void putU64(uint8_t* bytes, uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}
inline void putI64(uint8_t* bytes, int64_t value) { putU64(bytes, static_cast<uint64_t>(value)); }

}  // namespace tarn::client
