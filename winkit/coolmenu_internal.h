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
