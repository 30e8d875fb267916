// mdi.h - the MDI frame kit: one call (mdiRun) builds a complete multiple-document window with
// a locked dock bar carrying the toolbar and the document tabs, a status bar with menu and
// toolbar help, the window-menu commands, owner-drawn menus and a remembered position, and
// runs the message loop. Relies on the docking bars (dockbar.h) and owner-drawn menus
// (coolmenu.h). One frame per process, used from the user-interface thread only.
#pragma once

#include <windows.h>

#include <string>

#include "coolmenu.h"

// Sent to a document window (wParam 0, lParam 0) before the frame closes it. Answer with a
// message-box result: IDCANCEL (2) stops the closing, IDYES (6) or IDNO (7) lets the frame
// destroy the window, anything else keeps it open and the closing goes on with the next one.
#define MDIM_QUERYCLOSE 1124

// The frame's process-wide settings. mdiInitDefaults fills them; the application may change
// fields before mdiRun. The kit owns menu, accelerators and font from mdiRun on and releases
// them when the message loop ends (the stock ANSI font is never deleted).
// DPI: the frame draws at its window's DPI and follows WM_DPICHANGED. Sizes here are meant at
// 96 DPI and grow with it; the font grows from fontDpi. While the frame runs, `font` is the
// font in use at the frame's DPI (a scaled copy, owned by the kit, when that is not fontDpi);
// windows of the frame that use it are given the new one when the DPI changes.
struct MdiSettings {
    std::string settingsPath;       // private-profile file for "Position"/"MainWindow"
    std::string appDirectory;       // the program's folder, without a trailing separator
    HMENU menu = nullptr;           // menu bar; mdiRun loads menu "APP" when none is set
    HACCEL accelerators = nullptr;  // mdiRun loads accelerators "APP" when none are set
    HFONT font = nullptr;           // font of dock bar, toolbar, tabs, status bar and menu items
    int fontDpi = 0;                // DPI the font was made for; 0: 96 (stock fonts, pixel heights)
    int buttonSize = 0;             // square toolbar button size in pixels at 96 DPI (default 16)
    bool flatToolbar = true;
    bool tooltips = true;
    int windowMenuPosition = 7;  // zero-based position of the window submenu in the menu bar
    bool menuImages = true;      // menu images from bitmap resource 101
    bool defaultsDone = false;   // set by mdiInitDefaults
};

// The one settings record of the process.
MdiSettings& mdiSettings();

// Fills the defaults of the settings (keeping a font and button size already set), calls
// CoolMenu_Defaults and sets defaultsDone.
void mdiInitDefaults();

// Registers the frame class `className` and "MDIChild", creates the frame with `caption`,
// runs the message loop and returns the exit code of WM_QUIT. Returns 0 without running when
// allowMultiple is 0 and a window of className exists (that window is restored or brought
// forward), or when a class cannot be registered or the frame cannot be created.
//  toolbarSpec: "image,command,state,style|..." (empty item = separator; "" = no toolbar).
//  statusSpec:  "text,width,tooltip|..." (width in pixels, "n%" of the client width, or -1).
//  frameHook:   receives every message the kit does not finish itself, in place of
//               DefFrameProc (it must end in DefFrameProc with mdiClientWindow()); may be NULL.
//  childProc:   window procedure of "MDIChild" (NULL: DefMDIChildProc).
//  menuText:    command id -> "caption|shortcut|image" for owner-drawn menu items (NULL: menus
//               are not owner-drawn by the frame).
//  helpText:    command id -> status-bar help line (NULL: no help beyond the kit's own).
// Both classes are unregistered again when the loop ends, so a process may run a frame again.
int mdiRun(std::string className, std::string caption, std::string toolbarSpec, std::string statusSpec,
           WNDPROC frameHook, WNDPROC childProc, CoolMenuTextProc menuText, CoolMenuTextProc helpText,
           BOOL allowMultiple);

// Creates a document window through the MDI client: class "" means "MDIChild"; `parameter`
// reaches the window in its MDICREATESTRUCT (lParam); extraStyle is ORed into the style
// (WS_MAXIMIZE is added when the active document is maximised). Appends and selects its tab.
// Result: the window, or NULL (no frame, 100 documents open, or creation failed).
HWND mdiCreateChild(std::string title, std::string className, LPARAM parameter, DWORD extraStyle);

// Asks every document (MDIM_QUERYCLOSE) and destroys those answering IDYES or IDNO. Result: 1
// when the walk went through, 0 when a document answered IDCANCEL (the walk stops there).
int mdiCloseAll();

// Menu text of a window-menu command (11000..11009, 12000..12009); "" for other ids.
std::string mdiWindowMenuText(int id);

// Modal "About" box: icon `iconName` (""/NULL: "#100") at 32x32, "product vversion", the
// description and the notice (lines separated by CR LF), and a "Close" button.
void mdiAboutBox(HWND owner, std::string product, std::string version, std::string description, std::string notice,
                 std::string iconName);

// Common open (open != 0) or save dialog. filter: "description|pattern|..." (the kit adds
// "All Files (*.*)|*.*"); flags: OFN_ flags (OFN_ENABLESIZING is added). Result: the chosen
// path, "" when cancelled.
std::string mdiFileDialog(HWND owner, std::string initialPath, std::string title, std::string filter, DWORD flags,
                          BOOL open);

// EnableThemeDialogTexture(window, flags) from UXTHEME.DLL, loaded and released on each call.
// Result: the function's result, 0 when the library or the function is not present.
int mdiEnableThemeDialogTexture(HWND window, DWORD flags);

// Run-time windows of the frame (NULL when no frame runs) and the number of open documents.
HWND mdiFrameWindow();
HWND mdiClientWindow();
HWND mdiDockBarWindow();
HWND mdiStatusBarWindow();
HWND mdiTabStripWindow();
HWND mdiToolbarWindow();
int mdiDocumentCount();
