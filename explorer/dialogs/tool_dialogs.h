// The tool dialogs of the Search and Tools menus, run by runToolDialog (dialogs.h) once their
// preconditions hold.
#pragma once

namespace explorer {

struct Document;

void runDataSearch(Document& document);
void runIndexSeek(Document& document);
void runJumpToRecord(Document& document);
void runDecryptionKeys(Document& document);
void runUserDataDialog(Document& document);
void runSettingsDialog();

}  // namespace explorer
