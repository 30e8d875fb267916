// coolmenu.cpp - the menu kit's exported functions: options and schemes, converting menus to
// owner-drawn items, and registered windows (properties, data section, subclass procedure).
// Measuring and drawing live in coolmenu_draw.cpp; the rules in logic/coolmenu_logic.
#include <string>
#include <vector>

#include "coolmenu_internal.h"

namespace coolmenu {

MenuOptions& menuOptions() {
    static MenuOptions options;
    return options;
}

void ensureDefaults() {
    if (!menuOptions().initialised) CoolMenu_Defaults();
}

namespace {

// A UTF-16 provider text in the ANSI code page, or "" when it holds control characters other
// than tab or runs on beyond any menu text's length.
std::string wideProviderText(const wchar_t* wide) {
    constexpr size_t kLongestText = 4096;
    size_t length = 0;
    while (length < kLongestText && wide[length] != 0) {
        if (wide[length] < 0x20 && wide[length] != '\t') return std::string();
        ++length;
    }
    if (length == kLongestText) return std::string();
    int size = WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string();
    std::string text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(length), text.data(), size, nullptr, nullptr);
    return text;
}

}  // namespace

std::string fetchItemText(const TextSource& source, int id) {
    if (source.callback != nullptr) {
        const char* raw = source.callback(id);
        if (raw == nullptr) return std::string();
        // Providers written for wide strings hand back UTF-16: a NUL as second byte of a text
        // that goes on with a character whose high byte is NUL is the mark of it. A one-letter
        // ANSI text (a "-") ends at its second byte, so what follows is also checked: a wide
        // reading that meets control characters is not a text, and the ANSI reading stands.
        if (raw[0] != 0 && raw[1] == 0 && raw[2] != 0 && raw[3] == 0) {
            std::string text = wideProviderText(reinterpret_cast<const wchar_t*>(raw));
            if (!text.empty()) return text;
        }
        return std::string(raw);
    }
    if (source.dataSection != nullptr) return dataSectionLookup(source.dataSection, id);
    return std::string();
}

}  // namespace coolmenu

using namespace coolmenu;

namespace {

// A window's system menu, also when it comes as a popup of a menu bar (the menu of a maximised
// MDI document): its items have no texts at the provider and must stay as they are.
bool isWindowMenu(HMENU popup) { return GetMenuState(popup, SC_CLOSE, MF_BYCOMMAND) != static_cast<UINT>(-1); }

void convertItem(HMENU menu, int position, bool keepSeparators) {
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_SUBMENU;
    if (!GetMenuItemInfoA(menu, static_cast<UINT>(position), TRUE, &info)) return;
    if (info.fType & MFT_OWNERDRAW) return;
    if (info.hSubMenu != nullptr && isWindowMenu(info.hSubMenu)) return;
    if (keepSeparators && (info.fType & MFT_SEPARATOR)) return;
    // The text goes first (a string item takes it), then the type and the cleared item data.
    MENUITEMINFOA change{};
    change.cbSize = sizeof change;
    change.fMask = MIIM_STRING;
    change.dwTypeData = const_cast<char*>("");
    if (!(info.fType & MFT_SEPARATOR)) SetMenuItemInfoA(menu, static_cast<UINT>(position), TRUE, &change);
    change.fMask = MIIM_FTYPE | MIIM_DATA;
    change.fType = info.fType | MFT_OWNERDRAW;
    change.dwItemData = 0;
    change.dwTypeData = nullptr;
    SetMenuItemInfoA(menu, static_cast<UINT>(position), TRUE, &change);
}

void convertAllItems(HMENU menu, bool keepSeparators) {
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) convertItem(menu, i, keepSeparators);
}

// Submenus are converted throughout; in the menu handed in, an item that opens a submenu is
// converted only with convertPopups, unless the menu also holds plain items (then all of its
// items are, as in any submenu). A menu bar of titles thus keeps its titles as text.
void convertMenu(HMENU menu, bool keepSeparators, bool convertPopups) {
    if (!IsMenu(menu)) return;
    int count = GetMenuItemCount(menu);
    if (count <= 0) return;
    bool allItems = false;
    for (int position = 0; position < count; ++position) {
        HMENU submenu = GetSubMenu(menu, position);
        if (submenu != nullptr && isWindowMenu(submenu)) continue;
        if (submenu != nullptr) {
            convertMenu(submenu, keepSeparators, convertPopups);
            if (convertPopups) convertItem(menu, position, keepSeparators);
            convertAllItems(submenu, keepSeparators);
        } else {
            allItems = true;
        }
    }
    if (allItems) convertAllItems(menu, keepSeparators);
}

std::string menuItemString(HMENU menu, int position) {
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING | MIIM_FTYPE;
    if (!GetMenuItemInfoA(menu, static_cast<UINT>(position), TRUE, &info)) return std::string();
    if (info.fType & (MFT_OWNERDRAW | MFT_BITMAP | MFT_SEPARATOR) || info.cch == 0) return std::string();
    std::string text(info.cch + 1, '\0');
    info.dwTypeData = text.data();
    info.cch = static_cast<UINT>(text.size());
    if (!GetMenuItemInfoA(menu, static_cast<UINT>(position), TRUE, &info)) return std::string();
    text.resize(std::char_traits<char>::length(text.c_str()));
    return text;
}

void collectMenuTexts(HMENU menu, std::vector<MenuTextEntry>& entries, int depth) {
    if (depth > 16) return;  // menus cannot nest deeper in practice; stop a cycle
    int count = GetMenuItemCount(menu);
    for (int position = 0; position < count; ++position) {
        MENUITEMINFOA info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_ID | MIIM_SUBMENU;
        if (!GetMenuItemInfoA(menu, static_cast<UINT>(position), TRUE, &info)) continue;
        entries.push_back({static_cast<int>(info.wID), menuItemString(menu, position)});
        if (info.hSubMenu != nullptr) collectMenuTexts(info.hSubMenu, entries, depth + 1);
    }
}

const char* dataSectionOf(HWND window) { return static_cast<const char*>(GetPropA(window, COOLMENU_PROP_DATASECTION)); }

LRESULT CALLBACK registeredWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC oldProc = reinterpret_cast<WNDPROC>(GetPropA(window, COOLMENU_PROP_OLDPROC));
    TextSource source;
    source.callback = reinterpret_cast<CoolMenuTextProc>(GetPropA(window, COOLMENU_PROP_CALLBACK));
    source.dataSection = dataSectionOf(window);
    switch (message) {
        case WM_MEASUREITEM:
            if (wParam == 0) {
                measureMenuItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam), source,
                                static_cast<LPCSTR>(GetPropA(window, COOLMENU_PROP_BMP_STRIP)),
                                static_cast<HFONT>(GetPropA(window, COOLMENU_PROP_FONT)));
                return TRUE;
            }
            break;
        case WM_DRAWITEM:
            if (wParam == 0) {
                drawMenuItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam),
                             static_cast<int>(reinterpret_cast<INT_PTR>(GetPropA(window, COOLMENU_PROP_BMP_BUTTONS))),
                             static_cast<LPCSTR>(GetPropA(window, COOLMENU_PROP_BMP_STRIP)), source,
                             static_cast<HFONT>(GetPropA(window, COOLMENU_PROP_FONT)));
                return TRUE;
            }
            break;
        case WM_MENUCHAR: {
            LRESULT answer = menuChar(reinterpret_cast<HMENU>(lParam), LOWORD(wParam), source);
            if (answer != 0) return answer;
            break;  // no match: the window's own handling decides
        }
        case WM_INITMENUPOPUP:
            if (HIWORD(lParam) == 0 && source.callback != nullptr && !isWindowMenu(reinterpret_cast<HMENU>(wParam)))
                CoolMenu_InitOwnerDraw(reinterpret_cast<HMENU>(wParam), FALSE, FALSE);
            break;
        case WM_DESTROY:
            // The window's own procedure still sees its destruction (it may post WM_QUIT).
            CoolMenu_UnregisterWindow(window);
            return oldProc ? CallWindowProcA(oldProc, window, message, wParam, lParam) : 0;
        default:
            break;
    }
    return oldProc ? CallWindowProcA(oldProc, window, message, wParam, lParam)
                   : DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

extern "C" {

void WINAPI CoolMenu_Defaults(void) {
    applyDefaults(menuOptions(), GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNSHADOW));
}

BOOL WINAPI CoolMenu_SetColorScheme(LPCSTR name) {
    ensureDefaults();
    return selectScheme(menuOptions(), name ? name : "", GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNSHADOW));
}

int WINAPI CoolMenu_ColorSchemeName(int index, LPSTR buffer) {
    const char* name = schemeDisplayName(index);
    int length = lstrlenA(name);
    if (buffer != nullptr) lstrcpyA(buffer, name);
    return length;
}

void WINAPI CoolMenu_SetOptions(BOOL useScheme, int imageWidth, int imageHeight, BOOL border, int sideBarWidth,
                                BOOL stretchSideBar, COLORREF color1, COLORREF color2, COLORREF color3, COLORREF color4,
                                COLORREF color5, COLORREF color6, COLORREF color7, COLORREF color8, COLORREF color9) {
    setAllOptions(menuOptions(), useScheme, imageWidth, imageHeight, border, sideBarWidth, stretchSideBar,
                  {color1, color2, color3, color4, color5, color6, color7, color8, color9});
}

BOOL WINAPI CoolMenu_AddSubMenu(HMENU menu, HMENU submenu, int position, UINT id, UINT itemType) {
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_SUBMENU | MIIM_ID | MIIM_STATE | MIIM_FTYPE;
    info.fType = itemType == 0 ? MFT_OWNERDRAW : itemType;
    info.fState = 0;
    info.wID = id;
    info.hSubMenu = submenu;
    UINT at = position < 0 ? static_cast<UINT>(GetMenuItemCount(menu)) : static_cast<UINT>(position);
    return InsertMenuItemA(menu, at, TRUE, &info);
}

void WINAPI CoolMenu_InitOwnerDraw(HMENU menu, BOOL keepSeparators, BOOL convertPopupItems) {
    convertMenu(menu, keepSeparators != FALSE, convertPopupItems != FALSE);
}

BOOL WINAPI CoolMenu_RegisterWindow(HWND window, CoolMenuTextProc callback, int imageStripId, LPCSTR sideBitmap,
                                    HFONT font) {
    if (!IsWindow(window) || GetPropA(window, COOLMENU_PROP_REGISTERED) != nullptr) return FALSE;
    ensureDefaults();
    HGLOBAL dataSection = nullptr;
    if (callback == nullptr) {
        HMENU menu = GetMenu(window);
        if (menu == nullptr || !IsMenu(menu)) return FALSE;
        std::vector<MenuTextEntry> entries;
        collectMenuTexts(menu, entries, 0);
        std::string section = buildDataSection(entries);
        if (section.empty()) return FALSE;
        dataSection = GlobalAlloc(GMEM_FIXED, section.size() + 1);
        if (dataSection == nullptr) return FALSE;
        CopyMemory(dataSection, section.c_str(), section.size() + 1);
        CoolMenu_InitOwnerDraw(menu, FALSE, FALSE);
    }
    SetPropA(window, COOLMENU_PROP_REGISTERED, reinterpret_cast<HANDLE>(1));
    SetPropA(window, COOLMENU_PROP_CALLBACK, reinterpret_cast<HANDLE>(callback));
    SetPropA(window, COOLMENU_PROP_BMP_BUTTONS, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(imageStripId)));
    SetPropA(window, COOLMENU_PROP_BMP_STRIP, const_cast<char*>(sideBitmap));
    SetPropA(window, COOLMENU_PROP_FONT, font);
    SetPropA(window, COOLMENU_PROP_DATASECTION, dataSection);
    LONG_PTR oldProc = SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(registeredWindowProc));
    SetPropA(window, COOLMENU_PROP_OLDPROC, reinterpret_cast<HANDLE>(oldProc));
    return TRUE;
}

BOOL WINAPI CoolMenu_UnregisterWindow(HWND window) {
    if (!IsWindow(window) || GetPropA(window, COOLMENU_PROP_REGISTERED) == nullptr) return FALSE;
    HANDLE oldProc = RemovePropA(window, COOLMENU_PROP_OLDPROC);
    HANDLE dataSection = RemovePropA(window, COOLMENU_PROP_DATASECTION);
    RemovePropA(window, COOLMENU_PROP_REGISTERED);
    RemovePropA(window, COOLMENU_PROP_CALLBACK);
    RemovePropA(window, COOLMENU_PROP_BMP_BUTTONS);
    RemovePropA(window, COOLMENU_PROP_BMP_STRIP);
    RemovePropA(window, COOLMENU_PROP_FONT);
    if (dataSection != nullptr) GlobalFree(dataSection);
    if (oldProc != nullptr) SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(oldProc));
    return TRUE;
}

int WINAPI CoolMenu_ItemText(HWND window, int commandId, LPSTR buffer, int size) {
    const char* section = IsWindow(window) ? dataSectionOf(window) : nullptr;
    if (section == nullptr) return 0;
    std::string text = dataSectionLookup(section, commandId);
    if (buffer != nullptr && size > 0) {
        size_t n = text.size() < static_cast<size_t>(size - 1) ? text.size() : static_cast<size_t>(size - 1);
        CopyMemory(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return static_cast<int>(text.size());
}

BOOL WINAPI CoolMenu_MeasureItem(MEASUREITEMSTRUCT* item, CoolMenuTextProc provider, LPCSTR sideBitmap, HFONT font) {
    TextSource source;
    source.callback = provider;
    return measureMenuItem(item, source, sideBitmap, font);
}

BOOL WINAPI CoolMenu_DrawItem(const DRAWITEMSTRUCT* item, int imageStripId, LPCSTR sideBitmap,
                              CoolMenuTextProc provider, HFONT font) {
    TextSource source;
    source.callback = provider;
    return drawMenuItem(item, imageStripId, sideBitmap, source, font);
}

LRESULT WINAPI CoolMenu_MenuChar(HMENU menu, UINT character, CoolMenuTextProc provider) {
    TextSource source;
    source.callback = provider;
    return menuChar(menu, character, source);
}

}  // extern "C"
