// Field value texts by type and display option, format masks, raw and hex texts.
#include <gtest/gtest.h>

#include <cstring>

#include "client/field_text.h"

using namespace tarn::client;

namespace {

// Each int is cut to one char, so 0 and values above 127 go into the string as they stand; for
// example, bytes({'A', 0, 'B'}) is three bytes long.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

// The record holds the double's in-memory bytes, the same way the integer cases hold theirs low
// byte first.
std::string doubleBytes(double value) {
    std::string out(8, '\0');
    std::memcpy(out.data(), &value, 8);
    return out;
}

// The float case works like doubleBytes, with 4 bytes.
std::string floatBytes(float value) {
    std::string out(4, '\0');
    std::memcpy(out.data(), &value, 4);
    return out;
}

}  // namespace

TEST(FieldText, ValuesByTypeAndDisplayOption) {
    struct Case {
        const char* type;
        int display;
        const char* mask;
        std::string record;
        FieldRules rules;
        const char* expected;
    };
    const auto L = FieldRules::List;
    const auto E = FieldRules::Editor;
    // Integers are read low byte first: {0x39, 0x30} is 0x3039 = 12345 ten-thousandths, shown as
    // 1.2345. In List rules a text number wraps into the field's type ("300" as BYTE gives 44,
    // "-1" as WORD gives 65535) or clamps at the QUAD limit; Editor rules keep "300".
    const Case cases[] = {
        {"WORD", 0, "0", bytes({0xFF, 0xFF}), L, "65535"},
        {"INTEGER", 0, "", bytes({0xFF, 0xFF}), L, "-1"},
        {"STRING", 0, "", bytes({'A', 0, 'B'}), L, "A"},
        {"STRING", 1, "", bytes({'A', 0, 'B'}), L, "A<0>B"},
        {"HEX", 0, "", bytes({0x41, 0x0F, 0, 0x42}), L, "41 0F "},
        {"HEX", 1, "", bytes({0x41, 0x0F, 0, 0x42}), L, "41 0F 00 42 "},
        {"LONG", 0, "", bytes({5}), L, "5"},             // missing bytes count as zero
        {"BYTE", 0, "", bytes({0xFE, 0x01}), L, "254"},  // bytes beyond the width are ignored
        {"DWORD", 0, "", bytes({0xFF, 0xFF, 0xFF, 0xFF}), L, "4294967295"},
        {"LONG", 0, "", bytes({0xFF, 0xFF, 0xFF, 0xFF}), L, "-1"},
        {"QUAD", 0, "", bytes({0, 0, 0, 0, 0, 0, 0, 0x80}), L, "-9223372036854775808"},
        {"QUAD", 0, "#,##0", bytes({0x40, 0x42, 0x0F}), L, "1,000,000"},
        {"CURRENCY", 0, "", bytes({0x39, 0x30}), L, "1.2345"},  // 12345 ten-thousandths
        {"CURRENCY", 0, "0.00", bytes({0x39, 0x30}), L, "1.23"},
        {"CURRENCY", 0, "", bytes({0x10, 0x27}), L, "1"},
        {"CURRENCY", 0, "0.00", bytes({0xC7, 0xCF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), L, "-1.23"},
        {"DOUBLE", 0, "", doubleBytes(2.5), L, "2.5"},
        {"DOUBLE", 0, "0.00", doubleBytes(-0.004), L, "0.00"},  // no sign on a rounded zero
        {"SINGLE", 0, "", floatBytes(0.1f), L, "0.1"},
        {"SINGLE", 0, "0.000", floatBytes(2.0f), L, "2.000"},
        {"DOUBLE", 0, "", doubleBytes(1.0 / 0.0), L, "Infinity"},
        // From string: the number the text begins with.
        {"BYTE", 1, "", "300", L, "44"},
        {"BYTE", 1, "", "300", E, "300"},
        {"INTEGER", 1, "", "  -2.5e1xyz", L, "-25"},
        {"LONG", 1, "", "2.5", L, "3"},
        {"WORD", 1, "", "-1", L, "65535"},
        {"LONG", 1, "", "abc", L, "0"},
        {"LONG", 1, "00000", "42", L, "00042"},
        {"CURRENCY", 1, "", "3.14159", L, "3.1416"},
        {"DOUBLE", 1, "", "1e", L, "1"},
        {"SINGLE", 1, "", "0.1", L, "0.1"},
        {"DOUBLE", 1, "", "0.1", E, "0.1"},
        {"QUAD", 1, "", "1e300", L, "9223372036854775807"},
        {"UNKNOWN", 0, "", "abc", L, ""},
    };
    for (const Case& c : cases) {
        // The field starts at byte 1 and is as long as the record, so each case's whole record is
        // the field's value.
        FieldDefinition field{c.type, "f", c.mask, 1, static_cast<int64_t>(c.record.size()), 80, c.display};
        EXPECT_EQ(fieldValueText(field, c.record, c.rules), c.expected)
            << c.type << " display " << c.display << " mask '" << c.mask << "'";
    }
}

// Position is 1-based: {6, 10} starts at 'F' and is cut at the record's end to "FGH". A position
// below 1, a length of 0 or less, or a start past byte 8 gives an empty text. INT64_MAX as a
// length or a position gives a cut text or an empty one.
TEST(FieldText, FieldBytesAreCutAtTheEndOfTheRecord) {
    const std::string record = "ABCDEFGH";
    struct Case {
        int64_t position;
        int64_t length;
        const char* expected;
    } cases[] = {
        {1, 3, "ABC"}, {6, 10, "FGH"},           {8, 1, "H"},        {9, 4, ""}, {0, 4, ""}, {-5, 4, ""}, {2, 0, ""},
        {2, -1, ""},   {3, INT64_MAX, "CDEFGH"}, {INT64_MAX, 2, ""},
    };
    for (const Case& c : cases) {
        FieldDefinition field{"STRING", "f", "", c.position, c.length, 80, 0};
        EXPECT_EQ(fieldValueText(field, record, FieldRules::List), c.expected) << c.position << "," << c.length;
    }
    FieldDefinition number{"LONG", "n", "", 20, 4, 80, 0};
    // No bytes of the field lie in the record, so the LONG reads as 0.
    EXPECT_EQ(fieldValueText(number, record, FieldRules::List), "0");  // no bytes: value zero
}

// '0' forces a digit and '#' drops it when the digit is not needed; ',' groups thousands, and
// other characters are copied. {12, "#.##"} keeps the point as "12.". 2.005 is stored slightly
// below 2.005, so it rounds to "2.00". 99.999 carries over to "100.00". An empty mask gives the
// shortest form, with an exponent for 1e21.
TEST(FieldText, FormatMasks) {
    struct Case {
        double value;
        const char* mask;
        const char* expected;
    } cases[] = {
        {7, "00", "07"},        {123, "00", "123"},         {5, "000", "005"},
        {42, "00000", "00042"}, {3.14159, "0.00", "3.14"},  {2.005, "0.00", "2.00"},
        {0.5, "0.00", "0.50"},  {-1.5, "0.00", "-1.50"},    {1234567.891, "#,##0.00", "1,234,567.89"},
        {0, "#", ""},           {12.5, "#.##", "12.5"},     {12, "#.##", "12."},
        {7, "$0", "$7"},        {7.26, "0.0 kg", "7.3 kg"}, {0.1, "", "0.1"},
        {1e21, "", "1e+21"},    {99.999, "0.00", "100.00"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatNumber(c.value, c.mask), c.expected) << c.value << " " << c.mask;
    EXPECT_EQ(formatInteger(-42, "000"), "-042");
    EXPECT_EQ(formatInteger(INT64_MIN, ""), "-9223372036854775808");
    EXPECT_EQ(formatInteger(1000, "#,#"), "1,000");
    // Currency values are integer ten-thousandths: -5 is -0.0005, and 99995 is 9.9995, which
    // rounds to "10.0" under the one-decimal mask.
    EXPECT_EQ(formatCurrency(-5, ""), "-0.0005");
    EXPECT_EQ(formatCurrency(99995, "0.0"), "10.0");
}

TEST(FieldText, RawAndHexTexts) {
    // rawText writes each NUL byte as "<0>". hexText writes each byte as two upper-case hex digits
    // and a space, and writes nothing for no bytes.
    EXPECT_EQ(rawText(bytes({'a', 0, 'b', 0})), "a<0>b<0>");
    EXPECT_EQ(hexText(bytes({0x00, 0xAB})), "00 AB ");
    EXPECT_EQ(hexText(""), "");
}
