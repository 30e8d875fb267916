// The record editor's plain rules: the rows it shows for a record through a field layout, the
// bytes it offers the in-place cell editor for a value, the record it writes and the values it
// hands to dbfSetRecordEx. No window-system types: tested natively and under wine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "explorer/logic/client_names.h"

namespace explorer {

// A record edited without a layout is offered as one buffer of at least this many bytes.
inline constexpr int64_t kUnstructuredEditSize = 5192;
// The largest record the editor builds in memory. A layout whose fields reach further (a
// damaged or hand-made layout file) cannot be used to edit.
inline constexpr int64_t kLargestEditedRecord = 64LL << 20;

inline constexpr const char* kNoSpecificLayout = "(No Specific Layout)";
inline constexpr const char* kCompressionNames[] = {"DBF_COMPRESS_NONE", "DBF_COMPRESS_RLE", "DBF_COMPRESS_LZW"};

inline constexpr const char* kNoRecordSelectedText = "You must first select a record before continuing.";
inline constexpr const char* kCannotReadRecordText = "Cannot obtain record to edit. Please check descryption keys.";
inline constexpr const char* kHexEditingText = "Hex field editing is not currently supported.";
std::string layoutTooLargeText();

// The last byte covered by any field of the layout (largest position + length - 1); 0 for a
// layout without fields. Fields with a position or length below 1 cover nothing.
int64_t layoutEnd(const FieldLayout& layout);

// One row of the editor's field list.
struct EditorRow {
    std::string field;
    std::string value;
};
// The rows for a record: one "Data Field" row without a layout (the record's characters up to
// its first NUL byte), else one row per field with the field's value text (editor rules).
std::vector<EditorRow> editorRows(std::string_view data, const FieldLayout* layout);

// What editing the value of a row offers the cell editor.
struct EditBuffer {
    enum class Outcome {
        Buffer,       // edit bytes offset .. offset + length - 1 of the (extended) data
        HexRefused,   // a "HEX" field: show kHexEditingText
        TooLarge,     // the record would exceed kLargestEditedRecord: show layoutTooLargeText()
        NotEditable,  // no such row
    };
    Outcome outcome = Outcome::NotEditable;
    size_t offset = 0;
    size_t length = 0;
};
// Prepares the data for editing row `row` (extending it with NUL bytes as needed: to
// kUnstructuredEditSize without a layout, to the layout's end with one) and names the bytes.
EditBuffer beginValueEdit(std::string& data, const FieldLayout* layout, int row);

// The record written by OK: with a layout, extended with NUL bytes to the layout's end.
// false when that would exceed kLargestEditedRecord.
bool completeRecord(std::string& data, const FieldLayout* layout);

// The values of OK (besides the bytes) for dbfSetRecordEx.
struct RecordWrite {
    int64_t record = 0;
    int32_t insert = 0;
    std::string key;  // empty: stored unencrypted
    int32_t compression = 0;
};
struct RecordEditorInput {
    bool adding = true;
    int64_t editedRecord = 0;      // the record being edited (editing only)
    int64_t recordCount = 0;       // the database's record count when the dialog opened
    std::string recordNumberText;  // box 102 (adding only)
    bool insert = false;           // box 103
    std::string key;               // box 105
    std::string compressionText;   // the selected item of list 104
};
// The write, or the message for bad input: a record number outside 1 .. count + 1 when adding.
std::variant<RecordWrite, std::string> recordWriteFor(const RecordEditorInput& input);

std::string savedRecordText(int64_t record);

}  // namespace explorer
