// The ".lyt" codec. Numbers are little-endian; positions stored in the file are 1-based.
// Header (293 bytes): magic, log mode, reserved byte, extended-characters flag, log file,
// active layout, layout area position and size, keys position and length. The layout area
// holds a count and then each layout's field count, name and 184-byte field definitions.
#include "client/layout_file.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace tarn::client {
namespace {

// Offsets inside a field definition.
constexpr int kFieldType = 0;
// The name takes 128 bytes and the mask 16, position and length are 8 bytes each, and width and
// display are 4 bytes each, ending at byte 184.
constexpr int kFieldName = 16;
constexpr int kFieldMask = 144;
constexpr int kFieldPosition = 160;
constexpr int kFieldLength = 168;
constexpr int kFieldWidth = 176;
constexpr int kFieldDisplay = 180;
// The header field for the log file's path, with room for its terminating NUL.
constexpr int kLogFileSize = 260;
constexpr int kLayoutEntryFixed = 4 + kLayoutNameSize;  // field count and name

void putText(std::string& out, size_t offset, std::string_view text, size_t fieldSize) {
    // Nothing is written past the cut, so the NUL comes from the zero-filled buffer every caller
    // builds. Longer texts are silently cut to fieldSize - 1 bytes.
    const size_t length = std::min(text.size(), fieldSize - 1);  // keep room for the NUL
    if (length != 0) std::memcpy(&out[offset], text.data(), length);
}

void put32(std::string& out, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

void put64(std::string& out, size_t offset, uint64_t value) {
    for (int i = 0; i < 8; ++i) out[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint32_t get32(std::string_view in, size_t offset) {
    uint32_t value = 0;
    // Each byte goes through uint8_t first, so a char above 127 does not sign-extend into the
    // higher bits.
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(in[offset + i])) << (8 * i);
    return value;
}

uint64_t get64(std::string_view in, size_t offset) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= static_cast<uint64_t>(static_cast<uint8_t>(in[offset + i])) << (8 * i);
    return value;
}

// A NUL-terminated text inside a fixed field (a field without NUL is taken whole).
std::string getText(std::string_view in, size_t offset, size_t fieldSize) {
    std::string_view field = in.substr(offset, fieldSize);
    return std::string(field.substr(0, field.find('\0')));
}

std::string encodeField(const FieldDefinition& field) {
    std::string out(kFieldDefinitionSize, '\0');
    putText(out, kFieldType, field.typeName, 16);
    putText(out, kFieldName, field.name, 128);
    putText(out, kFieldMask, field.mask, 16);
    // Negative positions and lengths are stored as their two's-complement bits, and decodeField
    // reads them back the same way.
    put64(out, kFieldPosition, static_cast<uint64_t>(field.position));
    put64(out, kFieldLength, static_cast<uint64_t>(field.length));
    put32(out, kFieldWidth, static_cast<uint32_t>(field.width));
    put32(out, kFieldDisplay, static_cast<uint32_t>(field.display));
    return out;
}

FieldDefinition decodeField(std::string_view in) {
    FieldDefinition field;
    field.typeName = getText(in, kFieldType, 16);
    field.name = getText(in, kFieldName, 128);
    field.mask = getText(in, kFieldMask, 16);
    field.position = static_cast<int64_t>(get64(in, kFieldPosition));
    field.length = static_cast<int64_t>(get64(in, kFieldLength));
    field.width = static_cast<int32_t>(get32(in, kFieldWidth));
    field.display = static_cast<int32_t>(get32(in, kFieldDisplay));
    return field;
}

// A Damaged result carries its problem text and a default state.
LayoutLoadResult damaged(std::string problem) {
    LayoutLoadResult result;
    result.outcome = LayoutLoad::Damaged;
    result.problem = std::move(problem);
    return result;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Compares byte by byte with std::toupper on unsigned char values, as toupper requires.
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

// A field covers bytes position to position + length - 1. The test length <= largest - position +
// 1 cannot overflow once position is known to be in range. A length of 0 is allowed at any valid
// position.
bool fieldWithinLargestRecord(const FieldDefinition& field) {
    // Compared before any sum, so that no position or length from a file can overflow.
    return field.position >= 1 && field.position <= kLargestLayoutRecord && field.length >= 0 &&
           field.length <= kLargestLayoutRecord - field.position + 1;
}

std::string layoutFilePathFor(std::string_view databasePath) {
    // Everything from the last dot in the path is replaced, so "data/shop.tdb" gives
    // "data/shop.lyt". A path with no dot gets ".lyt" appended.
    const auto dot = databasePath.rfind('.');
    if (dot == std::string_view::npos) return std::string(databasePath) + ".lyt";
    return std::string(databasePath.substr(0, dot)) + ".lyt";
}

std::string encodeLayoutFile(const LayoutState& state) {
    std::string out(kLayoutHeaderSize, '\0');
    uint32_t layoutPosition = 0;
    uint32_t layoutSize = 0;
    if (!state.layouts.empty()) {
        // The layout area starts right after the header, at its 1-based position.
        layoutPosition = static_cast<uint32_t>(out.size() + 1);
        std::string count(4, '\0');
        put32(count, 0, static_cast<uint32_t>(state.layouts.size()));
        out += count;
        for (const FieldLayout& layout : state.layouts) {
            std::string fixed(kLayoutEntryFixed, '\0');
            put32(fixed, 0, static_cast<uint32_t>(layout.fields.size()));
            putText(fixed, 4, layout.name, kLayoutNameSize);
            out += fixed;
            for (const FieldDefinition& field : layout.fields) out += encodeField(field);
            // The recorded size leaves out the 4-byte count, which decodeLayoutFile adds back.
            layoutSize += static_cast<uint32_t>(kLayoutEntryFixed + kFieldDefinitionSize * layout.fields.size());
        }
    }
    uint32_t keysPosition = 0;
    // No keys leave the keys position at 0, and no layouts leave both the layout position and size
    // at 0.
    if (!state.keys.empty()) {
        keysPosition = static_cast<uint32_t>(out.size() + 1);
        out += state.keys;
    }
    // The header is filled last, because the area positions are known only once everything is
    // appended.
    std::memcpy(&out[0], kLayoutMagic, 10);
    out[kLytLogMode] = static_cast<char>(state.logMode);
    out[kLytReserved] = static_cast<char>(state.reserved);
    out[kLytExtended] = static_cast<char>(state.extendedCharacters);
    putText(out, kLytLogFile, state.logFile, kLogFileSize);
    put32(out, kLytActiveLayout, static_cast<uint32_t>(state.activeLayout));
    put32(out, kLytLayoutPosition, layoutPosition);
    put32(out, kLytLayoutSize, layoutSize);
    put32(out, kLytKeysPosition, keysPosition);
    put32(out, kLytKeysLength, static_cast<uint32_t>(state.keys.size()));
    return out;
}

LayoutLoadResult decodeLayoutFile(std::string_view bytes) {
    LayoutLoadResult result;
    // A file without the magic is not reported as damaged; the default result is returned.
    if (bytes.size() < 10 || bytes.substr(0, 10) != std::string_view(kLayoutMagic, 10)) return result;
    if (bytes.size() < static_cast<size_t>(kLayoutHeaderSize)) return damaged("the file is shorter than its header");

    LayoutState state;
    state.logMode = static_cast<uint8_t>(bytes[kLytLogMode]);
    state.reserved = static_cast<uint8_t>(bytes[kLytReserved]);
    state.extendedCharacters = static_cast<uint8_t>(bytes[kLytExtended]);
    state.logFile = getText(bytes, kLytLogFile, kLogFileSize);

    const uint64_t fileSize = bytes.size();
    const uint32_t layoutSize = get32(bytes, kLytLayoutSize);
    // A zero size means no layouts, whatever the position field holds.
    if (layoutSize != 0) {
        const uint64_t position = get32(bytes, kLytLayoutPosition);
        // Position 0 is invalid because positions are 1-based. The area is the 4-byte count plus
        // layoutSize bytes, and the sum of 32-bit values cannot overflow in 64 bits.
        if (position == 0 || position - 1 + 4 + static_cast<uint64_t>(layoutSize) > fileSize) {
            return damaged("its field layouts lie outside the file");
        }
        size_t offset = static_cast<size_t>(position - 1);
        const size_t areaEnd = offset + 4 + layoutSize;
        const uint32_t count = get32(bytes, offset);
        offset += 4;
        // Each layout needs at least its fixed entry, so a count too large for the area is
        // rejected before reserve allocates room for it.
        if (static_cast<uint64_t>(count) * kLayoutEntryFixed > layoutSize) {
            return damaged("its count of field layouts does not fit the layout area");
        }
        // The active layout is read only when layouts exist; otherwise it keeps its default.
        state.activeLayout = static_cast<int32_t>(get32(bytes, kLytActiveLayout));
        state.layouts.reserve(count);
        for (uint32_t n = 0; n < count; ++n) {
            if (offset + kLayoutEntryFixed > areaEnd) return damaged("a field layout runs past the layout area");
            const uint32_t fieldCount = get32(bytes, offset);
            FieldLayout layout;
            layout.name = getText(bytes, offset + 4, kLayoutNameSize);
            offset += kLayoutEntryFixed;
            // The product is taken in 64 bits and checked against the rest of the area before
            // reserve.
            if (static_cast<uint64_t>(fieldCount) * kFieldDefinitionSize > areaEnd - offset) {
                return damaged("the fields of layout '" + layout.name + "' run past the layout area");
            }
            layout.fields.reserve(fieldCount);
            for (uint32_t f = 0; f < fieldCount; ++f) {
                FieldDefinition field = decodeField(bytes.substr(offset, kFieldDefinitionSize));
                // A single field outside the largest record rejects the whole file.
                if (!fieldWithinLargestRecord(field)) {
                    return damaged("the field '" + field.name + "' of layout '" + layout.name +
                                   "' lies outside the largest record (position " + std::to_string(field.position) +
                                   ", length " + std::to_string(field.length) + "; a record has at most " +
                                   std::to_string(kLargestLayoutRecord) + " bytes)");
                }
                layout.fields.push_back(std::move(field));
                offset += kFieldDefinitionSize;
            }
            state.layouts.push_back(std::move(layout));
        }
        // The entries must fill the declared area exactly; leftover bytes count as damage.
        if (offset != areaEnd) return damaged("the size of its layout area does not match its field layouts");
    }

    const uint32_t keysLength = get32(bytes, kLytKeysLength);
    if (keysLength != 0) {
        const uint64_t position = get32(bytes, kLytKeysPosition);
        // The keys may lie anywhere in the file. The 64-bit sum keeps a large position or length
        // from wrapping.
        if (position == 0 || position - 1 + keysLength > fileSize) {
            return damaged("its decryption keys lie outside the file");
        }
        state.keys = std::string(bytes.substr(static_cast<size_t>(position - 1), keysLength));
    }
    result.outcome = LayoutLoad::Loaded;
    result.state = std::move(state);
    return result;
}

const FieldLayout* activeLayout(const LayoutState& state) {
    // activeLayout is 1-based, and 0 or any number past the last layout means none is active.
    if (state.activeLayout < 1 || state.activeLayout > static_cast<int64_t>(state.layouts.size())) return nullptr;
    return &state.layouts[state.activeLayout - 1];
}

// Gives a 0-based index, unlike activeLayout's 1-based number: the first name equal ignoring case,
// or -1 when none matches.
int findLayout(const LayoutState& state, std::string_view name) {
    for (size_t i = 0; i < state.layouts.size(); ++i) {
        if (equalIgnoringCase(state.layouts[i].name, name)) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace tarn::client
