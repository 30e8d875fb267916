// "DockPalette32": the small tool window that holds a floating band. Its system menu offers
// "&Hide" and "&Dock"; a press on its caption or client area drags the band like one in the
// bar, a double-click docks it, closing hides it. Owned by the bar, which keeps its state.
#include <windowsx.h>

#include <string>

#include "dockbar_internal.h"

namespace {

// The same style pair is given to AdjustWindowRectEx in dockPaletteRectForClient, so computed
// window sizes match the created window. The tool-window style gives a small caption.
constexpr DWORD kPaletteStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
constexpr DWORD kPaletteExStyle = WS_EX_TOOLWINDOW;

// The state pointer and band index come from the extra window words set by dockCreatePalette.
// Messages that arrive before they are set, or that carry an index outside the bands, yield null,
// and the caller leaves those messages to DefWindowProcA. index is written even then.
DockBarState* paletteState(HWND palette, int* index) {
    auto* state = reinterpret_cast<DockBarState*>(GetWindowLongPtrA(palette, kPaletteStateWord));
    *index = static_cast<int>(GetWindowLongA(palette, kPaletteIndexWord));
    if (!state || *index < 0 || *index >= static_cast<int>(state->bands.size())) return nullptr;
    return state;
}

void prepareSystemMenu(HWND palette) {
    // FALSE returns the window's own copy of the menu, which may be edited. Removing Move,
    // Minimize, Maximize and Restore leaves band drags as the only way to move the palette.
    HMENU menu = GetSystemMenu(palette, FALSE);
    if (!menu) return;
    DeleteMenu(menu, SC_MINIMIZE, MF_BYCOMMAND);
    DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
    DeleteMenu(menu, SC_RESTORE, MF_BYCOMMAND);
    DeleteMenu(menu, SC_MOVE, MF_BYCOMMAND);
    ModifyMenuA(menu, SC_CLOSE, MF_BYCOMMAND | MF_STRING, SC_CLOSE, "&Hide\tAlt+F4");
    AppendMenuA(menu, MF_STRING, DCK_CMD_DOCK, "&Dock");
}

// A press on the caption or client area: the first one only activates an inactive palette,
// a press on the active palette starts dragging its band.
void press(DockBarState* state, int index, HWND palette, POINT screen) {
    // paletteActivating is set by WM_MOUSEACTIVATE when a click lands on an inactive palette. The
    // press of that click only activates it, and the mark is cleared so the next press starts a
    // drag.
    if (state->paletteActivating == palette || GetActiveWindow() != palette) {
        state->paletteActivating = nullptr;
        SetActiveWindow(palette);
        return;
    }
    // No second drag starts while a band drag or a sizing of the bar is already running.
    if (!state->dragBand && !state->sizing) dockDragBegin(state, index, palette, screen);
}

LRESULT CALLBACK paletteProc(HWND palette, UINT message, WPARAM wParam, LPARAM lParam) {
    int index = -1;
    DockBarState* state = paletteState(palette, &index);
    if (!state) return DefWindowProcA(palette, message, wParam, lParam);
    // dragBand stores the band index plus one (so 0 means no drag), and the drag must belong to
    // this palette; otherwise the drag messages below do nothing.
    const bool dragging = state->dragBand == index + 1 && state->dragWindow == palette;
    switch (message) {
        case WM_MOUSEACTIVATE:
            if (GetActiveWindow() != palette) state->paletteActivating = palette;
            return MA_ACTIVATE;
        case WM_NCLBUTTONDOWN:
            // Presses on the frame or the system menu button fall through to DefWindowProcA for
            // sizing and the menu. Non-client coordinates are already in screen units, unlike the
            // client ones converted below.
            if (wParam != HTCAPTION) break;
            press(state, index, palette, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case WM_LBUTTONDOWN: {
            POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ClientToScreen(palette, &point);
            press(state, index, palette, point);
            return 0;
        }
        case WM_NCLBUTTONDBLCLK:
            if (wParam != HTCAPTION) break;
            // Double-click messages reach the palette only because its class is registered with
            // CS_DBLCLKS.
            dockSetState(state, index, DCK_STATE_DOCKED, true);
            return 0;
        case WM_LBUTTONDBLCLK:
            dockSetState(state, index, DCK_STATE_DOCKED, true);
            return 0;
        case WM_MOUSEMOVE:
        case WM_LBUTTONUP:
            if (dragging) {
                POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                ClientToScreen(palette, &point);
                const bool ctrl = (wParam & MK_CONTROL) != 0;
                if (message == WM_MOUSEMOVE) {
                    dockDragMove(state, point, ctrl);
                } else {
                    dockDragEnd(state, point, ctrl, false);
                }
            }
            // Any move or release clears the activation mark, so a later press on the active
            // palette counts as a drag start.
            state->paletteActivating = nullptr;
            return 0;
        case WM_RBUTTONDOWN:
            // A right press cancels the drag at the last tracked point.
            if (dragging) dockDragEnd(state, state->dragLast, false, true);
            return 0;
        case WM_KEYDOWN:
        case WM_KEYUP:
            // Keys are swallowed only when dockDragKey reports that it handled them; others get
            // default handling.
            if (dragging && dockDragKey(state, message, wParam)) return 0;
            break;
        case WM_CAPTURECHANGED:
            // lParam names the window gaining the capture; losing it to any other window cancels
            // the drag.
            if (dragging && reinterpret_cast<HWND>(lParam) != palette) {
                dockDragEnd(state, state->dragLast, false, true);
            }
            return 0;
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) == SC_CLOSE) break;  // becomes WM_CLOSE: hides the band
            // The dock command is compared unmasked because it is the palette's own command id,
            // not a system one.
            if (wParam == DCK_CMD_DOCK) {
                dockSetState(state, index, DCK_STATE_DOCKED, true);
                return 0;
            }
            if ((wParam & 0xFFF0) == SC_MOVE || (wParam & 0xFFF0) == SC_MAXIMIZE || (wParam & 0xFFF0) == SC_MINIMIZE) {
                return 0;  // the palette is moved by band drags only
            }
            break;
        case WM_CLOSE:
            // Returning 0 keeps DefWindowProcA from destroying the palette, so a hidden band keeps
            // its window.
            dockSetState(state, index, DCK_STATE_HIDDEN, true);
            return 0;
        case WM_SETFOCUS:
            // The band window takes the keyboard, except while a drag needs Escape and Ctrl.
            if (!dragging && IsWindow(state->bands[index].hwnd) && (state->bands[index].flags & DCKB_FLOATING)) {
                // Focus moves to the band's window only while the band is floating and its window
                // still exists.
                SetFocus(state->bands[index].hwnd);
            }
            return 0;
        case WM_SIZE:
            // Each resize re-centres a floating band in the new client area.
            if (state->bands[index].flags & DCKB_FLOATING) dockPlaceInPalette(state, index);
            return 0;
        case WM_COMMAND:
        case WM_NOTIFY:
        case WM_DRAWITEM:
        case WM_MEASUREITEM:
            // Control messages from the band's children are forwarded to the notify window, so the
            // band's controls report to the same place whether docked or floating.
            return SendMessageA(state->notify, message, wParam, lParam);
    }
    return DefWindowProcA(palette, message, wParam, lParam);
}

}  // namespace

bool dockRegisterPaletteClass() {
    WNDCLASSA existing;
    // A class already registered counts as success, so repeated calls are harmless.
    if (GetClassInfoA(dockInstance(), kDockPaletteClass, &existing)) return true;
    WNDCLASSA wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = paletteProc;
    // Two pointer-sized extra words hold the state pointer and the band index.
    wc.cbWndExtra = 2 * sizeof(LONG_PTR);
    wc.hInstance = dockInstance();
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // The class background uses the system colour index plus one, as class brushes require.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = kDockPaletteClass;
    return RegisterClassA(&wc) != 0;
}

void dockSetPaletteTitle(HWND palette, const char* caption) {
    if (!palette) return;
    // Captions carry "&" mnemonics for the bar; a window title shows them literally.
    std::string title;
    // A lone "&" is dropped and "&&" becomes one "&": "&Dock" gives "Dock", "A&&B" gives "A&B",
    // and a trailing "&" vanishes.
    for (const char* p = caption; *p; ++p) {
        if (*p == '&') {
            if (p[1] != '&') continue;
            ++p;
        }
        title += *p;
    }
    SetWindowTextA(palette, title.c_str());
}

HWND dockCreatePalette(DockBarState* state, int index) {
    // The window starts hidden at a 100 by 60 placeholder with the bar as owner; the caller sizes
    // and shows it.
    HWND palette = CreateWindowExA(kPaletteExStyle, kDockPaletteClass, "", kPaletteStyle, 0, 0, 100, 60, state->bar,
                                   nullptr, dockInstance(), nullptr);
    if (!palette) return nullptr;
    SetWindowLongPtrA(palette, kPaletteStateWord, reinterpret_cast<LONG_PTR>(state));
    SetWindowLongA(palette, kPaletteIndexWord, index);
    dockSetPaletteTitle(palette, state->bands[index].caption);
    prepareSystemMenu(palette);
    // When the bar's top-level window is disabled, e.g. behind a modal dialog, a new palette
    // starts disabled too.
    if (!IsWindowEnabled(GetAncestor(state->bar, GA_ROOT))) EnableWindow(palette, FALSE);
    return palette;
}

RECT dockPaletteRectForClient(const RECT& client) {
    RECT rect = client;
    // This gives the window rectangle needed for a wanted client rectangle; FALSE means no menu
    // bar.
    AdjustWindowRectEx(&rect, kPaletteStyle, FALSE, kPaletteExStyle);
    return rect;
}

void dockPlaceInPalette(DockBarState* state, int index) {
    const DCKBAND& band = state->bands[index];
    RECT client;
    GetClientRect(band.palette, &client);
    // A size of -1 fills the palette's client area. With a 200 by 100 client and a 120 by -1 band,
    // the band is 120 by 100 at x 40, y 0. A band larger than the client goes to 0,0 and is
    // clipped.
    const int width = band.width == -1 ? client.right : band.width;
    const int height = band.height == -1 ? client.bottom : band.height;
    // Centred in whatever room the palette gives it.
    const int x = client.right > width ? (client.right - width) / 2 : 0;
    const int y = client.bottom > height ? (client.bottom - height) / 2 : 0;
    SetWindowPos(band.hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}
