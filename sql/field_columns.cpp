// Field layouts as typed SQL columns. Layout files are decoded by the client library's layout codec
// and "With NULL" strings written by its field texts; the numbers follow the explorer list's rules
// (missing bytes count as zero, numbers read from text are brought to the field's type).
#include "field_columns.h"

#include <charconv>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "client/field_text.h"
#include "client/keys.h"
#include "client/layout_file.h"

namespace tarn::sql {

namespace {

struct TypeInfo {
    const char* name;
    FieldKind kind;
    int width;
    bool isSigned;
};

constexpr TypeInfo kTypes[] = {
    {"STRING", FieldKind::String, 0, false},    {"HEX", FieldKind::Hex, 0, false},
    {"BYTE", FieldKind::Unsigned, 1, false},    {"INTEGER", FieldKind::Signed, 2, true},
    {"WORD", FieldKind::Unsigned, 2, false},    {"LONG", FieldKind::Signed, 4, true},
    {"DWORD", FieldKind::Unsigned, 4, false},   {"QUAD", FieldKind::Signed, 8, true},
    {"CURRENCY", FieldKind::Currency, 8, true}, {"SINGLE", FieldKind::Single, 4, false},
    {"DOUBLE", FieldKind::Double, 8, false},
};

Column columnFor(const tarn::client::FieldDefinition& field) {
    Column column;
    column.name = field.name;
    column.typeName = field.typeName;
    column.display = field.display;
    column.position = field.position;
    column.length = field.length;
    for (const TypeInfo& type : kTypes) {
        if (field.typeName != type.name) continue;
        column.kind = type.kind;
        column.width = type.width;
    }
    switch (column.kind) {
        case FieldKind::String:
            column.type = ValueType::Text;
            break;
        case FieldKind::Hex:
            column.type = ValueType::Blob;
            break;
        case FieldKind::Unsigned:
        case FieldKind::Signed:
            column.type = ValueType::Integer;
            break;
        case FieldKind::Currency:
        case FieldKind::Single:
        case FieldKind::Double:
            column.type = ValueType::Real;
            break;
        case FieldKind::Unknown:
            column.type = ValueType::Null;
            break;
    }
    return column;
}

// The field's bytes: from its position for its length, cut at the record's end.
std::string_view fieldBytes(const Column& column, std::string_view record) {
    // Positions count from 1, so a zero or negative position, or a length below 1, gives no bytes
    // rather than an error.
    if (column.position < 1 || column.length < 1) return {};
    const auto start = static_cast<uint64_t>(column.position - 1);
    // A field that starts at or past the record's end is empty: position 11 on a 10-byte record
    // gives start 10, which is not below 10.
    if (start >= record.size()) return {};
    // The length is cut to what remains: position 9 and length 4 on a 10-byte record give start 8
    // and two bytes. The numeric reader then counts the missing bytes as zero.
    return record.substr(static_cast<size_t>(start), static_cast<size_t>(std::min<uint64_t>(
                                                         static_cast<uint64_t>(column.length), record.size() - start)));
}

// std::round rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3. NaN gives 0, and
// reals beyond int64 are clamped to its ends instead of reaching a cast that could not hold them.
int64_t roundedInteger(double value) {
    if (std::isnan(value)) return 0;
    const double rounded = std::round(value);
    // The literal rounds to 2^63 as a double, so this catches every value the cast below cannot
    // hold. For example, 1e300 gives the int64 maximum.
    if (rounded >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (rounded <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(rounded);
}

// An integer kept to the column's width, signed or unsigned as its type is (wrapping).
int64_t keptToWidth(const Column& column, uint64_t bits) {
    // Currency counts as signed here, though its width of 8 takes the default path anyway.
    const bool isSigned = column.kind == FieldKind::Signed || column.kind == FieldKind::Currency;
    // The value is cut to the narrow type and then widened again. Bits 0xFF in a width-1 field
    // give -1 when signed and 255 when unsigned; width 8 reads all 64 bits as they are.
    switch (column.width) {
        case 1:
            return isSigned ? int64_t{static_cast<int8_t>(bits)} : int64_t{static_cast<uint8_t>(bits)};
        case 2:
            return isSigned ? int64_t{static_cast<int16_t>(bits)} : int64_t{static_cast<uint16_t>(bits)};
        case 4:
            return isSigned ? int64_t{static_cast<int32_t>(bits)} : int64_t{static_cast<uint32_t>(bits)};
        default:
            return static_cast<int64_t>(bits);
    }
}

Value integerValue(int64_t value) {
    Value v;
    v.type = ValueType::Integer;
    v.integer = value;
    return v;
}

Value realValue(double value) {
    Value v;
    v.type = ValueType::Real;
    v.real = value;
    return v;
}

// A field with a nonzero display holds its number as text, parsed by numberFromText. Display 0
// holds column.width bytes of little-endian binary.
Value numericValue(const Column& column, std::string_view bytes) {
    if (column.display != 0) {
        const double number = tarn::client::numberFromText(bytes);
        switch (column.kind) {
            case FieldKind::Currency:
                // Currency from text is rounded to four decimals through a count of
                // ten-thousandths: 1.23456 gives 12345.6, then 12346, then 1.2346.
                return realValue(static_cast<double>(roundedInteger(number * 10000.0)) / 10000.0);
            case FieldKind::Single:
                // The value passes through float, so it keeps float precision: 0.1 reads back as
                // 0.100000001490116...
                return realValue(static_cast<float>(number));
            case FieldKind::Double:
                return realValue(number);
            default:
                // Whole numbers from text are rounded and then wrapped to the width. Text "300" in
                // a BYTE field gives 44, and "-1" gives 255.
                return integerValue(keptToWidth(column, static_cast<uint64_t>(roundedInteger(number))));
        }
    }
    // raw starts at zero, so bytes missing from a short record read as zero. At most width bytes
    // are copied, so a field longer than its type uses only its first width bytes.
    uint8_t raw[8] = {};
    const auto width = static_cast<size_t>(column.width);
    // A field beyond the record's end has no bytes (and no data pointer to copy from).
    if (!bytes.empty()) std::memcpy(raw, bytes.data(), std::min(bytes.size(), width));
    uint64_t bits = 0;
    // The bytes are assembled little-endian: 0x34 0x12 in a WORD give 0x1234, which is 4660.
    for (size_t i = 0; i < width; ++i) bits |= static_cast<uint64_t>(raw[i]) << (8 * i);
    switch (column.kind) {
        case FieldKind::Currency:
            // The eight bytes are a signed count of ten-thousandths: a count of 12345 reads as
            // 1.2345. A short Currency field has zero high bytes, so it never reads as negative.
            return realValue(static_cast<double>(static_cast<int64_t>(bits)) / 10000.0);
        case FieldKind::Single: {
            float value;
            // Only the low four bytes hold the float's bits.
            const auto low = static_cast<uint32_t>(bits);
            std::memcpy(&value, &low, sizeof value);
            return realValue(value);
        }
        case FieldKind::Double: {
            double value;
            std::memcpy(&value, &bits, sizeof value);
            return realValue(value);
        }
        default:
            return integerValue(keptToWidth(column, bits));
    }
}

// The number a value holds, for numeric columns; false for text that is no number and blobs.
bool numberOf(const Value& value, double* real, int64_t* integer, bool* isInteger) {
    switch (value.type) {
        case ValueType::Integer:
            *integer = value.integer;
            *real = static_cast<double>(value.integer);
            *isInteger = true;
            return true;
        case ValueType::Real:
            *real = value.real;
            *integer = roundedInteger(value.real);
            *isInteger = false;
            return std::isfinite(value.real);
        case ValueType::Text: {
            const char* first = value.bytes.data();
            const char* last = first + value.bytes.size();
            int64_t asInteger = 0;
            // Text is tried as an integer first, so that "9007199254740993" keeps every digit
            // instead of passing through a double that cannot hold it.
            auto parsed = std::from_chars(first, last, asInteger);
            // The whole text must parse. "12abc", the empty text and " 12" all fail here, because
            // from_chars takes no leading blanks and no '+'.
            if (parsed.ec == std::errc() && parsed.ptr == last && first != last) {
                *integer = asInteger;
                *real = static_cast<double>(asInteger);
                *isInteger = true;
                return true;
            }
            double asReal = 0;
            // Next the text is tried as a real, so "1.5" and "1e3" pass. "1e999" fails as out of
            // range, and "inf" parses but is refused by isfinite.
            auto parsedReal = std::from_chars(first, last, asReal);
            if (parsedReal.ec != std::errc() || parsedReal.ptr != last || first == last || !std::isfinite(asReal))
                return false;
            *real = asReal;
            *integer = roundedInteger(asReal);
            *isInteger = false;
            return true;
        }
        // Null and Blob values hold no number.
        default:
            return false;
    }
}

// These are the ranges of the integral kinds: a signed width of 2 takes -32768 to 32767, and an
// unsigned width of 1 takes 0 to 255. Width 8 accepts every int64.
bool fitsWidth(const Column& column, int64_t value) {
    const bool isSigned = column.kind == FieldKind::Signed;
    if (column.width >= 8) return true;
    const int bits = 8 * column.width;
    if (isSigned) return value >= -(int64_t{1} << (bits - 1)) && value < (int64_t{1} << (bits - 1));
    return value >= 0 && value < (int64_t{1} << bits);
}

// to_chars without a format writes the shortest text that reads back as the same double: 0.1 gives
// "0.1".
std::string shortestText(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace

// Null-typed columns, which are the Unknown kinds, get the empty declared type.
const char* declaredType(const Column& column) {
    switch (column.type) {
        case ValueType::Integer:
            return "INTEGER";
        case ValueType::Real:
            return "REAL";
        case ValueType::Text:
            return "TEXT";
        case ValueType::Blob:
            return "BLOB";
        case ValueType::Null:
            break;
    }
    return "";
}

bool loadColumns(const std::string& layoutPath, const std::string& layoutName, std::vector<Column>* columns,
                 std::string* keys, std::string* problem) {
    // The path may come from a schema in a database file from elsewhere: only a regular file of
    // a layout file's size is read (never a device or a pipe that would not end).
    std::error_code failed;
    const auto status = std::filesystem::status(layoutPath, failed);
    // A path that exists but is a directory, a device or a pipe is refused before anything is
    // opened.
    if (!failed && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        *problem = "the layout file " + layoutPath + " is not a file";
        return false;
    }
    // file_size overwrites failed. If the size cannot be had, failed stays set, and the check
    // after the open reports the file as unreadable, which covers a missing path too.
    const auto size = std::filesystem::file_size(layoutPath, failed);
    // The size is checked before reading, so an oversized file is never pulled whole into memory.
    if (!failed && size > kLargestLayoutFile) {
        *problem =
            "the layout file " + layoutPath + " is larger than any layout file (" + std::to_string(size) + " bytes)";
        return false;
    }
    std::ifstream file(layoutPath, std::ios::binary);
    if (failed || !file) {
        *problem = "the layout file " + layoutPath + " cannot be read";
        return false;
    }
    // Binary mode and istreambuf_iterator keep every byte as it is, with no newline translation.
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return columnsFromLayoutFile(bytes, layoutPath, layoutName, columns, keys, problem);
}

// The layout file is decoded first and then a layout is chosen. *keys and *columns are written
// only on the path that returns true.
bool columnsFromLayoutFile(std::string_view bytes, const std::string& layoutPath, const std::string& layoutName,
                           std::vector<Column>* columns, std::string* keys, std::string* problem) {
    tarn::client::LayoutLoadResult loaded = tarn::client::decodeLayoutFile(bytes);
    if (loaded.outcome == tarn::client::LayoutLoad::NotALayout) {
        *problem = layoutPath + " is not a layout file";
        return false;
    }
    if (loaded.outcome == tarn::client::LayoutLoad::Damaged) {
        *problem = "the layout file " + layoutPath + " is damaged: " + loaded.problem;
        return false;
    }
    const tarn::client::FieldLayout* layout = nullptr;
    // An empty name takes the file's active layout.
    if (layoutName.empty()) {
        layout = tarn::client::activeLayout(loaded.state);
        if (!layout) {
            *problem = layoutPath + " has no active field layout; name one";
            return false;
        }
    } else {
        int found = tarn::client::findLayout(loaded.state, layoutName);
        if (found < 0) {
            *problem = layoutPath + " has no field layout named " + layoutName;
            return false;
        }
        layout = &loaded.state.layouts[static_cast<size_t>(found)];
    }
    *keys = tarn::client::effectiveKeys(loaded.state);
    columns->clear();
    // Each field gives one column, in the layout's order, so column indexes match field indexes.
    // Fields of unknown type still take a place.
    for (const tarn::client::FieldDefinition& field : layout->fields) columns->push_back(columnFor(field));
    return true;
}

// Reading a value never fails: missing bytes give empty text, an empty blob or zero.
Value columnValue(const Column& column, std::string_view record) {
    const std::string_view bytes = fieldBytes(column, record);
    Value value;
    switch (column.kind) {
        case FieldKind::String:
            value.type = ValueType::Text;
            value.bytes =
                column.display != 0 ? tarn::client::rawText(bytes) : std::string(bytes.substr(0, bytes.find('\0')));
            return value;
        case FieldKind::Hex:
            value.type = ValueType::Blob;
            // A display-0 Hex field also stops at its first NUL, while a nonzero display keeps
            // every byte, NULs included.
            value.bytes = column.display != 0 ? std::string(bytes) : std::string(bytes.substr(0, bytes.find('\0')));
            return value;
        // The default Value is Null, so Unknown columns always read as NULL.
        case FieldKind::Unknown:
            return value;
        default:
            return numericValue(column, bytes);
    }
}

bool storeColumnValue(const Column& column, const Value& value, std::string* record, std::string* problem) {
    // A column of unknown type accepts any value and writes nothing.
    if (column.kind == FieldKind::Unknown) return true;
    // The bound is tested by subtraction so that position + length cannot overflow. Position 1
    // takes lengths up to kLargestBuiltRecord, and position kLargestBuiltRecord takes only length
    // 1.
    if (column.position < 1 || column.length < 1 || column.position > kLargestBuiltRecord ||
        column.length > kLargestBuiltRecord - column.position + 1) {
        // A NULL for a field that cannot be built is accepted, and nothing is written.
        if (value.type == ValueType::Null) return true;  // no bytes of a record this table builds
        *problem = "the field " + column.name + " lies outside the records this table builds";
        return false;
    }
    const auto start = static_cast<size_t>(column.position - 1);
    const auto length = static_cast<size_t>(column.length);
    std::string bytes;
    if (value.type == ValueType::Null) {
        // The field's empty value: zero bytes (empty text, 0, 0.0, no bytes).
    } else if (column.kind == FieldKind::String || column.kind == FieldKind::Hex) {
        if (value.type == ValueType::Text || value.type == ValueType::Blob) {
            bytes = value.bytes;
        } else if (value.type == ValueType::Integer) {
            // A number going into a text field is written as its decimal text: 42 gives "42" and
            // 0.5 gives "0.5".
            bytes = std::to_string(value.integer);
        } else {
            bytes = shortestText(value.real);
        }
        // A NULL-terminated string keeps room for its terminator, as the record editor does.
        const size_t room = column.kind == FieldKind::String && column.display == 0 ? length - 1 : length;
        // The text is cut at its first NUL before it is measured, since reading would stop there
        // anyway: "AB\0CD" is stored as "AB".
        if (column.kind == FieldKind::String && column.display == 0) bytes = bytes.substr(0, bytes.find('\0'));
        // Text that is too long is refused, not cut.
        if (bytes.size() > room) {
            *problem =
                "the value for " + column.name + " is longer than its field (" + std::to_string(room) + " bytes)";
            return false;
        }
    } else {
        double real = 0;
        int64_t integer = 0;
        bool isInteger = false;
        // Blobs, text that is no number, NaN and infinities are refused here.
        if (!numberOf(value, &real, &integer, &isInteger)) {
            *problem = "the field " + column.name + " takes a number";
            return false;
        }
        const bool integral = column.kind == FieldKind::Unsigned || column.kind == FieldKind::Signed;
        // A real with a fraction is refused for integer fields. 3.0 passes, and its integer 3,
        // rounded by numberOf, is what gets stored.
        if (integral && !isInteger && real != std::round(real)) {
            *problem = "the field " + column.name + " takes a whole number";
            return false;
        }
        // A real past what an int64 holds was clamped to its ends by numberOf: it fits nothing.
        const bool beyondInt64 = !isInteger && (real >= 9223372036854775808.0 || real < -9223372036854775808.0);
        // 70000 into a WORD fails here, and so does -1 into a BYTE. A real of 1e19, clamped to the
        // int64 maximum, would otherwise pass for a QUAD, so beyondInt64 catches it.
        if (integral && (beyondInt64 || !fitsWidth(column, integer))) {
            *problem = "the value " + (isInteger ? std::to_string(integer) : shortestText(real)) +
                       " does not fit the " + column.typeName + " field " + column.name;
            return false;
        }
        // 922337203685477 times 10000 stays below the int64 maximum, so the count of
        // ten-thousandths written later fits int64.
        if (column.kind == FieldKind::Currency && std::fabs(real) >= 922337203685477.0) {
            *problem = "the value does not fit the CURRENCY field " + column.name;
            return false;
        }
        // From-string fields get the number's text, measured against the whole length with no room
        // kept for a NUL. Currency text is first rounded to four decimals: 1.23456 gives "1.2346".
        if (column.display != 0) {
            if (integral)
                bytes = std::to_string(integer);
            else if (column.kind == FieldKind::Currency)
                bytes = shortestText(static_cast<double>(roundedInteger(real * 10000.0)) / 10000.0);
            else if (column.kind == FieldKind::Single)
                bytes = shortestText(static_cast<float>(real));
            else
                bytes = shortestText(real);
            // 123456 into a 4-byte from-string LONG field fails here.
            if (bytes.size() > length) {
                *problem = "the number for " + column.name + " is longer than its field as text";
                return false;
            }
        } else {
            // Integers are stored as their two's complement bits, Currency as its rounded count of
            // ten-thousandths, Single as the float's bits and Double as its own bits.
            uint64_t bits = 0;
            if (integral) {
                bits = static_cast<uint64_t>(integer);
            } else if (column.kind == FieldKind::Currency) {
                bits = static_cast<uint64_t>(roundedInteger(real * 10000.0));
            } else if (column.kind == FieldKind::Single) {
                const auto single = static_cast<float>(real);
                uint32_t low = 0;
                std::memcpy(&low, &single, sizeof low);
                bits = low;
            } else {
                std::memcpy(&bits, &real, sizeof bits);
            }
            // Only the low bytes are written, little-endian, and fewer when the field is shorter
            // than its type. -2 into a WORD writes 0xFE 0xFF.
            const size_t width = std::min(static_cast<size_t>(column.width), length);
            for (size_t i = 0; i < width; ++i) bytes.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
        }
    }
    // The record grows with NUL bytes only as far as this field's end; bytes past the field are
    // left alone.
    if (record->size() < start + length) record->resize(start + length, '\0');
    // Padding with NUL clears the rest of the field after a short value. A NULL value writes only
    // zeros.
    bytes.resize(length, '\0');
    record->replace(start, length, bytes);
    return true;
}

// Fields with no valid position or length are skipped. Fields at 1 with length 4 and at 10 with
// length 2 give 11.
int64_t columnsEnd(const std::vector<Column>& columns) {
    int64_t end = 0;
    constexpr int64_t kMost = std::numeric_limits<int64_t>::max();
    for (const Column& column : columns) {
        if (column.position < 1 || column.length < 1) continue;
        // Compared before the sum: an end past what an int64 holds counts as the largest.
        end = std::max(end, column.length > kMost - column.position + 1 ? kMost : column.position + column.length - 1);
    }
    return end;
}

}  // namespace tarn::sql
