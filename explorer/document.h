// The document window of one open database: its record, the open-database operation, the
// close sequence and the layout file's load and save. This first cut shows the tree of facts
// and the record list; the other views and their dialogs extend it in their own files.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "explorer/logic/commands.h"
#include "explorer/logic/layout_file.h"
#include "include/tarn32.h"

namespace explorer {

struct Document {
    std::string path;  // from dbfGetFileName
    DBFHANDLE handle = nullptr;
    HWND window = nullptr;
    uint8_t currentView = 0;
    uint8_t indexSubTab = 0;
    bool busy = false;
    bool modified = false;
    int connectedUsers = 0;
    int64_t recordCount = -1;
    std::vector<std::string> indexNames;
    int64_t searchResults = 0;
    LayoutState layout;
    std::string layoutPath;
    HWND tree = nullptr;
    HWND tabs = nullptr;
    HWND recordList = nullptr;
};

inline constexpr int kTreeId = 200;
inline constexpr int kTabsId = 201;
inline constexpr int kRecordListId = 100;
inline constexpr int kViewRecords = 1;

// The document of a window (NULL when it has none) and of the active document window.
Document* documentOf(HWND window);
Document* activeDocument();
bool activeDocumentMaximised();
DocumentFacts documentFacts(const Document* document);

// Opens a database into a new document window; reports failures with the error box.
// takeOver (Save As): the layout state to use in place of the one the new window loads.
HWND openDatabase(const std::string& path, const LayoutState* takeOver = nullptr);

// Runs the close sequence and destroys the window. false when the user cancelled.
bool closeDocumentWindow(HWND window);

// Writes the document's layout file; reports a failure (result false, still modified).
bool saveLayoutFile(Document& document);

// Makes a view current (the record viewer in this cut).
void switchView(Document& document, int view);

LRESULT CALLBACK documentWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace explorer
