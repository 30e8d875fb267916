// Decryption keys: the extended-characters notation and the key for each record.
#include <gtest/gtest.h>

#include "client/keys.h"

using namespace tarn::client;

TEST(DecryptionKeys, ExtendedCharactersNotation) {
    struct Case {
        const char* keys;
        std::string expected;
    } cases[] = {
        {"<65>", "A"},      {"x<65><66>y", "xABy"}, {"<0>", std::string(1, '\0')}, {"<255>", std::string(1, '\xFF')},
        {"<256>", "<256>"},                       // beyond a byte: left as it stands
        {"<065>", "<065>"},                       // leading zeros are not the notation
        {"<6", "<6"},       {"<60>54>", "<54>"},  // one pass per n in ascending order: "<54>" formed at 60 stays
        {"<6<50>>", ">"},                         // ... while "<62>" formed by <50> (byte "2") is replaced at 62
    };
    for (const Case& c : cases) EXPECT_EQ(expandExtendedCharacters(c.keys), c.expected) << c.keys;

    LayoutState state;
    state.keys = "<65>bc";
    EXPECT_EQ(effectiveKeys(state), "<65>bc");  // flag cleared: four characters stay
    state.extendedCharacters = 1;
    EXPECT_EQ(effectiveKeys(state), "Abc");
}

TEST(DecryptionKeys, KeyForRecord) {
    struct Case {
        const char* keys;
        int64_t record;
        const char* expected;
    } cases[] = {
        {"one two three", 1, "one"},
        {"one two three", 3, "three"},
        {"one two three", 4, "one two three"},
        {"single", 1, "single"},
        {"single", 2, "single"},
        {"", 1, ""},
        {"a  b", 2, ""},
        {"a  b", 3, "b"},
        {"one two", 0, "one two"},
    };
    for (const Case& c : cases) EXPECT_EQ(keyForRecord(c.keys, c.record), c.expected) << c.keys << " " << c.record;
    LayoutState state;
    state.keys = "<65> <66>";
    state.extendedCharacters = 1;
    EXPECT_EQ(recordKey(state, 2), "B");
}
