// The layout state of a database (field layouts, decryption keys, access-log settings) and its
// ".lyt" file: encoding to and decoding from the file's bytes, and the file's path beside the
// database. Plain data and functions; the window layer does the file input and output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::client {

// One field of a record, 184 bytes in memory and in the file.
struct FieldDefinition {
    std::string typeName;  // "STRING", "BYTE", ... (at most 15 characters)
    std::string name;      // at most 127 characters
    std::string mask;      // format mask, at most 15 characters
    int64_t position = 1;  // 1-based byte position in the record
    int64_t length = 0;    // bytes
    int32_t width = 100;   // column width in pixels
    int32_t display = 0;   // 0 or 1, see field_text.h
};

struct FieldLayout {
    std::string name;  // at most 127 characters; compared without regard to letter case
    std::vector<FieldDefinition> fields;
};

struct LayoutState {
    std::string logFile;   // empty: no access log
    uint8_t logMode = 0;   // DBFLOG_* value
    uint8_t reserved = 0;  // kept as read, written back unchanged
    uint8_t extendedCharacters = 0;
    int32_t activeLayout = 0;  // 1-based; 0 none
    std::vector<FieldLayout> layouts;
    std::string keys;  // decryption keys, separated by single blanks
};

inline constexpr int kLayoutHeaderSize = 293;
inline constexpr int kFieldDefinitionSize = 184;
inline constexpr int kLayoutNameSize = 128;
inline constexpr const char* kLayoutMagic = "TARN.LYT.1";

// Offsets of the header fields.
inline constexpr int kLytLogMode = 10;
inline constexpr int kLytReserved = 11;
inline constexpr int kLytExtended = 12;
inline constexpr int kLytLogFile = 13;
inline constexpr int kLytActiveLayout = 273;
inline constexpr int kLytLayoutPosition = 277;
inline constexpr int kLytLayoutSize = 281;
inline constexpr int kLytKeysPosition = 285;
inline constexpr int kLytKeysLength = 289;

// The layout file of a database: the path up to, not including, its last "." (wherever it
// stands), followed by ".lyt"; a path without "." gets ".lyt" appended.
std::string layoutFilePathFor(std::string_view databasePath);

// The file's bytes for a layout state. Texts longer than their fields are cut.
std::string encodeLayoutFile(const LayoutState& state);

enum class LayoutLoad {
    Loaded,      // the state was filled
    NotALayout,  // another magic (or shorter than the magic): ignored, state empty
    Damaged,     // right magic, but a part points outside the file or counts too much, or a field
                 // lies outside the largest record
};

struct LayoutLoadResult {
    LayoutLoad outcome = LayoutLoad::NotALayout;
    LayoutState state;    // empty unless Loaded
    std::string problem;  // for Damaged: what is wrong, in words for the user (never the keys)
};

// The largest record a field layout may describe: every field lies within its first
// kLargestLayoutRecord bytes, so position + length - 1 always fits the numbers that hold it.
inline constexpr int64_t kLargestLayoutRecord = 0x7FFFFFFF;

// Whether the field starts at byte 1 or later and ends within the largest record (a length of 0
// is an empty field).
bool fieldWithinLargestRecord(const FieldDefinition& field);

// Decodes a layout file's bytes. Every position, size and count is checked against the bytes
// before use, and every field against the largest record; a damaged file yields an empty state
// and a description of the damage (naming the field when a field is at fault).
LayoutLoadResult decodeLayoutFile(std::string_view bytes);

// The active layout, or nullptr when none is active or its number is above the count.
const FieldLayout* activeLayout(const LayoutState& state);

// The index of the layout with the name (compared without regard to letter case), or -1.
int findLayout(const LayoutState& state, std::string_view name);

}  // namespace tarn::client
