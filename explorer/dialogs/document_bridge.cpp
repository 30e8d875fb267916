// The dialogs' bridge over the document record and its windows. Where the document window
// does not have a view yet (indexes, users, log, user data, search results), switching to it
// does nothing and the search results are kept here, beside the document's count.
#include "explorer/dialogs/document_bridge.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <map>

#include "explorer/document.h"
#include "explorer/explorer.h"

namespace explorer::bridge {
namespace {

std::map<const Document*, std::vector<int64_t>>& resultRows() {
    static std::map<const Document*, std::vector<int64_t>> rows;
    return rows;
}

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

int selectedRecordRow(const Document& document) {
    return static_cast<int>(SendMessageA(document.recordList, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

void selectRecordRow(Document& document, int64_t row) {
    HWND list = document.recordList;
    LVITEMA item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    SendMessageA(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
}

void showView(Document& document, View view) {
    if (view == View::Records) switchView(document, kViewRecords);
}

void rebuildRecordColumns(Document& document) { SendMessageA(document.window, kMsgRebuildColumns, 0, 0); }

void requestRefresh(Document& document) {
    dbfClearError();
    dbfBroadcast(document.handle, 0, 0);
    dbfClearError();
}

void redrawTree(Document& document) { InvalidateRect(document.tree, nullptr, TRUE); }

void redrawUserList(Document&) {}

void setSearchResults(Document& document, const std::vector<int64_t>& records) {
    resultRows()[&document] = records;
    document.searchResults = static_cast<int64_t>(records.size());
}

std::vector<int64_t> searchResults(const Document& document) {
    auto found = resultRows().find(&document);
    return found == resultRows().end() ? std::vector<int64_t>() : found->second;
}

}  // namespace explorer::bridge
