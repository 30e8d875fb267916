// The dialogs' bridge over the document record and its windows.
#include "explorer/dialogs/document_bridge.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "explorer/document.h"
#include "explorer/explorer.h"
#include "winkit/list_view.h"

namespace explorer::bridge {
namespace {

// The enumeration's user value is 32-bit, too narrow for a pointer on 64-bit builds: the list
// being filled is reached through this slot (the enumeration runs on this thread, at once).
std::vector<std::string>* namesBeingCollected = nullptr;

int32_t DBFAPI collectIndexName(DBFHANDLE, const void* definition, int32_t) {
    const char* name = static_cast<const char*>(definition);
    namesBeingCollected->emplace_back(name, strnlen(name, 128));
    return 1;
}

}  // namespace

DBFHANDLE handleOf(const Document& document) { return document.handle; }

HWND windowOf(const Document& document) { return document.window; }

bool stillOpen(HWND window, const Document* document) {
    return window && IsWindow(window) && documentOf(window) == document;
}

LayoutState& layoutOf(Document& document) { return document.layout; }

void markModified(Document& document) { document.modified = true; }

int64_t recordCount(const Document& document) {
    int64_t count = 0;
    dbfClearError();
    if (!dbfProperty(document.handle, DBFPROP_RECORDS, &count) || dbfGetError() != 0) count = 0;
    dbfClearError();
    return std::max<int64_t>(count, 0);
}

int connectedUsers(const Document& document) { return document.connectedUsers; }

std::vector<std::string> indexNames(const Document& document) {
    std::vector<std::string> names;
    dbfClearError();
    namesBeingCollected = &names;
    dbfIndexEnum(document.handle, collectIndexName, 0);
    namesBeingCollected = nullptr;
    dbfClearError();
    return names;
}

int selectedRecordRow(const Document& document) { return listSelectedRow(document.recordList); }

void selectRecordRow(Document& document, int64_t row) {
    listSelectOnly(document.recordList, static_cast<int>(std::clamp<int64_t>(row, -1, INT_MAX)));
}

void showView(Document& document, View view) { switchView(document, static_cast<int>(view)); }

void rebuildRecordColumns(Document& document) { SendMessageA(document.window, kMsgRebuildColumns, 0, 0); }

// The dialogs change what the lists show without changing the counts (keys, field layouts),
// so the lists are rebuilt whatever the refresh finds.
void requestRefresh(Document& document) { explorer::requestRefresh(document, true); }

void redrawTree(Document& document) { InvalidateRect(document.tree, nullptr, TRUE); }

void redrawUserList(Document& document) { InvalidateRect(document.userList, nullptr, TRUE); }

// The result list holds one row per record found: its text is the record number.
void setSearchResults(Document& document, const std::vector<int64_t>& records) {
    HWND list = document.searchList;
    listSetRedraw(list, false);
    listClear(list);
    for (int64_t record : records) listAppendRow(list, std::to_string(record));
    listSetRedraw(list, true);
    InvalidateRect(list, nullptr, TRUE);
    document.searchResults = static_cast<int64_t>(records.size());
}

void addSearchResults(Document& document, const std::vector<int64_t>& records) {
    if (records.empty()) return;
    HWND list = document.searchList;
    listSetRedraw(list, false);
    for (int64_t record : records) listAppendRow(list, std::to_string(record));
    listSetRedraw(list, true);
    InvalidateRect(list, nullptr, TRUE);
    document.searchResults += static_cast<int64_t>(records.size());
}

std::vector<int64_t> searchResults(const Document& document) {
    std::vector<int64_t> records;
    const int rows = listRowCount(document.searchList);
    for (int row = 0; row < rows; ++row)
        records.push_back(std::strtoll(listCellText(document.searchList, row, 0).c_str(), nullptr, 10));
    return records;
}

}  // namespace explorer::bridge
