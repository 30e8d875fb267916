// The explorer's modal dialogs: the record editor, the layouts and field configuration
// dialogs, and the tool dialogs of the Records, Indexes, Users, Log, Search and Tools menus.
// Each works on copies and changes the database, the document or the settings file only when
// its OK succeeds.
#pragma once

#include <windows.h>

#include "explorer/logic/client_names.h"

namespace explorer {

struct Document;

// "Add Record" (adding) or "Edit Record" on the document's selected record.
void runRecordEditor(Document& document, bool adding);
// "Record Field Layouts" on a working copy of the document's field layouts.
void runLayoutsDialog(Document& document);
// "Field Configuration" on a copy of one layout: 1 for OK (the copy is the result), 0 for
// Cancel (the copy is as it was).
int runFieldConfiguration(HWND owner, FieldLayout& layout);

// The tool dialog of a command (141, 151, 152, 153, 161, 170, 171, 172, 182, 183, 185). Its
// preconditions are checked here; document may be NULL for the settings (185). Result: true
// when the command is one of these.
bool runToolDialog(int command, Document* document);

}  // namespace explorer
