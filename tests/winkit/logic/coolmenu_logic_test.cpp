// Tests of the owner-drawn menu kit's plain logic: schemes, item texts, data sections,
// mnemonics, metrics and layout, and image-strip pixels in every stored format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "logic/coolmenu_logic.h"

using namespace coolmenu;

namespace {

// Face and shadow colours passed to the scheme functions as the system's. Classic copies them into
// its slots.
const Color kFace = rgb(212, 208, 200);
const Color kShadow = rgb(128, 128, 128);

// Only the sign of index is used. Names match whole and without regard to case, so "Royal",
// "Metals" and "" fail. A failure returns false, clears useScheme and leaves the colours as they
// were.
TEST(CoolMenuSchemes, NamesMatchIgnoringCaseAndOthersSwitchToSystemColours) {
    struct Case {
        const char* name;
        int index;
    } cases[] = {{"Classic", 0}, {"royale", 1}, {"VOLCANO", 2}, {"oLiVe", 3},  {"Forest", 4},
                 {"metal", 5},   {"", -1},      {"Royal", -1},  {"Metals", -1}};
    for (const Case& c : cases) {
        MenuOptions options;
        applyDefaults(options, kFace, kShadow);
        // A marker colour that shows whether a failed selection left the colours untouched.
        options.colors[kText] = rgb(1, 2, 3);
        EXPECT_EQ(selectScheme(options, c.name, kFace, kShadow), c.index >= 0) << c.name;
        EXPECT_EQ(options.useScheme, c.index >= 0) << c.name;
        if (c.index < 0) {
            EXPECT_EQ(options.colors[kText], rgb(1, 2, 3)) << "colours kept";
        }
    }
}

TEST(CoolMenuSchemes, LoadBorderAndAllNineColours) {
    MenuOptions options;
    ASSERT_TRUE(selectScheme(options, "royale", kFace, kShadow));
    EXPECT_TRUE(options.border);
    // The nine slots compared in slot-index order.
    const std::array<Color, kColorSlots> royale = {rgb(255, 255, 255), rgb(0, 0, 255),     rgb(255, 255, 255),
                                                   rgb(0, 0, 100),     rgb(128, 128, 128), rgb(0, 0, 128),
                                                   rgb(192, 192, 192), rgb(255, 255, 255), rgb(0, 0, 255)};
    EXPECT_EQ(options.colors, royale);

    // Classic has no border and borrows the system's face and shadow of the moment.
    ASSERT_TRUE(selectScheme(options, "CLASSIC", rgb(1, 1, 1), rgb(2, 2, 2)));
    EXPECT_FALSE(options.border);
    EXPECT_EQ(options.colors[kImageColumn], rgb(1, 1, 1));
    EXPECT_EQ(options.colors[kSeparator], rgb(2, 2, 2));
    EXPECT_EQ(options.colors[kMenuBorder], rgb(1, 1, 1));
    EXPECT_EQ(options.colors[kSelectedBackground], rgb(189, 207, 236));
}

TEST(CoolMenuSchemes, DisplayNamesAndOptionDefaults) {
    const char* names[] = {"Classic", "Royale", "Volcano", "Olive", "Forest", "Metal"};
    for (int i = 0; i < kSchemeCount; ++i) EXPECT_STREQ(schemeDisplayName(i), names[i]);
    EXPECT_STREQ(schemeDisplayName(6), "");
    EXPECT_STREQ(schemeDisplayName(-1), "");

    MenuOptions options;
    std::array<Color, kColorSlots> colors{};
    colors[kMenuBorder] = rgb(9, 9, 9);
    // The negative sizes given here come out as 16, 16 and 22, and the colours are taken from the
    // array. The second call shows that 24, 0 and 30 are kept as given, a zero image height
    // included.
    setAllOptions(options, 7, -1, -5, 2, -1, 0, colors);
    EXPECT_TRUE(options.initialised);  // later defaults must not undo what was set
    EXPECT_TRUE(options.useScheme);
    EXPECT_TRUE(options.border);
    EXPECT_FALSE(options.stretchSideBar);
    EXPECT_EQ(options.imageWidth, 16);
    EXPECT_EQ(options.imageHeight, 16);
    EXPECT_EQ(options.sideBarWidth, 22);
    EXPECT_EQ(options.colors[kMenuBorder], rgb(9, 9, 9));
    setAllOptions(options, 0, 24, 0, 0, 30, 1, colors);
    EXPECT_EQ(options.imageWidth, 24);
    EXPECT_EQ(options.imageHeight, 0);
    EXPECT_EQ(options.sideBarWidth, 30);
    EXPECT_FALSE(options.useScheme);
}

// Text splits as caption|shortcut|image and is trimmed. An image that is non-numeric or negative
// becomes 0. A tab separates the shortcut as in resource menus. Empty, blank or "|" text, "-" and
// "||3" all count as separators, and "-" keeps its caption while "||3" keeps image 3.
TEST(CoolMenuText, SplitsCaptionShortcutAndImage) {
    struct Case {
        const char* text;
        const char* caption;
        const char* shortcut;
        int image;
        bool separator;
    } cases[] = {
        {"Create a &new database...|Ctrl+N|21", "Create a &new database...", "Ctrl+N", 21, false},
        {"  Recent &files  ", "Recent &files", "", 0, false},  // no "|": trimmed, nothing else
        {"&Index seek...||25", "&Index seek...", "", 25, false},
        {"C:\\db\\a.kvr||18", "C:\\db\\a.kvr", "", 18, false},
        {"&Open|Ctrl+O|0", "&Open", "Ctrl+O", 0, false},
        {"&Open|Ctrl+O|1", "&Open", "Ctrl+O", 1, false},
        {"&Open|Ctrl+O|x", "&Open", "Ctrl+O", 0, false},
        {"&Open|Ctrl+O|-4", "&Open", "Ctrl+O", 0, false},
        {"&Open\tCtrl+O", "&Open", "Ctrl+O", 0, false},  // ordinary resource menu text
        {"", "", "", 0, true},
        {"   ", "", "", 0, true},
        {"|", "", "", 0, true},
        {"-", "-", "", 0, true},
        {"||3", "", "", 3, true},
    };
    for (const Case& c : cases) {
        ItemText item = parseItemText(c.text);
        EXPECT_EQ(item.caption, c.caption) << c.text;
        EXPECT_EQ(item.shortcut, c.shortcut) << c.text;
        EXPECT_EQ(item.image, c.image) << c.text;
        EXPECT_EQ(item.separator, c.separator) << c.text;
    }
    // measuredText joins caption and shortcut with a run of spaces. With no shortcut it is the
    // trimmed caption alone.
    EXPECT_EQ(measuredText(parseItemText("&Save|Ctrl+S|17")), "&Save        Ctrl+S");
    EXPECT_EQ(measuredText(parseItemText(" &Save |")), "&Save");
}

// Entries with ID 0 or empty text are dropped, and a repeated ID keeps its first text. Records are
// "id\ntext" joined by CR, with none after the last, and lookup matches the whole ID.
TEST(CoolMenuText, DataSectionKeepsFirstTextOfEachIdInMenuOrder) {
    std::vector<MenuTextEntry> entries = {{1, "&File"}, {12, "&Open"},  {0, ""},
                                          {2, "E&xit"}, {12, "&Again"}, {120, "Recent"}};
    std::string section = buildDataSection(entries);
    EXPECT_EQ(section, "1\n&File\r12\n&Open\r2\nE&xit\r120\nRecent");
    EXPECT_EQ(dataSectionLookup(section, 1), "&File");  // the first entry is found too
    EXPECT_EQ(dataSectionLookup(section, 12), "&Open");
    EXPECT_EQ(dataSectionLookup(section, 120), "Recent");  // the last one, without a CR after
    EXPECT_EQ(dataSectionLookup(section, 2), "E&xit");
    EXPECT_EQ(dataSectionLookup(section, 20), "");  // "2" and "120" do not answer for 20
    EXPECT_EQ(dataSectionLookup(section, 0), "");
    EXPECT_EQ(buildDataSection({{5, ""}}), "");
}

// The mnemonic is the character after a single '&'. A "&&" is a literal ampersand. Grayed items
// are skipped, and the result is the item's index or -1.
TEST(CoolMenuText, MnemonicSearchTakesFirstEnabledMatchIgnoringCase) {
    std::vector<MnemonicCandidate> menu = {
        {"&Open", false}, {"Rec&ent", false}, {"T&o do", false}, {"Save && &Quit", false}};
    EXPECT_EQ(findMnemonic(menu, 'o'), 0);
    EXPECT_EQ(findMnemonic(menu, 'O'), 0);
    EXPECT_EQ(findMnemonic(menu, 'e'), 1);
    EXPECT_EQ(findMnemonic(menu, 'q'), 3);
    EXPECT_EQ(findMnemonic(menu, '&'), -1);  // "&&" is a plain ampersand
    EXPECT_EQ(findMnemonic(menu, ' '), -1);
    EXPECT_EQ(findMnemonic(menu, 'x'), -1);
    menu[0].grayed = true;
    EXPECT_EQ(findMnemonic(menu, 'o'), 2);
    menu[2].grayed = true;
    EXPECT_EQ(findMnemonic(menu, 'o'), -1);
}

// Separators measure 0 by 8. An item is 16 + text width + 14 wide, plus the side bar. Its height
// is the larger of image and text height plus 8 with a scheme, or plus 4 without one. For example
// max(16,13)+8 = 24, max(16,20)+8 = 28, max(16,13)+4 = 20 and max(0,2)+4 = 6.
TEST(CoolMenuLayout, MeasuresItemsAndSeparators) {
    MenuOptions options;
    applyDefaults(options, kFace, kShadow);
    EXPECT_EQ(measureItem(options, true, Size{80, 13}, 22).width, 0);
    EXPECT_EQ(measureItem(options, true, Size{80, 13}, 22).height, 8);
    Size item = measureItem(options, false, Size{80, 13}, 0);
    EXPECT_EQ(item.width, 16 + 80 + 14);
    EXPECT_EQ(item.height, 16 + 8);  // the image is taller than the text
    EXPECT_EQ(measureItem(options, false, Size{80, 20}, 22).height, 28);
    EXPECT_EQ(measureItem(options, false, Size{80, 20}, 22).width, 16 + 80 + 14 + 22);
    options.useScheme = false;
    EXPECT_EQ(measureItem(options, false, Size{80, 13}, 0).height, 20);
    options.imageHeight = 0;
    EXPECT_EQ(measureItem(options, false, Size{80, 2}, 0).height, 6);
}

TEST(CoolMenuLayout, PlacesColumnsCaptionsAndAlignedShortcuts) {
    MenuOptions options;
    applyDefaults(options, kFace, kShadow);
    // Two items of one menu share the widest shortcut, so both shortcuts start at one x.
    const int widest = 45;
    // Item 200 by 24 with 13-pixel text. The shortcut starts at 200 - 45 - 10 = 145. The caption
    // is 6 past the 24-pixel column, at 30. Text top is (24-13)/2 = 5, the image top is (24-16)/2
    // = 4, and the separator is at half height, 12.
    ItemLayout first = layoutItem(options, 200, 24, 0, false, false, widest, 13);
    ItemLayout second = layoutItem(options, 200, 24, 0, true, false, widest, 13);
    EXPECT_EQ(first.shortcutX, 200 - 45 - 10);
    EXPECT_EQ(second.shortcutX, first.shortcutX);

    EXPECT_EQ(first.imageColumn.right, 24);
    EXPECT_EQ(first.background.left, 24);
    EXPECT_TRUE(first.selection.empty());
    EXPECT_EQ(first.captionX, 30);
    EXPECT_EQ(first.textTop, 5);
    EXPECT_EQ(first.imageX, 5);  // centred in the 24-pixel column, one further right
    EXPECT_EQ(first.imageY, 4);
    EXPECT_EQ(first.separatorLine.left, 30);
    EXPECT_EQ(first.separatorLine.top, 12);
    EXPECT_EQ(first.checkBox.left, 5);
    EXPECT_EQ(first.checkBox.top, 4);

    EXPECT_TRUE(second.imageColumn.empty());  // a selected item has no image column
    EXPECT_EQ(second.selection.left, 0);
    // Selected items put the image at the plain centre, 4. Grayed or unselected ones sit one pixel
    // right, at 5.
    EXPECT_EQ(second.imageX, 4);
    EXPECT_EQ(layoutItem(options, 200, 24, 0, true, true, 0, 13).imageX, 5);  // grayed

    // A 22-pixel side bar shifts the column, caption, image and check box right by 22: 46, 52, 27
    // and 27.
    ItemLayout withSideBar = layoutItem(options, 200, 24, 22, false, false, widest, 13);
    EXPECT_EQ(withSideBar.imageColumn.right, 46);
    EXPECT_EQ(withSideBar.captionX, 52);
    EXPECT_EQ(withSideBar.imageX, 27);
    EXPECT_EQ(withSideBar.checkBox.left, 27);

    options.useScheme = false;
    // Without a scheme there is no image column, the background starts at 0 and the caption is at
    // 24.
    ItemLayout system = layoutItem(options, 200, 20, 0, false, false, 0, 13);
    EXPECT_TRUE(system.imageColumn.empty());
    EXPECT_EQ(system.background.left, 0);
    EXPECT_EQ(system.captionX, 24);
    EXPECT_EQ(system.imageX, 4);
}

TEST(CoolMenuLayout, ColoursFollowSchemeSelectionAndGraying) {
    MenuOptions options;
    selectScheme(options, "Volcano", kFace, kShadow);
    // Each system colour differs in red only, so every field shows which system colour it came
    // from. Text is the second, background the first, highlight the third and fourth, and check
    // box fill and mark the seventh and eighth.
    SystemColors system{rgb(1, 0, 0), rgb(2, 0, 0), rgb(3, 0, 0), rgb(4, 0, 0),
                        rgb(5, 0, 0), rgb(6, 0, 0), rgb(7, 0, 0), rgb(8, 0, 0)};
    ItemColors normal = itemColors(options, system, false, false);
    EXPECT_EQ(normal.text, rgb(255, 255, 0));
    EXPECT_EQ(normal.background, rgb(100, 0, 0));
    EXPECT_EQ(normal.imageColumn, rgb(255, 153, 0));
    EXPECT_TRUE(normal.fillImageColumn);
    ItemColors selected = itemColors(options, system, true, false);
    EXPECT_EQ(selected.background, rgb(128, 0, 0));
    EXPECT_EQ(selected.frame, rgb(255, 156, 156));
    EXPECT_EQ(selected.imageColumn, selected.background);  // images sit on the selection
    EXPECT_EQ(itemColors(options, system, true, true).text, rgb(96, 96, 0));

    options.useScheme = false;
    ItemColors plain = itemColors(options, system, false, false);
    EXPECT_EQ(plain.text, rgb(2, 0, 0));
    EXPECT_EQ(plain.background, rgb(1, 0, 0));
    EXPECT_EQ(plain.checkBoxFill, rgb(7, 0, 0));
    EXPECT_EQ(plain.checkMark, rgb(8, 0, 0));
    ItemColors highlighted = itemColors(options, system, true, false);
    EXPECT_EQ(highlighted.text, rgb(4, 0, 0));
    EXPECT_EQ(highlighted.background, rgb(3, 0, 0));
    EXPECT_EQ(highlighted.frame, rgb(3, 0, 0));
    EXPECT_TRUE(itemColors(options, system, false, true).embossGrayed);
}

// ---- Image strips ----------------------------------------------------------------------------

const Color kMagenta = rgb(255, 66, 255);
// Ink and paper are the two colours a 1-bit strip can hold. Paper serves as the transparent colour
// there.
const Color kInk = rgb(255, 0, 0);
const Color kPaper = rgb(0, 0, 0);

// A picture, row by row from the top.
struct Picture {
    // Pixels are stored row by row from the top, so (x, y) is at y * width + x.
    int width, height;
    std::vector<Color> pixels;
    Color at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Both writers store little-endian, low byte first, as the DIB header needs.
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Encodes a picture as a packed DIB: 1, 4, 8 bits with a palette; 16 bits as 5-5-5 or, with
// bitFields, 5-6-5; 24 and 32 bits as byte triples.
std::vector<uint8_t> encodeDib(const Picture& picture, int bpp, bool bitFields = false, bool topDown = false) {
    // The palette lists the picture's distinct colours in first-seen order, and only at 8 bits or
    // fewer. At 1 bit the picture must therefore hold no more than two colours.
    std::vector<Color> palette;
    if (bpp <= 8) {
        for (Color c : picture.pixels)
            if (std::find(palette.begin(), palette.end(), c) == palette.end()) palette.push_back(c);
    }
    std::vector<uint8_t> out;
    // BITMAPINFOHEADER: size 40, width, height made negative for top-down rows, 1 plane, bit
    // count, and compression 3 (BI_BITFIELDS) or 0 (BI_RGB).
    put32(out, 40);
    put32(out, static_cast<uint32_t>(picture.width));
    put32(out, static_cast<uint32_t>(topDown ? -picture.height : picture.height));
    put16(out, 1);
    put16(out, static_cast<uint32_t>(bpp));
    put32(out, bitFields ? 3 : 0);
    // Size image, the two resolutions, colours used (slot 3, the palette size) and colours
    // important.
    for (int i = 0; i < 5; ++i) put32(out, i == 3 ? static_cast<uint32_t>(palette.size()) : 0);
    // Each palette entry is an RGBQUAD: blue, green, red, then a zero byte.
    for (Color c : palette) {
        out.push_back(static_cast<uint8_t>(blueOf(c)));
        out.push_back(static_cast<uint8_t>(greenOf(c)));
        out.push_back(static_cast<uint8_t>(redOf(c)));
        out.push_back(0);
    }
    // Red, green and blue masks for 5-6-5 follow the header. The palette is empty at 16 bits.
    if (bitFields) {
        put32(out, 0xF800);
        put32(out, 0x07E0);
        put32(out, 0x001F);
    }
    // Rows are padded to 4 bytes. For width 8, 24 bits gives (192+31)/32*4 = 24 bytes and 1 bit
    // gives (8+31)/32*4 = 4 bytes.
    const size_t stride = ((static_cast<size_t>(picture.width) * bpp + 31) / 32) * 4;
    for (int stored = 0; stored < picture.height; ++stored) {
        // Bottom-up data stores the picture's last row first.
        int y = topDown ? stored : picture.height - 1 - stored;
        std::vector<uint8_t> row(stride, 0);
        for (int x = 0; x < picture.width; ++x) {
            Color c = picture.at(x, y);
            uint32_t index = static_cast<uint32_t>(std::find(palette.begin(), palette.end(), c) - palette.begin());
            int r = redOf(c), g = greenOf(c), b = blueOf(c);
            switch (bpp) {
                case 1:
                    // At 1 bit the leftmost pixel takes the high bit: x = 0 shifts by 7. At 4 bits
                    // an even x takes the high nibble.
                    row[x / 8] |= static_cast<uint8_t>(index << (7 - x % 8));
                    break;
                case 4:
                    row[x / 2] |= static_cast<uint8_t>(index << (x % 2 == 0 ? 4 : 0));
                    break;
                case 8:
                    row[x] = static_cast<uint8_t>(index);
                    break;
                case 16: {
                    // Red 255 becomes 31 << 11 = 0xF800 in 5-6-5 and 31 << 10 = 0x7C00 in 5-5-5.
                    // Green keeps 6 bits only in 5-6-5.
                    uint32_t v = bitFields ? ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)
                                           : ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
                    row[2 * x] = static_cast<uint8_t>(v);
                    row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
                    break;
                }
                default: {
                    // 24 and 32 bits store blue, green, red at x*3 or x*4. The fourth byte at 32
                    // bits stays 0 from the zeroed row.
                    size_t at = static_cast<size_t>(x) * (bpp / 8);
                    row[at] = static_cast<uint8_t>(b);
                    row[at + 1] = static_cast<uint8_t>(g);
                    row[at + 2] = static_cast<uint8_t>(r);
                }
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// Two 4x4 images side by side: image 1 all ink; image 2 an ink diagonal on the transparent
// colour, whose bottom-left corner is the transparent colour.
Picture twoImageStrip(Color transparent) {
    // The whole strip starts as ink. The right half then gets the diagonal x - 4 == y in ink, on
    // the transparent colour.
    Picture p{8, 4, std::vector<Color>(32, kInk)};
    for (int y = 0; y < 4; ++y)
        for (int x = 4; x < 8; ++x) p.pixels[y * 8 + x] = (x - 4 == y) ? kInk : transparent;
    p.pixels[3 * 8 + 4] = transparent;  // bottom-left corner of image 2
    return p;
}

TEST(CoolMenuImages, CutsImageReplacesTransparentColourInEveryFormat) {
    struct Format {
        int bpp;
        bool bitFields;
        bool topDown;
    } formats[] = {{1, false, false}, {4, false, false},  {8, false, false},  {16, false, false},
                   {16, true, false}, {24, false, false}, {32, false, false}, {24, false, true}};
    const Color background = rgb(0, 0, 128);
    for (const Format& f : formats) {
        SCOPED_TRACE(testing::Message() << f.bpp << " bits" << (f.bitFields ? " 5-6-5" : "")
                                        << (f.topDown ? " top-down" : ""));
        // A 1-bit strip has room for two colours only.
        Color transparent = f.bpp == 1 ? kPaper : kMagenta;
        Picture strip = twoImageStrip(transparent);
        // The transparent colour is read from the image's corner that comes first in storage. That
        // is bottom-left for bottom-up data and top-left, (4,0), for top-down, so top-down needs
        // that pixel transparent too.
        if (f.topDown) strip.pixels[4] = transparent;  // the first stored pixel is then top-left
        std::vector<uint8_t> bytes = encodeDib(strip, f.bpp, f.bitFields, f.topDown);
        Dib dib;
        ASSERT_TRUE(parsePackedDib(bytes.data(), bytes.size(), dib));
        ASSERT_EQ(dib.width, 8);

        // Image numbers start at 1. The result is 6 wide, the 4-pixel image plus two pixels of
        // room for a shadow.
        MenuImage image = composeMenuImage(dib, 2, 4, 4, background, false);
        ASSERT_EQ(image.width, 6);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                bool ink = strip.at(x + 4, y) == kInk;
                EXPECT_EQ(image.at(x, y), ink ? kInk : background) << x << "," << y;
            }
        }
        // Without a shadow, the extra margin is left as kUntouched.
        EXPECT_EQ(image.at(5, 5), kUntouched);  // no shadow asked for

        MenuImage first = composeMenuImage(dib, 1, 4, 4, background, false);
        // Image 1 is ink throughout, its corner too: ink is its transparent colour there.
        EXPECT_EQ(first.at(0, 3), background);
        EXPECT_EQ(first.at(2, 2), background);
    }
}

// Each non-transparent pixel at (x,y) casts kShadowColor at (x+2,y+2), but never over a pixel of
// the image itself.
TEST(CoolMenuImages, ShadowRepeatsImagePixelsTwoRightAndDownInGrey) {
    Picture strip = twoImageStrip(kMagenta);
    std::vector<uint8_t> bytes = encodeDib(strip, 24);
    Dib dib;
    ASSERT_TRUE(parsePackedDib(bytes.data(), bytes.size(), dib));
    const Color background = rgb(10, 20, 30);
    MenuImage image = composeMenuImage(dib, 2, 4, 4, background, true);
    // Diagonal ink at (0,0),(1,1),(2,2); the corner (0,3) is transparent; (3,3) is ink.
    EXPECT_EQ(image.at(0, 0), kInk);
    EXPECT_EQ(image.at(3, 3), kInk);          // the image stays above the shadow of (1,1)
    EXPECT_EQ(image.at(3, 1), background);    // transparent, no shadow under it
    EXPECT_EQ(image.at(2, 3), background);    // (0,1) is transparent: it casts no shadow
    EXPECT_EQ(image.at(4, 4), kShadowColor);  // shadows of (2,2) and (3,3) beyond the image
    EXPECT_EQ(image.at(5, 5), kShadowColor);
    EXPECT_EQ(image.at(4, 0), kUntouched);  // the margin outside any shadow stays as it is
}

TEST(CoolMenuImages, ImagesOutsideTheStripAndDamagedBitmapsDrawNothing) {
    Picture strip = twoImageStrip(kMagenta);
    std::vector<uint8_t> bytes = encodeDib(strip, 8);
    Dib dib;
    ASSERT_TRUE(parsePackedDib(bytes.data(), bytes.size(), dib));
    // Index 0 and index 3 fall outside the two-image strip. A height of 5 exceeds the strip, and a
    // zero width or a huge index also draws nothing.
    EXPECT_EQ(composeMenuImage(dib, 0, 4, 4, kPaper, false).width, 0);
    EXPECT_EQ(composeMenuImage(dib, 3, 4, 4, kPaper, false).width, 0);
    EXPECT_EQ(composeMenuImage(dib, 1, 4, 5, kPaper, false).width, 0);
    EXPECT_EQ(composeMenuImage(dib, 1, 0, 4, kPaper, false).width, 0);
    EXPECT_EQ(composeMenuImage(dib, 0x7FFFFFFF, 4, 4, kPaper, false).width, 0);

    // A rejection must both return false and leave width 0 in the output.
    auto rejects = [](std::vector<uint8_t> data) {
        Dib out;
        return !parsePackedDib(data.data(), data.size(), out) && out.width == 0;
    };
    // One byte short of the pixel data.
    std::vector<uint8_t> truncated(bytes.begin(), bytes.end() - 1);
    EXPECT_TRUE(rejects(truncated));
    // 30 bytes, shorter than the 40-byte header.
    EXPECT_TRUE(rejects(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 30)));
    std::vector<uint8_t> hugeWidth = bytes;
    // Byte 7 is the top byte of the width field, bytes 4 to 7.
    hugeWidth[7] = 0x7F;  // width 0x7F000008
    EXPECT_TRUE(rejects(hugeWidth));
    std::vector<uint8_t> rle = bytes;
    // Byte 16 is the low byte of the compression field, and 1 there is BI_RLE8.
    rle[16] = 1;  // run-length compressed
    EXPECT_TRUE(rejects(rle));
    std::vector<uint8_t> badDepth = bytes;
    // Byte 14 is the bit count, and 2 is not one of the encoded depths.
    badDepth[14] = 2;
    EXPECT_TRUE(rejects(badDepth));
    std::vector<uint8_t> hugeHeader = bytes;
    // Byte 1 raises the header size from 40 to 0x1028, past the end of the data.
    hugeHeader[1] = 0x10;
    EXPECT_TRUE(rejects(hugeHeader));
    EXPECT_TRUE(rejects({}));
}

}  // namespace
