// Mouse and keyboard work of a dock bar: dragging bands (from the bar or a palette) with the
// inverted feedback frame on the screen, drops into this bar, another bar or a palette, the
// sizing edge, the context menu and the double-click. Drop decisions come from dockbar_layout.
#include <windowsx.h>

#include "dockbar_internal.h"

namespace {

// Converts a Win32 RECT to the layout module's DockRect field for field, so the drop and
// keep-inside rules in dockbar_layout can be applied to window rectangles; toRect below converts
// back.
DockRect toDock(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }
RECT toRect(const DockRect& r) { return {r.left, r.top, r.right, r.bottom}; }

bool locked(const DockBarState* state) { return (state->style & DCKS_LOCKED) != 0; }

// GET_X_LPARAM keeps the sign, so a point left of or above the window stays correct while the
// capture is held. The point is turned into screen coordinates because feedback and drop tests are
// done on the screen.
POINT screenPoint(HWND window, LPARAM lParam) {
    POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ClientToScreen(window, &point);
    return point;
}

// Draws (or, drawn a second time, erases) a frame by inverting the screen.
void invertFrame(const RECT& rect, int frame, bool focus) {
    // The desktop DC lets the frame cross outside the bar. For a thick frame the side strips leave
    // out the corners (top + frame, height h - 2 * frame) so no pixel is inverted twice. A double
    // inversion would leave a gap. Example: 100x50 with frame 4 gives two 100x4 strips and two
    // 4x42 strips.
    HDC dc = GetDC(nullptr);
    if (focus) {
        DrawFocusRect(dc, &rect);
    } else {
        const int w = rect.right - rect.left, h = rect.bottom - rect.top;
        PatBlt(dc, rect.left, rect.top, w, frame, DSTINVERT);
        PatBlt(dc, rect.left, rect.bottom - frame, w, frame, DSTINVERT);
        PatBlt(dc, rect.left, rect.top + frame, frame, h - 2 * frame, DSTINVERT);
        PatBlt(dc, rect.right - frame, rect.top + frame, frame, h - 2 * frame, DSTINVERT);
    }
    ReleaseDC(nullptr, dc);
}

// The old frame is erased first, and the exact rectangle, thickness and style are recorded.
// dockEraseFeedback must invert the identical pixels to undo the frame.
void showFeedback(DockBarState* state, const RECT& rect, int frame, bool focus) {
    dockEraseFeedback(state);
    state->feedback = rect;
    state->feedbackFrame = frame;
    state->feedbackFocus = focus;
    invertFrame(rect, frame, focus);
    state->feedbackShown = true;
}

// Another "DockBar32" of the same parent that accepts bands from this one: it is found at
// the cursor, or with DCKS_RECTDROP at the first corner of the drag rectangle that has one.
HWND exchangeBar(DockBarState* state, POINT cursor, const RECT& rect) {
    // Without DCKS_EXCHANGE on this bar, no other bar is ever a target.
    if (!(state->style & DCKS_EXCHANGE)) return nullptr;
    HWND parent = dockParentOf(state->bar);
    // With one probe only the cursor is tested. With DCKS_RECTDROP the four corners replace the
    // cursor. They use right - 1 and bottom - 1 because RECT right and bottom are exclusive.
    POINT probes[4] = {cursor, cursor, cursor, cursor};
    int probeCount = 1;
    if (state->style & DCKS_RECTDROP) {
        probes[0] = {rect.left, rect.top};
        probes[1] = {rect.right - 1, rect.top};
        probes[2] = {rect.left, rect.bottom - 1};
        probes[3] = {rect.right - 1, rect.bottom - 1};
        probeCount = 4;
    }
    // Probes are tried top-left, top-right, bottom-left, bottom-right. For each one, sibling bars
    // are walked in FindWindowExA order, skipping this bar and invisible bars.
    for (int i = 0; i < probeCount; ++i) {
        for (HWND other = FindWindowExA(parent, nullptr, "DockBar32", nullptr); other;
             other = FindWindowExA(parent, other, "DockBar32", nullptr)) {
            RECT area;
            if (other == state->bar || !IsWindowVisible(other)) continue;
            GetWindowRect(other, &area);
            if (!PtInRect(&area, probes[i])) continue;
            // The other bar's DCKS_ bits are read straight from its window style.
            if (GetWindowLongA(other, GWL_STYLE) & DCKS_EXCHANGE) return other;
            return nullptr;  // the first bar found decides
        }
    }
    return nullptr;
}

// Works out the drop for the cursor at `screen` and returns the feedback rectangle.
RECT dropFeedback(DockBarState* state, POINT screen, bool ctrl, int* frame, bool* focus) {
    // The start rectangle moves by the cursor's offset from the press. Example: press at (200,10),
    // rect (150,0,250,30), cursor (230,60) gives offset (30,50) and rect (180,50,280,80).
    RECT rect = state->dragStartRect;
    OffsetRect(&rect, screen.x - state->dragStart.x, screen.y - state->dragStart.y);
    RECT barRect;
    GetWindowRect(state->bar, &barRect);
    DockDropQuery query;
    // With DCKS_RECTDROP any overlap of the moved rectangle with the bar counts as a target;
    // otherwise only the cursor inside the bar does.
    query.barIsTarget = (state->style & DCKS_RECTDROP) ? dockIntersects(toDock(rect), toDock(barRect))
                                                       : PtInRect(&barRect, screen) != 0;
    query.ctrlHeld = ctrl;
    query.barFloats = (state->style & DCKS_FLOAT) != 0;
    // dropBar is stored as a side effect. dockDragEnd moves the band to whatever bar the last call
    // found.
    state->dropBar = exchangeBar(state, screen, rect);
    query.otherBarAccepts = state->dropBar != nullptr;
    state->drop = dockDropResult(query);
    // A float is shown as a thick inverted frame around the palette window that would hold this
    // client rectangle. dockDragEnd stores that outer rectangle in band.floating.
    if (state->drop == DockDrop::Float) {
        *frame = 4;
        *focus = false;
        return dockPaletteRectForClient(rect);
    }
    // When bands cannot float, a drop in this bar passes the rectangle through dockKeepInside with
    // the bar's window rectangle.
    if (state->drop == DockDrop::DockHere && !(state->style & DCKS_FLOAT)) {
        rect = toRect(dockKeepInside(toDock(rect), toDock(barRect)));
    }
    *frame = 1;
    *focus = true;
    return rect;
}

void sizingLineAt(DockBarState* state, POINT screen, RECT* line) {
    RECT barRect, client;
    GetWindowRect(state->bar, &barRect);
    HWND parent = dockParentOf(state->bar);
    GetClientRect(parent, &client);
    // Two POINTs are mapped, which converts the RECT in place.
    MapWindowPoints(parent, nullptr, reinterpret_cast<POINT*>(&client), 2);
    InflateRect(&client, -kDockSizeEdge, -kDockSizeEdge);
    if (dockIsVertical(state->edge)) {
        int x = screen.x < client.left ? client.left : screen.x > client.right ? client.right : screen.x;
        *line = {x - 3, barRect.top, x + 3, barRect.bottom};
    } else {
        int y = screen.y < client.top ? client.top : screen.y > client.bottom ? client.bottom : screen.y;
        *line = {barRect.left, y - 3, barRect.right, y + 3};
    }
}

// DrawFocusRect inverts, so drawing the previous line a second time removes it before the new one
// appears.
void sizingShow(DockBarState* state, const RECT& line) {
    HDC dc = GetDC(nullptr);
    if (state->sizingShown) DrawFocusRect(dc, &state->sizingLine);
    state->sizingLine = line;
    DrawFocusRect(dc, &line);
    ReleaseDC(nullptr, dc);
    state->sizingShown = true;
}

void sizingErase(DockBarState* state) {
    // Without this guard a second inversion would leave a stray line on the screen.
    if (!state->sizingShown) return;
    HDC dc = GetDC(nullptr);
    DrawFocusRect(dc, &state->sizingLine);
    ReleaseDC(nullptr, dc);
    state->sizingShown = false;
}

// The sizing edge changes only this band: the first that is neither hidden nor floating. Returns
// -1 when there is none.
int firstDockedBand(const DockBarState* state) {
    for (size_t i = 0; i < state->bands.size(); ++i) {
        if (!(state->bands[i].flags & (DCKB_HIDDEN | DCKB_FLOATING))) return static_cast<int>(i);
    }
    return -1;
}

void sizingEnd(DockBarState* state, POINT screen, bool cancel) {
    sizingErase(state);
    // sizing is cleared before ReleaseCapture. The WM_CAPTURECHANGED that the release sends then
    // finds nothing to cancel.
    state->sizing = false;
    if (GetCapture() == state->bar) ReleaseCapture();
    if (cancel) return;
    const int index = firstDockedBand(state);
    if (index < 0) return;
    RECT line;
    sizingLineAt(state, screen, &line);
    DCKBAND& band = state->bands[index];
    const bool vertical = dockIsVertical(state->edge);
    const int from = vertical ? state->sizingStart.x : state->sizingStart.y;
    // The target is the centre of the clamped line, so the result matches what the user saw rather
    // than the raw cursor.
    const int to = vertical ? (line.left + line.right) / 2 : (line.top + line.bottom) / 2;
    RECT windowRect;
    GetWindowRect(band.hwnd, &windowRect);
    if (vertical) {
        // A left or right bar runs its bands along the vertical: their height lies across it.
        int current = band.height >= 0 ? band.height : windowRect.right - windowRect.left;
        band.height = dockSizedExtent(state->edge, current, from, to);
    } else {
        int current = band.height >= 0 ? band.height : windowRect.bottom - windowRect.top;
        band.height = dockSizedExtent(state->edge, current, from, to);
    }
    dockLayout(state, true, false);
}

// Returns false without DCKS_SIZEEDGE or when locked. The point is in bar client coordinates.
bool overSizeEdge(const DockBarState* state, POINT client) {
    if (!(state->style & DCKS_SIZEEDGE) || locked(state)) return false;
    RECT bar;
    GetClientRect(state->bar, &bar);
    DockRect edge = dockSizeEdgeRect(state->edge, bar.right, bar.bottom);
    return edge.contains(client.x, client.y);
}

// Docked rectangles are hit-tested in index order and the first match wins. Hidden and floating
// bands are not on show, so they are skipped.
int bandAt(const DockBarState* state, POINT client) {
    for (size_t i = 0; i < state->bands.size(); ++i) {
        const DCKBAND& band = state->bands[i];
        if (band.flags & (DCKB_HIDDEN | DCKB_FLOATING)) continue;
        if (PtInRect(&band.docked, client)) return static_cast<int>(i);
    }
    return -1;
}

// The one popup menu is rebuilt each time, and "&Floating" appears only with DCKS_FLOAT. bandAt
// yields only docked bands, so "&Docked" is the checked radio item. TPM_RETURNCMD returns the
// chosen id, or 0 when dismissed. The bar handle is copied first because the state may be freed
// during the modal menu loop.
void contextMenu(DockBarState* state, int index, POINT screen) {
    HMENU menu = state->menu;
    while (GetMenuItemCount(menu) > 0) DeleteMenu(menu, 0, MF_BYPOSITION);
    AppendMenuA(menu, MF_STRING, DCK_CMD_DOCK, "&Docked");
    AppendMenuA(menu, MF_STRING, DCK_CMD_HIDE, "&Hidden");
    if (state->style & DCKS_FLOAT) AppendMenuA(menu, MF_STRING, DCK_CMD_FLOAT, "&Floating");
    CheckMenuRadioItem(menu, DCK_CMD_DOCK, DCK_CMD_FLOAT, DCK_CMD_DOCK, MF_BYCOMMAND);
    state->menuBand = index;
    HWND bar = state->bar;
    UINT command =
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, screen.x, screen.y, 0, bar, nullptr);
    if (dockStateOf(bar) != state) return;  // the bar went away while its menu was open
    if (command) dockMenuCommand(state, state->menuBand, command);
    state->menuBand = -1;
}

}  // namespace

// dragBand holds index + 1, so band 0 can be dragged while 0 still means no drag.
bool dockDragging(const DockBarState* state) { return state->dragBand != 0; }

void dockEraseFeedback(DockBarState* state) {
    // Inverting the stored frame again restores the screen; nothing happens when no frame is up.
    if (!state->feedbackShown) return;
    invertFrame(state->feedback, state->feedbackFrame, state->feedbackFocus);
    state->feedbackShown = false;
}

void dockDragBegin(DockBarState* state, int index, HWND captureWindow, POINT screen) {
    DCKBAND& band = state->bands[index];
    state->dragBand = index + 1;
    state->dragWindow = captureWindow;
    state->dragFromPalette = (band.flags & DCKB_FLOATING) != 0;
    state->dragStart = screen;
    state->dragLast = screen;
    RECT first;
    // From a palette, the start rectangle is its client area on the screen, which
    // dockPaletteRectForClient grows back during the drag. The first frame is the palette window
    // grown by 1 and drawn thick. From the bar, the docked rectangle is clipped at the bar's right
    // client edge.
    if (state->dragFromPalette) {
        RECT client;
        GetClientRect(band.palette, &client);
        MapWindowPoints(band.palette, nullptr, reinterpret_cast<POINT*>(&client), 2);
        state->dragStartRect = client;
        GetWindowRect(band.palette, &first);
        InflateRect(&first, 1, 1);
    } else {
        RECT docked = band.docked, barRect;
        GetClientRect(state->bar, &barRect);
        if (docked.right > barRect.right) docked.right = barRect.right;
        MapWindowPoints(state->bar, nullptr, reinterpret_cast<POINT*>(&docked), 2);
        state->dragStartRect = docked;
        first = docked;
    }
    state->drop = state->dragFromPalette ? DockDrop::Float : DockDrop::DockHere;
    SetCapture(captureWindow);
    // The capturing window takes the keyboard so that Escape and Ctrl reach the drag.
    state->focusBefore = SetFocus(captureWindow);
    // DCKN_DRAGSTART goes out only after capture, focus and the first frame are in place.
    showFeedback(state, first, state->dragFromPalette ? 4 : 1, !state->dragFromPalette);
    dockNotify(state, DCKN_DRAGSTART);
}

void dockDragMove(DockBarState* state, POINT screen, bool ctrl) {
    if (!state->dragBand) return;
    // dragLast lets a Ctrl press or release recompute the drop without a mouse move.
    state->dragLast = screen;
    int frame;
    bool focus;
    RECT rect = dropFeedback(state, screen, ctrl, &frame, &focus);
    showFeedback(state, rect, frame, focus);
}

void dockDragEnd(DockBarState* state, POINT screen, bool ctrl, bool cancel) {
    if (!state->dragBand) return;
    const int index = state->dragBand - 1;
    int frame;
    bool focus;
    // A cancel skips the drop computation: rect stays empty and nothing below moves. The frame is
    // erased before any window changes, so no inverted pixels are left behind.
    RECT rect = cancel ? RECT{} : dropFeedback(state, screen, ctrl, &frame, &focus);
    dockEraseFeedback(state);
    HWND window = state->dragWindow;
    state->dragBand = 0;  // before ReleaseCapture: losing the capture must not cancel again
    state->dragWindow = nullptr;
    if (GetCapture() == window) ReleaseCapture();
    HWND focusBefore = state->focusBefore;
    state->focusBefore = nullptr;
    HWND bar = state->bar;
    // The notification handler may destroy the bar or remove bands. The handle is copied first,
    // and the index is checked again further down.
    dockNotify(state, DCKN_DRAGEND);
    if (dockStateOf(bar) != state) return;  // destroyed by whoever heard the notification
    // The keyboard goes back where it was (a palette hands it to its band again).
    if (state->dragFromPalette) {
        if (index < static_cast<int>(state->bands.size()) && GetFocus() == window) {
            SetFocus(state->bands[index].hwnd);
        }
    } else if (focusBefore && IsWindow(focusBefore) && GetFocus() == window) {
        SetFocus(focusBefore);
    }
    if (cancel || index >= static_cast<int>(state->bands.size())) return;
    DCKBAND& band = state->bands[index];
    // The band is moved to another bar as a copy. It is re-placed in the target's client
    // coordinates and marked docked. palette and oldParent are cleared because both are owned by
    // this bar. It is removed here with a layout, then added there.
    if (state->drop == DockDrop::DockInOther && IsWindow(state->dropBar)) {
        DCKBAND moved = band;
        HWND target = state->dropBar;
        MapWindowPoints(nullptr, target, reinterpret_cast<POINT*>(&rect), 2);
        moved.docked = rect;
        moved.flags = (moved.flags | DCKB_INBAR) & ~(DCKB_FLOATING | DCKB_HIDDEN);
        moved.palette = nullptr;
        moved.oldParent = nullptr;
        dockRemoveBand(state, index, false);
        SendMessageA(target, DCKM_ADD, 0, reinterpret_cast<LPARAM>(&moved));
        return;
    }
    // rect is already the palette window rectangle. A band that is already floating just has its
    // palette moved; otherwise it is switched to floating with a layout.
    if (state->drop == DockDrop::Float) {
        band.floating = rect;
        if (band.flags & DCKB_FLOATING) {
            SetWindowPos(band.palette, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
        } else {
            dockSetState(state, index, DCK_STATE_FLOATING, true);
        }
        return;
    }
    // The screen rectangle becomes the band's docked rectangle in bar client coordinates before
    // the state change lays the bar out.
    MapWindowPoints(nullptr, state->bar, reinterpret_cast<POINT*>(&rect), 2);
    band.docked = rect;
    dockSetState(state, index, DCK_STATE_DOCKED, true);
}

// Returns true when the key was consumed. Escape cancels sizing at its start point, or a drag at
// the last point. A Ctrl change during a drag redoes the drop at dragLast with the new Ctrl state.
// Other keys and Ctrl during sizing return false.
bool dockDragKey(DockBarState* state, UINT message, WPARAM wParam) {
    if (!state->dragBand && !state->sizing) return false;
    if (message == WM_KEYDOWN && wParam == VK_ESCAPE) {
        if (state->sizing) {
            sizingEnd(state, state->sizingStart, true);
        } else {
            dockDragEnd(state, state->dragLast, false, true);
        }
        return true;
    }
    if ((message == WM_KEYDOWN || message == WM_KEYUP) && wParam == VK_CONTROL && state->dragBand) {
        dockDragMove(state, state->dragLast, message == WM_KEYDOWN);
        return true;
    }
    return false;
}

// *handled is cleared only on the fall-through paths, so the caller does default processing for
// keys outside a drag and for ordinary cursor setting.
LRESULT dockBarMouse(DockBarState* state, UINT message, WPARAM wParam, LPARAM lParam, bool* handled) {
    *handled = true;
    HWND bar = state->bar;
    POINT client{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
        case WM_LBUTTONDOWN: {
            // Presses are ignored while locked or while a drag or sizing is running. The sizing
            // edge is tested before the bands.
            if (locked(state) || state->dragBand || state->sizing) return 0;
            if (overSizeEdge(state, client)) {
                state->sizing = true;
                state->sizingStart = screenPoint(bar, lParam);
                SetCapture(bar);
                RECT line;
                sizingLineAt(state, state->sizingStart, &line);
                sizingShow(state, line);
                return 0;
            }
            int index = bandAt(state, client);
            if (index >= 0) dockDragBegin(state, index, bar, screenPoint(bar, lParam));
            return 0;
        }
        case WM_MOUSEMOVE:
            if (state->dragBand) {
                dockDragMove(state, screenPoint(bar, lParam), (wParam & MK_CONTROL) != 0);
            } else if (state->sizing) {
                RECT line;
                sizingLineAt(state, screenPoint(bar, lParam), &line);
                sizingShow(state, line);
            }
            return 0;
        case WM_LBUTTONUP:
            if (state->dragBand) {
                dockDragEnd(state, screenPoint(bar, lParam), (wParam & MK_CONTROL) != 0, false);
            } else if (state->sizing) {
                sizingEnd(state, screenPoint(bar, lParam), false);
            }
            return 0;
        // A right press cancels a running drag or sizing.
        case WM_RBUTTONDOWN:
            if (state->dragBand) dockDragEnd(state, state->dragLast, false, true);
            if (state->sizing) sizingEnd(state, state->sizingStart, true);
            return 0;
        case WM_RBUTTONUP: {
            if (locked(state) || state->dragBand || state->sizing) return 0;
            int index = bandAt(state, client);
            // The menu opens only when idle and only for bands with DCKB_MENU.
            if (index >= 0 && (state->bands[index].flags & DCKB_MENU)) {
                contextMenu(state, index, screenPoint(bar, lParam));
            }
            return 0;
        }
        case WM_LBUTTONDBLCLK: {
            // A double-click floats any docked band hit, with no check of the band's flags.
            if (locked(state) || !(state->style & DCKS_FLOAT)) return 0;
            int index = bandAt(state, client);
            if (index >= 0) dockSetState(state, index, DCK_STATE_FLOATING, true);
            return 0;
        }
        case WM_KEYDOWN:
        case WM_KEYUP:
            if (dockDragKey(state, message, wParam)) return 0;
            break;
        case WM_CAPTURECHANGED:
            // Losing the capture to another window, or a release (lParam NULL), cancels. A drag is
            // cancelled here only when the bar holds its capture, not when a palette does.
            // dockDragEnd and sizingEnd clear their state before releasing, so their own releases
            // arrive here with nothing left to cancel.
            if (reinterpret_cast<HWND>(lParam) != bar) {
                if (state->dragBand && state->dragWindow == bar) dockDragEnd(state, state->dragLast, false, true);
                if (state->sizing) sizingEnd(state, state->sizingStart, true);
            }
            return 0;
        case WM_SETCURSOR:
            if (reinterpret_cast<HWND>(wParam) == bar && LOWORD(lParam) == HTCLIENT) {
                POINT cursor;
                GetCursorPos(&cursor);
                ScreenToClient(bar, &cursor);
                // Left and right bars size across x (IDC_SIZEWE), top and bottom bars across y
                // (IDC_SIZENS). Returning TRUE keeps the default handling from resetting the
                // cursor.
                if (state->sizing || overSizeEdge(state, cursor)) {
                    SetCursor(LoadCursorA(nullptr, dockIsVertical(state->edge) ? IDC_SIZEWE : IDC_SIZENS));
                    return TRUE;
                }
            }
            break;
    }
    *handled = false;
    return 0;
}
