// The ".lyt" codec: exact bytes, round trips with the reserved byte, damaged and short files.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "client/layout_file.h"

using namespace tarn::client;

namespace {

// Reads a 32-bit word low byte first at a 0-based byte offset, so the test can inspect header
// words directly.
uint32_t read32(const std::string& bytes, size_t offset) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + i])) << (8 * i);
    return value;
}

// The writing counterpart of read32, used to damage single header words in a good file.
void write32(std::string& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

LayoutState ordersState() {
    LayoutState state;
    FieldLayout orders{"ORDERS", {}};
    orders.fields.push_back({"LONG", "Order", "00000", 1, 4, 70, 0});
    orders.fields.push_back({"STRING", "Customer", "", 5, 32, 160, 0});
    orders.fields.push_back({"CURRENCY", "Amount", "0.00", 37, 8, 90, 0});
    state.layouts.push_back(orders);
    // activeLayout is 1-based: 1 selects the only layout here, while 2 and -1 select none, as
    // tested below.
    state.activeLayout = 1;
    state.keys = "k";
    return state;
}

}  // namespace

TEST(LayoutFile, PathReplacesTheLastExtensionWhereverItStands) {
    EXPECT_EQ(layoutFilePathFor("C:\\data\\customers.kvr"), "C:\\data\\customers.lyt");
    // The last '.' anywhere in the path is replaced, even one inside a folder name, so
    // "data.old\customers" becomes "data.lyt". A path with no dot gets ".lyt" appended.
    EXPECT_EQ(layoutFilePathFor("C:\\data.old\\customers"), "C:\\data.lyt");
    EXPECT_EQ(layoutFilePathFor("customers"), "customers.lyt");
    EXPECT_EQ(layoutFilePathFor("a.b.kvr"), "a.b.lyt");
}

TEST(LayoutFile, EmptyStateSavesAHeaderHoldingOnlyTheMagic) {
    const std::string bytes = encodeLayoutFile(LayoutState{});
    // An empty state is just the 293-byte header, with zeros after the magic.
    ASSERT_EQ(bytes.size(), 293u);
    EXPECT_EQ(bytes.substr(0, 10), "TARN.LYT.1");
    EXPECT_EQ(bytes.find_first_not_of('\0', 10), std::string::npos);
}

TEST(LayoutFile, OneLayoutOfThreeFieldsAndAOneCharacterKey) {
    const std::string bytes = encodeLayoutFile(ordersState());
    ASSERT_EQ(bytes.size(), 982u);
    // Stored positions are 1-based: position 294 is byte offset 293, where read32 finds the layout
    // count, and keys position 982 is the last byte, which holds 'k'.
    EXPECT_EQ(read32(bytes, kLytLayoutPosition), 294u);
    EXPECT_EQ(read32(bytes, kLytLayoutSize), 684u);
    EXPECT_EQ(read32(bytes, kLytKeysPosition), 982u);
    EXPECT_EQ(read32(bytes, kLytKeysLength), 1u);
    EXPECT_EQ(read32(bytes, kLytActiveLayout), 1u);
    EXPECT_EQ(read32(bytes, 293), 1u);  // layout count
    EXPECT_EQ(read32(bytes, 297), 3u);  // field count
    // The layout name starts at offset 301, after the two count words, and the first field's type
    // starts at offset 429, 128 bytes later; that is why an overlong name loads back as 127
    // characters.
    EXPECT_EQ(bytes.substr(301, 7), std::string("ORDERS\0", 7));
    EXPECT_EQ(bytes.substr(429, 5), std::string("LONG\0", 5));  // first field's type
    EXPECT_EQ(bytes.back(), 'k');
}

TEST(LayoutFile, RoundTripKeepsEveryFieldAndTheReservedByte) {
    LayoutState state = ordersState();
    state.logFile = "C:\\logs\\orders.log";
    state.logMode = 3;
    // The reserved byte has no meaning in the state but must survive the round trip unchanged.
    state.reserved = 0xA5;
    state.extendedCharacters = 1;
    state.keys = "alpha <66>eta gamma";
    state.layouts.push_back({"Empty", {}});
    state.layouts[0].fields[1].display = 1;
    // With position 2 and length kLargestLayoutRecord - 1, the last byte is 2 + (most - 1) - 1 =
    // most, exactly at the limit, so the field must still load.
    state.layouts[0].fields[2].position = 2;  // the largest record's last byte
    state.layouts[0].fields[2].length = kLargestLayoutRecord - 1;

    const LayoutLoadResult loaded = decodeLayoutFile(encodeLayoutFile(state));
    ASSERT_EQ(loaded.outcome, LayoutLoad::Loaded) << loaded.problem;
    const LayoutState& back = loaded.state;
    EXPECT_EQ(back.logFile, state.logFile);
    EXPECT_EQ(back.logMode, 3);
    EXPECT_EQ(back.reserved, 0xA5);
    EXPECT_EQ(back.extendedCharacters, 1);
    EXPECT_EQ(back.activeLayout, 1);
    EXPECT_EQ(back.keys, state.keys);
    ASSERT_EQ(back.layouts.size(), 2u);
    EXPECT_EQ(back.layouts[1].name, "Empty");
    EXPECT_TRUE(back.layouts[1].fields.empty());
    ASSERT_EQ(back.layouts[0].fields.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const FieldDefinition& a = state.layouts[0].fields[i];
        const FieldDefinition& b = back.layouts[0].fields[i];
        EXPECT_EQ(a.typeName, b.typeName);
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.mask, b.mask);
        EXPECT_EQ(a.position, b.position);
        EXPECT_EQ(a.length, b.length);
        EXPECT_EQ(a.width, b.width);
        EXPECT_EQ(a.display, b.display);
    }
    // Encoding what was decoded gives the same bytes.
    EXPECT_EQ(encodeLayoutFile(back), encodeLayoutFile(state));
}

TEST(LayoutFile, OverlongTextsAreCutToTheirFields) {
    LayoutState state;
    state.logFile = std::string(400, 'L');
    state.layouts.push_back(
        {std::string(200, 'N'), {{"STRINGTYPETOOLONG", std::string(300, 'f'), "0000000000000000000", 1, 1, 1, 0}}});
    const LayoutLoadResult loaded = decodeLayoutFile(encodeLayoutFile(state));
    ASSERT_EQ(loaded.outcome, LayoutLoad::Loaded);
    // Each text loads back cut to a fixed length: 259 for the log file, 127 for names, and 15 for
    // the type and the mask.
    EXPECT_EQ(loaded.state.logFile.size(), 259u);
    EXPECT_EQ(loaded.state.layouts[0].name.size(), 127u);
    EXPECT_EQ(loaded.state.layouts[0].fields[0].typeName.size(), 15u);
    EXPECT_EQ(loaded.state.layouts[0].fields[0].name.size(), 127u);
    EXPECT_EQ(loaded.state.layouts[0].fields[0].mask.size(), 15u);
}

TEST(LayoutFile, AnotherMagicIsIgnored) {
    // A file that is too short for the magic, or has a different magic, even one differing only in
    // the last character, is NotALayout rather than Damaged.
    for (const std::string& bytes : {std::string(), std::string("TARN.LYT"), std::string(293, 'x'),
                                     std::string("TARN.LYT.2") + std::string(283, '\0')}) {
        const LayoutLoadResult loaded = decodeLayoutFile(bytes);
        EXPECT_EQ(loaded.outcome, LayoutLoad::NotALayout);
        EXPECT_TRUE(loaded.state.layouts.empty());
    }
}

TEST(LayoutFile, DamagedFilesGiveAnEmptyStateAndSayWhy) {
    const std::string good = encodeLayoutFile(ordersState());
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"cut in the header", good.substr(0, 100)});
    cases.push_back({"cut in the layouts", good.substr(0, 500)});
    // One byte short of the end cuts off the single key character.
    cases.push_back({"cut before the key", good.substr(0, 981)});
    std::string bytes = good;
    write32(bytes, kLytLayoutPosition, 0);
    // Position 0 is refused because stored positions start at 1.
    cases.push_back({"layout area at position 0", bytes});
    bytes = good;
    write32(bytes, kLytLayoutPosition, 0xFFFFFFF0u);
    cases.push_back({"layout area far outside", bytes});
    bytes = good;
    write32(bytes, kLytLayoutSize, 0xFFFFFFFFu);
    cases.push_back({"layout area size huge", bytes});
    bytes = good;
    write32(bytes, 293, 0x7FFFFFFFu);
    cases.push_back({"layout count huge", bytes});
    bytes = good;
    write32(bytes, 297, 0x40000000u);
    cases.push_back({"field count huge", bytes});
    bytes = good;
    write32(bytes, 297, 2u);
    // A field count of 2 no longer uses up the layout area's stated size, so the mismatch alone is
    // enough to refuse the file.
    cases.push_back({"field count short of the area", bytes});
    bytes = good;
    write32(bytes, kLytKeysPosition, 0xFFFFFFFFu);
    cases.push_back({"keys outside", bytes});
    bytes = good;
    write32(bytes, kLytKeysLength, 0xFFFFFFFFu);
    cases.push_back({"keys length huge", bytes});
    // Every damaged case must give an empty state and say why; a partly filled state is never
    // returned.
    for (const Case& c : cases) {
        const LayoutLoadResult loaded = decodeLayoutFile(c.bytes);
        EXPECT_EQ(loaded.outcome, LayoutLoad::Damaged) << c.what;
        EXPECT_TRUE(loaded.state.layouts.empty()) << c.what;
        EXPECT_TRUE(loaded.state.keys.empty()) << c.what;
        EXPECT_FALSE(loaded.problem.empty()) << c.what;
    }
}

// A field loads only when its position is at least 1, its length is not negative and its last
// byte, position + length - 1, is at most kLargestLayoutRecord. So {most, 0} loads, while {most +
// 1, 0} and {2, most} do not. The extreme values check that the sum is not allowed to overflow
// into range.
TEST(LayoutFile, FieldsOutsideTheLargestRecordAreRefusedByName) {
    const int64_t most = kLargestLayoutRecord;
    const struct {
        int64_t position, length;
        bool loads;
    } cases[] = {
        {1, 0, true},
        {1, most, true},
        {most, 1, true},
        {most, 0, true},
        {0, 1, false},
        {-7, 4, false},
        {1, -1, false},
        {1, most + 1, false},
        {2, most, false},
        {most + 1, 0, false},
        {int64_t{1} << 62, int64_t{1} << 62, false},
        {INT64_MAX, INT64_MAX, false},
        {INT64_MIN, 1, false},
        {5, INT64_MIN, false},
    };
    for (const auto& c : cases) {
        LayoutState state = ordersState();
        state.layouts[0].fields[1].name = "Balance";
        state.layouts[0].fields[1].position = c.position;
        state.layouts[0].fields[1].length = c.length;
        const LayoutLoadResult loaded = decodeLayoutFile(encodeLayoutFile(state));
        const std::string what = std::to_string(c.position) + "/" + std::to_string(c.length);
        if (c.loads) {
            EXPECT_EQ(loaded.outcome, LayoutLoad::Loaded) << what << ": " << loaded.problem;
            continue;
        }
        EXPECT_EQ(loaded.outcome, LayoutLoad::Damaged) << what;
        EXPECT_TRUE(loaded.state.layouts.empty()) << what;
        // The problem text names the field and its layout, so a user can find the bad entry.
        EXPECT_NE(loaded.problem.find("the field 'Balance' of layout 'ORDERS'"), std::string::npos)
            << what << ": " << loaded.problem;
    }
}

TEST(LayoutFile, LayoutNamesCompareWithoutCaseAndActiveLayoutIsChecked) {
    LayoutState state = ordersState();
    // findLayout compares whole names without case and returns a 0-based index, or -1; the prefix
    // "Order" does not match.
    EXPECT_EQ(findLayout(state, "Orders"), 0);
    EXPECT_EQ(findLayout(state, "orders"), 0);
    EXPECT_EQ(findLayout(state, "Order"), -1);
    ASSERT_NE(activeLayout(state), nullptr);
    state.activeLayout = 2;
    EXPECT_EQ(activeLayout(state), nullptr);
    state.activeLayout = -1;
    EXPECT_EQ(activeLayout(state), nullptr);
}

TEST(LayoutFile, RandomDamageNeverReadsOutsideTheFile) {
    // Bytes changed, cut or appended at random: every outcome is a clean result (run under
    // AddressSanitizer in the sanitizer tree).
    LayoutState state = ordersState();
    state.layouts.push_back({"Second", {{"HEX", "h", "", 1, 2, 3, 1}}});
    const std::string good = encodeLayoutFile(state);
    // The fixed seed makes every run damage the file in the same way, so a failure can be
    // repeated.
    std::mt19937 random(20261213);
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = good;
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int c = 0; c < changes; ++c) {
            const size_t at = random() % bytes.size();
            // About a third of the changed bytes become 0xFF, which tends to turn length and count
            // words into huge values.
            bytes[at] = static_cast<char>(random() % 3 == 0 ? 0xFF : random());
        }
        // Every third round also cuts the file at a random length, and every seventh round appends
        // up to 49 bytes.
        if (round % 3 == 0) bytes.resize(random() % (bytes.size() + 1));
        if (round % 7 == 0) bytes += std::string(random() % 50, 'z');
        const LayoutLoadResult loaded = decodeLayoutFile(bytes);
        // A Loaded outcome is allowed when the damage misses anything that is checked; any other
        // outcome must leave nothing behind.
        if (loaded.outcome != LayoutLoad::Loaded) {
            EXPECT_TRUE(loaded.state.layouts.empty());
            EXPECT_TRUE(loaded.state.keys.empty());
        }
    }
}
