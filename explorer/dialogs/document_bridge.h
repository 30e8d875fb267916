// What the record editor, the layout dialogs and the tool dialogs need from a document window,
// in one narrow place: its database handle and layout state, the record list's selection, view
// switching, and the refreshes that follow a change. The dialogs use nothing else of the
// document, so that the document window can change behind these calls.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "explorer/logic/client_names.h"
#include "include/tarn32.h"

namespace explorer {

struct Document;

namespace bridge {

// The document's views, by their numbers.
enum class View : int {
    Records = 1,
    Indexes = 2,
    Users = 3,
    Log = 4,
    UserData = 5,
    SearchResults = 7,
};

DBFHANDLE handleOf(const Document& document);
// The document's window, and whether that window still holds this document (a document is
// released when its window goes, for instance when another user disconnects it while one of
// its dialogs is open).
HWND windowOf(const Document& document);
bool stillOpen(HWND window, const Document* document);
// The layout state (field layouts, keys, log settings). A dialog that changes it calls
// markModified afterwards.
LayoutState& layoutOf(Document& document);
void markModified(Document& document);

// The record count as the engine reports it now (0 when it cannot be read).
int64_t recordCount(const Document& document);
// Users connected as the document last saw them.
int connectedUsers(const Document& document);
// The names of the database's indexes in the engine's order (read from the engine).
std::vector<std::string> indexNames(const Document& document);

// The selected row of the record list (record row + 1 is its number), -1 when none.
int selectedRecordRow(const Document& document);
// Selects and focuses row `row` of the record list and scrolls it into view.
void selectRecordRow(Document& document, int64_t row);

// Makes a view current (the views the document window has).
void showView(Document& document, View view);

// Rebuilds the record list's columns after the field layouts changed.
void rebuildRecordColumns(Document& document);
// Asks the document to read everything again (the engine's broadcast to the document).
void requestRefresh(Document& document);
// Redraws the tree of facts and the user list (their texts are requested anew).
void redrawTree(Document& document);
void redrawUserList(Document& document);

// The result of a data search: the result list holds these record numbers and the document's
// search-result count (shown in the tree) is their number.
void setSearchResults(Document& document, const std::vector<int64_t>& records);
std::vector<int64_t> searchResults(const Document& document);
// Appends rows for more records found (a search still running) and counts them.
void addSearchResults(Document& document, const std::vector<int64_t>& records);

}  // namespace bridge
}  // namespace explorer
