// Record editor rules: rows, edit buffers, the record written and the write's values.
#include "explorer/logic/record_edit.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "explorer/logic/dialog_checks.h"
#include "explorer/logic/client_names.h"

namespace explorer {

std::string layoutTooLargeText() {
    return "The fields of this layout reach beyond " + std::to_string(kLargestEditedRecord) +
           " bytes, so records cannot be edited through it. Please check the layout's field positions and lengths.";
}

// The size a record needs for every field: the largest 1-based last byte over all fields, skipping
// fields with a position or length below 1. A field at position 10 with length 4 ends at 13, and a
// layout with no usable field gives 0.
int64_t layoutEnd(const FieldLayout& layout) {
    int64_t end = 0;
    for (const FieldDefinition& field : layout.fields) {
        if (field.position < 1 || field.length < 1) continue;
        // Saturating: a hostile layout file must not overflow the sum.
        const int64_t last = field.position > INT64_MAX - field.length ? INT64_MAX : field.position + field.length - 1;
        end = std::max(end, last);
    }
    return end;
}

// Text means every byte before the first NUL is printable, a tab, CR or LF (bytes from 0x80 up
// pass), and every byte from that NUL on is zero. "ab\0\0" is text, "ab\0c" is not, and an empty
// record is text.
bool showsAsText(std::string_view data) {
    const size_t end = data.find('\0');
    for (size_t i = 0; i < data.size(); ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        if (i >= end) {
            if (byte != 0) return false;
        } else if ((byte < 0x20 && byte != '\t' && byte != '\r' && byte != '\n') || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

namespace {

// The hex shown for a record that is not text: enough to recognise it in one cell.
constexpr size_t kHexShown = 512;

}  // namespace

// Without a layout there is one row: the text up to its NUL, or the hex of at most 512 bytes with
// "..." when longer. With a layout there is one row per field, in layout order.
std::vector<EditorRow> editorRows(std::string_view data, const FieldLayout* layout) {
    std::vector<EditorRow> rows;
    if (!layout) {
        if (showsAsText(data)) {
            rows.push_back({"Data Field", std::string(data.substr(0, data.find('\0')))});
        } else {
            std::string hex = hexText(data.substr(0, kHexShown));
            if (data.size() > kHexShown) hex += "...";
            rows.push_back({"Data Field (hex)", hex});
        }
        return rows;
    }
    for (const FieldDefinition& field : layout->fields) {
        rows.push_back({field.name, fieldValueText(field, data, FieldRules::Editor)});
    }
    return rows;
}

namespace {

bool extendTo(std::string& data, int64_t size) {
    // A size beyond the editing limit leaves data untouched. Otherwise data only grows, padded
    // with NULs, and is never shortened.
    if (size > kLargestEditedRecord) return false;
    if (static_cast<int64_t>(data.size()) < size) data.resize(static_cast<size_t>(size), '\0');
    return true;
}

// The numeric types a field can hold as its value ("Actual data"), with their widths.
enum class NumberKind { Signed, Unsigned, Currency, Single, Double };
struct NumberType {
    const char* name;
    NumberKind kind;
    int width;
    int64_t low;  // integer types: the range
    uint64_t high;
};
// Only the integer kinds use low and high. Currency and the floating types are bounded in
// encodeNumber instead.
constexpr NumberType kNumberTypes[] = {
    {"BYTE", NumberKind::Unsigned, 1, 0, 255},         {"INTEGER", NumberKind::Signed, 2, -32768, 32767},
    {"WORD", NumberKind::Unsigned, 2, 0, 65535},       {"LONG", NumberKind::Signed, 4, INT32_MIN, INT32_MAX},
    {"DWORD", NumberKind::Unsigned, 4, 0, UINT32_MAX}, {"QUAD", NumberKind::Signed, 8, INT64_MIN, INT64_MAX},
    {"CURRENCY", NumberKind::Currency, 8, 0, 0},       {"SINGLE", NumberKind::Single, 4, 0, 0},
    {"DOUBLE", NumberKind::Double, 8, 0, 0},
};

const NumberType* numberTypeOf(const FieldDefinition& field) {
    // Types missing from the table, such as STRING and HEX, also give null, so they are edited as
    // characters.
    if (field.display != 0) return nullptr;  // "From string": characters
    for (const NumberType& type : kNumberTypes) {
        if (field.typeName == type.name) return &type;
    }
    return nullptr;
}

// A typed number taken apart: sign, integer digits, fraction digits, exponent. Blanks around it
// and thousands separators are allowed; anything else makes it no number.
struct TypedNumber {
    bool negative = false;
    std::string integer;
    std::string fraction;
    bool exponent = false;
    std::string text;  // cleaned, for strtod
};

// Commas are dropped anywhere before parsing, so "1,2,3" reads as 123. Blanks and tabs are
// trimmed, a sign is optional, and "." alone or "5e" fails. For example, "-1,234.50" gives
// negative, integer "1234" and fraction "50".
bool parseNumber(std::string_view typed, TypedNumber& number) {
    std::string text;
    for (char c : typed) {
        if (c != ',') text += c;
    }
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return false;
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    number.text = text;
    size_t i = 0;
    if (text[i] == '+' || text[i] == '-') number.negative = text[i++] == '-';
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) number.integer += text[i++];
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) number.fraction += text[i++];
    }
    if (number.integer.empty() && number.fraction.empty()) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        number.exponent = true;
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        const size_t digits = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        if (i == digits) return false;
    }
    return i == text.size();
}

// The magnitude of a decimal digit string, false beyond 2^64 - 1.
bool magnitudeOf(const std::string& digits, uint64_t& value) {
    value = 0;
    for (char c : digits) {
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Checks before multiplying, so the value never wraps. For example, 18446744073709551616
        // fails on its last digit.
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

std::string rangeText(const NumberType& type) {
    switch (type.kind) {
        case NumberKind::Signed:
        case NumberKind::Unsigned:
            return "a whole number from " + std::to_string(type.low) + " to " + std::to_string(type.high);
        case NumberKind::Currency:
            return "an amount of at most 4 decimals from -922,337,203,685,477.5808 to 922,337,203,685,477.5807";
        case NumberKind::Single:
            return "a number of at most about 3.4E+38";
        case NumberKind::Double:
            return "a number of at most about 1.8E+308";
    }
    return "";
}

// The typed number as the type's little-endian bytes (8 of them; the type's width counts), or
// false when it is not one of the type's values.
bool encodeNumber(const NumberType& type, const TypedNumber& number, uint8_t bytes[8]) {
    uint64_t bits = 0;
    switch (type.kind) {
        case NumberKind::Signed:
        case NumberKind::Unsigned: {
            // Zero fractions are allowed, so "5.00" is the whole number 5.
            if (number.exponent || number.fraction.find_first_not_of('0') != std::string::npos) return false;
            uint64_t magnitude = 0;
            if (!magnitudeOf(number.integer, magnitude)) return false;
            if (number.negative && magnitude != 0) {
                if (type.kind == NumberKind::Unsigned) return false;
                // Bounds the magnitude by -(low + 1) + 1, so INT64_MIN is never negated. That
                // gives 32768 for INTEGER and 2^63 for QUAD. "-0" has magnitude 0 and is stored as
                // 0, even for unsigned types.
                if (magnitude > static_cast<uint64_t>(-(type.low + 1)) + 1) return false;
                // Two's complement over all 64 bits; the width later keeps only the low bytes.
                bits = static_cast<uint64_t>(0) - magnitude;
            } else {
                if (magnitude > type.high) return false;
                bits = magnitude;
            }
            break;
        }
        case NumberKind::Currency: {
            // Exact: ten-thousandths from the digits, no binary rounding.
            if (number.exponent) return false;
            std::string fraction = number.fraction;
            while (fraction.size() > 4 && fraction.back() == '0') fraction.pop_back();
            if (fraction.size() > 4) return false;
            fraction.resize(4, '0');
            uint64_t magnitude = 0;
            if (!magnitudeOf(number.integer + fraction, magnitude)) return false;
            if (number.negative) {
                if (magnitude > static_cast<uint64_t>(INT64_MAX) + 1) return false;
                bits = static_cast<uint64_t>(0) - magnitude;
            } else {
                if (magnitude > static_cast<uint64_t>(INT64_MAX)) return false;
                bits = magnitude;
            }
            break;
        }
        case NumberKind::Single: {
            const double value = std::strtod(number.text.c_str(), nullptr);
            // The range is checked in double before narrowing, so a value beyond FLT_MAX is
            // refused rather than becoming infinity.
            if (!std::isfinite(value) || std::fabs(value) > FLT_MAX) return false;
            const float single = static_cast<float>(value);
            uint32_t low = 0;
            std::memcpy(&low, &single, sizeof low);
            bits = low;
            break;
        }
        case NumberKind::Double: {
            const double value = std::strtod(number.text.c_str(), nullptr);
            if (!std::isfinite(value)) return false;
            std::memcpy(&bits, &value, sizeof bits);
            break;
        }
    }
    // Bytes are written low first whatever the host's byte order.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
    return true;
}

// The buffer for typing a number: room for any value of any type.
constexpr size_t kNumberTextLength = 64;

}  // namespace

// Without a layout only row 0 edits. A non-text record is refused, and the record is padded to
// kUnstructuredEditSize. With a layout the whole record is grown to the layout's end, which
// finishValueEdit requires. Invalid rows and fields with a position or length below 1 return the
// buffer as constructed.
EditBuffer beginValueEdit(std::string& data, const FieldLayout* layout, int row) {
    EditBuffer buffer;
    if (!layout) {
        if (row != 0) return buffer;
        if (!showsAsText(data)) {
            buffer.outcome = EditBuffer::Outcome::BinaryRefused;
            return buffer;
        }
        if (!extendTo(data, kUnstructuredEditSize)) return buffer;
        buffer.outcome = EditBuffer::Outcome::Buffer;
        buffer.text = data.substr(0, data.find('\0'));
        buffer.length = data.size();
        return buffer;
    }
    if (row < 0 || row >= static_cast<int>(layout->fields.size())) return buffer;
    const FieldDefinition& field = layout->fields[static_cast<size_t>(row)];
    if (field.typeName == "HEX") {
        buffer.outcome = EditBuffer::Outcome::HexRefused;
        return buffer;
    }
    if (field.position < 1 || field.length < 1) return buffer;
    if (!extendTo(data, layoutEnd(*layout))) {
        buffer.outcome = EditBuffer::Outcome::TooLarge;
        return buffer;
    }
    buffer.outcome = EditBuffer::Outcome::Buffer;
    if (numberTypeOf(field)) {
        FieldDefinition plain = field;
        // The mask is cleared so that the typed text starts from the plain value, not its display
        // form.
        plain.mask.clear();
        buffer.text = fieldValueText(plain, data, FieldRules::Editor);
        buffer.length = kNumberTextLength;
        return buffer;
    }
    const std::string_view bytes =
        std::string_view(data).substr(static_cast<size_t>(field.position - 1), static_cast<size_t>(field.length));
    // Characters are shown up to the field's first NUL; length is the field's size.
    buffer.text = std::string(bytes.substr(0, bytes.find('\0')));
    buffer.length = static_cast<size_t>(field.length);
    return buffer;
}

// Writes the typed value into the record. The result is empty on success and also when the row or
// record does not allow an edit; otherwise it is the message to show. It relies on beginValueEdit
// having grown the record.
std::string finishValueEdit(std::string& data, const FieldLayout* layout, int row, std::string_view typed) {
    size_t offset = 0;
    size_t length = data.size();
    const FieldDefinition* field = nullptr;
    if (layout) {
        if (row < 0 || row >= static_cast<int>(layout->fields.size())) return "";
        field = &layout->fields[static_cast<size_t>(row)];
        if (field->position < 1 || field->length < 1 || layoutEnd(*layout) > static_cast<int64_t>(data.size()))
            return "";
        offset = static_cast<size_t>(field->position - 1);
        length = static_cast<size_t>(field->length);
    } else if (row != 0) {
        return "";
    }
    // An empty unstructured record takes nothing.
    if (length == 0) return "";
    if (const NumberType* type = field ? numberTypeOf(*field) : nullptr) {
        TypedNumber number;
        uint8_t bytes[8] = {};
        const bool blank = typed.find_first_not_of(" \t") == std::string_view::npos;
        if (!blank && !parseNumber(typed, number)) {
            return "\"" + std::string(typed) + "\" is not a number. The field " + field->name + " takes " +
                   rangeText(*type) + ".";
        }
        // A cleared value is zero.
        if (!blank && !encodeNumber(*type, number, bytes)) {
            return "\"" + std::string(typed) + "\" does not fit the field " + field->name + ", which takes " +
                   rangeText(*type) + ".";
        }
        // A field shorter than its type keeps the low bytes: the rest must be zero to lose nothing.
        const size_t kept = std::min<size_t>(length, static_cast<size_t>(type->width));
        for (size_t i = kept; i < static_cast<size_t>(type->width); ++i) {
            if (bytes[i] != 0) {
                return "\"" + std::string(typed) + "\" does not fit the field " + field->name + ", which holds only " +
                       std::to_string(length) + (length == 1 ? " byte." : " bytes.");
            }
        }
        std::memcpy(data.data() + offset, bytes, kept);
        return "";
    }
    // Characters: at most length - 1 of them and a NUL, and nothing of the old value after it.
    const size_t count = std::min(typed.size(), length - 1);
    std::memcpy(data.data() + offset, typed.data(), count);
    std::memset(data.data() + offset + count, 0, length - count);
    return "";
}

bool completeRecord(std::string& data, const FieldLayout* layout) {
    if (!layout) return true;
    // A record too large for the editor gives false.
    return extendTo(data, layoutEnd(*layout));
}

std::variant<RecordWrite, std::string> recordWriteFor(const RecordEditorInput& input) {
    RecordWrite write;
    if (input.adding) {
        write.record = roundedNumber(input.recordNumberText);
        // Numbers beyond the next free one would be appended anyway, and those below 1 name no
        // record: both are typing mistakes rather than a place to write.
        if (write.record < 1 || write.record > input.recordCount + 1) {
            // With 10 records, 11 appends and 12 or 0 is refused with the range 1 to 11.
            return std::to_string(write.record) + " is not a valid record number. Please enter a number from 1 to " +
                   std::to_string(input.recordCount + 1) + ".";
        }
    } else {
        write.record = input.editedRecord;
    }
    // A key containing any space is refused before anything else is filled in.
    if (input.key.find(' ') != std::string::npos) return std::string(kKeyWithSpaceText);
    write.insert = input.insert ? 1 : 0;
    write.key = input.key;
    write.compression = 0;
    // The compression text must equal one of the three names exactly; any other text gives 0.
    for (int i = 0; i < 3; ++i) {
        if (input.compressionText == kCompressionNames[i]) write.compression = i;
    }
    return write;
}

std::string savedRecordText(int64_t record) {
    return "The data was saved successfully at record number #" + std::to_string(record);
}

}  // namespace explorer

namespace explorer {

std::string lockedRecordText(int64_t record, const std::string& holder) {
    return "Record #" + std::to_string(record) + " is locked by " + holder +
           ": changes cannot be saved until the lock is released.";
}

std::string replaceRecordQuestion(int64_t record) {
    return "Record #" + std::to_string(record) + " already exists. Replace it with this record?";
}

std::string saveUnencryptedQuestion(int64_t record) {
    return "Record #" + std::to_string(record) +
           " is encrypted, and the key box is empty: saved now, it is stored unencrypted and anyone who opens "
           "the file can read it. Save it unencrypted?";
}

}  // namespace explorer
