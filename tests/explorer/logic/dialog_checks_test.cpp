// The tool dialogs' checks, messages and the values they hand to the engine.
#include <gtest/gtest.h>

#include <cstring>

#include "explorer/logic/dialog_checks.h"

using namespace explorer;

namespace {

// Returns the message when the result holds a string, otherwise an empty string, so one comparison
// covers both outcomes: an empty result means the call returned something other than a message.
template <typename T>
std::string messageOf(const T& result) {
    return std::holds_alternative<std::string>(result) ? std::get<std::string>(result) : "";
}

// Reads the first 8 bytes of a key as an int64_t in the machine's byte order, which is how the
// seek keys below are compared; the key must hold at least 8 bytes.
int64_t int64Of(const std::string& key) {
    int64_t value = 0;
    std::memcpy(&value, key.data(), 8);
    return value;
}

}  // namespace

// Typed numbers round half away from zero (12.6 gives 13, -2.5 gives -3). Leading spaces and
// trailing junk are ignored, text with no number gives 0, and values beyond the type's range
// saturate at its limits.
TEST(DialogChecks, NumbersTypedIntoBoxes) {
    struct Case {
        const char* text;
        int64_t expected;
        int32_t expected32;
    };
    const Case cases[] = {
        {"12.6", 13, 13},
        {"  -2.5x", -3, -3},
        {"abc", 0, 0},
        {"1e3", 1000, 1000},
        {"1e300", INT64_MAX, INT32_MAX},
        {"-1e300", INT64_MIN, INT32_MIN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(roundedNumber(c.text), c.expected) << c.text;
        EXPECT_EQ(roundedNumber32(c.text), c.expected32) << c.text;
    }
}

// Checks run in order: name, then position, then length. A blank name counts as empty, and
// position or length 0 is refused. For type 4, the sixth input value 0, 3 or 4 gives mode 2, 0 or
// 1.
TEST(DialogChecks, AddIndexChecksAndRequest) {
    struct Case {
        IndexInput input;
        const char* message;
        int32_t type, mode;
    };
    const Case cases[] = {
        {{"", 0, "1", "1", 0, 0, false}, "You must enter a valid index name to continue. Please try again.", 0, 0},
        {{"   ", 0, "1", "1", 0, 0, false}, "You must enter a valid index name to continue. Please try again.", 0, 0},
        {{"a", 0, "0", "1", 0, 0, false},
         "You must enter a valid (1-based) byte position for the key extractor. Please try again.",
         0,
         0},
        {{"a", 0, "1", "0", 0, 0, false},
         "You must enter a valid byte length for the key extractor. Please try again.",
         0,
         0},
        {{"a", 1, "3", "4", 0, 2, true}, nullptr, 1, 1},   // "True"
        {{"a", 2, "3", "4", 1, 2, false}, nullptr, 2, 0},  // "False"
        {{"a", 4, "3", "8", 0, 0, false}, nullptr, 4, 2},  // DBFDATE_YYYYMMDD
        {{"a", 4, "3", "8", 0, 3, false}, nullptr, 4, 0},  // DBFDATE_TIMESTRUCT
        {{"a", 4, "3", "8", 0, 4, false}, nullptr, 4, 1},  // DBFDATE_SYSTEMTIME
    };
    for (const Case& c : cases) {
        auto result = indexRequestFor(c.input);
        if (c.message) {
            EXPECT_EQ(messageOf(result), c.message);
            continue;
        }
        // A case with no message must produce a request. Position "3" becomes 3, and the
        // duplicates flag becomes 1 or 0.
        ASSERT_TRUE(std::holds_alternative<IndexRequest>(result));
        const IndexRequest& r = std::get<IndexRequest>(result);
        EXPECT_EQ(r.type, c.type);
        EXPECT_EQ(r.mode, c.mode);
        EXPECT_EQ(r.position, 3);
        EXPECT_EQ(r.duplicates, c.input.duplicates ? 1 : 0);
    }
    // An overlong name is cut to 127 characters rather than refused.
    auto longName = std::get<IndexRequest>(indexRequestFor({std::string(300, 'n'), 0, "1", "1", 0, 0, false}));
    EXPECT_EQ(longName.name.size(), 127u);
    // Spaces around the name are trimmed before it is quoted.
    EXPECT_EQ(replaceIndexQuestion(" NAME "),
              "An index named 'NAME' already exists in this database. Do you want to replace it? It is built again, in "
              "its place, with the definition you entered.");
}

// The user name is checked before the computer name. Recipient numbers are padded to two digits (7
// gives "07"), while 123 keeps all its digits.
TEST(DialogChecks, UsersMessagesAndDisconnection) {
    EXPECT_EQ(messageOf(userDetailsFor("", "pc")), "You must enter a valid user name to continue. Please try again.");
    EXPECT_EQ(messageOf(userDetailsFor("me", "")),
              "You must enter a valid computer name to continue. Please try again.");
    EXPECT_EQ(std::get<UserDetails>(userDetailsFor("me", "pc")).computer, "pc");
    EXPECT_EQ(recipientText(7, "Ann", "DESK"), "07: Ann at DESK");
    EXPECT_EQ(recipientText(123, "Bo", "X"), "123: Bo at X");
    EXPECT_EQ(messageCheck(""), "You must enter a message to send to the user. Please try again.");
    EXPECT_EQ(messageCheck("hi"), "");
    // The timeout rounds like the boxes above (90.4 gives 90). 0 is accepted, and negatives are
    // refused with the typed text quoted.
    EXPECT_EQ(std::get<int32_t>(disconnectTimeoutFor("0")), 0);
    EXPECT_EQ(std::get<int32_t>(disconnectTimeoutFor("90.4")), 90);
    EXPECT_EQ(messageOf(disconnectTimeoutFor("-5")),
              "-5 is not a valid timeout. Please enter 0 or a number of seconds.");
}

TEST(DialogChecks, LoggingModes) {
    // The engine's logging mode maps to a list position (3 to 0, 1 to 1, 2 to 2). Any other mode,
    // such as 0 or 77, falls to the last item, 3.
    EXPECT_EQ(logModeItem(3), 0);
    EXPECT_EQ(logModeItem(1), 1);
    EXPECT_EQ(logModeItem(2), 2);
    EXPECT_EQ(logModeItem(0), 3);
    EXPECT_EQ(logModeItem(77), 3);
    auto on = std::get<LoggingRequest>(loggingRequestFor("C:\\a.log", 1));
    EXPECT_EQ(on.mode, 1);
    // An empty file name switches logging off whatever the list shows.
    auto off = std::get<LoggingRequest>(loggingRequestFor("", 0));
    EXPECT_EQ(off.mode, 0);
    // A 260-character file name is refused with a message.
    EXPECT_NE(messageOf(loggingRequestFor(std::string(260, 'p'), 0)), "");
}

TEST(DialogChecks, DataSearchRequest) {
    // The last field, 5, is the record count, which bounds the start record to 1 through 5. With
    // extendedCharacters set, "<0>" becomes a single zero byte; without it, the text stays as
    // typed.
    SearchInput input{"abc", false, "1", "0", "0", 5};
    auto plain = std::get<SearchRequest>(searchRequestFor(input));
    EXPECT_EQ(plain.query, "abc");
    EXPECT_EQ(plain.start, 1);
    input.query = "<0>";
    input.extendedCharacters = true;
    EXPECT_EQ(std::get<SearchRequest>(searchRequestFor(input)).query, std::string(1, '\0'));
    input.extendedCharacters = false;
    EXPECT_EQ(std::get<SearchRequest>(searchRequestFor(input)).query, "<0>");

    struct Bad {
        const char* query;
        const char* start;
        const char* position;
        const char* length;
        const char* message;
    };
    // Position and length accept 0 but refuse negatives. Start must lie within 1 and the record
    // count.
    const Bad bad[] = {
        {"", "1", "0", "0", "You must enter some data to search for. Please try again."},
        {"a", "0", "0", "0", "0 is not a valid record to start from. Please enter a number from 1 to 5."},
        {"a", "6", "0", "0", "6 is not a valid record to start from. Please enter a number from 1 to 5."},
        {"a", "1", "-1", "0", "-1 is not a valid position. Please enter 0 or a byte position."},
        {"a", "1", "0", "-2", "-2 is not a valid length. Please enter 0 or a number of bytes."},
    };
    for (const Bad& b : bad) {
        EXPECT_EQ(messageOf(searchRequestFor({b.query, false, b.start, b.position, b.length, 5})), b.message);
    }
}

TEST(DialogChecks, SeekKeysByIndexType) {
    // The key is built from the typed data according to the index type. Type 1 rounds to an
    // integer. Type 3 scales by 10000 and rounds, so 1.23456 becomes 12345.6 and then 12346. Type
    // 2 stores the double. Type 0 is cut or zero-padded to the length.
    auto key = [](int32_t type, const char* data, int64_t length = 8) {
        return std::get<SeekRequest>(seekRequestFor({data, "0", 10, type, length})).key;
    };
    EXPECT_EQ(int64Of(key(1, "12.6")), 13);
    EXPECT_EQ(int64Of(key(1, "-7")), -7);
    EXPECT_EQ(int64Of(key(3, "1.23456")), 12346);
    double d = 0;
    std::memcpy(&d, key(2, "2.5").data(), 8);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(key(0, "abcdef", 4), "abcd");
    EXPECT_EQ(key(0, "ab", 4), std::string("ab\0\0", 4));
    // A translated binary index stores its keys upper-cased, code-page-437 letters included.
    EXPECT_EQ(std::get<SeekRequest>(seekRequestFor({"smith\x84\x87", "0", 10, 0, 8, true})).key,
              std::string("SMITH\x8E\x80\0", 8));
    EXPECT_EQ(std::get<SeekRequest>(seekRequestFor({"smith", "0", 10, 0, 5, false})).key, "smith");
    // Type 4 gives SeekRefused instead of a key or a message.
    EXPECT_TRUE(std::holds_alternative<SeekRefused>(seekRequestFor({"2020", "0", 10, 4, 8})));

    // Empty data is refused first. The key position must lie from 0 to 10 inclusive, so 10 is
    // accepted but -1 and 11 are not.
    EXPECT_EQ(messageOf(seekRequestFor({"", "0", 10, 1, 8})), "You must enter some data to seek. Please try again.");
    EXPECT_EQ(messageOf(seekRequestFor({"1", "-1", 10, 1, 8})), "-1 is not a valid key position. Please try again.");
    EXPECT_EQ(messageOf(seekRequestFor({"1", "11", 10, 1, 8})), "11 is not a valid key position. Please try again.");
    EXPECT_EQ(std::get<SeekRequest>(seekRequestFor({"1", "10", 10, 1, 8})).start, 10);
}

TEST(DialogChecks, JumpKeysAndUserData) {
    // The label names the range 1 to the record count. jumpRowFor turns the typed 1-based number
    // into a zero-based row, so 5 gives 4.
    EXPECT_EQ(jumpLabelText(12), "&Enter record number to jump to (1 to 12):");
    EXPECT_EQ(messageOf(jumpRowFor("0", 5)), "0 is not a valid record index. Please try again.");
    EXPECT_EQ(messageOf(jumpRowFor("6", 5)), "6 is not a valid record index. Please try again.");
    EXPECT_EQ(std::get<int64_t>(jumpRowFor("5", 5)), 4);

    // Each run of line breaks becomes one space, and blank ends are trimmed. Text of only breaks
    // and spaces gives an empty string.
    EXPECT_EQ(keysFromDialogText("first\r\nsecond"), "first second");
    EXPECT_EQ(keysFromDialogText("  a\nb\rc\r\n\r\n"), "a b c");
    EXPECT_EQ(keysFromDialogText("\r\n  "), "");

    const std::string binary("a\0b", 3);
    // Unchanged text writes nothing, and changed text is written. When the stored data holds a
    // zero byte, an unchanged edit still writes nothing, but a changed one asks for confirmation.
    EXPECT_EQ(userDataWriteFor("text", "text", "text"), UserDataWrite::Nothing);
    EXPECT_EQ(userDataWriteFor("text", "text", "new"), UserDataWrite::Write);
    EXPECT_EQ(userDataWriteFor(binary, "a", "a"), UserDataWrite::Nothing);
    EXPECT_EQ(userDataWriteFor(binary, "a", "ab"), UserDataWrite::Confirm);
}
