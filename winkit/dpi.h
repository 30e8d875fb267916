// dpi.h - the dots per inch a kit window is drawn at: the window's own DPI where the system keeps
// one per window (per-monitor aware programs on current Windows), otherwise the screen's.
#pragma once

#include <windows.h>

#include "logic/dpi_scale.h"

// Messages of a per-monitor aware window whose DPI changed (the build targets older headers).
constexpr UINT kWmDpiChanged = 0x02E0;             // wParam: x and y DPI, lParam: suggested RECT*
constexpr UINT kWmDpiChangedAfterParent = 0x02E3;  // to each child after its parent's

// The highest DPI the kit follows (800 %); anything above is taken for a bad value.
constexpr int kMaxDpi = 8 * winkit::kBaseDpi;

// The screen's DPI as the process sees it (LOGPIXELSY of the screen), 96 when not readable.
int kitSystemDpi();

// The DPI of `window`: GetDpiForWindow where the system has it, otherwise the screen's.
int kitWindowDpi(HWND window);
