// Field values as plain text and back, and the CSV rows of a spreadsheet. The display texts of
// the explorer (masks, blanks between hex bytes) stay in client/field_text.cpp.
#include "spreadsheet.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "client/field_text.h"
#include "record_text.h"
#include "tool_support.h"

namespace tarn::tool {

namespace {

// One integer type a field can hold: its name, its width in bytes, and the inclusive range of
// values that storeFieldText accepts for it.
struct IntegerType {
    const char* name;
    int width;
    int64_t low, high;
};

// The lookup table for integerType. Each bound fits int64_t, so DWORD's upper bound of UINT32_MAX
// is kept as a positive value. QUAD's range is all of int64_t, so only wholeInteger's own overflow
// check limits it.
constexpr IntegerType kIntegerTypes[] = {
    {"BYTE", 1, 0, 255},         {"INTEGER", 2, -32768, 32767},
    {"WORD", 2, 0, 65535},       {"LONG", 4, INT32_MIN, INT32_MAX},
    {"DWORD", 4, 0, UINT32_MAX}, {"QUAD", 8, INT64_MIN, INT64_MAX},
};

// An exact, case-sensitive name match against the table. It gives null for CURRENCY, SINGLE,
// DOUBLE, HEX, STRING and unknown names, which the callers then test by name.
const IntegerType* integerType(const std::string& name) {
    for (const IntegerType& type : kIntegerTypes)
        if (name == type.name) return &type;
    return nullptr;
}

// The field's bytes inside the record, cut where the record ends.
std::string_view fieldBytes(const client::FieldDefinition& field, std::string_view record) {
    // Positions are 1-based. A field with a non-positive position or length, or whose first byte
    // lies past the record, gives an empty view. For example, a 10-byte record with position 8 and
    // length 5 gives start 7, available 3, and a 3-byte view.
    if (field.position < 1 || field.length < 1 || static_cast<uint64_t>(field.position - 1) >= record.size()) return {};
    const size_t start = static_cast<size_t>(field.position - 1);
    const uint64_t available = record.size() - start;
    return record.substr(start, static_cast<uint64_t>(field.length) < available ? static_cast<size_t>(field.length)
                                                                                : static_cast<size_t>(available));
}

// Writes value's low `width` bytes little-endian into the field (never past its length).
void putValue(const client::FieldDefinition& field, uint64_t value, int width, std::string* record) {
    // The field must start inside the record. count is min(width, length), so a LONG in a 2-byte
    // field gets only its low 2 bytes, and bytes of a longer field past width are left as they
    // were. For example, 0x01020304 is written as 04 03 02 01.
    const size_t start = static_cast<size_t>(field.position - 1);
    const size_t count = static_cast<size_t>(std::min<int64_t>(width, field.length));
    // i stays below count, which is at most 8, so the shift is at most 56 and stays defined.
    for (size_t i = 0; i < count; ++i) (*record)[start + i] = static_cast<char>(value >> (8 * i));
}

// A leading '+' is skipped because from_chars rejects it. A lone "+" is not skipped and fails.
// Overflow, blanks and trailing text all fail.
bool wholeInteger(const std::string& text, int64_t* value) {
    const char* begin = text.data() + (text.size() > 1 && text[0] == '+' ? 1 : 0);
    auto [end, error] = std::from_chars(begin, text.data() + text.size(), *value);
    return error == std::errc() && end == text.data() + text.size();
}

// An amount with at most four decimals as exact ten-thousandths.
bool wholeAmount(const std::string& text, int64_t* tenThousandths) {
    // The value is built as a positive number and negated at the end. For example, "-12.5" gives
    // the digits 125 with 1 decimal, is scaled up to 125000, and comes back as -125000.
    size_t at = 0;
    bool negative = false;
    // A sign is allowed only as the first character.
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    int64_t value = 0;
    // decimals stays -1 until the point is seen, then counts the digits after it.
    int digits = 0, decimals = -1;
    auto times10plus = [&](int digit) {
        // Both steps are checked for overflow, so an amount beyond int64_t fails instead of
        // wrapping.
        return !__builtin_mul_overflow(value, 10, &value) && !__builtin_add_overflow(value, digit, &value);
    };
    for (; at < text.size(); ++at) {
        // A second point falls through to the digit test and fails.
        if (text[at] == '.' && decimals < 0) {
            decimals = 0;
            continue;
        }
        if (text[at] < '0' || text[at] > '9') return false;
        // A fifth decimal fails instead of being rounded: "1.23456" is rejected.
        if (decimals >= 0 && ++decimals > 4) return false;
        if (!times10plus(text[at] - '0')) return false;
        ++digits;
    }
    // "", "-" and "." have no digits and fail. "5." and ".5" pass.
    if (digits == 0) return false;
    // Scales to four decimals: "3" becomes 30000 and "3.1" becomes 31000.
    for (int d = decimals < 0 ? 0 : decimals; d < 4; ++d)
        if (!times10plus(0)) return false;
    *tenThousandths = negative ? -value : value;
    return true;
}

}  // namespace

// HEX and STRING count as text. Every other type is numeric here only through this list.
bool isNumericField(const client::FieldDefinition& field) {
    return integerType(field.typeName) || field.typeName == "CURRENCY" || field.typeName == "SINGLE" ||
           field.typeName == "DOUBLE";
}

std::string fieldMachineText(const client::FieldDefinition& field, std::string_view record) {
    // HEX bypasses the client formatting. With display 0 the bytes stop at the first NUL, so 41 00
    // 42 gives "41", and "410042" otherwise.
    if (field.typeName == "HEX") {
        std::string_view bytes = fieldBytes(field, record);
        if (field.display == 0) bytes = bytes.substr(0, bytes.find('\0'));
        return encodeHex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    // Every other type is formatted by the client on a copy with its mask cleared, so no display
    // mask applies.
    client::FieldDefinition plain = field;
    plain.mask.clear();
    return client::fieldValueText(plain, record, client::FieldRules::List);
}

// The length is the furthest end of any field. Fields (1,4) and (10,2) give max(4, 11) = 11, and
// an empty layout gives 0.
std::string layoutRecordLength(const client::FieldLayout& layout, int64_t* length) {
    *length = 0;
    // The bound is written as length > kLargestRecord - position + 1 so that no sum can overflow.
    // On failure, *length holds only the fields before the bad one.
    for (const client::FieldDefinition& field : layout.fields) {
        // Checked before any arithmetic: a layout file is input like any other.
        if (field.position < 1 || field.length < 1 || field.position > kLargestRecord ||
            field.length > kLargestRecord - field.position + 1)
            return concat("the field ", field.name, " lies outside the bytes 1 to ", number(kLargestRecord),
                          " of a record");
        *length = std::max(*length, field.position - 1 + field.length);
    }
    return {};
}

bool readCsvRow(std::istream& in, std::vector<std::string>* cells, int64_t* lineNumber, int64_t* firstLine,
                std::string* problem) {
    cells->clear();
    // Reading one character first means that input ending right after a row end gives false
    // without counting a line.
    int c = in.get();
    if (c == EOF) return false;
    // The count goes up at each row start and at each LF inside quotes, so it ends on the row's
    // last line.
    ++*lineNumber;
    *firstLine = *lineNumber;
    std::string cell;
    // wasQuoted marks a cell that opened with a quote. After its closing quote only a separator or
    // a row end may follow.
    bool quoted = false, wasQuoted = false;
    for (;; c = in.get()) {
        if (quoted) {
            // cells keeps the fields read before the unclosed one.
            if (c == EOF) {
                *problem = concat("a quoted field opened on line ", number(*firstLine), " is never closed");
                return true;
            }
            if (c == '"') {
                // A doubled quote inside quotes is one literal quote: "a""b" gives a"b.
                if (in.peek() == '"') {
                    cell.push_back('"');
                    in.get();
                } else {
                    quoted = false;
                }
                continue;
            }
            if (c == '\n') ++*lineNumber;
            cell.push_back(static_cast<char>(c));
            continue;
        }
        // A quote opens only at the start of a cell. In ab"c the quote is plain text.
        if (c == '"' && cell.empty() && !wasQuoted) {
            quoted = wasQuoted = true;
            continue;
        }
        // A CR ends the row only before an LF or the end of input. A lone CR elsewhere is cell
        // text. The end of input also ends the last row, and a blank line gives one empty cell.
        if (c == ',' || c == '\n' || c == EOF || (c == '\r' && (in.peek() == '\n' || in.peek() == EOF))) {
            cells->push_back(std::move(cell));
            cell.clear();
            wasQuoted = false;
            if (c == ',') continue;
            // Consumes the LF of CR LF.
            if (c == '\r') in.get();
            return true;
        }
        // For example, "ab"x is rejected, with the field counted from 1.
        if (wasQuoted) {
            *problem =
                concat("text after the closing quote of field ", number(static_cast<int64_t>(cells->size() + 1)));
            return true;
        }
        cell.push_back(static_cast<char>(c));
    }
}

std::string storeFieldText(const client::FieldDefinition& field, const std::string& cell, std::string* record) {
    // The field keeps the bytes the record already holds.
    if (cell.empty()) return {};
    // The check runs on an 8-byte scratch copy at position 1 with display 0. The text is then
    // stored as STRING, so for an INTEGER, "70000" fails the range check and "42" is stored as the
    // characters 4 and 2.
    if (isNumericField(field) && field.display != 0) {
        // The field holds the number as text: checked as a number of its type, stored as written.
        client::FieldDefinition value = field;
        value.display = 0;
        value.position = 1;
        value.length = 8;
        std::string scratch(8, '\0');
        std::string why = storeFieldText(value, cell, &scratch);
        if (!why.empty()) return why;
        value = field;
        value.typeName = "STRING";
        return storeFieldText(value, cell, record);
    }
    auto notA = [&](const char* what) { return concat("\"", cell, "\" is not ", what); };
    if (const IntegerType* type = integerType(field.typeName)) {
        int64_t value = 0;
        if (!wholeInteger(cell, &value)) return notA("a whole number");
        if (value < type->low || value > type->high)
            return concat(cell, " is outside ", field.typeName, "'s range ", number(type->low), " to ",
                          type->high == INT64_MAX ? number(INT64_MAX) : number(type->high));
        // Negative values keep their two's-complement bytes: -1 in an INTEGER gives FF FF.
        putValue(field, static_cast<uint64_t>(value), type->width, record);
        return {};
    }
    if (field.typeName == "CURRENCY") {
        int64_t value = 0;
        // Ten-thousandths in 8 bytes: "12.5" is stored as 125000.
        if (!wholeAmount(cell, &value)) return notA("an amount (digits, at most four decimals)");
        putValue(field, static_cast<uint64_t>(value), 8, record);
        return {};
    }
    if (field.typeName == "SINGLE" || field.typeName == "DOUBLE") {
        char* end = nullptr;
        errno = 0;
        const double value = std::strtod(cell.c_str(), &end);
        // strtod skips leading blanks, so they are rejected here. Trailing text fails because end
        // must reach the NUL.
        if (end == cell.c_str() || *end != 0 || std::isspace(static_cast<unsigned char>(cell[0])))
            return notA("a number");
        uint64_t bits = 0;
        if (field.typeName == "SINGLE") {
            // Finite values beyond float's largest value are refused instead of becoming infinity.
            // For example, "1e39" is refused.
            if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max())
                return concat(cell, " is outside SINGLE's range");
            const auto single = static_cast<float>(value);
            uint32_t low = 0;
            // Copies the float's bit pattern so that putValue writes the IEEE bytes.
            std::memcpy(&low, &single, 4);
            bits = low;
        } else {
            std::memcpy(&bits, &value, 8);
        }
        putValue(field, bits, field.typeName == "SINGLE" ? 4 : 8, record);
        return {};
    }
    // STRING stores the bytes as written. HEX drops spaces before decoding, so "41 42" gives AB
    // and an odd digit count fails.
    std::string bytes = cell;
    if (field.typeName == "HEX") {
        std::string digits;
        for (char c : cell)
            if (c != ' ') digits.push_back(c);
        std::vector<uint8_t> decoded;
        if (!decodeHex(digits, &decoded)) return notA("hex digits");
        bytes.assign(decoded.begin(), decoded.end());
    } else if (field.typeName != "STRING") {
        return concat("the field's type ", field.typeName, " is not one this tool knows");
    }
    // A shorter value overwrites only the field's first bytes. With length 4, "ab" replaces bytes
    // 1 and 2 and leaves the rest.
    if (static_cast<int64_t>(bytes.size()) > field.length)
        return concat(number(static_cast<int64_t>(bytes.size())), " bytes do not fit the field's ",
                      number(field.length));
    // The same count is replaced, so the record's size does not change.
    record->replace(static_cast<size_t>(field.position - 1), bytes.size(), bytes);
    return {};
}

}  // namespace tarn::tool
