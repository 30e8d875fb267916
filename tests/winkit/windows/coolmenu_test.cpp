// The owner-drawn menu kit in real menus and windows under wine: converting menus, items drawn
// into a 32-bit memory DC and checked pixel by pixel against the scheme's colours and the image
// strip (bitmap 101), measuring, mnemonics, and registered windows with their properties.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "coolmenu.h"
#include "logic/coolmenu_logic.h"

namespace {

using coolmenu::rgb;

std::map<int, std::string>& texts() {
    static std::map<int, std::string> table;
    return table;
}

const char* CALLBACK provider(int id) {
    auto found = texts().find(id);
    return found == texts().end() ? "" : found->second.c_str();
}

const wchar_t* CALLBACK wideProvider(int id) { return id == 7 ? L"&Wide text|Ctrl+W|0" : L""; }

// A one-letter ANSI separator text followed in memory by bytes that could pass for UTF-16.
const char* CALLBACK dashProvider(int) {
    // Static storage keeps the returned pointer valid after the call returns; the id is ignored,
    // so every item asked about gets these same bytes.
    static const char buffer[] = {'-', 0, 'X', 0, 1, 0, 0, 0};
    return buffer;
}

// A 32-bit top-down drawing surface whose pixels can be read back exactly.
struct Surface {
    // Memory DC that stays alive for the surface's lifetime; drawing goes through it and the
    // pixels land in the DIB section below.
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    // The DC's original bitmap, kept so the destructor can select it back before deleting ours,
    // because a bitmap still selected into a DC must not be deleted.
    HGDIOBJ previous = nullptr;
    // Points into the DIB section's own memory, owned by bitmap, and is valid only while bitmap
    // exists.
    uint32_t* bits = nullptr;
    int width, height;
    // A negative biHeight makes the DIB top-down, so image row y is memory row y, and at() can
    // index bits[y * width + x] directly. At 32 bits per pixel, rows need no padding.
    Surface(int w, int h) : width(w), height(h) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* pixels = nullptr;
        dc = CreateCompatibleDC(nullptr);
        // CreateDIBSection writes the address of the pixel memory into pixels; the memory is freed
        // with the bitmap.
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
        bits = static_cast<uint32_t*>(pixels);
        previous = SelectObject(dc, bitmap);
    }
    // Tears down in reverse order of construction: restore the DC's old bitmap, then delete ours,
    // then the DC.
    ~Surface() {
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    COLORREF at(int x, int y) const {
        // GDI may batch drawing calls, so the batch is flushed before memory is read. Without the
        // flush, a read could see pixels from before the latest draw.
        GdiFlush();
        uint32_t v = bits[y * width + x];
        // Memory holds 0x00RRGGBB while a COLORREF is 0x00BBGGRR, so the channels are swapped
        // through RGB. For example, a stored 0x00FF0000 becomes RGB(255, 0, 0).
        return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    }
    // Counts pixels equal to colour in the half-open rectangle [x0, x1) by [y0, y1). For example,
    // count(c, 0, 0, 24, 24) checks 576 pixels, so a result of 24 * 24 means the whole square is
    // c. Each pixel goes through at(), so reads are exact but flush every time.
    int count(COLORREF colour, int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += at(x, y) == colour;
        return n;
    }
    // Leftmost column in [x0, x1) holding colour, or -1.
    int firstColumnWith(COLORREF colour, int x0, int x1) const {
        for (int x = x0; x < x1; ++x)
            if (count(colour, x, 0, x + 1, height) > 0) return x;
        return -1;
    }
};

struct ScopedMenu {
    // Created along with the object and destroyed with it, so each test gets a fresh popup menu
    // without cleaning up by hand.
    HMENU menu = CreatePopupMenu();
    ~ScopedMenu() { DestroyMenu(menu); }
};

// Builds the record the system would send for an owner-drawn menu item. For ODT_MENU, hwndItem
// carries the menu handle. rcItem spans the full surface width from top for height rows. A nonzero
// top lets a second item be drawn lower on a taller surface, as the side-bar test does.
void drawItem(Surface& surface, HMENU menu, int id, UINT state, int top = 0, int height = 24,
              int stripId = COOLMENU_IMAGE_STRIP_ID, const char* sideBitmap = nullptr) {
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_MENU;
    item.itemID = static_cast<UINT>(id);
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = state;
    item.hwndItem = reinterpret_cast<HWND>(menu);
    item.hDC = surface.dc;
    item.rcItem = RECT{0, top, surface.width, top + height};
    // Every call draws with the test provider, so the item's text comes from texts().
    EXPECT_TRUE(CoolMenu_DrawItem(&item, stripId, sideBitmap, provider, nullptr));
}

// Pixels of a bitmap resource at its own size, row by row from the top.
std::vector<COLORREF> bitmapPixels(const char* name, int& width, int& height) {
    // Loads the resource from the executable at its own size (0, 0 means no scaling). It is loaded
    // as a DIB section so GetDIBits can read it back.
    HBITMAP bitmap =
        static_cast<HBITMAP>(LoadImageA(GetModuleHandleA(nullptr), name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    BITMAP info{};
    GetObjectA(bitmap, sizeof info, &info);
    width = info.bmWidth;
    height = info.bmHeight;
    BITMAPINFO request{};
    request.bmiHeader.biSize = sizeof request.bmiHeader;
    request.bmiHeader.biWidth = width;
    // Asks for 32-bit top-down rows whatever the stored depth is, so index y * width + x matches
    // Surface::at.
    request.bmiHeader.biHeight = -height;
    request.bmiHeader.biPlanes = 1;
    request.bmiHeader.biBitCount = 32;
    std::vector<uint32_t> raw(static_cast<size_t>(width) * height);
    // The screen DC only serves as the reference DC that GetDIBits needs.
    HDC screen = GetDC(nullptr);
    GetDIBits(screen, bitmap, 0, static_cast<UINT>(height), raw.data(), &request, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    DeleteObject(bitmap);
    std::vector<COLORREF> pixels;
    // The same channel swap as Surface::at, so these pixels compare directly with drawn ones.
    for (uint32_t v : raw) pixels.push_back(RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF));
    return pixels;
}

// The kit's strip as stored, for comparing drawn images with their source.
coolmenu::Dib loadStrip() {
    coolmenu::Dib dib;
    HMODULE module = GetModuleHandleA(nullptr);
    // "#101" names the resource by number, and MAKEINTRESOURCEA(2) is the RT_BITMAP type. The
    // resource bytes are a packed DIB, which the kit's parsePackedDib reads into dib.
    HRSRC resource = FindResourceA(module, "#101", MAKEINTRESOURCEA(2));
    // With no resource, an empty Dib is returned, and the size assertions of the image test fail
    // instead of reading nothing.
    if (resource == nullptr) return dib;
    const void* bytes = LockResource(LoadResource(module, resource));
    coolmenu::parsePackedDib(static_cast<const uint8_t*>(bytes), SizeofResource(module, resource), dib);
    return dib;
}

// One row of expected colours per scheme: caption and item background when normal; caption and
// background when selected; grayed caption; image column; separator line; and the selection frame.
struct SchemeCase {
    const char* name;
    COLORREF text, back, selText, selBack, grayed, column, separator, frame;
};

// The six schemes' colours (Classic's column and separator are the system's face and shadow).
std::vector<SchemeCase> schemeCases() {
    return {
        {"classic", rgb(0, 0, 0), rgb(255, 255, 255), rgb(0, 0, 0), rgb(189, 207, 236), rgb(192, 192, 192),
         GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNSHADOW), rgb(49, 105, 198)},
        {"royale", rgb(255, 255, 255), rgb(0, 0, 255), rgb(255, 255, 255), rgb(0, 0, 100), rgb(128, 128, 128),
         rgb(0, 0, 128), rgb(192, 192, 192), rgb(255, 255, 255)},
        {"Volcano", rgb(255, 255, 0), rgb(100, 0, 0), rgb(255, 255, 0), rgb(128, 0, 0), rgb(96, 96, 0),
         rgb(255, 153, 0), rgb(255, 0, 0), rgb(255, 156, 156)},
        {"OLIVE", rgb(0, 0, 0), rgb(6, 160, 201), rgb(0, 0, 0), rgb(178, 181, 96), rgb(192, 192, 192), rgb(58, 82, 104),
         rgb(192, 192, 192), rgb(134, 204, 27)},
        {"Forest", rgb(255, 255, 255), rgb(0, 196, 0), rgb(0, 0, 0), rgb(0, 114, 0), rgb(192, 192, 192),
         rgb(102, 153, 0), rgb(192, 192, 192), rgb(192, 192, 192)},
        {"Metal", rgb(0, 0, 0), rgb(192, 192, 192), rgb(255, 255, 255), rgb(128, 128, 128), rgb(224, 224, 224),
         rgb(255, 255, 255), rgb(128, 128, 128), rgb(255, 255, 255)},
    };
}

class CoolMenuDrawing : public testing::Test {
protected:
    // Resets the kit first, so each test starts from default options whatever the previous test
    // set. The texts follow "caption|shortcut|image": 101 uses image 18, 104 has image 0, 105 has
    // image 1, 102 has no image field, and 103 has no "|" at all. Entry 0 answers for the
    // separator.
    void SetUp() override {
        CoolMenu_Defaults();
        texts() = {{101, "&Open...|Ctrl+O|18"},
                   {102, "Save &As...|Ctrl+Shift+A"},
                   {103, "  Recent &files  "},
                   {104, "&Zero|Ctrl+Z|0"},
                   {105, "&First|Ctrl+F|1"},
                   {106, "&Checked"},
                   {0, ""}};
        for (int id : {101, 102, 103, 104, 105, 106})
            AppendMenuA(menu.menu, MF_OWNERDRAW, static_cast<UINT_PTR>(id), nullptr);
        // The separator is appended with id 0, which is how tests draw it through drawItem(…, 0,
        // …).
        AppendMenuA(menu.menu, MF_OWNERDRAW | MF_SEPARATOR, 0, nullptr);
    }
    // Resets again so a scheme or option set in a test does not leak into tests outside this
    // fixture.
    void TearDown() override { CoolMenu_Defaults(); }
    ScopedMenu menu;
};

// Item 104 has image field 0, so its image column is empty and can be checked as plain column
// colour. The column is 24 wide: x 23 is still column and x 24 is already item background. The
// caption is looked for from x 30 on.
TEST_F(CoolMenuDrawing, EverySchemePaintsItsColoursForNormalSelectedAndGrayedItems) {
    for (const SchemeCase& scheme : schemeCases()) {
        SCOPED_TRACE(scheme.name);
        ASSERT_TRUE(CoolMenu_SetColorScheme(scheme.name));
        Surface normal(200, 24);
        drawItem(normal, menu.menu, 104, 0);
        EXPECT_EQ(normal.at(1, 1), scheme.column);    // image column
        EXPECT_EQ(normal.at(23, 22), scheme.column);  // ...16 + 8 wide
        EXPECT_EQ(normal.at(24, 1), scheme.back);     // item background right of it
        EXPECT_EQ(normal.at(199, 23), scheme.back);
        EXPECT_GT(normal.count(scheme.text, 30, 0, 120, 24), 10);  // the caption

        Surface selected(200, 24);
        drawItem(selected, menu.menu, 104, ODS_SELECTED);
        // A selected item gets a one-pixel frame: the corners (0,0) and (199,23) are frame, and
        // (1,1) just inside is already selection fill.
        EXPECT_EQ(selected.at(0, 0), scheme.frame);
        EXPECT_EQ(selected.at(199, 23), scheme.frame);
        EXPECT_EQ(selected.at(1, 1), scheme.selBack);  // no image column when selected
        EXPECT_EQ(selected.at(198, 12), scheme.selBack);
        EXPECT_GT(selected.count(scheme.selText, 30, 1, 120, 23), 10);

        Surface grayed(200, 24);
        drawItem(grayed, menu.menu, 104, ODS_GRAYED);
        EXPECT_GT(grayed.count(scheme.grayed, 30, 0, 120, 24), 10);
        // Skipped when grayed and text are equal, because then the grayed caption's own pixels
        // would be counted as text.
        if (scheme.grayed != scheme.text) {
            EXPECT_EQ(grayed.count(scheme.text, 30, 0, 199, 24), 0);
        }

        // A separator is a line in the separator colour, even when the menu says it is selected.
        Surface separator(200, 8);
        // The separator, id 0, is drawn flagged as selected on an 8-high surface. Its line is at y
        // 4 from x 60 to the right edge, with item background above it at y 1 and the column at x
        // 2.
        drawItem(separator, menu.menu, 0, ODS_SELECTED, 0, 8);
        EXPECT_EQ(separator.at(60, 4), scheme.separator);
        EXPECT_EQ(separator.at(199, 4), scheme.separator);
        EXPECT_EQ(separator.at(60, 1), scheme.back);
        EXPECT_EQ(separator.at(2, 4), scheme.column);
        // Run only when the selection fill differs from every colour a separator may use, so an
        // ordinary separator pixel can never be counted as selection.
        if (scheme.selBack != scheme.column && scheme.selBack != scheme.back && scheme.selBack != scheme.separator) {
            EXPECT_EQ(separator.count(scheme.selBack, 0, 0, 200, 8), 0);
        }
    }
}

TEST_F(CoolMenuDrawing, ImagesComeFromTheStripWithTransparencyAndShadow) {
    coolmenu::Dib strip = loadStrip();
    // 25 images of 16 pixels make a strip 400 wide.
    ASSERT_EQ(strip.width, 25 * 16) << "bitmap 101 holds 25 images of 16x16";
    ASSERT_EQ(strip.height, 16);
    // Pixels of this colour in the strip are transparent and must come out as the colour beneath
    // them.
    const COLORREF key = rgb(255, 66, 255);
    CoolMenu_SetColorScheme("Royale");
    // Royale's image column colour, which transparent pixels must show in the unselected case.
    const COLORREF column = rgb(0, 0, 128);

    // Unselected: image n - 1 of the strip, one pixel right of the column's centre, vertically
    // centred; its key-coloured pixels show the image column.
    for (int id : {101, 105}) {
        SCOPED_TRACE(id);
        // Image field n picks image n - 1. For id 101, "|18" gives strip x 17 * 16 = 272 onward;
        // for id 105, "|1" gives strip x 0 onward.
        const int image = id == 101 ? 18 : 1;
        Surface surface(200, 24);
        drawItem(surface, menu.menu, id, 0);
        int mismatches = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                COLORREF source = coolmenu::colorOfRaw(strip, coolmenu::rawPixel(strip, (image - 1) * 16 + x, y));
                COLORREF expected = source == key ? column : source;
                // The column is 24 wide, so centring 16 pixels starts at x 4, and one more gives x
                // 5. Vertically, (24 - 16) / 2 = 4.
                mismatches += surface.at(5 + x, 4 + y) != expected;
            }
        }
        EXPECT_EQ(mismatches, 0);
        // Not one key-coloured pixel may survive anywhere on the item.
        EXPECT_EQ(surface.count(key, 0, 0, 200, 24), 0);
    }

    // Image field 0 draws nothing: the column is plain.
    Surface none(200, 24);
    drawItem(none, menu.menu, 104, 0);
    // The whole 24 by 24 column, 576 pixels, must be column colour.
    EXPECT_EQ(none.count(column, 0, 0, 24, 24), 24 * 24);

    // Selected: the image sits on the selection at the column's centre, over a grey shadow
    // two pixels right and down.
    Surface selected(200, 24);
    drawItem(selected, menu.menu, 101, ODS_SELECTED);
    int shadowPixels = 0, imagePixels = 0;
    // 18 by 18 covers the 16-pixel image at (4,4) plus its shadow, which reaches 2 pixels further
    // right and down.
    for (int y = 0; y < 18; ++y) {
        for (int x = 0; x < 18; ++x) {
            // True for a non-transparent pixel of image 18 (strip offset 17 * 16); coordinates
            // outside the image are never ink.
            auto isInk = [&](int ix, int iy) {
                return ix >= 0 && iy >= 0 && ix < 16 && iy < 16 &&
                       coolmenu::colorOfRaw(strip, coolmenu::rawPixel(strip, 17 * 16 + ix, iy)) != key;
            };
            COLORREF drawn = selected.at(4 + x, 4 + y);
            // Image pixels only add to a count, while shadow and background pixels are asserted
            // one by one. The ink test comes first, so an image pixel covering a shadow spot
            // counts as image.
            if (isInk(x, y)) {
                imagePixels += drawn == coolmenu::colorOfRaw(strip, coolmenu::rawPixel(strip, 17 * 16 + x, y));
            } else if (isInk(x - 2, y - 2)) {
                shadowPixels += drawn == rgb(128, 128, 128);
                EXPECT_EQ(drawn, rgb(128, 128, 128)) << x << "," << y;
            } else {
                // Neither image nor shadow: Royale's selection fill, (0, 0, 100).
                EXPECT_EQ(drawn, rgb(0, 0, 100)) << x << "," << y;
            }
        }
    }
    // Lower bounds only: they prove the image and the shadow were drawn at all.
    EXPECT_GT(imagePixels, 60);
    EXPECT_GT(shadowPixels, 10);

    // A grayed selected item has no shadow; a missing strip draws no image but the caption.
    Surface grayed(200, 24);
    drawItem(grayed, menu.menu, 101, ODS_SELECTED | ODS_GRAYED);
    // With ODS_GRAYED added, no shadow grey may appear anywhere in the column area.
    EXPECT_EQ(grayed.count(rgb(128, 128, 128), 0, 0, 24, 24), 0);
    Surface noStrip(200, 24);
    // Strip id 4242 replaces the kit's strip id. The column stays plain, and Royale's white
    // caption is still drawn.
    drawItem(noStrip, menu.menu, 101, 0, 0, 24, 4242);
    EXPECT_EQ(noStrip.count(column, 0, 0, 24, 24), 24 * 24);
    EXPECT_GT(noStrip.count(rgb(255, 255, 255), 30, 0, 120, 24), 10);
}

// Under Classic, ink is black. Each item is drawn on its own 220-wide surface, and the shortcut's
// first ink is looked for from x 110 to the right edge.
TEST_F(CoolMenuDrawing, ShortcutsOfOneMenuStartAtOneXAndPlainTextsAreTrimmed) {
    CoolMenu_SetColorScheme("Classic");
    const COLORREF ink = rgb(0, 0, 0);
    Surface open(220, 24), saveAs(220, 24), recent(220, 24);
    drawItem(open, menu.menu, 101, 0);
    drawItem(saveAs, menu.menu, 102, 0);
    drawItem(recent, menu.menu, 103, 0);
    // Both shortcuts begin with "C": their first ink right of the captions is at one x, set by
    // the wider "Ctrl+Shift+A", 10 pixels from the right edge.
    int openShortcut = open.firstColumnWith(ink, 110, 220);
    int saveShortcut = saveAs.firstColumnWith(ink, 110, 220);
    ASSERT_GT(openShortcut, 0);
    EXPECT_EQ(openShortcut, saveShortcut);
    // The expected position is computed with the system's menu font, so the check follows whatever
    // menu font the system uses. For example, if "Ctrl+Shift+A" is 80 pixels wide, the shortcuts
    // should start near 220 - 80 - 10 = 130.
    HDC screen = GetDC(nullptr);
    NONCLIENTMETRICSA metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    HFONT font = CreateFontIndirectA(&metrics.lfMenuFont);
    HGDIOBJ old = SelectObject(screen, font);
    SIZE wide{};
    GetTextExtentPoint32A(screen, "Ctrl+Shift+A", 12, &wide);
    SelectObject(screen, old);
    DeleteObject(font);
    ReleaseDC(nullptr, screen);
    // Two pixels of slack allow for the font's side bearing before the first inked column.
    EXPECT_NEAR(openShortcut, 220 - wide.cx - 10, 2);

    // "  Recent &files  " has no "|": its trimmed caption starts at the caption x (30), and
    // there is no shortcut and no image.
    int captionStart = recent.firstColumnWith(ink, 0, 220);
    // Leading spaces must be trimmed: untrimmed, the two spaces would push the first ink past x
    // 32.
    EXPECT_GE(captionStart, 30);
    EXPECT_LE(captionStart, 32);
    EXPECT_EQ(recent.count(ink, 150, 0, 220, 24), 0);
    // No image: the whole column is Classic's column colour, COLOR_BTNFACE.
    EXPECT_EQ(recent.count(GetSysColor(COLOR_BTNFACE), 0, 0, 24, 24), 24 * 24);
}

TEST_F(CoolMenuDrawing, CheckedItemWithoutImageGetsMarlettCheckBox) {
    // Volcano's item background is (100, 0, 0) and its text is (255, 255, 0), which the box checks
    // below count.
    CoolMenu_SetColorScheme("Volcano");
    Surface checked(200, 24), plain(200, 24);
    drawItem(checked, menu.menu, 106, ODS_CHECKED);
    drawItem(plain, menu.menu, 106, 0);
    // Box of image size at x 5, vertically centred, sunken edge, filled with the item background,
    // and the mark in the text colour inside.
    EXPECT_EQ(checked.at(5, 4), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(checked.at(20, 19), GetSysColor(COLOR_BTNHIGHLIGHT));
    // The inner square 7..19 by 6..18 must hold both background fill and the mark in text colour.
    EXPECT_GT(checked.count(rgb(100, 0, 0), 7, 6, 19, 18), 20);
    EXPECT_GT(checked.count(rgb(255, 255, 0), 7, 6, 19, 18), 8);
    // Unchecked, the column holds no mark; the yellow caption lies right of x 24, so it is not
    // counted.
    EXPECT_EQ(plain.count(rgb(255, 255, 0), 0, 0, 24, 24), 0);
    // An item with an image shows the image, not the box.
    Surface withImage(200, 24);
    drawItem(withImage, menu.menu, 101, ODS_CHECKED);
    EXPECT_NE(withImage.at(5, 4), GetSysColor(COLOR_BTNSHADOW));
}

TEST_F(CoolMenuDrawing, SideBitmapShowsConsecutiveSlicesBesideShiftedItems) {
    // Royale's colours, side bar 22 wide, not stretched: the picture keeps its own height.
    CoolMenu_SetOptions(TRUE, 16, 16, TRUE, -1, FALSE, rgb(255, 255, 255), rgb(0, 0, 255), rgb(255, 255, 255),
                        rgb(0, 0, 100), rgb(128, 128, 128), rgb(0, 0, 128), rgb(192, 192, 192), rgb(255, 255, 255),
                        rgb(0, 0, 255));
    int width = 0, height = 0;
    std::vector<COLORREF> side = bitmapPixels(COOLMENU_SIDEBAR_NAME, width, height);
    ASSERT_EQ(width, 22);
    // Two stacked 24-row items need at least 48 rows of the picture.
    ASSERT_GE(height, 48);
    Surface first(200, 24), second(200, 48);  // the second item lies at 24..48
    drawItem(first, menu.menu, 104, 0, 0, 24, COOLMENU_IMAGE_STRIP_ID, COOLMENU_SIDEBAR_NAME);
    // The second item is drawn at top 24 on a 48-high surface, so its side bar must show picture
    // rows 24..48. The slice follows the item's y position, not the order of calls.
    drawItem(second, menu.menu, 104, ODS_SELECTED, 24, 24, COOLMENU_IMAGE_STRIP_ID, COOLMENU_SIDEBAR_NAME);
    int mismatches = 0;
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 22; ++x) {
            mismatches += first.at(x, y) != side[static_cast<size_t>(y) * 22 + x];
            mismatches += second.at(x, y + 24) != side[static_cast<size_t>(y + 24) * 22 + x];
        }
    }
    EXPECT_EQ(mismatches, 0);
    // With a side bar 22 wide, the 24-wide column moves to x 22..45, and the background starts at
    // x 46.
    EXPECT_EQ(first.at(22, 1), rgb(0, 0, 128));  // the image column follows the side bar
    EXPECT_EQ(first.at(45, 1), rgb(0, 0, 128));
    EXPECT_EQ(first.at(46, 1), rgb(0, 0, 255));
    // Royale's white frame starts at x 22, right after the side bar, and the selection fill is
    // just inside it.
    EXPECT_EQ(second.at(22, 24), rgb(255, 255, 255));  // the selection frame starts after it
    EXPECT_EQ(second.at(23, 25), rgb(0, 0, 100));
    int caption = first.firstColumnWith(rgb(255, 255, 255), 22, 200);
    // The caption's usual x 30, shifted by the 22-pixel side bar, gives 52; the check allows up to
    // 54.
    EXPECT_GE(caption, 52);
    EXPECT_LE(caption, 54);

    MEASUREITEMSTRUCT plain{}, withSide{};
    plain.CtlType = withSide.CtlType = ODT_MENU;
    plain.itemID = withSide.itemID = 101;
    CoolMenu_MeasureItem(&plain, provider, nullptr, nullptr);
    CoolMenu_MeasureItem(&withSide, provider, COOLMENU_SIDEBAR_NAME, nullptr);
    // Measuring with a side bar adds exactly its 22-pixel width.
    EXPECT_EQ(withSide.itemWidth, plain.itemWidth + 22);
}

TEST_F(CoolMenuDrawing, UnknownSchemeUsesSystemColours) {
    // An unknown name is refused, and drawing falls back to system colours. This relies on SetUp
    // having reset the kit, since no scheme is active.
    EXPECT_FALSE(CoolMenu_SetColorScheme("Neon"));
    Surface normal(200, 20), selected(200, 20), separator(200, 8);
    drawItem(normal, menu.menu, 104, 0, 0, 20);
    drawItem(selected, menu.menu, 104, ODS_SELECTED, 0, 20);
    drawItem(separator, menu.menu, 0, 0, 0, 8);
    EXPECT_EQ(normal.at(1, 1), GetSysColor(COLOR_MENU));
    EXPECT_GT(normal.count(GetSysColor(COLOR_MENUTEXT), 24, 0, 120, 20), 10);
    EXPECT_EQ(selected.at(0, 0), GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(selected.at(5, 10), GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_GT(selected.count(GetSysColor(COLOR_HIGHLIGHTTEXT), 24, 0, 120, 20), 10);
    // The separator is a two-line etch on the 8-high item: COLOR_GRAYTEXT at y 3 over
    // COLOR_BTNHIGHLIGHT at y 4.
    EXPECT_EQ(separator.at(50, 3), GetSysColor(COLOR_GRAYTEXT));
    EXPECT_EQ(separator.at(50, 4), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(separator.at(50, 1), GetSysColor(COLOR_MENU));
}

TEST(CoolMenu, SchemeNamesAndOptions) {
    // The buffer starts out as "junk", so each check sees what the call wrote.
    char name[16] = "junk";
    // The return value is the name's length: "Royale" gives 6 and "Metal" gives 5.
    EXPECT_EQ(CoolMenu_ColorSchemeName(1, name), 6);
    EXPECT_STREQ(name, "Royale");
    EXPECT_EQ(CoolMenu_ColorSchemeName(5, name), 5);
    EXPECT_STREQ(name, "Metal");
    // Index 6 is past the six schemes. The call returns 0 and writes an empty string over the
    // "Metal" left by the previous call.
    EXPECT_EQ(CoolMenu_ColorSchemeName(6, name), 0);
    EXPECT_STREQ(name, "");
    // With a null buffer and a negative index, the call returns 0 without writing.
    EXPECT_EQ(CoolMenu_ColorSchemeName(-1, nullptr), 0);
    EXPECT_TRUE(CoolMenu_SetColorScheme("royale"));
    EXPECT_FALSE(CoolMenu_SetColorScheme(nullptr));

    // Options set all at once drive measuring: a 24-pixel image and no scheme.
    texts()[1] = "&Go";
    CoolMenu_SetOptions(FALSE, 24, 24, FALSE, -1, TRUE, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    MEASUREITEMSTRUCT item{};
    item.CtlType = ODT_MENU;
    item.itemID = 1;
    HFONT font = static_cast<HFONT>(GetStockObject(ANSI_VAR_FONT));
    CoolMenu_MeasureItem(&item, provider, nullptr, font);
    EXPECT_EQ(item.itemHeight, 24u + 8 - 4);
    CoolMenu_MeasureItem(&item, provider, "SIDE", font);  // a side bar of the default 22
    HDC screen = GetDC(nullptr);
    HGDIOBJ old = SelectObject(screen, font);
    SIZE extent{};
    // The expected width measures "&Go" with its ampersand, just as given to
    // GetTextExtentPoint32A, in the same stock font passed to the kit.
    GetTextExtentPoint32A(screen, "&Go", 3, &extent);
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
    // 24-pixel image, plus the text, plus 14, plus the 22-pixel side bar.
    EXPECT_EQ(item.itemWidth, static_cast<UINT>(24 + extent.cx + 14 + 22));
    // A scheme chosen afterwards switches the colours on and keeps the 24-pixel images.
    EXPECT_TRUE(CoolMenu_SetColorScheme("Metal"));
    CoolMenu_MeasureItem(&item, provider, nullptr, font);
    EXPECT_EQ(item.itemHeight, 24u + 8);
    // There is no TearDown here, so the kit's defaults are restored by hand.
    CoolMenu_Defaults();
}

TEST(CoolMenu, MeasuresWithGivenFontAndSeparatorsAsZeroByEight) {
    CoolMenu_Defaults();
    texts() = {{1, "&Open...|Ctrl+O|18"}, {2, ""}, {3, "-"}};
    // A font 30 pixels high makes a measuring error plainly visible against the default.
    HFONT font = CreateFontA(-30, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Tahoma");
    HDC screen = GetDC(nullptr);
    HGDIOBJ old = SelectObject(screen, font);
    SIZE extent{};
    // The reference string joins caption and shortcut with eight spaces, 22 characters in all. The
    // kit's width for "&Open...|Ctrl+O|18" is checked against this extent.
    GetTextExtentPoint32A(screen, "&Open...        Ctrl+O", 22, &extent);
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);

    MEASUREITEMSTRUCT item{};
    item.CtlType = ODT_MENU;
    item.itemID = 1;
    EXPECT_TRUE(CoolMenu_MeasureItem(&item, provider, nullptr, font));
    // With default options, the width is 16 for the image, plus the text, plus 14, and the height
    // is the text height plus 8.
    EXPECT_EQ(item.itemWidth, static_cast<UINT>(16 + extent.cx + 14));
    EXPECT_EQ(item.itemHeight, static_cast<UINT>(extent.cy + 8));
    // An empty text (id 2) and "-" (id 3) both measure as a separator: 0 wide and 8 high.
    for (int id : {2, 3}) {
        item.itemID = static_cast<UINT>(id);
        CoolMenu_MeasureItem(&item, provider, nullptr, font);
        EXPECT_EQ(item.itemWidth, 0u) << id;
        EXPECT_EQ(item.itemHeight, 8u) << id;
    }
    // Other controls' records are left alone.
    MEASUREITEMSTRUCT other{};
    other.CtlType = ODT_LISTBOX;
    // Preset to 77, so an unchanged value proves the kit did not touch a record for another
    // control type.
    other.itemHeight = 77;
    CoolMenu_MeasureItem(&other, provider, nullptr, font);
    EXPECT_EQ(other.itemHeight, 77u);

    // A provider answering in UTF-16 measures like the same text in ANSI.
    texts()[8] = "&Wide text|Ctrl+W|0";
    MEASUREITEMSTRUCT ansi{}, wide{};
    ansi.CtlType = wide.CtlType = ODT_MENU;
    ansi.itemID = 8;
    wide.itemID = 7;
    CoolMenu_MeasureItem(&ansi, provider, nullptr, font);
    CoolMenu_MeasureItem(&wide, reinterpret_cast<CoolMenuTextProc>(wideProvider), nullptr, font);
    EXPECT_EQ(wide.itemWidth, ansi.itemWidth);
    // More than 100 pixels proves real text was measured, not two equal zeros.
    EXPECT_GT(wide.itemWidth, 100u);
    MEASUREITEMSTRUCT dash{};
    dash.CtlType = ODT_MENU;
    // itemID is 0 here, but dashProvider ignores ids. The check is that this answer is measured as
    // the one-letter separator.
    CoolMenu_MeasureItem(&dash, dashProvider, nullptr, font);
    EXPECT_EQ(dash.itemWidth, 0u);  // still the separator "-"
    EXPECT_EQ(dash.itemHeight, 8u);
    DeleteObject(font);
}

TEST(CoolMenu, MenuCharTakesFirstEnabledItemWithTheMnemonic) {
    texts() = {{1, "&Open|Ctrl+O"}, {2, "&options"}, {3, "E&xit"}};
    ScopedMenu menu;
    for (int id : {1, 2, 3}) AppendMenuA(menu.menu, MF_OWNERDRAW, static_cast<UINT_PTR>(id), nullptr);
    // The result is the item's position with MNC_EXECUTE, not its id. Mnemonics match regardless
    // of case, and the first match wins: 'o' picks "&Open" at 0 over "&options" at 1.
    EXPECT_EQ(CoolMenu_MenuChar(menu.menu, 'o', provider), MAKELRESULT(0, MNC_EXECUTE));
    EXPECT_EQ(CoolMenu_MenuChar(menu.menu, 'X', provider), MAKELRESULT(2, MNC_EXECUTE));
    // With no mnemonic matching, the result is 0, leaving the choice to whoever called.
    EXPECT_EQ(CoolMenu_MenuChar(menu.menu, 'q', provider), 0);
    EnableMenuItem(menu.menu, 0, MF_BYPOSITION | MF_GRAYED);
    // Grayed items are skipped: once position 0 is gray, 'O' falls through to "&options" at 1.
    EXPECT_EQ(CoolMenu_MenuChar(menu.menu, 'O', provider), MAKELRESULT(1, MNC_EXECUTE));
    EnableMenuItem(menu.menu, 1, MF_BYPOSITION | MF_GRAYED);
    EXPECT_EQ(CoolMenu_MenuChar(menu.menu, 'o', provider), 0);
    EXPECT_EQ(CoolMenu_MenuChar(nullptr, 'o', provider), 0);
}

// Reads an item's fType by position. If the read fails, the zeroed record yields 0.
UINT itemType(HMENU menu, int position) {
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE;
    GetMenuItemInfoA(menu, static_cast<UINT>(position), TRUE, &info);
    return info.fType;
}

// A menu bar "&File" (Open, separator, Recent > (One), Exit) and "&Help" (About).
struct MenuBar {
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    HMENU recent = CreatePopupMenu();
    HMENU help = CreatePopupMenu();
    MenuBar() {
        AppendMenuA(file, MF_STRING, 101, "&Open\tCtrl+O");
        AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
        AppendMenuA(recent, MF_STRING, 121, "One");
        AppendMenuA(file, MF_POPUP, reinterpret_cast<UINT_PTR>(recent), "Recent &files");
        AppendMenuA(file, MF_STRING, 112, "E&xit");
        AppendMenuA(help, MF_STRING, 192, "&About");
        AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
        AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), "&Help");
    }
};

TEST(CoolMenu, InitOwnerDrawConvertsSubmenusAndKeepsTheBarTitles) {
    MenuBar menus;
    MENUITEMINFOA data{};
    data.cbSize = sizeof data;
    data.fMask = MIIM_DATA;
    data.dwItemData = 1234;
    // Gives Open item data 1234, so the test can show that converting clears it.
    SetMenuItemInfoA(menus.file, 0, TRUE, &data);

    CoolMenu_InitOwnerDraw(menus.bar, FALSE, FALSE);
    EXPECT_FALSE(itemType(menus.bar, 0) & MFT_OWNERDRAW);  // titles stay text
    EXPECT_FALSE(itemType(menus.bar, 1) & MFT_OWNERDRAW);
    // Every File item, separator included, becomes owner-drawn; nested submenus such as Recent and
    // Help are converted too.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(itemType(menus.file, i) & MFT_OWNERDRAW) << i;
    EXPECT_TRUE(itemType(menus.file, 1) & MFT_SEPARATOR);
    EXPECT_TRUE(itemType(menus.recent, 0) & MFT_OWNERDRAW);
    EXPECT_TRUE(itemType(menus.help, 0) & MFT_OWNERDRAW);
    // Set to 99 before the read, so a 0 comes from the menu and not from the earlier 1234.
    data.dwItemData = 99;
    GetMenuItemInfoA(menus.file, 0, TRUE, &data);
    EXPECT_EQ(data.dwItemData, 0u);  // item data and text cleared: the provider has the say
    char text[32] = "unchanged";
    GetMenuStringA(menus.file, 0, text, sizeof text, MF_BYPOSITION);
    EXPECT_STREQ(text, "");
    // Converting keeps the command id and the submenu handle.
    EXPECT_EQ(GetMenuItemID(menus.file, 0), 101u);
    EXPECT_EQ(GetSubMenu(menus.file, 2), menus.recent);

    // Converting again changes nothing.
    std::vector<UINT> before;
    for (int i = 0; i < 4; ++i) before.push_back(itemType(menus.file, i));
    CoolMenu_InitOwnerDraw(menus.bar, FALSE, FALSE);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(itemType(menus.file, i), before[i]);
    DestroyMenu(menus.bar);

    MenuBar other;
    // With both flags TRUE, the bar titles become owner-drawn too, while the separator stays a
    // bare MFT_SEPARATOR without the owner-draw flag.
    CoolMenu_InitOwnerDraw(other.bar, TRUE, TRUE);
    EXPECT_TRUE(itemType(other.bar, 0) & MFT_OWNERDRAW);                   // titles too
    EXPECT_EQ(itemType(other.file, 1), static_cast<UINT>(MFT_SEPARATOR));  // separators kept
    EXPECT_TRUE(itemType(other.file, 0) & MFT_OWNERDRAW);
    DestroyMenu(other.bar);

    // The system menu of a maximised MDI document, shown in the menu bar, is left as it is.
    MenuBar withDocumentMenu;
    HMENU documentMenu = CreatePopupMenu();
    AppendMenuA(documentMenu, MF_STRING, SC_RESTORE, "&Restore");
    AppendMenuA(documentMenu, MF_STRING, SC_CLOSE, "&Close");
    // A popup item shown as the HBMMENU_SYSTEM bitmap stands for a maximised MDI child's system
    // menu. Inserting it at 0 shifts File to 1, Help to 2 and "&Plain" to 3.
    InsertMenuA(withDocumentMenu.bar, 0, MF_BYPOSITION | MF_POPUP | MF_BITMAP, reinterpret_cast<UINT_PTR>(documentMenu),
                reinterpret_cast<LPCSTR>(HBMMENU_SYSTEM));
    AppendMenuA(withDocumentMenu.bar, MF_STRING, 300, "&Plain");
    CoolMenu_InitOwnerDraw(withDocumentMenu.bar, FALSE, FALSE);
    EXPECT_FALSE(itemType(withDocumentMenu.bar, 0) & MFT_OWNERDRAW);
    EXPECT_FALSE(itemType(documentMenu, 0) & MFT_OWNERDRAW);
    EXPECT_FALSE(itemType(documentMenu, 1) & MFT_OWNERDRAW);
    EXPECT_TRUE(itemType(withDocumentMenu.bar, 3) & MFT_OWNERDRAW);
    EXPECT_TRUE(itemType(withDocumentMenu.file, 0) & MFT_OWNERDRAW);
    DestroyMenu(withDocumentMenu.bar);

    // A null handle and a made-up one must both be ignored, with nothing converted.
    CoolMenu_InitOwnerDraw(nullptr, FALSE, FALSE);  // not a menu: nothing happens
    CoolMenu_InitOwnerDraw(reinterpret_cast<HMENU>(0x1234), FALSE, FALSE);
}

TEST(CoolMenu, AddSubMenuInsertsOwnerDrawnItemAtPosition) {
    ScopedMenu menu;
    AppendMenuA(menu.menu, MF_STRING, 1, "one");
    HMENU first = CreatePopupMenu();
    HMENU last = CreatePopupMenu();
    // Position -1 appends. Type 0 gives the item exactly MFT_OWNERDRAW.
    EXPECT_TRUE(CoolMenu_AddSubMenu(menu.menu, last, -1, 120, 0));
    // Position 0 inserts before "one", giving 3 items. The given MFT_RADIOCHECK is used as the
    // type instead of owner-draw.
    EXPECT_TRUE(CoolMenu_AddSubMenu(menu.menu, first, 0, 107, MFT_RADIOCHECK));
    ASSERT_EQ(GetMenuItemCount(menu.menu), 3);
    EXPECT_EQ(GetSubMenu(menu.menu, 0), first);
    EXPECT_EQ(GetSubMenu(menu.menu, 2), last);
    EXPECT_EQ(itemType(menu.menu, 2), static_cast<UINT>(MFT_OWNERDRAW));
    EXPECT_TRUE(itemType(menu.menu, 0) & MFT_RADIOCHECK);  // a given type is kept
    EXPECT_FALSE(itemType(menu.menu, 0) & MFT_OWNERDRAW);
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_STATE;
    GetMenuItemInfoA(menu.menu, 2, TRUE, &info);
    EXPECT_EQ(info.wID, 120u);
    // A state of 0 means the new item is enabled and unchecked.
    EXPECT_EQ(info.fState, 0u);
}

// ---- Registered windows ------------------------------------------------------------------------

int g_destroySeen = 0;
LRESULT CALLBACK plainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Counting WM_DESTROY shows whether the kit's subclass still passes it on.
    if (message == WM_DESTROY) ++g_destroySeen;
    // A distinctive answer, so a test can tell when the kit passed WM_MENUCHAR on instead of
    // answering itself.
    if (message == WM_MENUCHAR) return MAKELRESULT(0, MNC_CLOSE);  // the window's own answer
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND createPlainWindow(HMENU menu) {
    // The class is registered once per process; later calls only create windows. A given menu
    // becomes the window's menu bar.
    static bool registered = false;
    if (!registered) {
        WNDCLASSA cls{};
        cls.lpfnWndProc = plainWindowProc;
        cls.hInstance = GetModuleHandleA(nullptr);
        cls.lpszClassName = "CoolMenuTestWindow";
        RegisterClassA(&cls);
        registered = true;
    }
    return CreateWindowA("CoolMenuTestWindow", "menus", WS_OVERLAPPEDWINDOW, 10, 10, 300, 200, nullptr, menu,
                         GetModuleHandleA(nullptr), nullptr);
}

TEST(CoolMenuRegistered, WithoutCallbackKeepsMenuTextsAsDataSection) {
    MenuBar menus;
    HWND window = createPlainWindow(menus.bar);
    ASSERT_NE(window, nullptr);
    HFONT font = static_cast<HFONT>(GetStockObject(ANSI_VAR_FONT));
    // With no callback, the kit collects the menu's own texts. A second registration of the same
    // window is refused.
    ASSERT_TRUE(CoolMenu_RegisterWindow(window, nullptr, 101, nullptr, font));
    EXPECT_FALSE(CoolMenu_RegisterWindow(window, provider, 0, nullptr, nullptr));  // once only

    EXPECT_EQ(GetPropA(window, "COOLMENU_REGISTERED"), reinterpret_cast<HANDLE>(1));
    EXPECT_EQ(GetPropA(window, "COOLMENU_CALLBACK"), nullptr);
    EXPECT_EQ(GetPropA(window, "COOLMENU_BMP_BUTTONS"), reinterpret_cast<HANDLE>(101));
    EXPECT_EQ(GetPropA(window, "COOLMENU_BMP_STRIP"), nullptr);
    EXPECT_EQ(GetPropA(window, "COOLMENU_FONT"), font);
    // The window's original procedure is kept as a property, because the kit replaces it and must
    // restore it when unregistering.
    EXPECT_EQ(GetPropA(window, "COOLMENU_OLDPROC"), reinterpret_cast<HANDLE>(plainWindowProc));
    const char* section = static_cast<const char*>(GetPropA(window, "COOLMENU_DATASECTION"));
    ASSERT_NE(section, nullptr);
    // Menu order, submenus where they stand, blank texts left out.
    EXPECT_NE(strstr(section, "101\n&Open\tCtrl+O\r"), nullptr);
    EXPECT_NE(strstr(section, "121\nOne\r112\nE&xit\r"), nullptr);
    EXPECT_NE(strstr(section, "192\n&About"), nullptr);
    EXPECT_NE(section[strlen(section) - 1], '\r');

    char text[64];
    // Copies the item's text and returns its length, 5 for "E&xit". An unknown id returns 0.
    EXPECT_EQ(CoolMenu_ItemText(window, 112, text, sizeof text), 5);
    EXPECT_STREQ(text, "E&xit");
    EXPECT_EQ(CoolMenu_ItemText(window, 999, text, sizeof text), 0);
    EXPECT_TRUE(itemType(menus.file, 0) & MFT_OWNERDRAW);

    // The window now answers the menu messages from its data section.
    MEASUREITEMSTRUCT measure{};
    measure.CtlType = ODT_MENU;
    measure.itemID = 101;
    EXPECT_EQ(SendMessageA(window, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measure)), 1);
    EXPECT_GT(measure.itemWidth, 40u);
    // The lParam menu is File, and 'x' matches "E&xit" at position 3.
    EXPECT_EQ(SendMessageA(window, WM_MENUCHAR, MAKEWPARAM('x', MF_POPUP), reinterpret_cast<LPARAM>(menus.file)),
              MAKELRESULT(3, MNC_EXECUTE));
    // No match: the window's own procedure answers.
    EXPECT_EQ(SendMessageA(window, WM_MENUCHAR, MAKEWPARAM('q', MF_POPUP), reinterpret_cast<LPARAM>(menus.file)),
              MAKELRESULT(0, MNC_CLOSE));

    // Succeeds only once: afterwards the window is no longer registered.
    EXPECT_TRUE(CoolMenu_UnregisterWindow(window));
    EXPECT_FALSE(CoolMenu_UnregisterWindow(window));
    // Each of the seven properties must be removed, and the original procedure put back.
    for (const char* prop : {"COOLMENU_REGISTERED", "COOLMENU_CALLBACK", "COOLMENU_BMP_BUTTONS", "COOLMENU_BMP_STRIP",
                             "COOLMENU_FONT", "COOLMENU_OLDPROC", "COOLMENU_DATASECTION"})
        EXPECT_EQ(GetPropA(window, prop), nullptr) << prop;
    EXPECT_EQ(GetWindowLongPtrA(window, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(plainWindowProc));
    EXPECT_EQ(CoolMenu_ItemText(window, 112, text, sizeof text), 0);
    DestroyWindow(window);
}

TEST(CoolMenuRegistered, RefusesWindowsWithoutMenuOrTextsAndNonWindows) {
    HWND bare = createPlainWindow(nullptr);
    // Without a menu or a callback, registration fails and leaves neither a property nor a changed
    // procedure.
    EXPECT_FALSE(CoolMenu_RegisterWindow(bare, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(GetPropA(bare, "COOLMENU_REGISTERED"), nullptr);
    EXPECT_EQ(GetWindowLongPtrA(bare, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(plainWindowProc));
    DestroyWindow(bare);

    // A menu holding only a separator has no text, so it counts as having none.
    HMENU empty = CreateMenu();
    AppendMenuA(empty, MF_SEPARATOR, 0, nullptr);
    HWND blank = createPlainWindow(empty);
    EXPECT_FALSE(CoolMenu_RegisterWindow(blank, nullptr, 0, nullptr, nullptr));
    DestroyWindow(blank);
    EXPECT_FALSE(CoolMenu_RegisterWindow(nullptr, provider, 0, nullptr, nullptr));
    EXPECT_FALSE(CoolMenu_UnregisterWindow(nullptr));
}

TEST(CoolMenuRegistered, CallbackWindowConvertsPopupsAndUnregistersWhenDestroyed) {
    HWND window = createPlainWindow(nullptr);
    ASSERT_TRUE(CoolMenu_RegisterWindow(window, provider, 101, nullptr, nullptr));
    // The CALLBACK property holds the provider itself, and no data section is built.
    EXPECT_EQ(GetPropA(window, "COOLMENU_CALLBACK"), reinterpret_cast<HANDLE>(provider));
    EXPECT_EQ(GetPropA(window, "COOLMENU_DATASECTION"), nullptr);

    ScopedMenu popup;
    AppendMenuA(popup.menu, MF_STRING, 5, "five");
    // A high word of 1 in lParam flags a system menu, which is left as it is.
    SendMessageA(window, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup.menu), MAKELPARAM(0, 1));
    EXPECT_FALSE(itemType(popup.menu, 0) & MFT_OWNERDRAW);  // a system menu is left alone
    SendMessageA(window, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup.menu), MAKELPARAM(0, 0));
    EXPECT_TRUE(itemType(popup.menu, 0) & MFT_OWNERDRAW);
    ScopedMenu documentMenu;  // a document's system menu opened from the menu bar
    AppendMenuA(documentMenu.menu, MF_STRING, SC_CLOSE, "&Close");
    // A popup of SC_ commands is left as it is even without the system-menu flag.
    SendMessageA(window, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(documentMenu.menu), MAKELPARAM(0, 0));
    EXPECT_FALSE(itemType(documentMenu.menu, 0) & MFT_OWNERDRAW);

    // Drawing through the window uses the callback's text and the registered strip.
    texts() = {{5, "&Five|F5|1"}};
    CoolMenu_SetColorScheme("Royale");
    Surface surface(160, 24);
    DRAWITEMSTRUCT draw{};
    draw.CtlType = ODT_MENU;
    draw.itemID = 5;
    draw.hwndItem = reinterpret_cast<HWND>(popup.menu);
    draw.hDC = surface.dc;
    draw.rcItem = RECT{0, 0, 160, 24};
    EXPECT_EQ(SendMessageA(window, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&draw)), 1);
    EXPECT_GT(surface.count(rgb(255, 255, 255), 30, 0, 100, 24), 10);
    // Fewer than 576 column-coloured pixels means image 1 from the strip registered as 101 covered
    // part of the column.
    EXPECT_LT(surface.count(rgb(0, 0, 128), 0, 0, 24, 24), 24 * 24);  // image 1 is there
    CoolMenu_Defaults();

    g_destroySeen = 0;
    DestroyWindow(window);
    // Exactly one WM_DESTROY reached the window's own procedure through the kit.
    EXPECT_EQ(g_destroySeen, 1);  // the window's own procedure still sees WM_DESTROY
}

// ---- A real popup menu -------------------------------------------------------------------------

struct MenuProbe {
    bool seen = false;
    // CLR_INVALID until read, so a probe that never ran cannot match an expected colour.
    COLORREF border = CLR_INVALID;
    COLORREF sideTop = CLR_INVALID, sideBottom = CLR_INVALID;
    int backgroundPixels = 0;
};
MenuProbe g_probe;

BOOL CALLBACK findVisibleMenuWindow(HWND window, LPARAM result) {
    char name[16] = "";
    // "#32768" is the system's class for popup menu windows. Returning FALSE stops the enumeration
    // at the first visible one.
    GetClassNameA(window, name, sizeof name);
    if (strcmp(name, "#32768") == 0 && IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(result) = window;
        return FALSE;
    }
    return TRUE;
}

HWND visibleMenuWindow() {
    HWND found = nullptr;
    EnumWindows(findVisibleMenuWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

// Runs inside the menu's own loop: looks at the open menu, then types a mnemonic.
void CALLBACK probeOpenMenu(HWND owner, UINT, UINT_PTR timer, DWORD) {
    KillTimer(owner, timer);
    HWND menuWindow = visibleMenuWindow();
    if (menuWindow == nullptr) return;
    g_probe.seen = true;
    // Paints any pending area first, so GetPixel reads the kit's drawing and not unpainted pixels.
    UpdateWindow(menuWindow);
    // A window DC starts at the window's outer corner, so (1,1) lies on the menu frame. The client
    // DC used next starts inside it.
    HDC windowDC = GetWindowDC(menuWindow);
    g_probe.border = GetPixel(windowDC, 1, 1);
    ReleaseDC(menuWindow, windowDC);
    RECT client;
    GetClientRect(menuWindow, &client);
    HDC dc = GetDC(menuWindow);
    g_probe.sideTop = GetPixel(dc, 5, 4);
    g_probe.sideBottom = GetPixel(dc, 5, client.bottom - 5);
    for (int y = 0; y < client.bottom; ++y)
        g_probe.backgroundPixels += GetPixel(dc, client.right - 12, y) == rgb(100, 0, 0);
    ReleaseDC(menuWindow, dc);
    // Owner-drawn items carry no text for the system to match, so the menu asks the owner through
    // WM_MENUCHAR. A 'v' there chooses "&Volume".
    PostMessageA(menuWindow, WM_CHAR, 'v', 1);
}

// If the probe never chose an item, this ends the menu after three seconds so TrackPopupMenu
// returns.
void CALLBACK closeStuckMenu(HWND owner, UINT, UINT_PTR timer, DWORD) {
    KillTimer(owner, timer);
    EndMenu();
}

TEST(CoolMenuRegistered, RealPopupMenuIsDrawnByTheKitAndAnswersMnemonics) {
    // Id 2's empty text makes a separator. Id 4 has an empty shortcut between the bars and image
    // 23.
    texts() = {{1, "&Open...|Ctrl+O|18"}, {2, ""}, {3, "&Volume|Ctrl+V|12"}, {4, "E&xit||23"}};
    HWND owner = createPlainWindow(nullptr);
    ASSERT_TRUE(CoolMenu_RegisterWindow(owner, provider, COOLMENU_IMAGE_STRIP_ID, COOLMENU_SIDEBAR_NAME, nullptr));
    CoolMenu_SetColorScheme("Volcano");
    HMENU popup = CreatePopupMenu();
    AppendMenuA(popup, MF_STRING, 1, "Open");
    AppendMenuA(popup, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(popup, MF_STRING, 3, "Volume");
    AppendMenuA(popup, MF_STRING, 4, "Exit");
    g_probe = MenuProbe{};
    SetTimer(owner, 1, 300, probeOpenMenu);
    SetTimer(owner, 2, 3000, closeStuckMenu);
    // With TPM_RETURNCMD, the result is the chosen command id, or 0 when the menu closed without a
    // choice.
    UINT chosen = static_cast<UINT>(
        TrackPopupMenu(popup, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN, 200, 200, 0, owner, nullptr));
    // The probe timer killed itself. The safety timer must go too, so it cannot fire later.
    KillTimer(owner, 2);
    EXPECT_TRUE(g_probe.seen);
    EXPECT_EQ(chosen, 3u);  // "v" chose &Volume through the kit's WM_MENUCHAR answer
    EXPECT_TRUE(GetMenuState(popup, 0, MF_BYPOSITION) & MF_OWNERDRAW);  // converted on opening
    EXPECT_EQ(g_probe.border, rgb(255, 0, 0));                          // Volcano's frame around the menu window
    // Column client.right - 12 lies inside the items. More than 20 rows of Volcano's (100, 0, 0)
    // there show the items' background.
    EXPECT_GT(g_probe.backgroundPixels, 20);                            // item background down the right side
    // The side bar is stretched over the whole menu: light at the top, dark at the bottom.
    EXPECT_GT(GetBValue(g_probe.sideTop), GetBValue(g_probe.sideBottom) + 40);
    DestroyMenu(popup);
    DestroyWindow(owner);
    CoolMenu_Defaults();
}

}  // namespace
