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

// A record without a layout is edited as characters only when that loses nothing: every byte
// before the first NUL is text (no control character but tab, CR and LF) and only NUL bytes
// follow it. Anything else is shown in hex and needs a layout to be edited.
bool showsAsText(std::string_view data);
inline constexpr const char* kBinaryRecordText =
    "This record holds bytes that cannot be shown as characters (a zero byte before its end, or bytes "
    "that are not text). It is shown in hex and cannot be edited as characters, which would change "
    "it. Choose a layout under \"Layout selection\" to edit its fields.";
inline constexpr const char* kEncryptedRecordText =
    "This record is encrypted. It is saved with the key it was read with (in the key box) unless "
    "you change or clear that key.";

// What editing the value of a row offers the cell editor: a text to show and the size of the
// buffer for it (terminating NUL included). The typed text goes back through finishValueEdit.
struct EditBuffer {
    enum class Outcome {
        Buffer,         // edit `text` in a buffer of `length` bytes
        HexRefused,     // a "HEX" field: show kHexEditingText
        BinaryRefused,  // no layout and a record that is not text: show kBinaryRecordText
        TooLarge,       // the record would exceed kLargestEditedRecord: show layoutTooLargeText()
        NotEditable,    // no such row
    };
    Outcome outcome = Outcome::NotEditable;
    std::string text;
    size_t length = 0;
};
// Prepares the data for editing row `row` (extending it with NUL bytes as needed: to
// kUnstructuredEditSize without a layout, to the layout's end with one) and gives the text.
// A numeric field of display "Actual data" is offered as its number, without the mask.
EditBuffer beginValueEdit(std::string& data, const FieldLayout* layout, int row);

// Stores the text typed for row `row` (begun with beginValueEdit) into the data. Characters
// are written with the rest of the field (or, without a layout, of the record) cleared; a
// numeric field of display "Actual data" takes the number in its type and width. Result: empty,
// or the message when the text is refused (the data is then unchanged).
std::string finishValueEdit(std::string& data, const FieldLayout* layout, int row, std::string_view typed);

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
inline constexpr const char* kKeyWithSpaceText =
    "A key used to encrypt a record cannot contain a space. Please type the key without spaces.";
// The write, or the message for bad input: a record number outside 1 .. count + 1 when adding,
// a key with a space (the engine refuses it: spaces separate the keys of a key list).
std::variant<RecordWrite, std::string> recordWriteFor(const RecordEditorInput& input);

std::string savedRecordText(int64_t record);
// Shown in the editor before the user types: the record is locked by another user.
std::string lockedRecordText(int64_t record, const std::string& holder);
// Asked before "Add Record" writes over record `record`, which exists.
std::string replaceRecordQuestion(int64_t record);
// Asked before an encrypted record is saved without a key.
std::string saveUnencryptedQuestion(int64_t record);

}  // namespace explorer
