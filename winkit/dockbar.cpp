// The "DockBar32" window: class registration, the exported dck functions, the DCKM_ messages,
// adding and removing bands, state changes, layout and the saved layout in a settings file.
// Geometry comes from logic/dockbar_layout; dragging, painting and palettes live beside it.
#include <windowsx.h>

#include <cstring>
#include <string>

#include "dockbar_internal.h"

namespace {

// Used by dckCreate when the caller passes a style of zero: a visible top bar that can float and
// exchange bands, and that resizes its parent after each layout.
constexpr DWORD kDefaultBarStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP | DCKS_FLOAT |
                                   DCKS_ETCHED | DCKS_EXCHANGE | DCKS_SIZEPARENT | DCKS_TOP;

// RECT and DockRect are converted field by field, with no change of coordinates.
DockRect toDock(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }
RECT toRect(const DockRect& r) { return {r.left, r.top, r.right, r.bottom}; }

// A null window, or one whose class name cannot be read, counts as no dock bar. The class name is
// compared without regard to case.
bool isDockBar(HWND window) {
    char name[32];
    return window && GetClassNameA(window, name, sizeof name) > 0 && lstrcmpiA(name, kDockBarClass) == 0;
}

// Every other dock bar of the parent, by alignment and window size.
std::vector<DockSiblingBar> siblingBars(HWND parent, HWND except) {
    // The parent's children of the bar class are enumerated with FindWindowExA. A bar whose style
    // names no alignment is skipped, and each remaining bar contributes its edge and its outer
    // size. dockLayout passes the bar itself as except; freeClient passes null, so there every bar
    // counts.
    std::vector<DockSiblingBar> bars;
    for (HWND child = FindWindowExA(parent, nullptr, kDockBarClass, nullptr); child;
         child = FindWindowExA(parent, child, kDockBarClass, nullptr)) {
        DockEdge edge;
        if (child == except || !dockEdgeFromStyle(GetWindowLongA(child, GWL_STYLE), &edge)) continue;
        RECT r;
        GetWindowRect(child, &r);
        bars.push_back({edge, r.right - r.left, r.bottom - r.top});
    }
    return bars;
}

// A bar needs one alignment, and no other bar of the same parent may hold it.
bool validateStyle(HWND bar, DWORD style, DockEdge* edge) {
    // On failure, WM_CREATE returns -1 and creation fails, and WM_STYLECHANGED destroys the bar.
    // Two bars on one parent with DCKS_TOP, for example, cannot both exist.
    if (!dockEdgeFromStyle(style, edge)) return false;
    HWND parent = dockParentOf(bar);
    for (HWND child = FindWindowExA(parent, nullptr, kDockBarClass, nullptr); child;
         child = FindWindowExA(parent, child, kDockBarClass, nullptr)) {
        DockEdge other;
        if (child != bar && dockEdgeFromStyle(GetWindowLongA(child, GWL_STYLE), &other) && other == *edge) {
            return false;
        }
    }
    return true;
}

// Returns zero unless the band has DCKB_CAPTION and a non-empty caption. The text is measured in
// measureDC, which holds ANSI_VAR_FONT until WM_SETFONT selects the bar's font.
int captionWidth(DockBarState* state, const DCKBAND& band) {
    if (!(band.flags & DCKB_CAPTION) || band.caption[0] == '\0') return 0;
    SIZE size{};
    GetTextExtentPoint32A(state->measureDC, band.caption, lstrlenA(band.caption), &size);
    return size.cx;
}

// Returns the new band count, which is at least 1, or 0 when the band is refused. A record that is
// unreadable, names a dead window, has an id of zero, or comes when DCK_MAX_BANDS bands are
// already held is refused before anything changes.
int addBand(DockBarState* state, const DCKBAND* record) {
    if (!record || IsBadReadPtr(record, sizeof(DCKBAND))) return 0;
    if (!record->hwnd || !IsWindow(record->hwnd) || record->id == 0) return 0;
    if (state->bands.size() >= DCK_MAX_BANDS) return 0;
    // Never the bar or one of its ancestors (that would make a loop of parents), and never a
    // window that is a band already, here or in another bar or palette.
    if (record->hwnd == state->bar || IsChild(record->hwnd, state->bar)) return 0;
    // With no parent the class stays empty, so neither comparison matches and the window is
    // accepted.
    HWND holder = GetAncestor(record->hwnd, GA_PARENT);
    char holderClass[32] = "";
    if (holder) GetClassNameA(holder, holderClass, sizeof holderClass);
    if (lstrcmpiA(holderClass, kDockBarClass) == 0 || lstrcmpiA(holderClass, kDockPaletteClass) == 0) {
        return 0;
    }
    // The caption is forced to end inside its buffer, so later lstrlenA and title calls stay
    // within it.
    DCKBAND band = *record;
    band.caption[sizeof band.caption - 1] = '\0';
    // Floating and hidden requests are set aside: the band enters in the bar, and dockSetState
    // then moves it, so that its parent, palette and flags agree.
    const UINT requestedState = band.flags & (DCKB_FLOATING | DCKB_HIDDEN);
    band.flags = (band.flags & ~(DCKB_FLOATING | DCKB_HIDDEN)) | DCKB_INBAR;
    RECT windowRect;
    GetWindowRect(band.hwnd, &windowRect);
    // A zero width or height means the window's present outer size is used, for example 120 for a
    // window spanning x=10 to 130.
    if (band.width == 0) band.width = windowRect.right - windowRect.left;
    if (band.height == 0) band.height = windowRect.bottom - windowRect.top;
    // A zero margin becomes 4; dockLayout scales it by the bar's DPI.
    if (band.margin == 0) band.margin = 4;
    // This parent gets the window back in dockRemoveBand. The desktop is kept as null, so removal
    // makes the window top-level again.
    band.oldParent = GetAncestor(band.hwnd, GA_PARENT);
    if (band.oldParent == GetDesktopWindow()) band.oldParent = nullptr;
    // The first band keeps whatever docked rectangle it came with; only later bands with an empty
    // one are moved.
    if (!state->bands.empty() && IsRectEmpty(&band.docked)) {
        OffsetRect(&band.docked, 0, kDockNewBandDrop);  // orders after every band already there
    }
    SetParent(band.hwnd, state->bar);
    state->bands.push_back(band);
    const int index = static_cast<int>(state->bands.size()) - 1;
    // The palette is created after push_back because dockCreatePalette takes the band's index,
    // which the palette keeps (dockRemoveBand renumbers it).
    state->bands[index].palette = dockCreatePalette(state, index);
    ShowWindow(band.hwnd, SW_SHOWNA);
    // Layout is suppressed here because dockLayout runs once below, whatever the state.
    if (requestedState & DCKB_FLOATING) {
        dockSetState(state, index, DCK_STATE_FLOATING, false);
    } else if (requestedState & DCKB_HIDDEN) {
        dockSetState(state, index, DCK_STATE_HIDDEN, false);
    }
    dockLayout(state, true, false);
    return static_cast<int>(state->bands.size());
}

// Only the caller's fields change, and nothing is laid out here; new sizes or margins take effect
// at the next dockLayout. Returns false for a bad index or an unreadable record.
bool setBand(DockBarState* state, int index, const DCKBAND* record) {
    if (index < 0 || index >= static_cast<int>(state->bands.size())) return false;
    if (!record || IsBadReadPtr(record, sizeof(DCKBAND))) return false;
    DCKBAND& band = state->bands[index];
    // The bar owns the window, its palette, its former parent and the state flags: state
    // changes go through DCKM_SETSTATE so that windows and flags never disagree.
    const UINT keptFlags = band.flags & (DCKB_INBAR | DCKB_FLOATING | DCKB_HIDDEN);
    DCKBAND updated = *record;
    updated.hwnd = band.hwnd;
    updated.palette = band.palette;
    updated.oldParent = band.oldParent;
    // A zero id keeps the old one, so the band stays reachable by DCKM_INDEXFROMID and keeps its
    // saved layout key.
    if (updated.id == 0) updated.id = band.id;
    // The caller's placement bits are dropped and the band's own are kept. A record with
    // DCKB_FLOATING for a docked band therefore leaves it docked.
    updated.flags = (updated.flags & ~(DCKB_INBAR | DCKB_FLOATING | DCKB_HIDDEN)) | keptFlags;
    updated.caption[sizeof updated.caption - 1] = '\0';
    band = updated;
    // The palette title follows the caption even while the band is docked, so it is right when the
    // band floats.
    dockSetPaletteTitle(band.palette, band.caption);
    return true;
}

// The result is the parent's client area less the space of every dock bar, this one included, as
// dockFreeClient computes it from their edges and sizes.
void freeClient(DockBarState* state, RECT* rect) {
    HWND parent = dockParentOf(state->bar);
    RECT client{};
    GetClientRect(parent, &client);
    std::vector<DockSiblingBar> bars = siblingBars(parent, nullptr);
    *rect = toRect(dockFreeClient(toDock(client), bars));
}

// Accepts only a non-null pointer whose text is readable within MAX_PATH * 4 characters and is not
// empty.
bool textArgument(LPARAM value) {
    const char* text = reinterpret_cast<const char*>(value);
    return text && !IsBadStringPtrA(text, MAX_PATH * 4) && text[0] != '\0';
}

// The section is emptied first with an empty key list, so keys of bands removed since the last
// save do not remain. Returns the number of keys written, one per band when all writes succeed.
int saveLayout(DockBarState* state, const char* path, const char* section) {
    WritePrivateProfileSectionA(section, "\0", path);
    int written = 0;
    for (DCKBAND& band : state->bands) {
        // A floating band's rectangle is taken from its palette now, since the palette may have
        // been moved since the flag was set.
        if ((band.flags & DCKB_FLOATING) && band.palette) GetWindowRect(band.palette, &band.floating);
        std::string value = dockFormatLayout(dockStateLetter(band.flags), toDock(band.docked), toDock(band.floating));
        if (WritePrivateProfileStringA(section, dockLayoutKey(band.id).c_str(), value.c_str(), path)) {
            ++written;
        }
    }
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, path);  // flush the cached file
    return written;
}

// Bands are read in their present order, and reading stops at the first band with no saved value.
// With three bands and a key only for the first, one band is restored and the other two keep their
// state. The screen size is handed to dockParseLayout with each value.
int loadLayout(DockBarState* state, const char* path, const char* section) {
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    int restored = 0;
    for (size_t i = 0; i < state->bands.size(); ++i) {
        char value[256] = "";
        GetPrivateProfileStringA(section, dockLayoutKey(state->bands[i].id).c_str(), "", value, sizeof value, path);
        if (value[0] == '\0') break;
        DockSavedBand saved = dockParseLayout(value, screenWidth, screenHeight);
        DCKBAND& band = state->bands[i];
        // The docked rectangle is replaced only when the value carried one; the floating rectangle
        // is replaced every time.
        if (saved.hasDocked) band.docked = toRect(saved.docked);
        band.floating = toRect(saved.floating);
        const int index = static_cast<int>(i);
        if (saved.state == 'F') {
            if (band.flags & DCKB_FLOATING) {
                // Already floating: the palette moves to the saved place.
                SetWindowPos(band.palette, nullptr, band.floating.left, band.floating.top,
                             band.floating.right - band.floating.left, band.floating.bottom - band.floating.top,
                             SWP_NOZORDER | SWP_NOACTIVATE);
            }
            // For a band already floating, dockSetState does nothing, which is why the palette is
            // moved above. Any letter other than 'F' or 'H' restores the band as docked.
            dockSetState(state, index, DCK_STATE_FLOATING, false);
        } else if (saved.state == 'H') {
            dockSetState(state, index, DCK_STATE_HIDDEN, false);
        } else {
            dockSetState(state, index, DCK_STATE_DOCKED, false);
        }
        ++restored;
    }
    // Each state change skipped layout, so one layout at the end places every band.
    dockLayout(state, true, false);
    return restored;
}

void destroyState(DockBarState* state) {
    while (!state->bands.empty()) dockRemoveBand(state, static_cast<int>(state->bands.size()) - 1, true);
    if (state->menu) DestroyMenu(state->menu);
    if (state->measureDC) DeleteDC(state->measureDC);
    state->menu = nullptr;
    state->measureDC = nullptr;
}

// wParam is read as a band index for the index messages, and validIndex is taken before any band
// is added or removed.
LRESULT barMessage(DockBarState* state, UINT message, WPARAM wParam, LPARAM lParam) {
    const int count = static_cast<int>(state->bands.size());
    const int index = static_cast<int>(wParam);
    const bool validIndex = index >= 0 && index < count;
    switch (message) {
        case DCKM_ADD:
            return addBand(state, reinterpret_cast<const DCKBAND*>(lParam));
        case DCKM_REMOVE:
            // A nonzero lParam removes the band without laying the bar out again.
            return validIndex ? dockRemoveBand(state, index, lParam != 0) : 0;
        case DCKM_SETBAND:
            return setBand(state, index, reinterpret_cast<const DCKBAND*>(lParam)) ? 1 : 0;
        case DCKM_GETBAND: {
            auto* out = reinterpret_cast<DCKBAND*>(lParam);
            if (!validIndex || !out || IsBadWritePtr(out, sizeof(DCKBAND))) return 0;
            DCKBAND& band = state->bands[index];
            // The floating rectangle is refreshed from the palette before the copy, so the caller
            // sees where the palette is now.
            if ((band.flags & DCKB_FLOATING) && band.palette) GetWindowRect(band.palette, &band.floating);
            *out = band;
            return 1;
        }
        case DCKM_INDEXFROMID:
            // The first band with the id wins; -1 means no band has it.
            for (int i = 0; i < count; ++i) {
                if (state->bands[i].id == static_cast<UINT>(wParam)) return i;
            }
            return -1;
        case DCKM_IDFROMINDEX:
            // Zero for a bad index cannot be mistaken for a band's id, because addBand refuses id
            // zero.
            return validIndex ? state->bands[index].id : 0;
        case DCKM_HWNDFROMID:
            for (const DCKBAND& band : state->bands) {
                if (band.id == static_cast<UINT>(wParam)) return reinterpret_cast<LRESULT>(band.hwnd);
            }
            return 0;
        case DCKM_GETSTATE:
            if (!validIndex) return 0;
            if (state->bands[index].flags & DCKB_FLOATING) return DCK_STATE_FLOATING;
            if (state->bands[index].flags & DCKB_HIDDEN) return DCK_STATE_HIDDEN;
            return DCK_STATE_DOCKED;
        case DCKM_SETSTATE:
            if (!validIndex) return 0;
            // Any other value is ignored, but the message still returns 1 for a valid index.
            if (lParam == DCK_STATE_DOCKED || lParam == DCK_STATE_FLOATING || lParam == DCK_STATE_HIDDEN) {
                dockSetState(state, index, static_cast<int>(lParam), true);
            }
            return 1;
        case DCKM_LAYOUT:
            dockLayout(state, wParam != 0, lParam != 0);
            return 1;
        case DCKM_GETCOUNT:
            return count;
        case DCKM_LOADLAYOUT:
        case DCKM_SAVELAYOUT: {
            // wParam carries the settings file path and lParam the section name; both must pass
            // textArgument.
            if (!textArgument(static_cast<LPARAM>(wParam)) || !textArgument(lParam)) return 0;
            const char* path = reinterpret_cast<const char*>(wParam);
            const char* section = reinterpret_cast<const char*>(lParam);
            return message == DCKM_SAVELAYOUT ? saveLayout(state, path, section) : loadLayout(state, path, section);
        }
        case DCKM_SETCOLORS:
            // The colors are stored even when DCKS_COLORS is off, and return 0 then; they take
            // effect once DCKM_USECOLORS turns the style on.
            state->backColor = static_cast<COLORREF>(wParam);
            state->edgeColor = static_cast<COLORREF>(lParam);
            if (!(state->style & DCKS_COLORS)) return 0;
            InvalidateRect(state->bar, nullptr, FALSE);
            return 1;
        case DCKM_USECOLORS: {
            DWORD style = GetWindowLongA(state->bar, GWL_STYLE);
            // Returns 0 when the style already matches. Otherwise the style is written,
            // state->style is kept in step, and a nonzero lParam repaints the bar.
            DWORD wanted = wParam ? (style | DCKS_COLORS) : (style & ~DCKS_COLORS);
            if (wanted == style) return 0;
            SetWindowLongA(state->bar, GWL_STYLE, wanted);
            state->style = wanted;
            if (lParam) InvalidateRect(state->bar, nullptr, FALSE);
            return 1;
        }
        case DCKM_SETNOTIFY: {
            HWND previous = state->notify;
            HWND window = reinterpret_cast<HWND>(wParam);
            // A null or dead window leaves the target unchanged. The previous target is returned
            // either way, so the caller can restore it.
            if (window && IsWindow(window)) state->notify = window;
            return reinterpret_cast<LRESULT>(previous);
        }
        case DCKM_SETDPI: {
            // Sizes follow the new DPI at once; the caller sets the bands' fonts and requested
            // sizes (they are the application's) and the bar lays itself out again.
            int previous = state->dpi;
            // wParam of zero reads the window's own DPI. A value outside 1 to kMaxDpi keeps the
            // old one; for example 144 with a previous 96 sets 144, lays out and returns 96.
            int dpi = wParam ? static_cast<int>(wParam) : kitWindowDpi(state->bar);
            state->dpi = dpi > 0 && dpi <= kMaxDpi ? dpi : previous;
            if (state->dpi != previous) dockLayout(state, true, false);
            return previous;
        }
        case DCKM_GETDPI:
            return state->dpi;
        case DCKM_GETCLIENT: {
            auto* rect = reinterpret_cast<RECT*>(lParam);
            RECT client;
            // Fails if the parent's client area cannot be read, before freeClient reads it again.
            if (!rect || IsBadWritePtr(rect, sizeof(RECT)) || !GetClientRect(dockParentOf(state->bar), &client)) {
                return 0;
            }
            freeClient(state, rect);
            return 1;
        }
    }
    return 0;
}

LRESULT CALLBACK barProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam) {
    // Before WM_CREATE, and after WM_NCDESTROY clears the slot, there is no state, and messages go
    // to DefWindowProcA.
    DockBarState* state = dockStateOf(bar);
    if (message == WM_CREATE) {
        // The state lives in the window's extra bytes at offset zero (cbWndExtra is one LONG_PTR)
        // and is deleted in WM_NCDESTROY.
        state = new DockBarState;
        SetWindowLongPtrA(bar, 0, reinterpret_cast<LONG_PTR>(state));
        state->bar = bar;
        // Notifications and forwarded messages go to the parent until DCKM_SETNOTIFY names another
        // window.
        state->notify = dockParentOf(bar);
        state->style = GetWindowLongA(bar, GWL_STYLE);
        state->menu = CreatePopupMenu();
        state->dpi = kitWindowDpi(bar);
        state->measureDC = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
        SelectObject(state->measureDC, GetStockObject(ANSI_VAR_FONT));
        // Returning -1 makes CreateWindowEx fail; the window is still destroyed, so WM_DESTROY and
        // WM_NCDESTROY free what was made above.
        if (!validateStyle(bar, state->style, &state->edge)) return -1;
        // Posted, so the layout runs after creation has returned to the caller.
        PostMessageA(bar, DCKM_LAYOUT, 1, 0);
        return 0;
    }
    if (!state) return DefWindowProcA(bar, message, wParam, lParam);
    if (message >= DCKM_ADD && message <= DCKM_GETDPI) {
        return barMessage(state, message, wParam, lParam);
    }
    bool handled = false;
    // Mouse handling gets the first look at every message; when it reports the message handled,
    // its result is returned as is.
    LRESULT result = dockBarMouse(state, message, wParam, lParam, &handled);
    if (handled) return result;
    switch (message) {
        case WM_COMMAND:
            // Commands from the bar's own popup menu carry lParam zero and act on the band the
            // menu was opened for. Every other command, such as one from a control in a band, goes
            // to the notify window.
            if (lParam == 0 && LOWORD(wParam) >= DCK_CMD_DOCK && LOWORD(wParam) <= DCK_CMD_FLOAT) {
                dockMenuCommand(state, state->menuBand, LOWORD(wParam));
                return 0;
            }
            return SendMessageA(state->notify, message, wParam, lParam);
        case WM_NOTIFY:
        case WM_DRAWITEM:
        case WM_MEASUREITEM:
            return SendMessageA(state->notify, message, wParam, lParam);
        case WM_STYLECHANGED:
            if (wParam == static_cast<WPARAM>(GWL_STYLE)) {
                DWORD style = reinterpret_cast<const STYLESTRUCT*>(lParam)->styleNew;
                // An alignment that another bar already holds, or no alignment at all, destroys
                // the bar.
                if (!validateStyle(bar, style, &state->edge)) {
                    DestroyWindow(bar);
                    return 0;
                }
                state->style = style;
            }
            return 0;
        case WM_SETFONT:
            // The font is kept for WM_GETFONT and selected into the measuring context, so caption
            // widths follow it. The redraw flag in lParam asks for a new layout.
            state->font = reinterpret_cast<HFONT>(wParam);
            SelectObject(state->measureDC, dockFont(state));
            if (LOWORD(lParam)) dockLayout(state, true, false);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(state->font);
        case kWmDpiChangedAfterParent:
            // The window moved to a screen of another DPI: sizes follow the window's own.
            barMessage(state, DCKM_SETDPI, 0, 0);
            return 0;
        case WM_ENABLE:
            // Palettes are separate windows, so they are enabled and disabled along with the bar.
            for (const DCKBAND& band : state->bands) {
                if (band.palette) EnableWindow(band.palette, static_cast<BOOL>(wParam));
            }
            return 0;
        case WM_ERASEBKGND: {
            // The bar paints its own background in WM_PAINT; a transparent band (a toolbar) asks
            // for it here with its own context, its origin moved to the band's place in the bar.
            HDC dc = reinterpret_cast<HDC>(wParam);
            // A context of the bar itself is left for WM_PAINT. Returning 1 tells the caller the
            // background is erased either way.
            if (dc && WindowFromDC(dc) != bar) {
                RECT client;
                GetClientRect(bar, &client);
                dockPaint(state, dc, client);
            }
            return 1;
        }
        case WM_PRINTCLIENT: {
            RECT client;
            GetClientRect(bar, &client);
            // The whole client area is painted into the context given in wParam.
            dockPaint(state, reinterpret_cast<HDC>(wParam), client);
            return 0;
        }
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(bar, &paint);
            RECT client;
            GetClientRect(bar, &client);
            dockPaint(state, dc, client);
            EndPaint(bar, &paint);
            return 0;
        }
        case WM_NCHITTEST: {
            // A bottom bar carries the parent's size grip in its bottom-right corner.
            if (state->edge == DockEdge::Bottom && !IsZoomed(dockParentOf(bar))) {
                POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                ScreenToClient(bar, &point);
                RECT client;
                GetClientRect(bar, &client);
                // The grip is a square kDockSizeGrip wide at the bottom-right; PtInRect keeps it
                // to points inside the client area.
                if (point.x >= client.right - kDockSizeGrip && point.y >= client.bottom - kDockSizeGrip &&
                    PtInRect(&client, point)) {
                    return HTBOTTOMRIGHT;
                }
            }
            break;
        }
        case WM_NCLBUTTONDOWN:
            if (wParam == HTBOTTOMRIGHT) {
                // Size the top-level window, not the bar.
                return SendMessageA(GetAncestor(bar, GA_ROOT), WM_SYSCOMMAND, SC_SIZE | WMSZ_BOTTOMRIGHT, lParam);
            }
            break;
        case WM_DESTROY:
            // The bands are handed back and the GDI objects freed while the window still exists;
            // the state itself stays until WM_NCDESTROY.
            destroyState(state);
            return 0;
        case WM_NCDESTROY:
            // The slot is cleared before delete, so a later lookup through dockStateOf finds null
            // rather than freed memory.
            SetWindowLongPtrA(bar, 0, 0);
            delete state;
            return DefWindowProcA(bar, message, wParam, lParam);
    }
    return DefWindowProcA(bar, message, wParam, lParam);
}

}  // namespace

// The bar's parent is its direct parent, not its owner.
HWND dockParentOf(HWND bar) { return GetAncestor(bar, GA_PARENT); }

DockBarState* dockStateOf(HWND bar) {
    // A window of any other class gives null, so callers may pass any HWND.
    if (!bar || !isDockBar(bar)) return nullptr;
    return reinterpret_cast<DockBarState*>(GetWindowLongPtrA(bar, 0));
}

bool dockForwarded(UINT message) {
    // These are the same messages barProc passes on to the notify window.
    return message == WM_COMMAND || message == WM_NOTIFY || message == WM_DRAWITEM || message == WM_MEASUREITEM;
}

void dockNotify(DockBarState* state, UINT code) {
    NMHDR header{};
    header.hwndFrom = state->bar;
    // idFrom is the bar's control ID, the id given to dckCreate.
    header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(state->bar));
    header.code = code;
    SendMessageA(state->notify, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

int dockRemoveBand(DockBarState* state, int index, bool noLayout) {
    // The caller must pass a valid index. The band is copied first because erase below invalidates
    // the reference.
    DCKBAND band = state->bands[index];
    if (state->dragBand) dockDragEnd(state, state->dragLast, false, true);  // indexes shift
    if (IsWindow(band.hwnd)) {
        // The window goes back to its recorded parent if that still exists; otherwise it becomes
        // top-level.
        HWND parent = band.oldParent && IsWindow(band.oldParent) ? band.oldParent : nullptr;
        SetParent(band.hwnd, parent);
    }
    if (band.palette) DestroyWindow(band.palette);
    state->bands.erase(state->bands.begin() + index);
    for (size_t i = 0; i < state->bands.size(); ++i) {
        // Each palette keeps its band's index, and every band after the removed one moves down by
        // one. Removing index 1 of three, for example, makes the former band 2 report index 1.
        if (state->bands[i].palette) SetWindowLongA(state->bands[i].palette, kPaletteIndexWord, static_cast<LONG>(i));
    }
    if (state->menuBand == index) state->menuBand = -1;
    if (!noLayout) dockLayout(state, true, false);
    return static_cast<int>(state->bands.size());
}

void dockSetState(DockBarState* state, int index, int target, bool layout) {
    // The caller must pass a valid index. Floating only happens for a band that has a palette and
    // is not floating already; otherwise it does nothing.
    DCKBAND& band = state->bands[index];
    if (target == DCK_STATE_FLOATING) {
        if (!(band.flags & DCKB_FLOATING) && band.palette) {
            RECT rect = band.floating;
            // A band floated for the first time gets a palette placed over its docked spot, mapped
            // to screen coordinates and enlarged by the edge and small caption sizes.
            if (IsRectEmpty(&rect)) {
                RECT docked = band.docked;
                MapWindowPoints(state->bar, nullptr, reinterpret_cast<POINT*>(&docked), 2);
                rect = toRect(dockFirstPaletteRect(toDock(docked), GetSystemMetrics(SM_CXEDGE),
                                                   GetSystemMetrics(SM_CYEDGE), GetSystemMetrics(SM_CYSMCAPTION)));
            }
            // The flags are set before the windows move, so placing the band in the palette sees
            // it as floating.
            band.flags = (band.flags | DCKB_FLOATING) & ~(DCKB_INBAR | DCKB_HIDDEN);
            SetWindowPos(band.palette, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            SetParent(band.hwnd, band.palette);
            dockPlaceInPalette(state, index);
            ShowWindow(band.hwnd, SW_SHOWNA);
            ShowWindow(band.palette, SW_SHOWNA);
        }
    } else {
        if (band.flags & DCKB_FLOATING) {
            ShowWindow(band.palette, SW_HIDE);
            // The palette's place is kept, so the next float returns it there.
            GetWindowRect(band.palette, &band.floating);
            SetParent(band.hwnd, state->bar);
            band.flags = (band.flags | DCKB_INBAR) & ~DCKB_FLOATING;
        }
        if (target == DCK_STATE_HIDDEN) {
            band.flags |= DCKB_HIDDEN;
            ShowWindow(band.hwnd, SW_HIDE);
        } else {
            band.flags &= ~(DCKB_FLOATING | DCKB_HIDDEN);
            ShowWindow(band.hwnd, SW_SHOWNA);
        }
    }
    if (layout) dockLayout(state, true, false);
}

void dockMenuCommand(DockBarState* state, int index, UINT command) {
    // menuBand is -1 once its band is removed, so a late menu command is ignored. Floating needs
    // DCKS_FLOAT; docking and hiding are always allowed.
    if (index < 0 || index >= static_cast<int>(state->bands.size())) return;
    if (command == DCK_CMD_DOCK) dockSetState(state, index, DCK_STATE_DOCKED, true);
    if (command == DCK_CMD_HIDE) dockSetState(state, index, DCK_STATE_HIDDEN, true);
    if (command == DCK_CMD_FLOAT && (state->style & DCKS_FLOAT)) {
        dockSetState(state, index, DCK_STATE_FLOATING, true);
    }
}

void dockLayout(DockBarState* state, bool tellParent, bool noRepaint) {
    // While the parent handles the WM_SIZE sent below, it may ask the bar to lay out again; this
    // guard stops that from recursing.
    if (state->resizingParent) return;
    dockEraseFeedback(state);
    HWND parent = dockParentOf(state->bar);
    RECT client{};
    GetClientRect(parent, &client);

    // One entry per band, with margins scaled to the bar's DPI and caption widths measured in the
    // current font.
    std::vector<DockLayoutBand> layout(state->bands.size());
    for (size_t i = 0; i < state->bands.size(); ++i) {
        const DCKBAND& band = state->bands[i];
        layout[i].flags = band.flags;
        layout[i].requestedWidth = band.width;
        layout[i].requestedHeight = band.height;
        layout[i].margin = winkit::dpiScale(band.margin, state->dpi);
        layout[i].captionWidth = captionWidth(state, band);
        layout[i].dpi = state->dpi;
        layout[i].docked = toDock(band.docked);
    }
    DockLayoutInput input;
    input.edge = state->edge;
    input.sizeEdge = (state->style & DCKS_SIZEEDGE) != 0;
    input.parentWidth = client.right;
    input.parentHeight = client.bottom;
    input.parentMaximized = IsZoomed(parent) != 0;
    // dockLayoutRows fills each entry's docked rectangle and window placement and returns the
    // bar's thickness across its edge.
    state->thickness = dockLayoutRows(layout, input);

    for (size_t i = 0; i < state->bands.size(); ++i) {
        DCKBAND& band = state->bands[i];
        // Hidden and floating bands keep their last docked rectangle, so they return to the same
        // spot when docked again.
        if (band.flags & (DCKB_HIDDEN | DCKB_FLOATING)) continue;
        band.docked = toRect(layout[i].docked);
        SetWindowPos(band.hwnd, nullptr, layout[i].windowX, layout[i].windowY, layout[i].windowWidth,
                     layout[i].windowHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // The old place, in parent client coordinates, is kept so the area the bar leaves can be
    // repainted.
    RECT before;
    GetWindowRect(state->bar, &before);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&before), 2);
    // The bar's rectangle depends on its edge, its thickness, whether it has any band, and the
    // other bars of the parent, not this one.
    DockRect placed = dockBarRect(state->edge, input.sizeEdge, client.right, client.bottom, state->thickness,
                                  !state->bands.empty(), siblingBars(parent, state->bar));
    SetWindowPos(state->bar, nullptr, placed.left, placed.top, placed.width(), placed.height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    if (!noRepaint) {
        RedrawWindow(state->bar, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
        if (!EqualRect(&before, reinterpret_cast<const RECT*>(&placed))) {
            InvalidateRect(parent, &before, TRUE);
        }
    }
    if (!tellParent) return;
    // With DCKS_SIZEPARENT, the parent gets a WM_SIZE with its unchanged client size so it lays
    // its own content out around the bar. Otherwise it is told with DCKN_LAYOUT.
    if (state->style & DCKS_SIZEPARENT) {
        state->resizingParent = true;
        SendMessageA(parent, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
        state->resizingParent = false;
    } else {
        dockNotify(state, DCKN_LAYOUT);
    }
}

// ---- Exported functions ------------------------------------------------------------------

extern "C" int WINAPI dckInitialize(int flag) {
    // A nonzero flag unregisters both classes, and the result reflects only the palette class.
    // Zero registers the bar class unless it already exists, then the palette class, and returns 1
    // only if both are available.
    HINSTANCE instance = dockInstance();
    if (flag != 0) {
        UnregisterClassA(kDockBarClass, instance);
        return UnregisterClassA(kDockPaletteClass, instance) ? 1 : 0;
    }
    WNDCLASSA existing;
    bool barReady = GetClassInfoA(instance, kDockBarClass, &existing) != 0;
    if (!barReady) {
        WNDCLASSA wc{};
        // CS_DBLCLKS lets the bar receive double-click messages.
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = barProc;
        wc.cbWndExtra = sizeof(LONG_PTR);
        wc.hInstance = instance;
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.lpszClassName = kDockBarClass;
        barReady = RegisterClassA(&wc) != 0;
    }
    bool paletteReady = dockRegisterPaletteClass();
    return barReady && paletteReady ? 1 : 0;
}

extern "C" HWND WINAPI dckCreate(HWND parent, UINT id, DWORD style) {
    // WS_EX_CONTROLPARENT lets dialog keyboard navigation enter the controls inside the bands. The
    // bar starts at zero size, and the layout sent next gives it its place.
    HWND bar = CreateWindowExA(WS_EX_CONTROLPARENT, kDockBarClass, "", style ? style : kDefaultBarStyle, 0, 0, 0, 0,
                               parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), dockInstance(), nullptr);
    if (bar) SendMessageA(bar, DCKM_LAYOUT, 1, 0);
    return bar;
}

extern "C" void WINAPI dckAlign(HWND bar) {
    // A dead or null window is ignored.
    if (IsWindow(bar)) SendMessageA(bar, DCKM_LAYOUT, 1, 0);
}

extern "C" void WINAPI dckClient(HWND bar, RECT* rect) {
    // The rectangle is left untouched when the bar is not a window or the pointer cannot be
    // written.
    if (IsWindow(bar)) SendMessageA(bar, DCKM_GETCLIENT, 0, reinterpret_cast<LPARAM>(rect));
}

extern "C" int WINAPI dckIndexFromID(HWND bar, UINT id) {
    // -1 for a dead window matches the not-found result of DCKM_INDEXFROMID.
    if (!IsWindow(bar)) return -1;
    return static_cast<int>(SendMessageA(bar, DCKM_INDEXFROMID, id, 0));
}

extern "C" int WINAPI dckAdd(HWND bar, HWND window, const char* caption, int width, int height) {
    if (!IsWindow(bar)) return 0;
    DCKBAND band{};
    band.hwnd = window;
    // The band's id is the window's control ID; a window with ID zero is refused by addBand.
    band.id = window ? static_cast<UINT>(GetDlgCtrlID(window)) : 0;
    band.flags = DCKB_INBAR | DCKB_ETCHED | DCKB_MENU | DCKB_GRIPPER;
    // A null or empty caption becomes "Palette", and lstrcpynA truncates a long one to the buffer
    // and ends it there.
    lstrcpynA(band.caption, caption && caption[0] ? caption : "Palette", sizeof band.caption);
    band.width = width;
    band.height = height;
    // Returns the new band count, or 0 if the bar or addBand refused the band.
    return static_cast<int>(SendMessageA(bar, DCKM_ADD, 0, reinterpret_cast<LPARAM>(&band)));
}
