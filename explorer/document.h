// The document window of one open database: its record (the plain document record of
// logic/document_record.h plus its windows), the open-database operation, view switching, the
// close sequence and the layout file's load and save. What the views show and when they are
// rebuilt comes from logic/view_texts and logic/document_refresh.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "explorer/logic/commands.h"
#include "explorer/logic/document_record.h"
#include "explorer/logic/client_names.h"
#include "include/tarn32.h"

namespace explorer {

// The document record with the windows of its document window. Attached to the window
// through its user-data slot from WM_CREATE until the close sequence.
struct Document : DocumentRecord {
    HWND window = nullptr;
    HWND tree = nullptr;
    HWND tabs = nullptr;
    HWND pages[kViewSlots + 1] = {};  // the view page of each view number; NULL without one
    HWND recordList = nullptr;        // 100, a virtual list: row r is record r + 1
    HWND indexList = nullptr;         // 101
    HWND keyList = nullptr;           // 102, a virtual list: row r is key r + 1
    HWND userList = nullptr;          // 103
    HWND logList = nullptr;           // 104
    HWND userDataText = nullptr;      // 105
    HWND searchList = nullptr;        // 107
};

// The document of a window (NULL when it has none) and of the active document window.
Document* documentOf(HWND window);
Document* activeDocument();
bool activeDocumentMaximised();
DocumentFacts documentFacts(const Document* document);

// Opens a database into a new document window; reports failures with the error box.
// takeOver (Save As): the layout state to use in place of the one the new window loads.
HWND openDatabase(const std::string& path, const LayoutState* takeOver = nullptr);

// The damaged file reported with the offer to repair it into a new file beside it.
void offerRepair(const std::string& path, const std::string& engineText);
// Copies what can be read of a database into a new file beside it (asking first when ask is
// set), reports the outcome and opens the new file. false when nothing was done.
bool repairDatabase(const std::string& path, bool ask);

// Runs the close sequence and destroys the window. false when the user cancelled.
bool closeDocumentWindow(HWND window);

// Writes the document's layout file; reports a failure (result false, still modified).
bool saveLayoutFile(Document& document);

// Makes a view current (view numbers of logic/document_record.h).
void switchView(Document& document, int view);

// The record selected in the record list (1-based), 0 when none.
int64_t selectedRecord(const Document& document);
// The index whose keys the key list shows: the one selected in the index list, else the first;
// empty without indexes.
std::string keyListIndexName(const Document& document);

// Asks the document to refresh itself after a change (the engine's broadcast). rebuild: the
// lists are rebuilt even when no count changed (field layouts, keys or search results changed).
// reportTo: when given, a failed broadcast goes to the error box over that window.
void requestRefresh(Document& document, bool rebuild, HWND reportTo = nullptr);

LRESULT CALLBACK documentWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace explorer
