// coolmenu_logic.h - the owner-drawn menu kit's plain logic: options and colour schemes, item
// texts, data sections, mnemonic search, item metrics and layout, and image-strip pixels.
// No window-system types: colours are 0x00BBGGRR values, as the window system stores them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace coolmenu {

using Color = uint32_t;  // 0x00BBGGRR

constexpr Color rgb(int red, int green, int blue) {
    return static_cast<Color>(red & 0xFF) | (static_cast<Color>(green & 0xFF) << 8) |
           (static_cast<Color>(blue & 0xFF) << 16);
}
constexpr int redOf(Color c) { return static_cast<int>(c & 0xFF); }
constexpr int greenOf(Color c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int blueOf(Color c) { return static_cast<int>((c >> 16) & 0xFF); }

// The nine scheme colours, by their place in the option list (colour 1 is kText).
enum ColorSlot {
    kText = 0,
    kBackground,
    kSelectedText,
    kSelectedBackground,
    kGrayedText,
    kImageColumn,
    kSeparator,
    kSelectionFrame,
    kMenuBorder,
    kColorSlots
};

constexpr int kSchemeCount = 6;
constexpr int kDefaultImageSize = 16;
constexpr int kDefaultSideBarWidth = 22;

struct MenuOptions {
    bool useScheme = true;
    int imageWidth = kDefaultImageSize;
    int imageHeight = kDefaultImageSize;
    bool border = false;
    int sideBarWidth = kDefaultSideBarWidth;
    bool stretchSideBar = true;
    std::array<Color, kColorSlots> colors{};
    bool initialised = false;
};

// Index 0..5 of a scheme name compared case-insensitively, or -1.
int findScheme(std::string_view name);
// "Classic" .. "Metal" for 0..5, "" otherwise.
const char* schemeDisplayName(int index);
// Loads scheme index's border switch and colours and switches the scheme on; face and shadow
// are the system's button face and shadow colours of the moment.
void applyScheme(MenuOptions& options, int index, Color face, Color shadow);
// applyScheme for a known name; any other name switches the scheme off. Result: known name.
bool selectScheme(MenuOptions& options, std::string_view name, Color face, Color shadow);
// Image 16 x 16, side bar 22, stretched, scheme "Classic"; marks the options initialised.
void applyDefaults(MenuOptions& options, Color face, Color shadow);
// All options at once (negative sizes take their defaults, switches any nonzero value); marks
// the options initialised.
void setAllOptions(MenuOptions& options, int useScheme, int imageWidth, int imageHeight, int border, int sideBarWidth,
                   int stretch, const std::array<Color, kColorSlots>& colors);

// ---- Item texts ----------------------------------------------------------------------------

struct ItemText {
    std::string caption;   // with "&" before the mnemonic
    std::string shortcut;  // drawn right-aligned; empty for none
    int image = 0;         // 1-based image number, 0 for none
    bool separator = false;
};

// Splits "caption|shortcut|image". A text without "|" is its trimmed self (a tab in it then
// separates caption and shortcut, as in ordinary menu resources). Blank texts and the caption
// "-" alone are separators.
ItemText parseItemText(std::string_view text);
// The text measured for an item's width: caption + eight blanks + shortcut, trimmed.
std::string measuredText(const ItemText& item);
std::string trimBlanks(std::string_view text);

struct MenuTextEntry {
    int id;
    std::string text;
};
// CR, then "id LF text CR" for each entry with a text and an id not seen before; leading and
// trailing CR/LF removed.
std::string buildDataSection(const std::vector<MenuTextEntry>& entriesInMenuOrder);
// The text of id in a data section (the section's start counts as a CR), or "".
std::string dataSectionLookup(std::string_view section, int id);

struct MnemonicCandidate {
    std::string caption;
    bool grayed = false;
};
// Position of the first item that is not grayed whose caption has "&" + typed (compared
// upper-cased, "&&" being a literal ampersand), or -1.
int findMnemonic(const std::vector<MnemonicCandidate>& items, char typed);

// ---- Metrics and layout --------------------------------------------------------------------

struct Size {
    int width = 0;
    int height = 0;
};
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
};

// WM_MEASUREITEM answer. textSize: extent of measuredText in the item font; sideBar: width of
// the side bitmap column (0 without one).
Size measureItem(const MenuOptions& options, bool separator, Size textSize, int sideBar);

struct SystemColors {  // the system colours the kit uses when the scheme is off
    Color menu, menuText, highlight, highlightText, grayText, buttonHighlight, light3d, buttonText;
};

struct ItemColors {
    Color text;
    Color background;      // item background (the selected background when selected)
    Color frame;           // frame of a selected item (pen colour otherwise)
    Color imageColumn;     // background under the image
    bool fillImageColumn;  // scheme on and not selected
    bool embossGrayed;     // grayed text drawn embossed (system colours)
    Color checkBoxFill;
    Color checkMark;
};
ItemColors itemColors(const MenuOptions& options, const SystemColors& system, bool selected, bool grayed);

struct ItemLayout {
    Rect selection;    // filled and framed when selected (empty otherwise)
    Rect background;   // filled with the item background when not selected
    Rect imageColumn;  // filled with colour 6 (empty when not filled)
    int captionX = 0;
    int shortcutX = 0;   // meaningful with a shortcut
    int textTop = 0;     // caption and shortcut top for vertical centring
    Rect separatorLine;  // scheme on: the line's extent at its y (top)
    int imageX = 0, imageY = 0;
    Rect checkBox;
};
// Layout of an item of width x height (relative to the item) with the given side bar,
// widest shortcut width of its menu, and caption height.
ItemLayout layoutItem(const MenuOptions& options, int width, int height, int sideBar, bool selected, bool grayed,
                      int widestShortcut, int textHeight);

// ---- Image strip -----------------------------------------------------------------------------

// A device-independent bitmap as stored in a bitmap resource (packed: header, colour table,
// pixels), pixels kept in their own format.
struct Dib {
    int width = 0;
    int height = 0;
    int bitCount = 0;
    bool topDown = false;
    uint32_t redMask = 0, greenMask = 0, blueMask = 0;  // 16 and 32 bits per pixel
    std::vector<Color> palette;                         // 1, 4 and 8 bits per pixel
    std::vector<uint8_t> bits;
    size_t stride = 0;
};
// Reads a packed DIB (BITMAPINFOHEADER or a later header, or BITMAPCOREHEADER), uncompressed
// or with bit-field masks, at 1, 4, 8, 16, 24 or 32 bits per pixel. Every size is checked
// against the data. Result: false (and out untouched) for anything else or damaged data.
bool parsePackedDib(const uint8_t* data, size_t size, Dib& out);
// Raw stored value of pixel (x, y), y counted from the top: palette index, packed 16-bit
// value, or the byte triple/quad as 0x00RRGGBB-ordered bits as stored (B, G, R in memory).
uint32_t rawPixel(const Dib& dib, int x, int y);
Color colorOfRaw(const Dib& dib, uint32_t raw);

constexpr uint32_t kUntouched = 0xFFFFFFFFu;
constexpr Color kShadowColor = rgb(128, 128, 128);
// An image cut from a strip and made ready to draw: (width + 2) x (height + 2) pixels, row by
// row from the top; kUntouched where the destination stays as it is.
struct MenuImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
// Image number (1-based) cut at imageWidth x imageHeight from the strip's top row. The
// colour of the cut image's first stored pixel (its bottom-left corner) is transparent and is
// replaced by background. With shadow, the other pixels are repeated 2 right and 2 down in
// grey under the image. Result: empty (width 0) when the image lies outside the strip.
MenuImage composeMenuImage(const Dib& strip, int image, int imageWidth, int imageHeight, Color background, bool shadow);

}  // namespace coolmenu
