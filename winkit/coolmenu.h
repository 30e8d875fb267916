// coolmenu.h - owner-drawn menus: every menu item is drawn by the kit from a text provider
// (caption|shortcut|image), in one of six colour schemes or in the system colours, with an
// image column, a framed highlight, a "Marlett" check box and line separators.
//
// Two ways to use it:
//  - register a window once (CoolMenu_RegisterWindow): the kit subclasses it and answers
//    WM_MEASUREITEM, WM_DRAWITEM, WM_MENUCHAR and WM_INITMENUPOPUP itself;
//  - or call CoolMenu_MeasureItem, CoolMenu_DrawItem and CoolMenu_MenuChar from a window
//    procedure's own handlers (the MDI frame does this).
//
// Menu options are process-wide and used from the user-interface thread only. Exported
// functions use the stdcall convention (a program that exports them should link with
// --kill-at so that they keep their plain names).
#pragma once

#include <windows.h>

#include "winkit_api.h"

#ifdef __cplusplus
extern "C" {
#endif

// Item text provider: returns the text of a command id, "caption|shortcut|image":
// the caption holds "&" before its mnemonic, the shortcut is drawn right-aligned, the image
// number counts from 1 in the image strip (0 or missing: none). An empty text (or a caption
// of just "-") is a separator. A text whose second and fourth bytes are NUL and whose first
// and third are not is read as UTF-16 and converted to the ANSI code page. The kit copies the text at once; the
// returned pointer only has to stay valid until the provider is called again.
typedef const char*(CALLBACK* CoolMenuTextProc)(int commandId);

// Window properties of a registered window (names are part of the kit's interface).
#define COOLMENU_PROP_REGISTERED "COOLMENU_REGISTERED"
#define COOLMENU_PROP_CALLBACK "COOLMENU_CALLBACK"
#define COOLMENU_PROP_BMP_BUTTONS "COOLMENU_BMP_BUTTONS"
#define COOLMENU_PROP_BMP_STRIP "COOLMENU_BMP_STRIP"
#define COOLMENU_PROP_FONT "COOLMENU_FONT"
#define COOLMENU_PROP_OLDPROC "COOLMENU_OLDPROC"
#define COOLMENU_PROP_DATASECTION "COOLMENU_DATASECTION"

// Resource id of the kit's 16x16 image strip (25 images, background RGB(255, 66, 255)).
#define COOLMENU_IMAGE_STRIP_ID 101
// Name of the kit's side bar picture (a blue gradient, 22 pixels wide), for the side-bitmap
// arguments below.
#define COOLMENU_SIDEBAR_NAME "COOLMENU_SIDEBAR"

// ---- Options -------------------------------------------------------------------------------

// Image size 16 x 16, side bar 22 wide and stretched, then the "Classic" scheme. Marks the
// options initialised. Called by mdiInitDefaults and, at the latest, by the first
// CoolMenu_SetColorScheme or CoolMenu_RegisterWindow.
WINKIT_API void WINAPI CoolMenu_Defaults(void);

// Selects a scheme by name, compared case-insensitively with "Classic", "Royale", "Volcano",
// "Olive", "Forest" and "Metal": loads its border switch and nine colours and switches the
// scheme on. Any other name (or NULL) switches to the system colours. Runs CoolMenu_Defaults
// first when the options were never initialised. Result: TRUE when one of the six schemes was
// selected, FALSE when the system colours are now used.
WINKIT_API BOOL WINAPI CoolMenu_SetColorScheme(LPCSTR name);

// Stores the display name of scheme 0..5 ("Classic" .. "Metal") in buffer (at least 8 bytes),
// or an empty text for any other index. Result: the length of the stored text. A NULL buffer
// only returns the length.
WINKIT_API int WINAPI CoolMenu_ColorSchemeName(int index, LPSTR buffer);

// Sets all options at once. A negative image width or height means 16, a negative side-bar
// width 22; switches take any nonzero value as on. color1..color9: normal text, normal
// background, selected text, selected background, grayed text, image column, separator,
// selection frame, menu border. The options then count as initialised: a later
// CoolMenu_SetColorScheme changes only the colours and the border switch.
WINKIT_API void WINAPI CoolMenu_SetOptions(BOOL useScheme, int imageWidth, int imageHeight, BOOL border,
                                           int sideBarWidth, BOOL stretchSideBar, COLORREF color1, COLORREF color2,
                                           COLORREF color3, COLORREF color4, COLORREF color5, COLORREF color6,
                                           COLORREF color7, COLORREF color8, COLORREF color9);

// ---- Menus ----------------------------------------------------------------------------------

// Inserts before position (-1 = append) an item holding submenu, with the given id, state 0
// and type (0 means MFT_OWNERDRAW). Result: that of InsertMenuItem.
WINKIT_API BOOL WINAPI CoolMenu_AddSubMenu(HMENU menu, HMENU submenu, int position, UINT id, UINT itemType);

// Makes the items of menu and, recursively, of its submenus owner-drawn; their item data and
// text are cleared (the provider supplies the text from now on). Items that are already
// owner-drawn are left alone, and so are separators when keepSeparators is set; items that
// open a submenu are converted only when convertPopupItems is set. Idempotent. Nothing
// happens for a handle that is not a menu.
WINKIT_API void WINAPI CoolMenu_InitOwnerDraw(HMENU menu, BOOL keepSeparators, BOOL convertPopupItems);

// ---- Registered windows ----------------------------------------------------------------------

// Subclasses window so that the kit draws its menus. callback: the text provider, or NULL to
// use the window's own menu texts (kept as the window's data section, and the menu converted).
// imageStripId: numeric id of the image-strip bitmap resource (0: no images). sideBitmap:
// name of a side bitmap resource (NULL: none). font: font for measuring and drawing (NULL:
// the system menu font); the caller keeps ownership of it and of the side-bitmap name.
// Result: TRUE when subclassed; FALSE when window is not a window, is already registered,
// or has neither a callback nor a menu with texts.
WINKIT_API BOOL WINAPI CoolMenu_RegisterWindow(HWND window, CoolMenuTextProc callback, int imageStripId,
                                               LPCSTR sideBitmap, HFONT font);

// Removes the kit's properties, frees the data section and puts the replaced window
// procedure back. Result: TRUE when done, FALSE when the window was not registered.
// Registered windows are also unregistered when they are destroyed.
WINKIT_API BOOL WINAPI CoolMenu_UnregisterWindow(HWND window);

// Copies the data-section text of a command id of a registered window (without callback)
// into buffer (size bytes, NUL-terminated, cut to fit). Result: the length of the full text;
// 0 when the id is absent or the window has no data section.
WINKIT_API int WINAPI CoolMenu_ItemText(HWND window, int commandId, LPSTR buffer, int size);

// ---- For window procedures that handle the menu messages themselves ------------------------

// Answers WM_MEASUREITEM for a menu item (ignored for other controls). font: NULL for the
// system menu font. Result: TRUE. Like the two below, it runs CoolMenu_Defaults first when the
// options were never initialised.
WINKIT_API BOOL WINAPI CoolMenu_MeasureItem(MEASUREITEMSTRUCT* item, CoolMenuTextProc provider, LPCSTR sideBitmap,
                                            HFONT font);

// Answers WM_DRAWITEM for a menu item (ignored for other controls): draws it off screen and
// copies it to the menu. imageStripId: 0 for no images. Result: TRUE.
WINKIT_API BOOL WINAPI CoolMenu_DrawItem(const DRAWITEMSTRUCT* item, int imageStripId, LPCSTR sideBitmap,
                                         CoolMenuTextProc provider, HFONT font);

// Answers WM_MENUCHAR: the first item of menu that is not grayed and whose caption has the
// mnemonic "&" + character (compared upper-cased) gives MAKELRESULT(position, MNC_EXECUTE);
// no match gives 0 (default handling).
WINKIT_API LRESULT WINAPI CoolMenu_MenuChar(HMENU menu, UINT character, CoolMenuTextProc provider);

#ifdef __cplusplus
}
#endif
