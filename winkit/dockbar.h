// Docking bars: the "DockBar32" container that sticks to one edge of its parent and arranges
// band windows (toolbars, tab strips, any control) in rows, and the "DockPalette32" tool window
// that holds a floating band. Driven by the DCKM_ messages below and six exported functions.
#pragma once

#include <windows.h>

#include "winkit_api.h"

// ---- Bar styles: the low word of the bar's window style -------------------------------------
#define DCKS_FLOAT 0x1        // bands may float (context menu "&Floating", drops outside a bar)
#define DCKS_LOCKED 0x2       // no dragging, sizing edge, context menu or double-click
#define DCKS_ETCHED 0x4       // etched frame around the band area beside the sizing edge
#define DCKS_EXCHANGE 0x8     // bands may move to and from sibling bars that also have it
#define DCKS_RECTDROP 0x10    // a bar is a drop target when the drag rectangle meets it
#define DCKS_SIZEEDGE 0x20    // 6-pixel sizing edge on the side facing the parent's client area
#define DCKS_COLORS 0x40      // background and sizing edge use the bar's two custom colours
#define DCKS_SIZEPARENT 0x80  // after a layout send the parent WM_SIZE instead of DCKN_LAYOUT
#define DCKS_TOP 0x1000
#define DCKS_BOTTOM 0x2000
#define DCKS_LEFT 0x4000
#define DCKS_RIGHT 0x8000

// ---- Band flags ------------------------------------------------------------------------------
#define DCKB_INBAR 0x1         // the band window is a child of the bar (docked or hidden)
#define DCKB_FLOATING 0x2      // the band is in its palette
#define DCKB_HIDDEN 0x4        // the band is hidden
#define DCKB_NEWROW 0x8        // the band starts a new row
#define DCKB_ETCHED 0x10       // etched frame around the docked rectangle
#define DCKB_CAPTION 0x20      // the caption is drawn left of the band window and widens the band
#define DCKB_COLORS 0x40       // band background and caption use the band's own colours
#define DCKB_MENU 0x80         // the context menu is offered for the band
#define DCKB_GRIPPER 0x100     // double-line gripper, 10 pixels wide at 96 DPI
#define DCKB_DOTGRIPPER 0x200  // dotted gripper, 10 pixels wide at 96 DPI (wins over DCKB_GRIPPER)

// ---- Messages to a bar (results in brackets) -------------------------------------------------
#define DCKM_ADD 1424          // lParam DCKBAND* -> band count, 0 on no window/id 0/255 bands
#define DCKM_REMOVE 1425       // wParam index, lParam nonzero = no layout -> count, 0 bad index
#define DCKM_SETBAND 1426      // wParam index, lParam DCKBAND* to copy in -> 1, or 0
#define DCKM_GETBAND 1427      // wParam index, lParam DCKBAND* buffer -> 1, or 0
#define DCKM_INDEXFROMID 1428  // wParam control id -> index or -1
#define DCKM_IDFROMINDEX 1429  // wParam index -> control id, 0 for a bad index
#define DCKM_HWNDFROMID 1430   // wParam control id -> band window or 0
#define DCKM_GETSTATE 1431     // wParam index -> 2 floating, 4 hidden, 1 docked
#define DCKM_SETSTATE 1432     // wParam index, lParam 1 dock / 2 float / 4 hide -> 1, or 0
#define DCKM_LAYOUT 1433       // wParam nonzero: tell the parent; lParam nonzero: no repaint -> 1
#define DCKM_GETCOUNT 1434     // -> number of bands
#define DCKM_LOADLAYOUT 1435   // wParam settings file path, lParam section -> bands restored
#define DCKM_SAVELAYOUT 1436   // wParam settings file path, lParam section -> bands written
#define DCKM_SETCOLORS 1437    // wParam background, lParam sizing edge -> 1 when DCKS_COLORS on
#define DCKM_USECOLORS 1438    // wParam on/off, lParam nonzero: repaint -> 1, 0 when unchanged
#define DCKM_SETNOTIFY 1440    // wParam window -> previous notify window
#define DCKM_GETCLIENT 1441    // lParam RECT* -> 1 when the parent's client area was read
#define DCKM_SETDPI 1442       // wParam DPI (0: the bar window's own) -> the previous DPI
#define DCKM_GETDPI 1443       // -> the DPI the bar lays out and paints at (96 = 100 %)

// ---- Notifications: WM_NOTIFY to the notify window (the parent unless DCKM_SETNOTIFY) --------
#define DCKN_LAYOUT 768     // after a layout that asked to tell the parent, without DCKS_SIZEPARENT
#define DCKN_DRAGSTART 769  // a band drag began (in the bar or in a palette)
#define DCKN_DRAGEND 770    // the drag ended or was cancelled

// Band state values of DCKM_GETSTATE / DCKM_SETSTATE.
#define DCK_STATE_DOCKED 1
#define DCK_STATE_FLOATING 2
#define DCK_STATE_HIDDEN 4

// Context menu commands of the bar (also "&Dock" in a palette's system menu is 10).
#define DCK_CMD_DOCK 10
#define DCK_CMD_HIDE 11
#define DCK_CMD_FLOAT 12

#define DCK_MAX_BANDS 255
#define DCK_SIZE_EDGE 6  // thickness of the sizing edge in pixels
#define DCK_GRIPPER_WIDTH 10

// The band record that DCKM_ADD, DCKM_GETBAND and DCKM_SETBAND exchange: 201 bytes, packed, in
// 32-bit programs (callers rely on that layout); the natural layout of its fields in 64-bit ones.
#ifndef _WIN64
#pragma pack(push, 1)
#endif
typedef struct DCKBAND {
    HWND hwnd;           // band window
    UINT id;             // control id, never 0
    UINT flags;          // DCKB_ flags
    char caption[128];   // NUL-terminated; also the palette's title
    int width;           // requested width; -1 = whole row; 0 on adding = current width
    int height;          // requested height; -1 = whole container; 0 on adding = current
    BYTE margin;         // pixels around the band window at 96 DPI; 0 on adding becomes 4
    COLORREF textColor;  // with DCKB_COLORS
    COLORREF backColor;  // with DCKB_COLORS
    DWORD reserved;
    HWND oldParent;  // parent before adding, restored on removal (owned by the bar)
    HWND palette;    // the band's palette window (owned by the bar)
    RECT docked;     // docked rectangle in bar coordinates
    RECT floating;   // palette rectangle in screen coordinates; empty = never floated
} DCKBAND;
#ifndef _WIN64
#pragma pack(pop)
#endif

#ifdef __cplusplus
#ifndef _WIN64
static_assert(sizeof(DCKBAND) == 201, "the band record is 201 bytes");
#endif
extern "C" {
#endif

// flag 0: registers "DockBar32" and "DockPalette32" (each only when not registered yet) and
// returns 1 when both are available. Nonzero flag: unregisters both and returns nonzero when
// the second unregistration succeeded.
WINKIT_API int WINAPI dckInitialize(int flag);

// Creates a bar as a child of `parent` with control id `id`. `style` 0 means the default:
// WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP | DCKS_FLOAT |
// DCKS_ETCHED | DCKS_EXCHANGE | DCKS_SIZEPARENT | DCKS_TOP. The style needs exactly one
// alignment that no other bar of the parent has; otherwise the result is NULL. The new bar is
// laid out at once. dckInitialize(0) must have been called.
WINKIT_API HWND WINAPI dckCreate(HWND parent, UINT id, DWORD style);

// Lays the bar out and tells its parent (DCKM_LAYOUT with wParam 1). Nothing when not a window.
WINKIT_API void WINAPI dckAlign(HWND bar);

// Fills `rect` with the parent's client area less every dock bar of the parent
// (DCKM_GETCLIENT). Nothing when `bar` is not a window.
WINKIT_API void WINAPI dckClient(HWND bar, RECT* rect);

// Index of the band with control id `id`, -1 when none or when `bar` is not a window.
WINKIT_API int WINAPI dckIndexFromID(HWND bar, UINT id);

// Adds `window` as a band (its control id, flags DCKB_INBAR | DCKB_ETCHED | DCKB_MENU |
// DCKB_GRIPPER, the caption or "Palette" when none, up to 127 characters). Returns the band
// count after adding, 0 when `bar` is not a window or the bar refused the band.
WINKIT_API int WINAPI dckAdd(HWND bar, HWND window, const char* caption, int width, int height);

#ifdef __cplusplus
}
#endif
