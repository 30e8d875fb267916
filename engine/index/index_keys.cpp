// Index definitions, names, the key extractor and the key order. Pure functions
// over bytes; date keys go through the calendar rules (platform/calendar.h).
#include "index_keys.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "byte_order.h"
#include "calendar.h"
#include "tarn32.h"

namespace tarn {

// The name ends at the first zero or after 127 bytes, so a name field with no terminator still
// yields at most 127 characters.
void decodeDefinition(const uint8_t* bytes, IndexDefinition* definition) {
    size_t nameLength = 0;
    while (nameLength < kIndexNameWidth - 1 && bytes[kDefinitionName + nameLength] != 0) ++nameLength;
    definition->name.assign(reinterpret_cast<const char*>(bytes + kDefinitionName), nameLength);
    definition->type = bytes[kDefinitionType];
    definition->mode = bytes[kDefinitionMode];
    definition->duplicates = bytes[kDefinitionDuplicates];
    definition->inUse = bytes[kDefinitionInUse];
    definition->position = getI64(bytes + kDefinitionPosition);
    definition->length = getI64(bytes + kDefinitionLength);
}

// Zeroing the whole record first keeps the name zero-terminated and padded; names longer than 127
// characters are cut.
void encodeDefinition(const IndexDefinition& definition, uint8_t* bytes) {
    std::memset(bytes, 0, kIndexDefinitionSize);
    size_t nameLength = std::min<size_t>(definition.name.size(), kIndexNameWidth - 1);
    std::memcpy(bytes + kDefinitionName, definition.name.data(), nameLength);
    bytes[kDefinitionType] = definition.type;
    bytes[kDefinitionMode] = definition.mode;
    bytes[kDefinitionDuplicates] = definition.duplicates;
    bytes[kDefinitionInUse] = definition.inUse;
    putI64(bytes + kDefinitionPosition, definition.position);
    putI64(bytes + kDefinitionLength, definition.length);
}

// Bytes with no listed upper-case partner, upper-case ones included, come back unchanged, so
// applying it twice gives the same byte.
uint8_t upperCaseByte(uint8_t byte) {
    if (byte >= 'a' && byte <= 'z') return static_cast<uint8_t>(byte - 'a' + 'A');
    switch (byte) {
        case 0x84:
            return 0x8E;  // a umlaut
        case 0x94:
            return 0x99;  // o umlaut
        case 0x81:
            return 0x9A;  // u umlaut
        case 0x82:
            return 0x90;  // e acute
        case 0xA4:
            return 0xA5;  // n tilde
        case 0x86:
            return 0x8F;  // a ring
        case 0x87:
            return 0x80;  // c cedilla
        default:
            return byte;
    }
}

// A null name gives an empty string. Spaces are trimmed before the cut to 127, so "  ab  " becomes
// "AB".
std::string normaliseIndexName(const char* name) {
    if (!name) return {};
    size_t begin = 0, end = std::strlen(name);
    while (begin < end && name[begin] == ' ') ++begin;
    while (end > begin && name[end - 1] == ' ') --end;
    std::string result(name + begin, std::min<size_t>(end - begin, kIndexNameWidth - 1));
    for (char& c : result) c = static_cast<char>(upperCaseByte(static_cast<uint8_t>(c)));
    return result;
}

// Binary keys are as wide as the field, so a zero or negative length gives a width of 0 or below;
// indexExtractKey clamps that at 0.
int64_t indexKeyWidth(const IndexDefinition& definition) {
    switch (definition.type) {
        case DBFIDX_BINARY:
            return definition.length;
        case DBFIDX_INTEGER:
        case DBFIDX_FLOAT:
        case DBFIDX_CURRENCY:
        case DBFIDX_DATE:
            return 8;
        default:
            return 0;
    }
}

namespace {

bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Letters map to 10..35 and anything else to 99, which is never below a radix, so the digit loop
// in parseRadix stops there.
int digitValue(uint8_t c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// Radix integer after "&": digits of the radix, wrapping in 64 bits like the
// stored key.
NumberText parseRadix(const uint8_t* text, size_t length, size_t i) {
    // Octal is the default: "&17" reads as 15, "&H1F" as 31, "&b101" as 5; "O" and "Q" are skipped
    // and keep radix 8.
    int radix = 8;
    if (i < length) {
        uint8_t letter = upperCaseByte(text[i]);
        if (letter == 'H')
            radix = 16, ++i;
        else if (letter == 'B')
            radix = 2, ++i;
        else if (letter == 'O' || letter == 'Q')
            ++i;
    }
    uint64_t value = 0;
    // Stops at a zero byte, at length, or at the first non-digit of the radix ("&H1G" reads 1);
    // the unsigned product wraps without undefined behaviour.
    for (; i < length && text[i] != 0 && digitValue(text[i]) < radix; ++i)
        value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digitValue(text[i]));
    NumberText result;
    result.isInteger = true;
    result.integerValue = static_cast<int64_t>(value);
    // value mirrors integerValue as a double, which rounds for magnitudes beyond 2^53.
    result.value = static_cast<double>(result.integerValue);
    return result;
}

// Rounds to the nearest integer, ties to even, saturating at the ends of the
// 64-bit range.
int64_t roundToInteger(double value) {
    // NaN is mapped to 0 here because casting it to an integer is undefined.
    if (std::isnan(value)) return 0;
    // In the default rounding mode nearbyint rounds ties to even: 2.5 gives 2, 3.5 gives 4.
    double rounded = std::nearbyint(value);
    // 2^63 is the first double above the int64 range, so such values saturate instead of
    // overflowing the cast; -2^63 itself still fits.
    if (rounded >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (rounded < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(rounded);
}

// Currency keys hold the amount times 10000. Radix integers scale exactly and saturate on
// overflow; decimal text scales as a double and is rounded, so "1.23456" gives 12346.
int64_t scaleCurrency(const NumberText& number) {
    if (number.isInteger) {
        int64_t scaled = 0;
        if (__builtin_mul_overflow(number.integerValue, int64_t{10000}, &scaled))
            return number.integerValue < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
        return scaled;
    }
    return roundToInteger(number.value * 10000.0);
}

// Field byte i of the record (0-based), zero beyond the record or the field.
struct Field {
    const uint8_t* bytes = nullptr;
    size_t available = 0;  // bytes of the field that lie inside the record
    // Bytes past available read as zero, so a field cut short by the record's end pads its key
    // with zeros.
    uint8_t at(size_t i) const { return i < available ? bytes[i] : 0; }
};

// An empty field results when position or length is below 1, the field starts past the record, or
// the record is null. Example: position 9, length 8, record of 12 bytes gives remaining 4, so
// at(4..7) read zero.
Field cutField(const IndexDefinition& definition, const uint8_t* record, int64_t recordLength) {
    Field field;
    if (definition.position < 1 || definition.length < 1 || definition.position > recordLength || !record) return field;
    int64_t remaining = recordLength - definition.position + 1;
    field.bytes = record + (definition.position - 1);
    field.available = static_cast<size_t>(std::min(definition.length, remaining));
    return field;
}

// The upper key bytes are zero-filled, so a 4-byte field keeps its bit pattern in the low bytes
// without sign extension.
void littleEndianKey(const Field& field, size_t width, uint8_t* key) {
    for (size_t i = 0; i < 8; ++i) key[i] = i < width ? field.at(i) : 0;
}

// Missing digits shorten the number: reading 2 digits from 4 of "1999" gives 0.
int64_t readDigits(const std::string& digits, size_t from, size_t count) {
    int64_t value = 0;
    for (size_t i = from; i < from + count && i < digits.size(); ++i) value = value * 10 + (digits[i] - '0');
    return value;
}

// Any mode not listed, and any date systemTimeToFileTime refuses, gives key 0.
int64_t dateKey(const IndexDefinition& definition, const Field& field) {
    SystemTime time;
    switch (definition.mode) {
        // Eight 16-bit little-endian fields come from the first 16 field bytes; bytes past the
        // field read as zero.
        case DBFDATE_SYSTEMTIME: {
            uint16_t fields[8];
            for (size_t i = 0; i < 8; ++i) {
                uint8_t low = 2 * i < 16 ? field.at(2 * i) : 0;
                uint8_t high = 2 * i + 1 < 16 ? field.at(2 * i + 1) : 0;
                fields[i] = static_cast<uint16_t>(low | (high << 8));
            }
            time = {fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6], fields[7]};
            break;
        }
        case DBFDATE_YYYYMMDD:
        case DBFDATE_MMDDYYYY:
        case DBFDATE_DDMMYYYY: {
            // Only digits are kept, so separators do not matter: "12/31/1999" in MMDDYYYY mode
            // gives "12311999", month 12, day 31, year 1999.
            std::string digits;
            for (size_t i = 0; i < field.available && digits.size() < 127; ++i)
                if (isDigit(field.bytes[i])) digits.push_back(static_cast<char>(field.bytes[i]));
            int64_t year, month, day;
            if (definition.mode == DBFDATE_YYYYMMDD) {
                year = readDigits(digits, 0, 4), month = readDigits(digits, 4, 2), day = readDigits(digits, 6, 2);
            } else if (definition.mode == DBFDATE_MMDDYYYY) {
                month = readDigits(digits, 0, 2), day = readDigits(digits, 2, 2), year = readDigits(digits, 4, 4);
            } else {
                day = readDigits(digits, 0, 2), month = readDigits(digits, 2, 2), year = readDigits(digits, 4, 4);
            }
            time.year = static_cast<uint16_t>(year);
            time.month = static_cast<uint16_t>(month);
            time.day = static_cast<uint16_t>(day);
            break;
        }
        default:
            return 0;
    }
    int64_t fileTime = 0;
    return systemTimeToFileTime(time, &fileTime) ? fileTime : 0;
}

}  // namespace

// Builds a cleaned copy (sign, digits, point, exponent with E or D turned into e) for from_chars,
// which accepts neither a leading '+' nor a 'D' exponent. Text with no mantissa digits gives 0
// with isInteger false.
NumberText parseNumberText(const uint8_t* text, size_t length) {
    size_t i = 0;
    while (i < length && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
    if (i < length && text[i] == '&') return parseRadix(text, length, i + 1);
    // at returns zero past length, so parsing stops at the end of the bytes even without a
    // terminator.
    auto at = [&](size_t k) -> uint8_t { return k < length ? text[k] : 0; };
    std::string clean;
    if (at(i) == '+' || at(i) == '-') clean.push_back(static_cast<char>(text[i++]));
    size_t mantissaDigits = 0, integerDigits = 0;
    // Only significant integer digits are counted: "007.5" has 1 integer digit and 4 mantissa
    // digits.
    bool leadingZeros = true;
    while (isDigit(at(i))) {
        if (text[i] != '0') leadingZeros = false;
        if (!leadingZeros) ++integerDigits;
        clean.push_back(static_cast<char>(text[i++]));
        ++mantissaDigits;
    }
    if (at(i) == '.') {
        clean.push_back('.');
        ++i;
        while (isDigit(at(i))) {
            clean.push_back(static_cast<char>(text[i++]));
            ++mantissaDigits;
        }
    }
    NumberText result;
    if (mantissaDigits == 0) return result;
    uint8_t e = upperCaseByte(at(i));
    int64_t exponent = 0;
    // An exponent letter with no digits after it, as in "5E+", is ignored and 5 stands. The
    // magnitude stops growing once it reaches 100000, enough to tell overflow from underflow.
    if (e == 'E' || e == 'D') {
        size_t j = i + 1;
        bool negative = false;
        if (at(j) == '+' || at(j) == '-') negative = text[j++] == '-';
        if (isDigit(at(j))) {
            clean.push_back('e');
            if (negative) clean.push_back('-');
            while (isDigit(at(j))) {
                if (exponent < 100000) exponent = exponent * 10 + (text[j] - '0');
                clean.push_back(static_cast<char>(text[j++]));
            }
            if (negative) exponent = -exponent;
        }
    }
    const char* first = clean.data();
    // from_chars rejects a leading '+', so it is skipped here; a '-' stays.
    if (*first == '+') ++first;
    double value = 0;
    auto [end, error] = std::from_chars(first, clean.data() + clean.size(), value);
    (void)end;
    // integerDigits + exponent picks the direction: above zero gives infinity, otherwise zero,
    // keeping the sign. "1e400" gives +infinity, "-1e-400" gives -0.0.
    if (error == std::errc::result_out_of_range) {
        bool negative = clean[0] == '-';
        value = static_cast<int64_t>(integerDigits) + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        if (negative) value = -value;
    } else if (error != std::errc()) {
        value = 0;
    }
    result.value = value;
    return result;
}

// key must hold indexKeyWidth bytes; an unknown type writes nothing. Binary keys are upper-cased
// when mode is nonzero; numeric and date keys always take 8 bytes.
void extractKeyInto(const IndexDefinition& definition, const uint8_t* record, int64_t recordLength, uint8_t* key) {
    Field field = cutField(definition, record, recordLength);
    size_t fieldLength = definition.length > 0 ? static_cast<size_t>(definition.length) : 0;
    switch (definition.type) {
        case DBFIDX_BINARY:
            for (size_t i = 0; i < fieldLength; ++i) {
                uint8_t b = field.at(i);
                key[i] = definition.mode != 0 ? upperCaseByte(b) : b;
            }
            return;
        case DBFIDX_INTEGER:
        case DBFIDX_CURRENCY:
            // Mode 0 uses the raw field bytes; other modes parse number text, and integer keys
            // round decimals: "2.5" gives 2, "&HFF" gives 255 exactly.
            if (definition.mode == 0) {
                littleEndianKey(field, std::min<size_t>(fieldLength, 8), key);
            } else {
                // For an empty field bytes may be null, but available is then 0 and nothing is
                // read.
                NumberText number = parseNumberText(field.bytes, field.available);
                int64_t value = definition.type == DBFIDX_CURRENCY ? scaleCurrency(number)
                                : number.isInteger                 ? number.integerValue
                                                                   : roundToInteger(number.value);
                putI64(key, value);
            }
            return;
        case DBFIDX_FLOAT:
            if (definition.mode == 0) {
                littleEndianKey(field, std::min<size_t>(fieldLength, 8), key);
            } else {
                NumberText number = parseNumberText(field.bytes, field.available);
                // The double's bits are stored unchanged; compareKeys reads them back as a double.
                putI64(key, std::bit_cast<int64_t>(number.value));
            }
            return;
        case DBFIDX_DATE:
            // Only TIMESTRUCT mode keeps the first 8 field bytes raw; the other date modes go
            // through dateKey.
            if (definition.mode == DBFDATE_TIMESTRUCT)
                littleEndianKey(field, std::min<size_t>(fieldLength, 8), key);
            else
                putI64(key, dateKey(definition, field));
            return;
        default:
            return;
    }
}

std::vector<uint8_t> indexExtractKey(const IndexDefinition& definition, const uint8_t* record, int64_t recordLength) {
    std::vector<uint8_t> key(static_cast<size_t>(std::max<int64_t>(indexKeyWidth(definition), 0)));
    extractKeyInto(definition, record, recordLength, key.data());
    return key;
}

// width matters only for binary keys; every other type compares 8 bytes through getI64.
int compareKeys(uint8_t type, const uint8_t* a, const uint8_t* b, size_t width) {
    switch (type) {
        case DBFIDX_BINARY: {
            int c = std::memcmp(a, b, width);
            return c < 0 ? -1 : c > 0 ? 1 : 0;
        }
        case DBFIDX_FLOAT: {
            double x = std::bit_cast<double>(getI64(a)), y = std::bit_cast<double>(getI64(b));
            bool xNan = std::isnan(x), yNan = std::isnan(y);
            // NaNs are handled first because every comparison with NaN is false; this places all
            // NaNs together above +infinity so the order stays total, while -0.0 and 0.0 compare
            // equal below.
            if (xNan || yNan) return xNan == yNan ? 0 : xNan ? 1 : -1;
            return x < y ? -1 : x > y ? 1 : 0;
        }
        default: {
            int64_t x = getI64(a), y = getI64(b);
            return x < y ? -1 : x > y ? 1 : 0;
        }
    }
}

}  // namespace tarn
