// The menu commands that act on the active document (File, Records, Indexes, Users, Tools and
// View items that need one): each runs here against the document beside its window. The frame
// hands a command over once its enabling rule let it through.
#pragma once

#include <windows.h>

#include "explorer/document.h"

namespace explorer {

// The filter of the database file dialogs.
inline constexpr const char* kDatabaseFilter = "TarnDB Databases (*.kvr)|*.kvr";

// Runs command id on the document; frame owns the dialogs it shows.
void documentCommand(HWND frame, Document& document, int id);

}  // namespace explorer
