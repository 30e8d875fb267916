// Key extraction for every index type and translation mode, number text, index names and the
// key order (NaN included).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "byte_order.h"
#include "include/tarn32.h"
#include "index_keys.h"

using namespace tarn;

namespace {

// position counts from 1: in the "raw 8 bytes -2" row below, position 2 skips the leading 9 and
// reads the eight bytes after it.
IndexDefinition definition(uint8_t type, uint8_t mode, int64_t position, int64_t length) {
    IndexDefinition def;
    def.type = type;
    def.mode = mode;
    def.position = position;
    def.length = length;
    return def;
}

// Integer, float, currency and date keys are 8 bytes wide; on any other width the failure is
// recorded and 0 is returned.
int64_t integerKey(const IndexDefinition& def, const std::string& record) {
    auto key =
        indexExtractKey(def, reinterpret_cast<const uint8_t*>(record.data()), static_cast<int64_t>(record.size()));
    EXPECT_EQ(key.size(), 8u);
    return key.size() == 8 ? getI64(key.data()) : 0;
}

// A float key is the double's bit pattern held in the same 8 bytes, so it is read through
// integerKey.
double floatKey(const IndexDefinition& def, const std::string& record) {
    return std::bit_cast<double>(integerKey(def, record));
}

// Builds a string from byte values so that zero bytes and bytes above 127 can appear in a record.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

struct IntegerCase {
    const char* what;
    uint8_t type, mode;
    int64_t position, length;
    std::string record;
    int64_t key;
};

TEST(IndexKeys, IntegerCurrencyAndDateKeysByMode) {
    const int64_t july7 = 127967040000000000LL;  // 2006-07-07 00:00:00 UTC
    // Bare "&" reads octal and stops at the first non-octal digit, so "&178" reads 17, which is
    // 15; "&b1012" stops at the 2, giving binary 101, which is 5. Currency keys are scaled by
    // 10000: "12.34567" becomes 123456.7, rounded to 123457, and "&H10" (16) becomes 160000.
    const IntegerCase cases[] = {
        // Raw little-endian values, missing high bytes zero, no sign extension.
        {"raw FF FF FF FF", DBFIDX_INTEGER, 0, 1, 4, bytes({0xFF, 0xFF, 0xFF, 0xFF}), 4294967295LL},
        {"raw 8 bytes -2", DBFIDX_INTEGER, 0, 2, 8, bytes({9, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), -2},
        {"raw length 12 uses 8", DBFIDX_INTEGER, 0, 1, 12, bytes({1, 0, 0, 0, 0, 0, 0, 0, 5, 5, 5, 5}), 1},
        {"raw cut by record end", DBFIDX_INTEGER, 0, 2, 8, bytes({0, 0x34, 0x12}), 0x1234},
        {"field beyond record end", DBFIDX_INTEGER, 0, 5, 4, bytes({1, 2, 3}), 0},
        {"currency raw", DBFIDX_CURRENCY, 0, 1, 8, bytes({0x10, 0x27, 0, 0, 0, 0, 0, 0}), 10000},
        {"date raw", DBFIDX_DATE, DBFDATE_TIMESTRUCT, 1, 3, bytes({1, 2, 3, 4}), 0x030201},
        // Number text.
        {"text", DBFIDX_INTEGER, 1, 1, 10, "  -42abc", -42},
        {"text tab and line feed", DBFIDX_INTEGER, 1, 1, 10, "\t\n17", 17},
        {"text round half to even down", DBFIDX_INTEGER, 1, 1, 10, "2.5", 2},
        {"text round half to even up", DBFIDX_INTEGER, 1, 1, 10, "3.5", 4},
        {"text round negative", DBFIDX_INTEGER, 1, 1, 10, "-2.5", -2},
        {"text round nearest", DBFIDX_INTEGER, 1, 1, 10, "2.51", 3},
        {"text exponent E", DBFIDX_INTEGER, 1, 1, 10, "1.5E3", 1500},
        {"text exponent d", DBFIDX_INTEGER, 1, 1, 10, "25d-1", 2},
        {"text exponent without digits", DBFIDX_INTEGER, 1, 1, 10, "7E+x", 7},
        {"text hex", DBFIDX_INTEGER, 1, 1, 10, "&HfF", 255},
        {"text binary", DBFIDX_INTEGER, 1, 1, 10, "&b1012", 5},
        {"text octal O", DBFIDX_INTEGER, 1, 1, 10, "&O17", 15},
        {"text octal Q", DBFIDX_INTEGER, 1, 1, 10, "&q17", 15},
        {"text octal bare", DBFIDX_INTEGER, 1, 1, 10, "&178", 15},
        {"text hex 64-bit", DBFIDX_INTEGER, 1, 1, 20, "&HFFFFFFFFFFFFFFFF", -1},
        {"text stops at zero byte", DBFIDX_INTEGER, 1, 1, 10, bytes({'1', 0, '2'}), 1},
        {"text cut by field length", DBFIDX_INTEGER, 1, 2, 2, "91234", 12},
        {"no number", DBFIDX_INTEGER, 1, 1, 10, "abc", 0},
        {"sign only", DBFIDX_INTEGER, 1, 1, 10, "-", 0},
        {"text beyond record end", DBFIDX_INTEGER, 1, 9, 4, "12", 0},
        {"huge saturates", DBFIDX_INTEGER, 1, 1, 10, "1E30", std::numeric_limits<int64_t>::max()},
        {"currency text", DBFIDX_CURRENCY, 1, 1, 10, "12.34567", 123457},
        {"currency hex", DBFIDX_CURRENCY, 1, 1, 10, "&H10", 160000},
        // Text dates.
        {"yyyymmdd", DBFIDX_DATE, DBFDATE_YYYYMMDD, 1, 10, "2006-07-07", july7},
        {"mmddyyyy", DBFIDX_DATE, DBFDATE_MMDDYYYY, 1, 10, "07/07/2006", july7},
        {"ddmmyyyy", DBFIDX_DATE, DBFDATE_DDMMYYYY, 3, 10, "x:07.07.2006", july7},
        {"impossible month", DBFIDX_DATE, DBFDATE_YYYYMMDD, 1, 10, "2006-13-01", 0},
        {"impossible day", DBFIDX_DATE, DBFDATE_YYYYMMDD, 1, 10, "2006-02-29", 0},
        {"too few digits", DBFIDX_DATE, DBFDATE_YYYYMMDD, 1, 10, "2006-07", 0},
        {"year before 1601", DBFIDX_DATE, DBFDATE_DDMMYYYY, 1, 10, "01011600", 0},
        {"unknown date mode", DBFIDX_DATE, 7, 1, 8, "20060707", 0},
        // SYSTEMTIME: year, month, day of week, day, hour, minute, second, milliseconds.
        {"systemtime", DBFIDX_DATE, DBFDATE_SYSTEMTIME, 1, 16,
         bytes({0xD6, 7, 7, 0, 5, 0, 7, 0, 1, 0, 2, 0, 3, 0, 4, 0}), july7 + 37230040000LL},
        {"systemtime cut to 8 bytes", DBFIDX_DATE, DBFDATE_SYSTEMTIME, 1, 8,
         bytes({0xD6, 7, 7, 0, 5, 0, 7, 0, 1, 0, 2, 0}), july7},
        {"systemtime impossible", DBFIDX_DATE, DBFDATE_SYSTEMTIME, 1, 16,
         bytes({0xD6, 7, 2, 0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0},
    };
    for (const IntegerCase& c : cases) {
        // Names the failing row, since all rows share one expectation.
        SCOPED_TRACE(c.what);
        // Each row also fixes the field position and length, so one row covers both cutting and
        // parsing; "text cut by field length" reads only "12" out of "91234".
        EXPECT_EQ(integerKey(definition(c.type, c.mode, c.position, c.length), c.record), c.key);
    }
}

TEST(IndexKeys, FloatKeys) {
    double value = 1.25;
    std::string raw(reinterpret_cast<const char*>(&value), 8);
    // Mode 0 copies the double's bytes unchanged, so the key decodes back to 1.25.
    EXPECT_EQ(floatKey(definition(DBFIDX_FLOAT, 0, 1, 8), raw), 1.25);
    // Missing high bytes are zero: only the low bytes of 1.25 survive.
    EXPECT_EQ(integerKey(definition(DBFIDX_FLOAT, 0, 1, 4), raw), std::bit_cast<int64_t>(value) & 0xFFFFFFFF);
    // Text mode skips leading spaces and stops at the first character that cannot continue the
    // number, here the "zz".
    EXPECT_EQ(floatKey(definition(DBFIDX_FLOAT, 1, 1, 12), " -1.5e-2zz"), -0.015);
    EXPECT_EQ(floatKey(definition(DBFIDX_FLOAT, 1, 1, 4), ".5"), 0.5);
    // Text that overflows gives infinity rather than a saturated finite value, unlike integer
    // keys; text that underflows gives 0.
    EXPECT_EQ(floatKey(definition(DBFIDX_FLOAT, 1, 1, 8), "1E999"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(floatKey(definition(DBFIDX_FLOAT, 1, 1, 8), "1E-999"), 0.0);
}

TEST(IndexKeys, BinaryKeysPadAndUpperCase) {
    // Binary keys are exactly length bytes wide: bytes past the record's end are zero-filled, as
    // "abcdef" at position 4 with length 5 gives "def" and two zero bytes.
    auto key = [](uint8_t mode, int64_t position, int64_t length, const std::string& record) {
        auto k = indexExtractKey(definition(DBFIDX_BINARY, mode, position, length),
                                 reinterpret_cast<const uint8_t*>(record.data()), static_cast<int64_t>(record.size()));
        return std::string(k.begin(), k.end());
    };
    EXPECT_EQ(key(0, 2, 3, "xSmith"), "Smi");
    EXPECT_EQ(key(0, 4, 5, "abcdef"), std::string("def\0\0", 5));
    EXPECT_EQ(key(0, 9, 3, "abc"), std::string(3, '\0'));
    // Mode 1 upper-cases; mode 0, as in the last case, leaves the bytes unchanged.
    EXPECT_EQ(key(1, 1, 6, "smith!"), "SMITH!");
    // Code-page-437 letters with an upper-case partner, and bytes without one.
    EXPECT_EQ(key(1, 1, 9, bytes({0x84, 0x94, 0x81, 0x82, 0xA4, 0x86, 0x87, 0x8E, 0xE1})),
              bytes({0x8E, 0x99, 0x9A, 0x90, 0xA5, 0x8F, 0x80, 0x8E, 0xE1}));
    EXPECT_EQ(key(0, 1, 2, "ab"), "ab");
}

TEST(IndexKeys, NamesAreTrimmedUpperCasedAndCut) {
    // Names are trimmed of spaces at both ends and upper-cased.
    EXPECT_EQ(normaliseIndexName("  customer "), "CUSTOMER");
    EXPECT_EQ(normaliseIndexName("\tx"), "\tX");  // only spaces are trimmed
    EXPECT_EQ(normaliseIndexName("   "), "");
    EXPECT_EQ(normaliseIndexName(nullptr), "");
    // High bytes are upper-cased with the same table as binary keys in mode 1.
    EXPECT_EQ(normaliseIndexName("\x84rger"),
              "\x8E"
              "RGER");
    std::string longName(200, 'n');
    // Names longer than 127 bytes are cut to 127.
    EXPECT_EQ(normaliseIndexName(longName.c_str()), std::string(127, 'N'));
}

TEST(IndexKeys, KeyWidthByType) {
    // Binary width is the field length; the other four types are always 8 wide whatever the field
    // length, and the unknown type 5 gives 0.
    EXPECT_EQ(indexKeyWidth(definition(DBFIDX_BINARY, 0, 1, 12)), 12);
    for (uint8_t type : {DBFIDX_INTEGER, DBFIDX_FLOAT, DBFIDX_CURRENCY, DBFIDX_DATE})
        EXPECT_EQ(indexKeyWidth(definition(type, 0, 1, 3)), 8);
    EXPECT_EQ(indexKeyWidth(definition(5, 0, 1, 3)), 0);
}

TEST(IndexKeys, OrderIsSignedForIntegersNumericForFloatsWithNaNLast) {
    auto cmp = [](uint8_t type, int64_t a, int64_t b) {
        uint8_t x[8], y[8];
        putI64(x, a);
        putI64(y, b);
        // All keys are 8 bytes here, so only the type decides how the same bits compare.
        return compareKeys(type, x, y, 8);
    };
    auto f = [](double d) { return std::bit_cast<int64_t>(d); };
    EXPECT_LT(cmp(DBFIDX_INTEGER, -1, 1), 0);
    EXPECT_LT(cmp(DBFIDX_DATE, -1, 1), 0);
    // Binary keys compare bytes without sign, so -1, stored as FF bytes, sorts above 1, while
    // integer and date keys compare with sign.
    EXPECT_GT(cmp(DBFIDX_BINARY, -1, 1), 0);  // bytes FF.. above 01..
    EXPECT_LT(cmp(DBFIDX_FLOAT, f(-2.0), f(-1.0)), 0);
    // Float keys compare as numbers, so -0.0 equals 0.0 although their bits differ.
    EXPECT_EQ(cmp(DBFIDX_FLOAT, f(-0.0), f(0.0)), 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN sorts above infinity, and NaNs of either sign compare equal, which gives every float key
    // a place in one total order.
    EXPECT_GT(cmp(DBFIDX_FLOAT, f(nan), f(inf)), 0);
    EXPECT_LT(cmp(DBFIDX_FLOAT, f(-inf), f(nan)), 0);
    EXPECT_EQ(cmp(DBFIDX_FLOAT, f(nan), f(-nan)), 0);
}

TEST(IndexKeys, DefinitionRecordRoundTrips) {
    IndexDefinition def = definition(DBFIDX_DATE, DBFDATE_MMDDYYYY, 0x0102030405LL, 77);
    def.name = "BIRTHDAY";
    def.duplicates = 1;
    uint8_t bytes[kIndexDefinitionSize];
    encodeDefinition(def, bytes);
    // The name sits at the start of the 148-byte record followed by zero bytes.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 9), std::string("BIRTHDAY\0", 9));
    // type, mode and duplicates take single bytes at 128, 129 and 130; position and length are
    // 64-bit values at 132 and 140, and 140 + 8 gives the 148-byte size.
    EXPECT_EQ(bytes[128], DBFIDX_DATE);
    EXPECT_EQ(bytes[129], DBFDATE_MMDDYYYY);
    EXPECT_EQ(bytes[130], 1);
    EXPECT_EQ(bytes[131], 1);
    EXPECT_EQ(getI64(bytes + 132), 0x0102030405LL);
    EXPECT_EQ(getI64(bytes + 140), 77);
    IndexDefinition back;
    decodeDefinition(bytes, &back);
    EXPECT_EQ(back.name, "BIRTHDAY");
    // Round-tripping checks name and position; the 40-bit position shows no high bytes are lost.
    EXPECT_EQ(back.position, def.position);
}

}  // namespace
