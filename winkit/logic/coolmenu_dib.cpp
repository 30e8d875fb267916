// coolmenu_dib.cpp - reading the image strip from a packed device-independent bitmap in its
// own pixel format, and cutting one image out of it with its transparent colour and shadow.
// The bytes come from a resource; every size is checked before it is used.
#include <cstring>

#include "coolmenu_logic.h"

namespace coolmenu {
namespace {

// 12 and 40 are the core and info header sizes, and 0 and 3 are the plain and bit-field
// compression codes of the bitmap format. kMaxDimension bounds each side so stride times height
// stays bounded.
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kCompressionRgb = 0;
constexpr uint32_t kCompressionBitFields = 3;
constexpr int kMaxDimension = 32768;

// Both readers take little-endian bytes, as the bitmap format stores them.
uint32_t read16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | (p[1] << 8)); }
uint32_t read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Scales a masked channel value to 0..255.
int channel(uint32_t raw, uint32_t mask) {
    // The value is shifted down to the mask's lowest set bit and scaled with rounding. For the
    // green mask 0x03E0, shift is 5 and bits is 31; a value of 16 gives (16 * 255 + 15) / 31 =
    // 132, and 31 gives 255. The zero test ends the loop, which needs a set bit.
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0) ++shift;
    uint32_t bits = mask >> shift;
    uint32_t value = (raw & mask) >> shift;
    return static_cast<int>((value * 255u + bits / 2) / bits);
}

}  // namespace

bool parsePackedDib(const uint8_t* data, size_t size, Dib& out) {
    if (data == nullptr || size < 4) return false;
    const uint32_t headerSize = read32(data);
    // A header that fits in the data also covers every field read from it, since the core fields
    // end at byte 12 and the info fields at byte 36.
    if (headerSize > size) return false;
    Dib dib;
    uint32_t compression = kCompressionRgb;
    uint32_t paletteEntries = 0;
    size_t paletteEntrySize = 4;
    if (headerSize == kCoreHeaderSize) {
        // Core headers hold 16-bit sizes, with the bit count after the planes field. They are
        // always bottom-up, and their palette entries have 3 bytes.
        dib.width = static_cast<int>(read16(data + 4));
        dib.height = static_cast<int>(read16(data + 6));
        dib.bitCount = static_cast<int>(read16(data + 10));
        paletteEntrySize = 3;
    } else if (headerSize >= kInfoHeaderSize) {
        int32_t width = static_cast<int32_t>(read32(data + 4));
        int32_t height = static_cast<int32_t>(read32(data + 8));
        // A negative height marks a top-down bitmap; INT32_MIN is rejected because negating it
        // overflows.
        if (width <= 0 || height == 0 || height == INT32_MIN) return false;
        dib.width = width;
        dib.topDown = height < 0;
        dib.height = height < 0 ? -height : height;
        dib.bitCount = static_cast<int>(read16(data + 14));
        compression = read32(data + 16);
        paletteEntries = read32(data + 32);
    } else {
        return false;
    }
    if (dib.width <= 0 || dib.height <= 0 || dib.width > kMaxDimension || dib.height > kMaxDimension) return false;
    const int bpp = dib.bitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
    if (compression != kCompressionRgb && compression != kCompressionBitFields) return false;
    if (compression == kCompressionBitFields && bpp != 16 && bpp != 32) return false;

    size_t offset = headerSize;
    if (bpp <= 8) {
        const uint32_t maxEntries = 1u << bpp;
        // A used-colour count of 0, or one above what the depth allows, means the full palette: 4
        // bits per pixel gives 16 entries.
        if (paletteEntries == 0 || paletteEntries > maxEntries) paletteEntries = maxEntries;
        // Comparing by division keeps the size check from overflowing.
        if (paletteEntries > (size - offset) / paletteEntrySize) return false;
        for (uint32_t i = 0; i < paletteEntries; ++i) {
            const uint8_t* entry = data + offset + i * paletteEntrySize;  // blue, green, red
            dib.palette.push_back(rgb(entry[2], entry[1], entry[0]));
        }
        offset += paletteEntries * paletteEntrySize;
    } else if (compression == kCompressionBitFields) {
        // Masks follow a 40-byte header; later headers carry them inside.
        size_t at = headerSize == kInfoHeaderSize ? offset : 40;
        // The three masks must lie within the data.
        if (at + 12 > size) return false;
        dib.redMask = read32(data + at);
        dib.greenMask = read32(data + at + 4);
        dib.blueMask = read32(data + at + 8);
        if (headerSize == kInfoHeaderSize) offset += 12;
        if (dib.redMask == 0 || dib.greenMask == 0 || dib.blueMask == 0) return false;
    } else if (bpp == 16) {
        dib.redMask = 0x7C00;
        dib.greenMask = 0x03E0;
        dib.blueMask = 0x001F;
    } else if (bpp == 32) {
        dib.redMask = 0x00FF0000;
        dib.greenMask = 0x0000FF00;
        dib.blueMask = 0x000000FF;
    }
    // Rows are padded to 4 bytes: 10 pixels at 24 bits take 240 bits, padded to 32 bytes; at 1 bit
    // they take 4 bytes.
    dib.stride = ((static_cast<size_t>(dib.width) * bpp + 31) / 32) * 4;
    const size_t pixelBytes = dib.stride * static_cast<size_t>(dib.height);
    // The check subtracts instead of adding, so it cannot wrap. out is replaced only on success.
    if (offset > size || pixelBytes > size - offset) return false;
    dib.bits.assign(data + offset, data + offset + pixelBytes);
    out = std::move(dib);
    return true;
}

uint32_t rawPixel(const Dib& dib, int x, int y) {
    // y counts from the top, so bottom-up rows are read in reverse. x and y must lie inside the
    // image; composeMenuImage's checks keep them there.
    const int storedRow = dib.topDown ? y : dib.height - 1 - y;
    const uint8_t* row = dib.bits.data() + dib.stride * static_cast<size_t>(storedRow);
    switch (dib.bitCount) {
        case 1:
            // The leftmost pixel sits in the high bit of a 1-bit byte and in the high nibble of a
            // 4-bit byte.
            return (row[x / 8] >> (7 - x % 8)) & 1u;
        case 4:
            return (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0xFu;
        case 8:
            return row[x];
        case 16:
            return read16(row + 2 * x);
        case 24: {
            const uint8_t* p = row + 3 * x;
            // Stored bytes are blue, green, red, so red lands in bits 16 to 23, where colorOfRaw
            // reads it.
            return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                   (static_cast<uint32_t>(p[2]) << 16);
        }
        default:
            return read32(row + 4 * x);
    }
}

Color colorOfRaw(const Dib& dib, uint32_t raw) {
    switch (dib.bitCount) {
        case 1:
        case 4:
        case 8:
            // An index past the palette's end gives black.
            return raw < dib.palette.size() ? dib.palette[raw] : rgb(0, 0, 0);
        case 24:
            return rgb(static_cast<int>((raw >> 16) & 0xFF), static_cast<int>((raw >> 8) & 0xFF),
                       static_cast<int>(raw & 0xFF));
        default:
            return rgb(channel(raw, dib.redMask), channel(raw, dib.greenMask), channel(raw, dib.blueMask));
    }
}

MenuImage composeMenuImage(const Dib& strip, int image, int imageWidth, int imageHeight, Color background,
                           bool shadow) {
    MenuImage result;
    // Images are numbered from 1 along the strip, and each must fit within its height; bad
    // arguments return the result unfilled.
    if (image < 1 || imageWidth <= 0 || imageHeight <= 0 || imageHeight > strip.height) return result;
    // The product is widened before the bounds test. Image 3 of width 16 starts at 32 and needs a
    // strip at least 48 pixels wide.
    const long long left = static_cast<long long>(image - 1) * imageWidth;
    if (left + imageWidth > strip.width) return result;
    const int x0 = static_cast<int>(left);
    // The cut image's first stored pixel: its bottom-left corner in a bottom-up strip, its
    // top-left corner in a top-down one.
    const uint32_t transparent = rawPixel(strip, x0, strip.topDown ? 0 : imageHeight - 1);

    // Two extra pixels each way leave room for the shadow, which is offset 2 right and 2 down.
    result.width = imageWidth + 2;
    result.height = imageHeight + 2;
    result.pixels.assign(static_cast<size_t>(result.width) * result.height, kUntouched);
    auto set = [&](int x, int y, uint32_t value) { result.pixels[static_cast<size_t>(y) * result.width + x] = value; };
    for (int y = 0; y < imageHeight; ++y) {
        for (int x = 0; x < imageWidth; ++x) {
            // The shadow is drawn first so the image pixels drawn after it cover it.
            if (shadow && rawPixel(strip, x0 + x, y) != transparent) set(x + 2, y + 2, kShadowColor);
        }
    }
    for (int y = 0; y < imageHeight; ++y) {
        for (int x = 0; x < imageWidth; ++x) {
            const uint32_t raw = rawPixel(strip, x0 + x, y);
            // Opaque pixels get their colour; a transparent one gets the background only where no
            // shadow lies. The 2-pixel margin keeps kUntouched except where shadow falls.
            if (raw != transparent) {
                set(x, y, colorOfRaw(strip, raw));
            } else if (result.at(x, y) == kUntouched) {
                set(x, y, background);
            }
        }
    }
    return result;
}

}  // namespace coolmenu
