// Indexes serving layout columns, and the key bounds of constraints (see index_plans.h).
#include "index_plans.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "include/tarn32.h"

namespace tarn::sql {

namespace {

// Reads eight little-endian bytes as a signed 64-bit number. The bytes need not be aligned.
int64_t le64(const uint8_t* bytes) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    return static_cast<int64_t>(value);
}

// This is the inverse of le64: the value's two's complement bits as eight little-endian bytes, so
// keyOf(-1) is eight 0xFF bytes.
std::string keyOf(int64_t value) {
    std::string key(8, '\0');
    for (int i = 0; i < 8; ++i)
        key[static_cast<size_t>(i)] = static_cast<char>((static_cast<uint64_t>(value) >> (8 * i)) & 0xFF);
    return key;
}

// A double's key is its bit pattern in the same eight-byte form. compareKeys then orders such keys
// as doubles, not as bytes.
std::string keyOf(double value) {
    int64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return keyOf(bits);
}

// 2^63 is the first double past the int64 range.
constexpr double kTwo63 = 9223372036854775808.0;

// The whole numbers a column can hold on one side of a real bound, kept to [low, high].
Bound integerBound(double value, bool lower, int64_t low, int64_t high, std::string* key) {
    // A lower bound rounds up and an upper bound rounds down: x >= 2.5 starts at 3, and x <= 2.5
    // ends at 2.
    const double limit = lower ? std::ceil(value) : std::floor(value);
    // A rounded limit past the range on the far side matches nothing. For example, a lower bound
    // of 300.2 on an unsigned 0..255 column.
    if (lower ? limit > static_cast<double>(high) : limit < static_cast<double>(low)) return Bound::Nothing;
    int64_t k;
    // The limit is clamped into [low, high] and inside ±2^63 before the cast, which could not hold
    // values beyond that.
    if (limit <= static_cast<double>(low) || limit <= -kTwo63)
        k = low;
    else if (limit >= static_cast<double>(high) || limit >= kTwo63)
        k = high;
    else
        k = static_cast<int64_t>(limit);
    *key = keyOf(k);
    return Bound::At;
}

}  // namespace

// The name is read up to its first NUL, and at most 128 bytes. The single bytes after it and the
// two little-endian 64-bit numbers are read at fixed offsets.
IndexInfo indexInfoFromDefinition(const uint8_t* definition) {
    IndexInfo info;
    info.name.assign(reinterpret_cast<const char*>(definition),
                     strnlen(reinterpret_cast<const char*>(definition), 128));
    info.type = definition[128];
    info.mode = definition[129];
    info.duplicates = definition[130] != 0;
    info.position = le64(definition + 132);
    info.length = le64(definition + 140);
    return info;
}

// Every index at a column's position that can answer comparisons on it becomes a plan, so one
// column can have several plans. From-string columns, which have a nonzero display, get none.
std::vector<IndexPlan> indexPlans(const std::vector<Column>& columns, const std::vector<IndexInfo>& indexes) {
    std::vector<IndexPlan> plans;
    for (size_t c = 0; c < columns.size(); ++c) {
        const Column& column = columns[c];
        for (const IndexInfo& index : indexes) {
            // A translated binary index holds upper-cased text: it serves equality of strings.
            if (index.mode != 0 && !(index.type == DBFIDX_BINARY && column.kind == FieldKind::String)) continue;
            if (index.position != column.position || column.display != 0) continue;
            // The key order defaults to signed 64-bit with eight-byte keys. String and Double
            // columns override it.
            IndexPlan plan{c, index, KeyOrder::Signed64, 8};
            bool serves = false;
            const bool rawInteger = index.type == DBFIDX_INTEGER || index.type == DBFIDX_CURRENCY;
            switch (column.kind) {
                case FieldKind::String:
                    // The key must cover exactly the field's bytes, and the key width is that
                    // length.
                    serves = index.type == DBFIDX_BINARY && index.length == column.length;
                    plan.order = KeyOrder::Bytes;
                    plan.keyWidth = static_cast<size_t>(index.length);
                    // A translated index only answers equality. An untranslated one follows the
                    // byte order of the text.
                    plan.equalityOnly = index.mode != 0;
                    plan.followsOrder = index.mode == 0;
                    break;
                case FieldKind::Unsigned:
                    // The key is the bytes with no sign: the same number as long as both read
                    // the same bytes.
                    serves = rawInteger && index.length == column.width && column.length == column.width;
                    break;
                case FieldKind::Signed:
                    // Narrower than the key: stored without sign, so the negative values sort
                    // after the positive ones.
                    serves = rawInteger && index.length == column.width && column.length == column.width;
                    // Narrower signed keys are bounded by narrowSignedLimits rather than as one
                    // range.
                    plan.followsOrder = column.width == 8;
                    break;
                case FieldKind::Currency:
                    serves = rawInteger && index.length == 8 && column.length == 8;
                    break;
                case FieldKind::Double:
                    // Doubles are served only by an 8-byte float index. Single and Hex columns get
                    // no plan.
                    serves = index.type == DBFIDX_FLOAT && index.length == 8 && column.length == 8;
                    plan.order = KeyOrder::Double;
                    break;
                default:
                    break;
            }
            if (serves) plans.push_back(plan);
        }
    }
    return plans;
}

namespace {

// Upper-casing of translated binary keys: a-z and seven code-page-437 letters.
char upperCased(char c) {
    static const unsigned char from[] = {0x84, 0x94, 0x81, 0x82, 0xA4, 0x86, 0x87};
    static const unsigned char to[] = {0x8E, 0x99, 0x9A, 0x90, 0xA5, 0x8F, 0x80};
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    for (size_t i = 0; i < sizeof from; ++i)
        if (static_cast<unsigned char>(c) == from[i]) return static_cast<char>(to[i]);
    return c;
}

// Open means no limit on this side, Nothing means no row can match, and At means *key holds the
// limit.
Bound oneSide(const IndexPlan& plan, const Column& column, const Value& value, bool lower, std::string* key) {
    if (plan.order == KeyOrder::Bytes) {
        // NUL-terminated text: the key is the text padded with NUL bytes, and bytes after the
        // first NUL (left over in the record) lie between the padding and 0xFF.
        if (value.type != ValueType::Text || value.bytes.find('\0') != std::string::npos) return Bound::Open;
        *key = value.bytes.substr(0, plan.keyWidth);
        if (plan.index.mode != 0)
            for (char& c : *key) c = upperCased(c);
        // For "AB" with a 4-byte key, the limits are "AB\0\0" and "AB\xFF\xFF". The upper limit
        // also covers records whose leftover bytes follow the NUL.
        key->resize(plan.keyWidth, lower ? '\0' : '\xFF');
        return Bound::At;
    }
    double real = 0;
    // Text or blobs compared with a numeric column leave the side open.
    if (value.type == ValueType::Integer)
        real = static_cast<double>(value.integer);
    else if (value.type == ValueType::Real)
        real = value.real;
    else
        return Bound::Open;
    if (std::isnan(real)) return Bound::Open;
    switch (column.kind) {
        case FieldKind::Unsigned: {
            const int64_t high = (int64_t{1} << (8 * column.width)) - 1;
            if (value.type == ValueType::Integer) {
                // No BYTE value is above 300 or below -1, so those bounds give Nothing.
                if (lower ? value.integer > high : value.integer < 0) return Bound::Nothing;
                *key = keyOf(std::clamp<int64_t>(value.integer, 0, high));
                return Bound::At;
            }
            return integerBound(real, lower, 0, high, key);
        }
        case FieldKind::Signed:
            // Only 8-byte Signed columns reach this point, so any int64 is a key as it is.
            if (value.type == ValueType::Integer) {
                *key = keyOf(value.integer);
                return Bound::At;
            }
            return integerBound(real, lower, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
                                key);
        case FieldKind::Currency: {
            // The column is the count / 10000 as a double: one count of slack on each side
            // covers the rounding of that division.
            const double count = real * 10000.0;
            // An infinite count as a lower +inf or an upper -inf bound matches nothing. The other
            // two cases leave the side open.
            if (std::isinf(count)) return (count > 0) == lower ? Bound::Nothing : Bound::Open;
            // x >= 1.2345 gives a count of 12345 and a lower key of 12344.
            return integerBound(lower ? count - 1 : count + 1, lower, std::numeric_limits<int64_t>::min(),
                                std::numeric_limits<int64_t>::max(), key);
        }
        case FieldKind::Double:
            *key = keyOf(real);
            return Bound::At;
        default:
            return Bound::Open;
    }
}

// Narrow signed fields: the key is the value's bytes without sign, value + 2^bits for negative
// values, so each half of the values keeps its order.
KeyLimits narrowSignedLimits(const Column& column, const Value& value, Side side) {
    KeyLimits limits;
    double real = 0;
    if (value.type == ValueType::Integer)
        real = static_cast<double>(value.integer);
    else if (value.type == ValueType::Real && !std::isnan(value.real))
        real = value.real;
    else
        return limits;
    const int bits = 8 * column.width;
    const int64_t largest = (int64_t{1} << (bits - 1)) - 1, smallest = -(int64_t{1} << (bits - 1));
    auto keyFor = [&](int64_t v) { return keyOf(v >= 0 ? v : v + (int64_t{1} << bits)); };
    const double low = std::ceil(real), high = std::floor(real);
    if (side == Side::Equal) {
        // A fractional or out-of-range equality matches nothing, such as x = 2.5 or x = 40000 on
        // an INTEGER field.
        if (low != high || low < static_cast<double>(smallest) || low > static_cast<double>(largest)) {
            limits.low = Bound::Nothing;
            return limits;
        }
        limits.low = limits.high = Bound::At;
        limits.lowKey = limits.highKey = keyFor(static_cast<int64_t>(low));
        return limits;
    }
    // A lower limit below zero leaves both sides open, because matching keys lie at both ends of
    // the key order.
    if (side == Side::Lower) {
        if (low > static_cast<double>(largest)) {
            limits.low = Bound::Nothing;
        } else if (low >= 0) {
            // Only positive values from there: the negative ones (stored above) are out.
            limits.low = limits.high = Bound::At;
            limits.lowKey = keyFor(static_cast<int64_t>(low));
            limits.highKey = keyFor(largest);
        }
        return limits;
    }
    // For a width of 2, x <= -3 gives the keys keyFor(-32768) = 32768 up to keyFor(-3) = 65533. An
    // upper limit of zero or more stays open.
    if (high < static_cast<double>(smallest)) {
        limits.low = Bound::Nothing;
    } else if (high < 0) {
        limits.low = limits.high = Bound::At;
        limits.lowKey = keyFor(smallest);
        limits.highKey = keyFor(static_cast<int64_t>(high));
    }
    return limits;
}

}  // namespace

// Equal fills both sides, Lower only the low side and Upper only the high side. Narrow signed
// columns take their own path whatever the plan says.
KeyLimits keyLimits(const IndexPlan& plan, const Column& column, const Value& value, Side side) {
    if (column.kind == FieldKind::Signed && column.width < 8) return narrowSignedLimits(column, value, side);
    KeyLimits limits;
    // A translated string index gives no range; both sides stay open.
    if (plan.equalityOnly && side != Side::Equal) return limits;
    if (side != Side::Upper) limits.low = oneSide(plan, column, value, true, &limits.lowKey);
    if (side != Side::Lower) limits.high = oneSide(plan, column, value, false, &limits.highKey);
    return limits;
}

// Bytes order compares width bytes as unsigned with memcmp. The numeric orders read the first
// eight bytes whatever the width.
int compareKeys(KeyOrder order, const uint8_t* a, const uint8_t* b, size_t width) {
    switch (order) {
        case KeyOrder::Bytes:
            return std::memcmp(a, b, width);
        case KeyOrder::Signed64: {
            const int64_t x = le64(a), y = le64(b);
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        case KeyOrder::Double: {
            double x, y;
            const int64_t bx = le64(a), by = le64(b);
            std::memcpy(&x, &bx, sizeof x);
            std::memcpy(&y, &by, sizeof y);
            return x < y ? -1 : (x > y ? 1 : 0);
        }
    }
    return 0;
}

}  // namespace tarn::sql
