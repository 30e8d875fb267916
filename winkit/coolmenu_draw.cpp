// coolmenu_draw.cpp - measuring and drawing owner-drawn menu items and the mnemonic search.
// Each item is painted into an off-screen bitmap of its size, then copied to the menu. The
// places and colours come from logic/coolmenu_logic; this file only talks to GDI.
#include <map>
#include <string>
#include <vector>

#include "coolmenu_internal.h"
#include "dpi.h"

namespace coolmenu {
namespace {

// ---- Scoped GDI objects ------------------------------------------------------------------------

struct ScopedObject {
    HGDIOBJ handle;
    explicit ScopedObject(HGDIOBJ h) : handle(h) {}
    // Deletes only a non-null handle, so a failed Create call passes through without a delete.
    // Each object must already be out of every DC by then. The ScopedSelect records below are
    // declared after the ScopedObject they select, so they are destroyed first and put the old
    // object back before the delete.
    ~ScopedObject() {
        if (handle != nullptr) DeleteObject(handle);
    }
    // Copying is deleted so that two records can never delete the same handle.
    ScopedObject(const ScopedObject&) = delete;
    ScopedObject& operator=(const ScopedObject&) = delete;
};

struct ScopedMemoryDC {
    HDC dc;
    // CreateCompatibleDC can return NULL; the destructor then skips DeleteDC, and drawMenuItem
    // checks dc before it draws.
    explicit ScopedMemoryDC(HDC compatible) : dc(CreateCompatibleDC(compatible)) {}
    ~ScopedMemoryDC() {
        if (dc != nullptr) DeleteDC(dc);
    }
    ScopedMemoryDC(const ScopedMemoryDC&) = delete;
    ScopedMemoryDC& operator=(const ScopedMemoryDC&) = delete;
};

// Selects an object into a DC for the scope, putting the previous one back.
struct ScopedSelect {
    HDC dc;
    HGDIOBJ previous;
    // A null object selects nothing and leaves previous NULL, so the destructor restores nothing;
    // a failed CreatePen or CreateFontA result can be handed in directly.
    ScopedSelect(HDC d, HGDIOBJ object) : dc(d), previous(object ? SelectObject(d, object) : nullptr) {}
    ~ScopedSelect() {
        if (previous != nullptr) SelectObject(dc, previous);
    }
    ScopedSelect(const ScopedSelect&) = delete;
    ScopedSelect& operator=(const ScopedSelect&) = delete;
};

// The given font, or the system menu font (created here, deleted with this record).
struct MenuFont {
    HFONT font = nullptr;
    HFONT created = nullptr;
    // A given font is only borrowed. created is set only when the system menu font is built here,
    // so the destructor never deletes the caller's font or the stock DEFAULT_GUI_FONT fallback.
    explicit MenuFont(HFONT given) {
        if (given != nullptr) {
            font = given;
            return;
        }
        NONCLIENTMETRICSA metrics{};
        metrics.cbSize = sizeof metrics;
        if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
            created = CreateFontIndirectA(&metrics.lfMenuFont);
        font = created ? created : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    }
    ~MenuFont() {
        if (created != nullptr) DeleteObject(created);
    }
    MenuFont(const MenuFont&) = delete;
    MenuFont& operator=(const MenuFont&) = delete;
};

// Measures the text as one line; when GetTextExtentPoint32A fails the size stays 0 by 0.
SIZE textExtent(HDC dc, const std::string& text) {
    SIZE size{0, 0};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size;
}

// An empty rectangle is skipped; every other fill creates and deletes its own solid brush.
void fillRect(HDC dc, const Rect& r, COLORREF color) {
    if (r.empty()) return;
    RECT area{r.left, r.top, r.right, r.bottom};
    ScopedObject brush(CreateSolidBrush(color));
    FillRect(dc, &area, static_cast<HBRUSH>(brush.handle));
}

// LineTo leaves out its end point, so the one-pixel line covers x1 up to x2 - 1 on row y.
void drawLine(HDC dc, int x1, int y, int x2, COLORREF color) {
    ScopedObject pen(CreatePen(PS_SOLID, 1, color));
    ScopedSelect select(dc, pen.handle);
    MoveToEx(dc, x1, y, nullptr);
    LineTo(dc, x2, y);
}

SystemColors systemColors() {
    return SystemColors{GetSysColor(COLOR_MENU),          GetSysColor(COLOR_MENUTEXT), GetSysColor(COLOR_HIGHLIGHT),
                        GetSysColor(COLOR_HIGHLIGHTTEXT), GetSysColor(COLOR_GRAYTEXT), GetSysColor(COLOR_BTNHIGHLIGHT),
                        GetSysColor(COLOR_3DLIGHT),       GetSysColor(COLOR_BTNTEXT)};
}

// Gives -1 when the item cannot be read, and the text source is then asked for id -1.
int menuItemId(HMENU menu, int position) {
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID;
    if (!GetMenuItemInfoA(menu, static_cast<UINT>(position), TRUE, &info)) return -1;
    return static_cast<int>(info.wID);
}

// The widest shortcut text among the items of one menu, in the DC's font.
int widestShortcut(HDC dc, HMENU menu, const TextSource& source) {
    int widest = 0;
    if (!IsMenu(menu)) return widest;
    int count = GetMenuItemCount(menu);
    for (int position = 0; position < count; ++position) {
        ItemText item = parseItemText(fetchItemText(source, menuItemId(menu, position)));
        if (item.shortcut.empty()) continue;
        widest = std::max(widest, static_cast<int>(textExtent(dc, item.shortcut).cx));
    }
    return widest;
}

// The image strip of a bitmap resource, read once in its own pixel format. A strip that is
// missing or cannot be read is remembered as empty (width 0): it draws no images.
const Dib& imageStrip(int resourceId) {
    // The cache lives for the process and is keyed by resource id. A failed read still leaves an
    // entry, so a missing resource is searched for only once.
    static std::map<int, Dib> strips;
    auto found = strips.find(resourceId);
    if (found != strips.end()) return found->second;
    // The entry is inserted before loading. std::map never moves its nodes, so this reference and
    // any returned earlier stay valid.
    Dib& dib = strips[resourceId];
    HMODULE module = GetModuleHandleA(nullptr);
    // The "#number" form names an integer resource id for FindResourceA.
    std::string name = "#" + std::to_string(resourceId);
    HRSRC resource = FindResourceA(module, name.c_str(), MAKEINTRESOURCEA(2) /* RT_BITMAP */);
    HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    // parsePackedDib fills dib from the locked bytes and the resource size; when loading fails,
    // dib keeps its empty default.
    if (bytes != nullptr) parsePackedDib(static_cast<const uint8_t*>(bytes), SizeofResource(module, resource), dib);
    return dib;
}

// Set through setMenuDpi; 0 means the screen DPI is used.
int requestedMenuDpi = 0;

// The image is cut from the strip at the strip's own size, then drawn grown to the menu's DPI
// (each strip pixel becomes a block, so edges stay sharp at 150 and 200 %).
bool drawImage(HDC dc, int imageStripId, int image, int x, int y, int width, int height, COLORREF background,
               bool shadow) {
    // Unscaled options are read here: the picture is composed at the strip's own size, and only
    // the drawn size is scaled to menuDpi.
    const MenuOptions& options = menuOptions();
    if (imageStripId == 0 || image < 1 || options.imageWidth == 0) return false;
    MenuImage picture =
        composeMenuImage(imageStrip(imageStripId), image, options.imageWidth, options.imageHeight, background, shadow);
    if (picture.width == 0) return false;
    const int dpi = menuDpi();
    const int drawnWidth = winkit::dpiScale(picture.width, dpi);
    const int drawnHeight = winkit::dpiScale(picture.height, dpi);
    for (int py = 0; py < drawnHeight; ++py) {
        for (int px = 0; px < drawnWidth; ++px) {
            // This is nearest-neighbour scaling. At 150 %, if dpiScale turns 16 into 24, drawn
            // pixel px reads source px*16/24: px 0 and 1 read 0, px 2 reads 1, and px 3 and 4 read
            // 2.
            uint32_t pixel = picture.at(px * picture.width / drawnWidth, py * picture.height / drawnHeight);
            int dx = x + px, dy = y + py;
            // kUntouched pixels are left transparent. Pixels outside the width by height item
            // bitmap are skipped, so an image larger than the item is clipped.
            if (pixel == kUntouched || dx < 0 || dy < 0 || dx >= width || dy >= height) continue;
            SetPixelV(dc, dx, dy, pixel);
        }
    }
    return true;
}

void drawCheckBox(HDC dc, const Rect& box, COLORREF fill, COLORREF mark) {
    // Scaled options are used so that the Marlett glyph, two pixels taller than the scaled image
    // height, grows with the DPI.
    const MenuOptions options = scaledMenuOptions();
    fillRect(dc, box, fill);
    RECT area{box.left, box.top, box.right, box.bottom};
    // The sunken edge is drawn inside area over the filled box, and the mark is then centred in
    // that same area.
    DrawEdge(dc, &area, EDGE_SUNKEN, BF_RECT);
    ScopedObject marlett(CreateFontA(options.imageHeight + 2, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SYMBOL_CHARSET,
                                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                                     "Marlett"));
    ScopedSelect select(dc, marlett.handle);
    SetTextColor(dc, mark);
    SetBkMode(dc, TRANSPARENT);
    DrawTextA(dc, "b", 1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

// The 6-pixel frame around the whole menu window (scheme with border only).
void drawMenuBorder(HWND menuWindow, COLORREF color) {
    RECT bounds;
    if (!GetWindowRect(menuWindow, &bounds)) return;
    HDC windowDC = GetWindowDC(menuWindow);
    if (windowDC == nullptr) return;
    {
        // The inner scope puts the old pen and brush back and deletes the pen before ReleaseDC
        // gives back the window DC. The wide pen is centred on the outer edge of the window, and
        // the null brush leaves the inside unpainted.
        ScopedObject pen(CreatePen(PS_SOLID, 6, color));
        ScopedSelect selectPen(windowDC, pen.handle);
        ScopedSelect selectBrush(windowDC, GetStockObject(NULL_BRUSH));
        Rectangle(windowDC, 0, 0, bounds.right - bounds.left, bounds.bottom - bounds.top);
    }
    ReleaseDC(menuWindow, windowDC);
}

// Without stretching, height stays 0 and LoadImageA takes the bitmap's own height. With
// stretching, the bitmap is loaded at the menu's client height, or at least down to this item's
// bottom, and the rows at the item's top are copied. Example: client height 300, item top 40,
// height 20 gives a 300-high bitmap from which rows 40..59 are copied.
void drawSideBitmap(HDC dc, HWND menuWindow, LPCSTR sideBitmap, int sideBar, int itemTop, int itemHeight) {
    const MenuOptions& options = menuOptions();
    int height = 0;
    RECT client;
    if (options.stretchSideBar) {
        height = (menuWindow && GetClientRect(menuWindow, &client)) ? client.bottom : 0;
        height = std::max(height, itemTop + itemHeight);
    }
    ScopedObject bitmap(
        LoadImageA(GetModuleHandleA(nullptr), sideBitmap, IMAGE_BITMAP, sideBar, height, LR_DEFAULTCOLOR));
    if (bitmap.handle == nullptr) return;
    ScopedMemoryDC source(dc);
    ScopedSelect select(source.dc, bitmap.handle);
    BitBlt(dc, 0, 0, sideBar, itemHeight, source.dc, 0, itemTop, SRCCOPY);
}

// The popup menu window that a menu item is drawn into, or none (items of a menu bar are drawn
// into the program's own window, which must not get a menu border).
HWND popupMenuWindow(HDC dc) {
    // "#32768" is the system class name of popup menu windows.
    HWND window = WindowFromDC(dc);
    char name[16] = "";
    if (window == nullptr || !GetClassNameA(window, name, sizeof name)) return nullptr;
    return lstrcmpA(name, "#32768") == 0 ? window : nullptr;
}

// DST_PREFIXTEXT makes "&" underline the next character; DSS_DISABLED draws the embossed disabled
// look instead of the text colour.
void drawText(HDC dc, const std::string& text, int x, int y, COLORREF color, bool emboss) {
    SetTextColor(dc, color);
    SetBkMode(dc, TRANSPARENT);
    DrawStateA(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(text.c_str()), static_cast<WPARAM>(text.size()), x, y, 0,
               0, DST_PREFIXTEXT | (emboss ? DSS_DISABLED : DSS_NORMAL));
}

}  // namespace

// Only 1..kMaxDpi is kept; any other value, 0 included, goes back to the screen DPI.
void setMenuDpi(int dpi) { requestedMenuDpi = dpi > 0 && dpi <= kMaxDpi ? dpi : 0; }

int menuDpi() {
    // The screen DPI is read once, on the first call, and kept for the process.
    static const int screen = kitSystemDpi();
    return requestedMenuDpi > 0 ? requestedMenuDpi : screen;
}

// Works on a copy with the image and side-bar sizes scaled to menuDpi. The process-wide options
// themselves are never changed.
MenuOptions scaledMenuOptions() {
    MenuOptions options = menuOptions();
    const int dpi = menuDpi();
    options.imageWidth = winkit::dpiScale(options.imageWidth, dpi);
    options.imageHeight = winkit::dpiScale(options.imageHeight, dpi);
    options.sideBarWidth = winkit::dpiScale(options.sideBarWidth, dpi);
    return options;
}

BOOL measureMenuItem(MEASUREITEMSTRUCT* item, const TextSource& source, LPCSTR sideBitmap, HFONT font) {
    // A record for anything but a menu is answered TRUE without being touched.
    if (item == nullptr || item->CtlType != ODT_MENU) return TRUE;
    ensureDefaults();
    const MenuOptions options = scaledMenuOptions();
    ItemText text = parseItemText(fetchItemText(source, static_cast<int>(item->itemID)));
    Size textSize;
    if (!text.separator) {
        // The screen DC measures the text in place of the menu's DC. The font stays selected only
        // inside the inner scope, so it is out of the DC before ReleaseDC and before menuFont
        // deletes a font it created.
        HDC screen = GetDC(nullptr);
        MenuFont menuFont(font);
        {
            ScopedSelect select(screen, menuFont.font);
            SIZE extent = textExtent(screen, measuredText(text));
            textSize = Size{extent.cx, extent.cy};
        }
        ReleaseDC(nullptr, screen);
    }
    // The side bar adds width only when a side bitmap is named.
    int sideBar = sideBitmap != nullptr ? options.sideBarWidth : 0;
    Size size = measureItem(options, text.separator, textSize, sideBar);
    item->itemWidth = static_cast<UINT>(size.width);
    item->itemHeight = static_cast<UINT>(size.height);
    return TRUE;
}

BOOL drawMenuItem(const DRAWITEMSTRUCT* item, int imageStripId, LPCSTR sideBitmap, const TextSource& source,
                  HFONT font) {
    if (item == nullptr || item->CtlType != ODT_MENU) return TRUE;
    ensureDefaults();
    const MenuOptions options = scaledMenuOptions();
    const int width = item->rcItem.right - item->rcItem.left;
    const int height = item->rcItem.bottom - item->rcItem.top;
    // Zero-size items are skipped, because no bitmap of that size could hold them.
    if (width <= 0 || height <= 0) return TRUE;
    HWND menuWindow = popupMenuWindow(item->hDC);
    // The border is drawn again with each item, and only into popup menu windows, never into the
    // window of a menu bar.
    if (options.useScheme && options.border && menuWindow != nullptr)
        drawMenuBorder(menuWindow, GetNearestColor(item->hDC, options.colors[kMenuBorder]));

    ItemText text = parseItemText(fetchItemText(source, static_cast<int>(item->itemID)));
    // A separator is never drawn selected, even when itemState says it is.
    const bool selected = !text.separator && (item->itemState & ODS_SELECTED);
    const bool grayed = (item->itemState & (ODS_GRAYED | ODS_DISABLED)) != 0;
    const bool checked = (item->itemState & ODS_CHECKED) != 0;
    const int sideBar = (sideBitmap != nullptr && options.sideBarWidth > 0) ? options.sideBarWidth : 0;

    // Destruction runs in reverse order: selectFont, menuFont, selectBitmap, bitmap, memory. Each
    // object therefore leaves the DC before it is deleted, and the DC is deleted last.
    ScopedMemoryDC memory(item->hDC);
    ScopedObject bitmap(CreateCompatibleBitmap(item->hDC, width, height));
    // When either creation fails, nothing is drawn, yet TRUE still reports the message as handled.
    if (memory.dc == nullptr || bitmap.handle == nullptr) return TRUE;
    ScopedSelect selectBitmap(memory.dc, bitmap.handle);
    MenuFont menuFont(font);
    ScopedSelect selectFont(memory.dc, menuFont.font);
    HDC dc = memory.dc;

    ItemColors colors = itemColors(options, systemColors(), selected, grayed);
    // Each colour is moved to the nearest colour the memory DC can show.
    for (Color* c : {&colors.text, &colors.background, &colors.frame, &colors.imageColumn, &colors.checkBoxFill,
                     &colors.checkMark})
        *c = GetNearestColor(dc, *c);
    // For an item with a shortcut, widest is the widest shortcut of its whole menu, so two
    // shortcuts of different lengths both start at one shortcutX. For menu items, hwndItem carries
    // the HMENU. An item with no shortcut skips the scan.
    int widest = text.shortcut.empty() ? 0 : widestShortcut(dc, reinterpret_cast<HMENU>(item->hwndItem), source);
    // This item's own shortcut always counts, even when the menu scan found nothing.
    widest = std::max(widest, static_cast<int>(textExtent(dc, text.shortcut).cx));
    // An item without a caption measures "Ay", so its text top is still based on a full line
    // height.
    const int textHeight = textExtent(dc, text.caption.empty() ? "Ay" : text.caption).cy;
    ItemLayout layout = layoutItem(options, width, height, sideBar, selected, grayed, widest, textHeight);

    // Background, selection and image column.
    if (selected) {
        ScopedObject pen(CreatePen(PS_SOLID, 1, colors.frame));
        ScopedObject brush(CreateSolidBrush(colors.background));
        ScopedSelect selectPen(dc, pen.handle);
        ScopedSelect selectBrush(dc, brush.handle);
        // A selected item gets a framed rectangle in the selection colours instead of the plain
        // background and image-column fill.
        Rectangle(dc, layout.selection.left, layout.selection.top, layout.selection.right, layout.selection.bottom);
    } else {
        fillRect(dc, layout.background, colors.background);
        if (colors.fillImageColumn) fillRect(dc, layout.imageColumn, colors.imageColumn);
    }
    if (sideBar > 0) {
        // Fill first so that a missing side bitmap leaves a plain band.
        fillRect(dc, Rect{0, 0, sideBar, height}, colors.imageColumn);
        drawSideBitmap(dc, menuWindow, sideBitmap, sideBar, item->rcItem.top, height);
    }

    if (text.separator) {
        if (options.useScheme) {
            drawLine(dc, layout.separatorLine.left, layout.separatorLine.top, width,
                     GetNearestColor(dc, options.colors[kSeparator]));
        } else {
            // Without a scheme, a separator is an etched pair: a gray line on row 3 and a
            // highlight line on row 4, from the side bar to the right edge.
            drawLine(dc, sideBar, 3, width, GetNearestColor(dc, GetSysColor(COLOR_GRAYTEXT)));
            drawLine(dc, sideBar, 4, width, GetNearestColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT)));
        }
    } else {
        drawText(dc, text.caption, layout.captionX, layout.textTop, colors.text, colors.embossGrayed);
        if (!text.shortcut.empty())
            drawText(dc, text.shortcut, layout.shortcutX, layout.textTop, colors.text, colors.embossGrayed);
        // The image gets a shadow only on a selected item that is not grayed.
        const bool shadow = selected && !grayed;
        bool imageDrawn = drawImage(dc, imageStripId, text.image, layout.imageX, layout.imageY, width, height,
                                    colors.imageColumn, shadow);
        // A checked item whose image was drawn shows no check box. An imageWidth of 0 leaves no
        // room for one.
        if (!imageDrawn && checked && options.imageWidth != 0)
            drawCheckBox(dc, layout.checkBox, colors.checkBoxFill, colors.checkMark);
    }

    // The finished item reaches the menu in one BitBlt, so it is never shown half drawn.
    BitBlt(item->hDC, item->rcItem.left, item->rcItem.top, width, height, dc, 0, 0, SRCCOPY);
    return TRUE;
}

// Every item is collected, separators and grayed ones included, so a candidate's index equals its
// menu position; MAKELRESULT needs that position.
LRESULT menuChar(HMENU menu, UINT character, const TextSource& source) {
    if (!IsMenu(menu)) return 0;
    std::vector<MnemonicCandidate> items;
    int count = GetMenuItemCount(menu);
    for (int position = 0; position < count; ++position) {
        MnemonicCandidate candidate;
        UINT state = GetMenuState(menu, static_cast<UINT>(position), MF_BYPOSITION);
        candidate.grayed = (state & (MF_GRAYED | MF_DISABLED)) != 0;
        std::string text;
        // The text comes from the provider or data section when there is one, otherwise from the
        // menu's own string, up to 255 bytes.
        if (source.callback != nullptr || source.dataSection != nullptr) {
            text = fetchItemText(source, menuItemId(menu, position));
        } else {
            char buffer[256] = "";
            GetMenuStringA(menu, static_cast<UINT>(position), buffer, sizeof buffer, MF_BYPOSITION);
            text = buffer;
        }
        candidate.caption = parseItemText(text).caption;
        // The captions and the typed character are both upper-cased with CharUpperBuffA, so
        // matching ignores case in the ANSI code page.
        if (!candidate.caption.empty())
            CharUpperBuffA(candidate.caption.data(), static_cast<DWORD>(candidate.caption.size()));
        items.push_back(std::move(candidate));
    }
    // Only the low byte of character is used, so a code above 255 is cut to that byte.
    char typed[2] = {static_cast<char>(character & 0xFF), 0};
    CharUpperBuffA(typed, 1);
    int position = findMnemonic(items, typed[0]);
    // A result of -1 from findMnemonic becomes 0, which leaves the window's default handling to
    // decide. A match executes the item at that position.
    return position < 0 ? 0 : MAKELRESULT(position, MNC_EXECUTE);
}

}  // namespace coolmenu
