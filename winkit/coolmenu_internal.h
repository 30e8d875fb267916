// coolmenu_internal.h - what the menu kit's files share: the process-wide options, the text
// source of a menu (callback or data section), and the measuring, drawing and mnemonic
// procedures that both the exported functions and the registered-window procedure call.
#pragma once

#include <windows.h>

#include <string>

#include "coolmenu.h"
#include "logic/coolmenu_logic.h"

namespace coolmenu {

MenuOptions& menuOptions();
// Runs CoolMenu_Defaults when the options were never initialised.
void ensureDefaults();

// The DPI menu items are measured and drawn at: image column, images (scaled from the 16-pixel
// strip) and side bar grow with it. 0 (the start) means the screen's DPI. The MDI frame sets
// its window's DPI here, again when it moves to a screen of another DPI.
void setMenuDpi(int dpi);
int menuDpi();
// The options with their pixel sizes scaled to menuDpi().
MenuOptions scaledMenuOptions();

struct TextSource {
    CoolMenuTextProc callback = nullptr;  // asked first
    const char* dataSection = nullptr;    // searched without a callback
};
// The text of a command id, converted from UTF-16 when the provider returned wide text.
std::string fetchItemText(const TextSource& source, int id);

BOOL measureMenuItem(MEASUREITEMSTRUCT* item, const TextSource& source, LPCSTR sideBitmap, HFONT font);
BOOL drawMenuItem(const DRAWITEMSTRUCT* item, int imageStripId, LPCSTR sideBitmap, const TextSource& source,
                  HFONT font);
LRESULT menuChar(HMENU menu, UINT character, const TextSource& source);

}  // namespace coolmenu
