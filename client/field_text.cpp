// Field value texts and format masks. Numbers are turned into decimal digits first (exactly
// for integers and currency, by correctly rounded conversion for floating point), then laid
// out along the mask.
#include "client/field_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace tarn::client {
namespace {

// The enumerators before Unknown follow the order of kFieldTypeNames, so fieldTypeOf can turn a
// name's index straight into its type.
enum class FieldType { String, Byte, Integer, Word, Long, Dword, Quad, Currency, Single, Double, Hex, Unknown };

FieldType fieldTypeOf(std::string_view name) {
    // The name must match one of the eleven type names exactly, case included; any other name,
    // including an empty one, gives Unknown.
    for (int i = 0; i < 11; ++i) {
        if (name == kFieldTypeNames[i]) return static_cast<FieldType>(i);
    }
    return FieldType::Unknown;
}

// The number of stored bytes read for a non-display numeric field. The default of 8 covers Quad,
// Currency and Double; numericText is never called with the String, Hex or Unknown types.
int typeWidth(FieldType type) {
    switch (type) {
        case FieldType::Byte:
            return 1;
        case FieldType::Integer:
        case FieldType::Word:
            return 2;
        case FieldType::Long:
        case FieldType::Dword:
        case FieldType::Single:
            return 4;
        default:
            return 8;
    }
}

// A number as digits: sign, integer digits without leading zeros ("" for zero) and exactly the
// requested number of decimals.
struct Digits {
    bool negative = false;
    std::string integer;
    std::string fraction;
};

// "0120" gives "120" and "000" gives "", which is how Digits writes zero.
std::string stripLeadingZeros(std::string text) {
    size_t first = text.find_first_not_of('0');
    return first == std::string::npos ? std::string() : text.substr(first);
}

// Rounds integer.fraction (fraction of any length) to `decimals` digits, halves away from zero.
void roundDigits(Digits& digits, size_t decimals) {
    // A fraction shorter than wanted is padded with zeros and needs no rounding.
    if (digits.fraction.size() <= decimals) {
        digits.fraction.append(decimals - digits.fraction.size(), '0');
        return;
    }
    // Only the first dropped digit decides, so a dropped "5" always rounds the magnitude up. For
    // example, integer "9", fraction "96" and decimals 1 gives "99", the carry turns it into "00",
    // and a "1" is put in front: the result is integer "10" with fraction "0".
    const bool up = digits.fraction[decimals] >= '5';
    digits.fraction.resize(decimals);
    if (!up) return;
    std::string all = digits.integer + digits.fraction;
    int i = static_cast<int>(all.size()) - 1;
    for (; i >= 0; --i) {
        if (all[i] == '9') {
            all[i] = '0';
        } else {
            ++all[i];
            break;
        }
    }
    // The carry ran past every digit, including the case where both parts were empty, so 0.5
    // rounded to no decimals becomes integer "1".
    if (i < 0) all.insert(all.begin(), '1');
    digits.fraction = all.substr(all.size() - decimals);
    digits.integer = stripLeadingZeros(all.substr(0, all.size() - decimals));
}

Digits digitsOfUnsigned(bool negative, uint64_t magnitude, std::string fraction, size_t decimals) {
    Digits digits;
    digits.negative = negative;
    // std::to_string(0) gives "0", which is stripped to "" to follow the Digits rule for zero.
    digits.integer = stripLeadingZeros(std::to_string(magnitude));
    digits.fraction = std::move(fraction);
    roundDigits(digits, decimals);
    return digits;
}

uint64_t magnitudeOf(int64_t value) {
    // The subtraction is done in unsigned arithmetic, so INT64_MIN gives 9223372036854775808
    // without signed overflow.
    return value < 0 ? static_cast<uint64_t>(0) - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

Digits digitsOfCurrency(int64_t tenThousandths, size_t decimals) {
    const uint64_t magnitude = magnitudeOf(tenThousandths);
    char fraction[8];
    // "%04u" keeps the leading zeros of the four decimals, so -12345005 gives a negative integer
    // part of 1234 and a fraction of "5005", and 5 gives a fraction of "0005".
    std::snprintf(fraction, sizeof fraction, "%04u", static_cast<unsigned>(magnitude % 10000));
    return digitsOfUnsigned(tenThousandths < 0, magnitude / 10000, fraction, decimals);
}

Digits digitsOfDouble(double value, size_t decimals) {
    Digits digits;
    // signbit also marks -0.0 as negative; applyMask drops the sign when every written digit is
    // zero.
    digits.negative = std::signbit(value);
    // The largest double has 309 integer digits, so 400 characters plus the decimals is enough for
    // the "%.*f" text of any finite value.
    std::string text(400 + decimals, '\0');
    // printf does the rounding to the requested decimals. The sign is written separately, so only
    // the magnitude is printed.
    int length = std::snprintf(text.data(), text.size(), "%.*f", static_cast<int>(decimals), std::fabs(value));
    text.resize(length > 0 ? static_cast<size_t>(length) : 0);
    const size_t point = text.find('.');
    digits.integer = stripLeadingZeros(text.substr(0, point));
    if (point != std::string::npos) digits.fraction = text.substr(point + 1);
    // With no decimals "%.*f" writes no point, and the resize then leaves the fraction empty.
    digits.fraction.resize(decimals, '0');
    return digits;
}

bool isDigitPosition(char c) { return c == '0' || c == '#'; }

// Lays digits out along a mask.
std::string applyMask(Digits digits, std::string_view mask) {
    const size_t point = mask.find('.');
    const std::string_view integerSection = mask.substr(0, point);
    const std::string_view fractionSection =
        point == std::string_view::npos ? std::string_view() : mask.substr(point + 1);

    // A value whose digits are all zero at this precision is written without "-". For example,
    // -0.001 with the mask "0.00" gives "0.00".
    const bool anyDigit = !digits.integer.empty() || digits.fraction.find_first_not_of('0') != std::string::npos;
    std::string out = digits.negative && anyDigit ? "-" : "";

    // Any comma in the integer section switches to grouped output. The digits are padded with
    // zeros to the count of "0" positions and grouped in threes from the right. For example,
    // "1234567" with "#,##0" gives "1,234,567", and zero with the same mask gives "0".
    const bool thousands = integerSection.find(',') != std::string_view::npos;
    int positions = 0;
    int zeroPositions = 0;
    for (char c : integerSection) {
        if (isDigitPosition(c)) ++positions;
        if (c == '0') ++zeroPositions;
    }
    const std::string& integer = digits.integer;
    if (thousands) {
        std::string padded = integer;
        if (static_cast<int>(padded.size()) < zeroPositions) padded.insert(0, zeroPositions - padded.size(), '0');
        std::string grouped;
        for (size_t i = 0; i < padded.size(); ++i) {
            if (i > 0 && (padded.size() - i) % 3 == 0) grouped += ',';
            grouped += padded[i];
        }
        // Only the text before the first and after the last digit or comma character of the
        // section is kept around the grouped digits. Anything written between them is replaced.
        size_t first = integerSection.find_first_of("0#,");
        size_t last = integerSection.find_last_of("0#,");
        if (first == std::string_view::npos) {
            out += std::string(integerSection) + grouped;
        } else {
            out +=
                std::string(integerSection.substr(0, first)) + grouped + std::string(integerSection.substr(last + 1));
        }
    } else {
        // Otherwise each digit position takes the digit k places from the right. Digits beyond the
        // count of positions are all written at the leftmost position, a "#" with no digit left
        // writes nothing, and a "0" with no digit left writes "0". For example, "12345" with
        // "00-00" gives "123-45", and "7" with "#00" gives "07".
        int k = positions;  // right-index + 1 of the next digit position
        const int length = static_cast<int>(integer.size());
        for (char c : integerSection) {
            if (!isDigitPosition(c)) {
                out += c;
                continue;
            }
            --k;
            if (k == positions - 1 && length > positions) out += integer.substr(0, length - positions);
            if (k < length) {
                out += integer[length - 1 - k];
            } else if (c == '0') {
                out += '0';
            }
        }
        // A mask with no integer digit positions still writes the whole integer part, after its
        // literal characters.
        if (positions == 0) out += integer;
    }

    if (point != std::string_view::npos) {
        // The point is written whenever the mask has one, even if no decimal follows. For example,
        // 1 with "0.##" gives "1.".
        out += '.';
        const size_t lastSignificant = digits.fraction.find_last_not_of('0');
        size_t k = 0;
        for (char c : fractionSection) {
            if (!isDigitPosition(c)) {
                out += c;
                continue;
            }
            const char digit = k < digits.fraction.size() ? digits.fraction[k] : '0';
            // A "#" decimal is written only up to the last non-zero decimal. For example, the
            // fraction "50" with "##" gives ".5".
            if (c == '0' || (lastSignificant != std::string::npos && k <= lastSignificant)) out += digit;
            ++k;
        }
    }
    return out;
}

// Counts the same positions that applyMask walks after the point, so the fraction built with this
// count covers every one of them. A comma after the point counts as a literal, not a position.
size_t maskDecimals(std::string_view mask) {
    const size_t point = mask.find('.');
    if (point == std::string_view::npos) return 0;
    size_t count = 0;
    for (char c : mask.substr(point + 1)) count += isDigitPosition(c);
    return count;
}

std::string nonFinite(double value) {
    if (std::isnan(value)) return "NaN";
    return value < 0 ? "-Infinity" : "Infinity";
}

// std::to_chars without a precision writes the shortest text that reads back to the same value.
// Converting to float first makes a single written as 0.1 come out as "0.1" and not as the longer
// double form.
std::string shortest(double value, bool single) {
    char buffer[64];
    auto result = single ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value))
                         : std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// A double brought into int64 range (NaN as 0), rounded to the nearest integer.
int64_t roundedInteger(double value) {
    if (std::isnan(value)) return 0;
    // std::round rounds halves away from zero. The literal 9223372036854775807.0 is 2^63 as a
    // double, so any rounded value that does not fit, including infinity, is clamped.
    const double rounded = std::round(value);
    if (rounded >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (rounded <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(rounded);
}

// An integer kept to a type's width (wrapping), signed or unsigned as the type is.
int64_t keptToWidth(int64_t value, FieldType type) {
    // Only the low bits of the type's width are kept, then read with its signedness. For example,
    // 300 as Byte gives 44, and 40000 as Integer gives -25536.
    const uint64_t bits = static_cast<uint64_t>(value);
    switch (type) {
        case FieldType::Byte:
            return static_cast<uint8_t>(bits);
        case FieldType::Integer:
            return static_cast<int16_t>(bits);
        case FieldType::Word:
            return static_cast<uint16_t>(bits);
        case FieldType::Long:
            return static_cast<int32_t>(bits);
        case FieldType::Dword:
            return static_cast<uint32_t>(bits);
        default:
            return value;
    }
}

std::string numericText(FieldType type, const FieldDefinition& field, std::string_view bytes, FieldRules rules) {
    const std::string_view mask = field.mask;
    // With the display option set, the field's bytes are text, and the number they begin with is
    // used.
    if (field.display != 0) {
        const double value = numberFromText(bytes);
        // Editor rules skip the type's rounding and width and format the number as parsed.
        if (rules == FieldRules::Editor) return formatNumber(value, mask);
        switch (type) {
            case FieldType::Currency: {
                // Infinity and NaN are caught before the scaling, since roundedInteger would clamp
                // infinity and turn NaN into 0.
                if (!std::isfinite(value)) return nonFinite(value);
                // Rounds to a whole count of ten-thousandths. For example, "1.23456" gives
                // 12345.6, which becomes 12346 and, with an empty mask, the text "1.2346".
                return formatCurrency(roundedInteger(value * 10000.0), mask);
            }
            case FieldType::Single: {
                const float single = static_cast<float>(value);
                if (mask.empty() && std::isfinite(single)) return shortest(single, true);
                return formatNumber(single, mask);
            }
            case FieldType::Double:
                return formatNumber(value, mask);
            default:
                // For example, "300.6" as Byte is rounded to 301 and wrapped to 45.
                return formatInteger(keptToWidth(roundedInteger(value), type), mask);
        }
    }
    // The value itself, little-endian; missing bytes count as zero, extra bytes are ignored.
    uint8_t raw[8] = {};
    const size_t width = static_cast<size_t>(typeWidth(type));
    if (!bytes.empty()) std::memcpy(raw, bytes.data(), bytes.size() < width ? bytes.size() : width);
    uint64_t bits = 0;
    // For example, the Integer bytes 34 12 give 0x1234 (4660), and FF FF give 0xFFFF, which
    // keptToWidth reads as -1.
    for (size_t i = 0; i < width; ++i) bits |= static_cast<uint64_t>(raw[i]) << (8 * i);
    switch (type) {
        case FieldType::Currency:
            // The eight bytes are the signed count of ten-thousandths itself.
            return formatCurrency(static_cast<int64_t>(bits), mask);
        case FieldType::Single: {
            float value;
            // A single is held in the low four bytes. A non-finite single goes on to formatNumber,
            // which writes it as "NaN" or "Infinity".
            const uint32_t low = static_cast<uint32_t>(bits);
            std::memcpy(&value, &low, sizeof value);
            if (mask.empty() && std::isfinite(value)) return shortest(value, true);
            return formatNumber(value, mask);
        }
        case FieldType::Double: {
            double value;
            std::memcpy(&value, &bits, sizeof value);
            return formatNumber(value, mask);
        }
        default:
            return formatInteger(keptToWidth(static_cast<int64_t>(bits), type), mask);
    }
}

}  // namespace

// The number a text begins with: blanks skipped, optional sign, digits, optional decimal
// point and digits, optional exponent. No number gives 0.
double numberFromText(std::string_view text) {
    // Rebuilds only the accepted characters and hands them to strtod. For example, "  -12.5e3xyz"
    // becomes "-12.5e3", which gives -12500.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::string number;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) number += text[i++];
    auto digitsFrom = [&](size_t& at) {
        size_t count = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            number += text[at++];
            ++count;
        }
        return count;
    };
    size_t mantissaDigits = digitsFrom(i);
    if (i < text.size() && text[i] == '.') {
        number += text[i++];
        mantissaDigits += digitsFrom(i);
    }
    // A sign or point with no digits, as in "." or "-", is no number.
    if (mantissaDigits == 0) return 0.0;
    // An "e" is used only when a digit follows it, directly or after a sign. In "12e" or "12e+"
    // the exponent is dropped and the result is 12.
    if (i + 1 < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t at = i + 1;
        std::string exponent = "e";
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) exponent += text[at++];
        if (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            number += exponent;
            digitsFrom(at);
        }
    }
    // An exponent too large for a double, as in "1e999", makes strtod return HUGE_VAL, which is
    // infinity.
    return std::strtod(number.c_str(), nullptr);
}

std::string formatInteger(int64_t value, std::string_view mask) {
    if (mask.empty()) return std::to_string(value);
    // The value has no decimals, so roundDigits only pads the zeros the mask asks for.
    return applyMask(digitsOfUnsigned(value < 0, magnitudeOf(value), "", maskDecimals(mask)), mask);
}

std::string formatCurrency(int64_t tenThousandths, std::string_view mask) {
    if (mask.empty()) {
        // With no mask, the four decimals are written with trailing zeros removed, and the point
        // is dropped when none remain. For example, 12500 gives "1.25", 10000 gives "1" and -5
        // gives "-0.0005".
        Digits digits = digitsOfCurrency(tenThousandths, 4);
        const size_t last = digits.fraction.find_last_not_of('0');
        std::string text = digits.negative ? "-" : "";
        text += digits.integer.empty() ? "0" : digits.integer;
        if (last != std::string::npos) {
            // Appended piece by piece: gcc 12 reports a false -Wrestrict for literal + string at -O3.
            text += '.';
            text.append(digits.fraction, 0, last + 1);
        }
        return text;
    }
    // The four exact decimals are rounded in decimal to the mask's count. For example, 12345 with
    // "0.00" gives "1.23", and 12350 gives "1.24".
    return applyMask(digitsOfCurrency(tenThousandths, maskDecimals(mask)), mask);
}

std::string formatNumber(double value, std::string_view mask) {
    if (!std::isfinite(value)) return nonFinite(value);
    if (mask.empty()) return shortest(value, false);
    return applyMask(digitsOfDouble(value, maskDecimals(mask)), mask);
}

std::string rawText(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (char c : bytes) {
        if (c == '\0') {
            // Each NUL becomes three characters, so the text can be longer than the bytes.
            text += "<0>";
        } else {
            text += c;
        }
    }
    return text;
}

std::string hexText(std::string_view bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 3);
    for (char c : bytes) {
        const auto byte = static_cast<uint8_t>(c);
        // For example, the bytes "A" and NUL give "41 00 ", with a trailing blank.
        text += kHex[byte >> 4];
        text += kHex[byte & 15];
        text += ' ';
    }
    return text;
}

std::string fieldValueText(const FieldDefinition& field, std::string_view record, FieldRules rules) {
    std::string_view bytes;
    // The position is 1-based. A field starting past the record's end or with no length gets no
    // bytes, and one running past the end is cut there. For example, position 5, length 10 and an
    // 8-byte record give bytes 5 to 8.
    if (field.position >= 1 && field.length > 0 && static_cast<uint64_t>(field.position - 1) < record.size()) {
        const size_t start = static_cast<size_t>(field.position - 1);
        const uint64_t available = record.size() - start;
        bytes = record.substr(start, static_cast<uint64_t>(field.length) < available ? static_cast<size_t>(field.length)
                                                                                     : static_cast<size_t>(available));
    }
    const FieldType type = fieldTypeOf(field.typeName);
    switch (type) {
        case FieldType::String:
            // The display option shows the whole field with its NULs marked. Without it the text
            // ends at the first NUL, or at the field's end if it has none.
            if (field.display != 0) return rawText(bytes);
            return std::string(bytes.substr(0, bytes.find('\0')));
        case FieldType::Hex:
            return hexText(field.display != 0 ? bytes : bytes.substr(0, bytes.find('\0')));
        case FieldType::Unknown:
            // A type name outside the eleven gives an empty text.
            return "";
        default:
            return numericText(type, field, bytes, rules);
    }
}

}  // namespace tarn::client
