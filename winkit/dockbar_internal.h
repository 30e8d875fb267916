// Shared state of a dock bar and its palettes, and the operations the bar, palette, drag and
// paint files call on each other. One DockBarState per bar window, freed on WM_NCDESTROY.
#pragma once

#include <windows.h>

#include <vector>

#include "dockbar.h"
#include "dpi.h"
#include "logic/dockbar_layout.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;
inline HINSTANCE dockInstance() { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

constexpr const char* kDockBarClass = "DockBar32";
constexpr const char* kDockPaletteClass = "DockPalette32";
constexpr int kPaletteStateWord = 0;                 // palette window word: the bar state
constexpr int kPaletteIndexWord = sizeof(LONG_PTR);  // palette window word: the band index

struct DockBarState {
    HWND bar = nullptr;
    HWND notify = nullptr;  // receives notifications and forwarded messages
    DWORD style = 0;        // copy of the window style
    DockEdge edge = DockEdge::Top;
    COLORREF backColor = 0;  // custom colours used with DCKS_COLORS
    COLORREF edgeColor = 0;
    HMENU menu = nullptr;  // context popup menu
    std::vector<DCKBAND> bands;
    int thickness = 0;        // from the last layout
    HDC measureDC = nullptr;  // screen context with the bar font, for caption widths
    HFONT font = nullptr;     // WM_SETFONT; nullptr = the ANSI variable-width font
    int dpi = 96;             // DPI of the bar's sizes: gripper, caption padding, band margins

    // Band drag (dragBand = index + 1 of the band, 0 when none).
    int dragBand = 0;
    HWND dragWindow = nullptr;  // the bar or the palette that holds the capture
    bool dragFromPalette = false;
    POINT dragStart{};     // screen
    POINT dragLast{};      // screen, for Ctrl presses between mouse moves
    RECT dragStartRect{};  // screen
    RECT feedback{};       // screen
    int feedbackFrame = 1;
    bool feedbackFocus = true;
    bool feedbackShown = false;
    DockDrop drop = DockDrop::DockHere;
    HWND dropBar = nullptr;  // the other bar that takes the band
    HWND focusBefore = nullptr;

    // Sizing edge.
    bool sizing = false;
    POINT sizingStart{};  // screen
    RECT sizingLine{};    // screen
    bool sizingShown = false;

    int menuBand = -1;                 // band whose context menu is open
    HWND paletteActivating = nullptr;  // palette activated by the current press
    bool resizingParent = false;       // re-entrancy guard while sending the parent WM_SIZE
};

DockBarState* dockStateOf(HWND bar);  // nullptr when not a dock bar

// dockbar.cpp
void dockLayout(DockBarState* state, bool tellParent, bool noRepaint);
void dockSetState(DockBarState* state, int index, int target, bool layout);
void dockNotify(DockBarState* state, UINT code);
int dockRemoveBand(DockBarState* state, int index, bool noLayout);
bool dockForwarded(UINT message);
HWND dockParentOf(HWND bar);
// Control ids 10..12 of the context menu ("&Docked", "&Hidden", "&Floating").
void dockMenuCommand(DockBarState* state, int index, UINT command);

// dockbar_drag.cpp
LRESULT dockBarMouse(DockBarState* state, UINT message, WPARAM wParam, LPARAM lParam, bool* handled);
bool dockDragKey(DockBarState* state, UINT message, WPARAM wParam);
void dockDragBegin(DockBarState* state, int index, HWND captureWindow, POINT screen);
void dockDragMove(DockBarState* state, POINT screen, bool ctrl);
void dockDragEnd(DockBarState* state, POINT screen, bool ctrl, bool cancel);
void dockEraseFeedback(DockBarState* state);
bool dockDragging(const DockBarState* state);

// dockbar_paint.cpp
void dockPaint(DockBarState* state, HDC target, const RECT& client);
HFONT dockFont(const DockBarState* state);

// dockbar_palette.cpp
bool dockRegisterPaletteClass();
HWND dockCreatePalette(DockBarState* state, int index);
void dockSetPaletteTitle(HWND palette, const char* caption);
// The palette window rectangle around a client rectangle (screen coordinates).
RECT dockPaletteRectForClient(const RECT& client);
void dockPlaceInPalette(DockBarState* state, int index);
