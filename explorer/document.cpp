// The document window: the open-database operation, window creation with the tree of facts,
// the tab strip and the view pages, view switching, refreshes on the engine's notifications,
// the log view's timer, cell texts on request and the close sequence. The texts and decisions
// come from logic/; this layer asks them and applies the answers to the controls.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "explorer/document.h"
#include "client/handle.h"
#include "explorer/explorer.h"
#include "explorer/logic/document_refresh.h"
#include "explorer/logic/document_rules.h"
#include "explorer/logic/messages.h"
#include "explorer/logic/view_texts.h"
#include "winkit/dpi.h"
#include "winkit/list_view.h"
#include "winkit/mdi.h"

namespace explorer {

// Defined in layout_io.cpp; openDatabase calls it only when no layout is taken over and the layout
// file exists, and kMsgRebuildColumns is sent after it so the record list's columns follow what
// was read.
void loadLayoutFile(Document& document);  // layout_io.cpp

namespace {

// Id of the once-a-second timer: set in WM_CREATE, tested in WM_TIMER to drive logTimer, and
// killed in releaseDocument.
constexpr UINT kTimerId = 1000;
// pageProc passes this message to the document window unchanged, together with WM_COMMAND,
// WM_NOTIFY and WM_CONTEXTMENU.
constexpr UINT kMsgPageForward = 1424;  // a cell editor's message, forwarded by the pages

// Copies at most size - 1 bytes and always ends the buffer with a terminator. For example, size 5
// and "abcdefg" give "abcd". A null buffer or a size of zero or less writes nothing.
void copyText(const std::string& text, char* buffer, int size) {
    if (!buffer || size <= 0) return;
    const size_t length = std::min(text.size(), static_cast<size_t>(size - 1));
    memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

// Callers treat a negative result as no selection: refresh clamps it to 0, and the search list
// checks row < 0.
int selectedRow(HWND list) { return listSelectedRow(list); }

// Selects and focuses a row and scrolls it into view; nothing for a row the list lacks.
void selectRow(HWND list, int row) { listSelectRow(list, row); }

// ---- Window creation ---------------------------------------------------------------------------

void fillTree(Document& document) {
    // The root item has parameter 0 and image 0. Every item's text is a callback
    // (LPSTR_TEXTCALLBACKA), so notify answers TVN_GETDISPINFOA with treeItemText for the item's
    // parameter.
    TVINSERTSTRUCTA insert{};
    insert.hParent = TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    insert.item.pszText = LPSTR_TEXTCALLBACKA;
    insert.item.lParam = 0;
    insert.item.iImage = insert.item.iSelectedImage = 0;
    HTREEITEM root =
        reinterpret_cast<HTREEITEM>(SendMessageA(document.tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
    // Each tree parameter becomes a child of the root. Its lParam is the value activateTreeItem
    // reads back to decide what a double click does.
    for (int parameter : kTreeParameters) {
        insert.hParent = root;
        insert.item.lParam = parameter;
        insert.item.iImage = insert.item.iSelectedImage = treeItemImage(parameter);
        SendMessageA(document.tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert));
    }
    SendMessageA(document.tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root));
}

// Column widths are 96-DPI sizes (the layout file keeps them so), drawn at the list's DPI.
void setColumns(HWND list, const std::vector<ColumnSpec>& columns) {
    // Each spec keeps its 96-DPI width; only the copy handed to listSetColumns is scaled to the
    // list's DPI.
    const int dpi = kitWindowDpi(list);
    std::vector<ListColumn> listColumns;
    for (const ColumnSpec& column : columns)
        listColumns.push_back({column.header, winkit::dpiScale(column.width, dpi)});
    listSetColumns(list, listColumns);
}

// A page forwards what its controls report to the document window and handles nothing else.
INT_PTR CALLBACK pageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    // Setting DWLP_MSGRESULT passes the document window's answer back to the control that sent the
    // notification. Returning TRUE tells the dialog manager that the message was handled.
    switch (message) {
        case WM_COMMAND:
        case WM_NOTIFY:
        case WM_CONTEXTMENU:
        case kMsgPageForward: {
            const LRESULT result = SendMessageA(GetParent(page), message, wParam, lParam);
            SetWindowLongPtrA(page, DWLP_MSGRESULT, result);
            return TRUE;
        }
        default:
            return FALSE;
    }
}

// The page is stored in document.pages[view] even when creation fails. viewControl, switchView and
// placeChildren all check for a null page.
HWND createPage(Document& document, int view) {
    // An empty child dialog template: style, extended style, no controls, no menu, class or title.
    struct {
        DLGTEMPLATE header;
        WORD menu, windowClass, title;
    } empty{};
    // DS_CONTROL makes the page behave as a child control of the document window.
    // WS_EX_CONTROLPARENT lets dialog navigation reach the lists inside it.
    empty.header.style = WS_CHILD | DS_CONTROL;
    empty.header.dwExtendedStyle = WS_EX_CONTROLPARENT;
    // The parent is the document window, so the GetParent call in pageProc delivers the forwarded
    // messages there.
    HWND page = CreateDialogIndirectParamA(GetModuleHandleA(nullptr), &empty.header, document.window, pageProc, 0);
    if (page) mdiEnableThemeDialogTexture(page, 6);
    document.pages[view] = page;
    return page;
}

// With virtualRows the list is owner-data: it holds only a row count, and every cell text is
// requested through LVN_GETDISPINFOA.
HWND createList(HWND page, int id, bool virtualRows, bool visible) {
    const ExplorerState& state = explorerState();
    DWORD style = WS_CHILD | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS;
    if (virtualRows) style |= LVS_OWNERDATA;
    if (visible) style |= WS_VISIBLE;
    HWND list = CreateWindowExA(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "", style, 0, 0, 0, 0, page,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr), nullptr);
    SendMessageA(list, WM_SETFONT, reinterpret_cast<WPARAM>(mdiSettings().font), 0);
    listSetColors(list, state.backColor, state.textColor);
    listSetExtendedStyle(list, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_LABELTIP);
    // The record list gets its columns from the layout instead, later in createChildren and again
    // on each kMsgRebuildColumns.
    if (id != kRecordListId) setColumns(list, listColumns(id));
    return list;
}

// ---- Keyboard: Tab and Shift+Tab between the panes --------------------------------------------

// The control of the current view that takes the focus: the first visible one of its page.
HWND viewControl(const Document& document) {
    const int view = document.currentView;
    HWND page = view >= 0 && view <= kViewSlots ? document.pages[view] : nullptr;
    if (!page) return nullptr;
    // Walks the page's children in Z order. On the Indexes page this returns whichever of the
    // index list and the key list is currently shown.
    for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (IsWindowVisible(child) && IsWindowEnabled(child)) return child;
    }
    return nullptr;
}

// Tab moves tree -> view -> tabs -> tree; Shift+Tab goes back. An MDI child has no dialog
// navigation of its own, so the panes pass the key here.
void focusNextPane(Document& document, HWND from, bool back) {
    // Panes that are absent are left out, so the cycle shrinks. With panes [tree, list, tabs],
    // forward from the tabs gives (2+1)%3 = 0, the tree, and back from the tree gives (0+3-1)%3 =
    // 2, the tabs.
    std::vector<HWND> panes{document.tree};
    if (HWND view = viewControl(document)) panes.push_back(view);
    if (IsWindowVisible(document.tabs)) panes.push_back(document.tabs);
    // If the focus is in none of the panes, at stays 0 and Tab moves to the second pane.
    size_t at = 0;
    for (size_t i = 0; i < panes.size(); ++i) {
        if (panes[i] == from || IsChild(panes[i], from)) at = i;
    }
    const size_t next = back ? (at + panes.size() - 1) % panes.size() : (at + 1) % panes.size();
    SetFocus(panes[next]);
}

// The subclass data is the document window's handle, so several documents can share this one
// procedure.
LRESULT CALLBACK paneKeys(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
    auto* documentWindow = reinterpret_cast<HWND>(data);
    // Without a document record the key falls through and reaches the control as usual.
    if (message == WM_KEYDOWN && wParam == VK_TAB) {
        if (Document* document = documentOf(documentWindow)) {
            focusNextPane(*document, window, GetKeyState(VK_SHIFT) < 0);
            return 0;
        }
    }
    if (message == WM_CHAR && wParam == '\t') return 0;  // handled above; the control would beep
    // DLGC_WANTTAB keeps the page's dialog navigation from consuming Tab, so the key arrives here
    // as WM_KEYDOWN.
    if (message == WM_GETDLGCODE) return DefSubclassProc(window, message, wParam, lParam) | DLGC_WANTTAB;
    // The id 1 matches the one takeTabKeys installs. The subclass is removed as the control goes
    // away.
    if (message == WM_NCDESTROY) RemoveWindowSubclass(window, paneKeys, 1);
    return DefSubclassProc(window, message, wParam, lParam);
}

void takeTabKeys(HWND control, HWND documentWindow) {
    if (control) SetWindowSubclass(control, paneKeys, 1, reinterpret_cast<DWORD_PTR>(documentWindow));
}

void createChildren(HWND window, Document& document) {
    HINSTANCE self = GetModuleHandleA(nullptr);
    const ExplorerState& state = explorerState();
    HFONT font = mdiSettings().font;
    document.tree =
        CreateWindowExA(WS_EX_CLIENTEDGE, WC_TREEVIEWA, "",
                        WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_INFOTIP, 0, 0, 0,
                        0, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTreeId)), self, nullptr);
    document.tabs = CreateWindowExA(0, WC_TABCONTROLA, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0, window,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTabsId)), self, nullptr);
    SendMessageA(document.tree, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    SendMessageA(document.tabs, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    SendMessageA(document.tree, TVM_SETBKCOLOR, 0, static_cast<LPARAM>(state.backColor));
    SendMessageA(document.tree, TVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(state.textColor));
    SendMessageA(document.tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(state.images));
    // The tree is filled before any page exists. Its texts are asked for only when it paints.
    fillTree(document);

    // Pages in the order the views are numbered on screen; each page lies above the tab strip.
    document.recordList = createList(createPage(document, kViewRecords), kRecordListId, true, true);
    // Both lists on the Indexes page fill the same rectangle. The key list starts hidden, and
    // showIndexSubTab switches between the two.
    HWND indexPage = createPage(document, kViewIndexes);
    document.indexList = createList(indexPage, kIndexListId, false, true);
    document.keyList = createList(indexPage, kKeyListId, true, false);
    document.userList = createList(createPage(document, kViewUsers), kUserListId, false, true);
    // The user-data view is a read-only multi-line edit. refresh sets its whole text at once
    // instead of asking for cells.
    document.userDataText = CreateWindowExA(
        WS_EX_CLIENTEDGE, "EDIT", "",
        WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL,
        0, 0, 0, 0, createPage(document, kViewUserData), reinterpret_cast<HMENU>(static_cast<INT_PTR>(kUserDataTextId)),
        self, nullptr);
    SendMessageA(document.userDataText, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    document.logList = createList(createPage(document, kViewLog), kLogListId, false, true);
    switchView(document, kViewRecords);
    document.searchList = createList(createPage(document, kViewSearchResults), kSearchListId, false, true);
    switchView(document, kViewRecords);
    // Columns from the layout as it stands now. A layout loaded later reapplies them through
    // kMsgRebuildColumns.
    setColumns(document.recordList, recordListColumns(document.layout));
    // Raises each created page to the top of the Z order, above the tab strip that was created
    // before it.
    for (HWND page : document.pages) {
        if (page) SetWindowPos(page, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    // Every pane and view control gets the Tab subclass, so Tab cycles the panes from whichever
    // one has the focus.
    for (HWND control : {document.tree, document.tabs, document.recordList, document.indexList, document.keyList,
                         document.userList, document.logList, document.userDataText, document.searchList}) {
        takeTabKeys(control, window);
    }
}

void placeChildren(Document& document, int width, int height) {
    // All pages share one rectangle, and all view controls share one rectangle inside their page.
    // Hidden controls are moved too, so switching views needs no new layout.
    const DocumentPlacement placement = documentPlacement(width, height, kitWindowDpi(document.window));
    auto move = [](HWND window, const Rect& r) {
        if (window) MoveWindow(window, r.x, r.y, r.width, r.height, TRUE);
    };
    move(document.tree, placement.tree);
    move(document.tabs, placement.tabs);
    for (HWND page : document.pages) move(page, placement.page);
    for (HWND control : {document.recordList, document.indexList, document.keyList, document.userList, document.logList,
                         document.userDataText, document.searchList}) {
        move(control, placement.control);
    }
}

// ---- Views -------------------------------------------------------------------------------------

// Shows list 101 (sub-tab 0) or 102 (sub-tab 1) on the Indexes page.
void showIndexSubTab(Document& document, int subTab) {
    // Any value other than 1 counts as 0. For example, TCM_GETCURSEL returning -1 when no tab is
    // selected shows the index list.
    document.indexSubTab = static_cast<uint8_t>(subTab == 1 ? 1 : 0);
    // The list that goes away is hidden before the other is shown.
    ShowWindow(document.indexSubTab ? document.indexList : document.keyList, SW_HIDE);
    ShowWindow(document.indexSubTab ? document.keyList : document.indexList, SW_SHOW);
}

// ---- Refresh -----------------------------------------------------------------------------------

void destroyDocumentWindow(HWND window) {
    SendMessageA(mdiClientWindow(), WM_MDIDESTROY, reinterpret_cast<WPARAM>(window), 0);
}

void refresh(Document& document, UINT code) {
    // The cache is dropped even when the refresh itself is skipped because one is already running.
    dropReadCache(document);  // whatever changed, the next paint reads the records again
    // busy also makes notify ignore everything. List callbacks triggered while the lists are
    // cleared and refilled therefore read no half-updated state.
    if (document.busy) return;
    document.busy = true;
    // Taken before refreshDocument can renew the indexes. -1 (no selection) becomes row 0.
    const int indexRow = std::max(selectedRow(document.indexList), 0);
    const RefreshResult result = refreshDocument(document, static_cast<int>(code));
    // Once the window is destroyed, WM_DESTROY has freed the document. It must not be touched
    // again, which is why busy is left as it is.
    if (result.disconnected) {
        destroyDocumentWindow(document.window);  // releases the document record
        return;
    }
    if (result.usersRenewed) {
        listClear(document.userList);
        // Each user row carries the user's slot as lParam, which userCellText receives back.
        for (int32_t slot : result.userSlots) listAppendCallbackRow(document.userList, slot);
    }
    if (result.indexesRenewed) {
        listClear(document.indexList);
        if (result.indexListFilled) {
            // Index rows carry their 1-based position in indexNames. keyListIndexName and
            // indexCellText map it back.
            for (size_t i = 1; i <= document.indexNames.size(); ++i)
                listAppendCallbackRow(document.indexList, static_cast<LPARAM>(i));
            selectRow(document.indexList, indexRow);
        }
    }
    if (result.recordsRebuilt) {
        // Search results name record numbers that may no longer hold after a rebuild, so they are
        // dropped.
        listClear(document.searchList);
        const bool keys = !document.indexNames.empty();
        const int recordRow = std::max(selectedRow(document.recordList), 0);
        const int keyRow = keys ? std::max(selectedRow(document.keyList), 0) : 0;
        // The two lists are virtual: their rows are the numbers 1..count, asked for on painting.
        const int rows = static_cast<int>(std::clamp<int64_t>(document.recordCount, 0, INT_MAX));
        for (HWND list : {document.recordList, document.keyList}) {
            listSetRedraw(list, false);
            listClear(list);
            // The key list gets no rows when the database has no index.
            listSetVirtualRows(list, list == document.keyList && !keys ? 0 : rows);
        }
        // selectRow does nothing for a row beyond the new count, so a selection past the end is
        // lost.
        selectRow(document.recordList, recordRow);
        if (keys) selectRow(document.keyList, keyRow);
        for (HWND list : {document.recordList, document.keyList}) listSetRedraw(list, true);
    }
    if (result.userDataRenewed) SetWindowTextA(document.userDataText, result.userDataText.c_str());
    // Invalidating makes the callback texts be asked for again. The search, log and user-data
    // views keep their own texts and are not included.
    for (HWND window : {document.tree, document.recordList, document.indexList, document.keyList, document.userList}) {
        InvalidateRect(window, nullptr, TRUE);
    }
    document.busy = false;
}

// ---- Log view ----------------------------------------------------------------------------------

void logTimer(Document& document) {
    // No log file in the layout means the log view is never filled.
    if (document.layout.logFile.empty()) return;
    // logSizeSeen is what reloadLog compares against on the next tick. The list is rebuilt only
    // when reloadLog reports a reload.
    const LogReload reload = reloadLog(document.layout.logFile, document.logSizeSeen, explorerState().pictures);
    if (!reload.reloaded) return;
    document.logSizeSeen = reload.size;
    HWND list = document.logList;
    listSetRedraw(list, false);
    listClear(list);
    listReserveRows(list, static_cast<int>(reload.rows.size()));
    // The rows come newest first: appending them in order gives what inserting each line at
    // the top gives, without moving every row already there.
    for (const LogRow& line : reload.rows) {
        // Column 0 is the time; the function, user and action go into columns 1 to 3 of the same
        // row.
        const int row = listAppendRow(list, line.time);
        listSetCell(list, row, 1, line.function);
        listSetCell(list, row, 2, line.user);
        listSetCell(list, row, 3, line.action);
    }
    listSetRedraw(list, true);
    // Row 0 is the newest entry.
    selectRow(list, 0);
    InvalidateRect(list, nullptr, TRUE);
}

// ---- Notifications of the controls -------------------------------------------------------------

void activateTreeItem(Document& document) {
    // The caret item is the selected one. Its lParam is the parameter fillTree gave it, which is 0
    // for the root.
    HTREEITEM selected = reinterpret_cast<HTREEITEM>(SendMessageA(document.tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    if (!selected) return;
    TVITEMA item{};
    item.mask = TVIF_PARAM;
    item.hItem = selected;
    SendMessageA(document.tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    const TreeActivation action = treeActivation(static_cast<int>(item.lParam));
    switch (action.kind) {
        case TreeActivation::OpenFolder:
            // Opens the database's folder in the shell. Errors from ShellExecuteA are not checked.
            ShellExecuteA(mdiFrameWindow(), "explore", pathFolder(document.path).c_str(), nullptr, nullptr,
                          SW_SHOWNORMAL);
            break;
        case TreeActivation::FileProperties:
            // File properties are left to the frame's own command.
            SendMessageA(mdiFrameWindow(), WM_COMMAND, kCmdProperties, 0);
            break;
        case TreeActivation::SwitchView:
            switchView(document, action.view);
            break;
        case TreeActivation::Nothing:
            break;
    }
}

void answerListText(Document& document, const NMHDR* header) {
    auto* info = reinterpret_cast<NMLVDISPINFOA*>(const_cast<NMHDR*>(header));
    // Only text is supplied here; other requests get nothing.
    if (!(info->item.mask & LVIF_TEXT)) return;
    const int column = info->item.iSubItem;
    std::string text;
    switch (header->idFrom) {
        case kRecordListId:
            // The record list is virtual, so row 0 is record 1. cchTextMax is passed so the text
            // can be shaped to the buffer that copyText will fill.
            text = recordCellText(document, static_cast<int64_t>(info->item.iItem) + 1, column, info->item.cchTextMax);
            break;
        case kIndexListId:
            // The index list is not virtual: its lParam is the 1-based index position set in
            // refresh.
            text = indexCellText(document, static_cast<int>(info->item.lParam), column);
            break;
        case kKeyListId:
            // Row n of the key list is key n + 1 of the index named by keyListIndexName.
            text = keyCellText(document, keyListIndexName(document), static_cast<int64_t>(info->item.iItem) + 1, column,
                               explorerState().pictures);
            break;
        case kUserListId:
            text = userCellText(document, static_cast<int32_t>(info->item.lParam), column, explorerState().pictures);
            break;
        // The log and search lists store their texts themselves and send no request that needs
        // answering here.
        default:
            return;
    }
    copyText(text, info->item.pszText, info->item.cchTextMax);
}

LRESULT notify(Document& document, const NMHDR* header) {
    // While busy, even text requests go unanswered and the controls draw without text, since the
    // data is being rebuilt.
    if (document.busy) return 0;
    const UINT_PTR id = header->idFrom;
    if (id == kTreeId && header->code == TVN_GETDISPINFOA) {
        auto* info = reinterpret_cast<NMTVDISPINFOA*>(const_cast<NMHDR*>(header));
        if (info->item.mask & TVIF_TEXT) {
            copyText(treeItemText(document, static_cast<int>(info->item.lParam), explorerState().pictures),
                     info->item.pszText, info->item.cchTextMax);
        }
    } else if (id == kTreeId && header->code == NM_DBLCLK) {
        activateTreeItem(document);
    } else if (header->code == LVN_GETDISPINFOA) {
        answerListText(document, header);
    } else if (id == kRecordListId && header->code == LVN_ODCACHEHINT) {
        // The rows about to be painted: read together, their cells then come from the cache.
        const auto* hint = reinterpret_cast<const NMLVCACHEHINT*>(header);
        // Rows are 0-based and records 1-based. For example, rows 0 to 29 about to be painted read
        // records 1 to 30 ahead.
        readRecordsAhead(document, int64_t{hint->iFrom} + 1, int64_t{hint->iTo} + 1);
    } else if (id == kRecordListId && header->code == NM_DBLCLK) {
        // Editing is left to the frame's edit-record command.
        SendMessageA(mdiFrameWindow(), WM_COMMAND, kCmdEditRecord, 0);
    } else if (id == kSearchListId && (header->code == NM_DBLCLK || header->code == NM_RETURN)) {
        // A record found: opened as a double click in the record list opens it.
        const int row = selectedRow(document.searchList);
        // The first column of a search result holds the record number. Text that does not parse
        // gives 0, which the range check below rejects.
        const int64_t record =
            row < 0 ? 0 : std::strtoll(listCellText(document.searchList, row, 0).c_str(), nullptr, 10);
        if (record >= 1 && record <= document.recordCount) {
            switchView(document, kViewRecords);
            // Row record - 1 of the virtual list shows record number record, so it is selected
            // before the edit command is sent.
            selectRow(document.recordList, static_cast<int>(record - 1));
            SendMessageA(mdiFrameWindow(), WM_COMMAND, kCmdEditRecord, 0);
        }
    } else if (id == kIndexListId && header->code == NM_DBLCLK) {
        // Only on the Indexes view: the double click selects tab 1 and shows the key list.
        if (selectedRow(document.indexList) >= 0 && document.currentView == kViewIndexes) {
            SendMessageA(document.tabs, TCM_SETCURSEL, 1, 0);
            showIndexSubTab(document, 1);
        }
    } else if (id == kIndexListId && header->code == LVN_ITEMCHANGED) {
        // The key list follows the selected index.
        InvalidateRect(document.keyList, nullptr, TRUE);
    } else if (id == kTabsId && header->code == TCN_SELCHANGE) {
        // On any other view, changing tabs does nothing here.
        if (document.currentView == kViewIndexes) {
            showIndexSubTab(document, static_cast<int>(SendMessageA(document.tabs, TCM_GETCURSEL, 0, 0)));
        }
    }
    return 0;
}

void contextMenu(HWND control) {
    // The popup comes from the control's id; a negative value means the control has no context
    // menu.
    const int popup = contextMenuPopup(GetDlgCtrlID(control));
    if (popup < 0) return;
    // The maximised state is passed because a maximised MDI child puts its system menu first on
    // the frame's menu bar, which shifts the position of every top-level menu.
    HMENU menu = GetSubMenu(GetMenu(mdiFrameWindow()), menuBarPositionOf(popup, activeDocumentMaximised()));
    if (!menu) return;
    POINT pointer{};
    GetCursorPos(&pointer);
    // Commands from the popup go to the frame window, the same as commands from the menu bar.
    TrackPopupMenu(menu, TPM_LEFTBUTTON, pointer.x, pointer.y, 0, mdiFrameWindow(), nullptr);
}

void messageReceived(Document& document) {
    // Nothing is shown if no message could be read.
    const ReceivedMessage message = readWaitingMessage(document.handle);
    if (!message.ok) return;
    MessageBoxA(mdiFrameWindow(), messageReceivedText(message.senderName, message.sender, message.text).c_str(),
                kMessageCaption, MB_ICONINFORMATION);
}

// ---- Closing -----------------------------------------------------------------------------------

// Detaches and releases the document record and closes its database.
void releaseDocument(HWND window, Document* document) {
    // busy is set first so that notify and refresh ignore anything that arrives during teardown.
    // Clearing GWLP_USERDATA makes documentOf return null, so WM_DESTROY later will not release
    // the record a second time.
    document->busy = true;
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    KillTimer(window, kTimerId);
    dbfClearError();
    // The notify procedure is removed before the handle is closed, so no DBFN_ message reaches a
    // window whose record is gone.
    dbfNotifyProc(document->handle, nullptr, nullptr, 0);  // nothing more for a window that goes
    // Clearing the engine error around each call keeps a failure here from being reported later by
    // errorBox.
    dbfClearError();
    dbfClose(document->handle);
    dbfClearError();
    delete document;
}

// The close sequence: answer 2 to refuse, 6 once the database is closed.
LRESULT closeSequence(HWND window) {
    // A window without a record may close: IDYES.
    Document* document = documentOf(window);
    if (!document) return IDYES;
    int answer = 0;
    // Only a modified document asks the question. Otherwise answer stays 0 and closeOutcome
    // decides from the modified flag alone.
    if (document->modified) {
        answer = MessageBoxA(window, closeQuestion(document->path).c_str(), kMessageCaption,
                             MB_YESNOCANCEL | MB_ICONQUESTION);
    }
    const CloseOutcome outcome = closeOutcome(document->modified, answer);
    // A refusal returns closeOutcome's answer unchanged. closeDocumentWindow treats IDCANCEL as a
    // refusal.
    if (!outcome.close) return outcome.answer;
    if (outcome.save) saveLayoutFile(*document);
    // The record is released before the window is destroyed, so WM_DESTROY finds no record to
    // free.
    releaseDocument(window, document);
    return outcome.answer;
}

}  // namespace

Document* documentOf(HWND window) {
    // A null window, or a window whose record was never set or has been released, gives null.
    return window ? reinterpret_cast<Document*>(GetWindowLongPtrA(window, GWLP_USERDATA)) : nullptr;
}

Document* activeDocument() {
    HWND client = mdiClientWindow();
    if (!client) return nullptr;
    HWND active = reinterpret_cast<HWND>(SendMessageA(client, WM_MDIGETACTIVE, 0, 0));
    return documentOf(active);
}

bool activeDocumentMaximised() {
    HWND client = mdiClientWindow();
    if (!client) return false;
    BOOL maximised = FALSE;
    // WM_MDIGETACTIVE writes the active child's maximised flag through lParam.
    HWND active =
        reinterpret_cast<HWND>(SendMessageA(client, WM_MDIGETACTIVE, 0, reinterpret_cast<LPARAM>(&maximised)));
    return active && maximised;
}

DocumentFacts documentFacts(const Document* document) {
    // Without a document the facts keep their defaults, with active not set.
    DocumentFacts facts;
    if (!document) return facts;
    facts.active = true;
    facts.modified = document->modified;
    facts.connectedUsers = document->connectedUsers;
    // The -1 that marks a count to be rebuilt is reported as 0.
    facts.recordCount = std::max<int64_t>(document->recordCount, 0);
    facts.indexCount = static_cast<int>(document->indexNames.size());
    facts.logFileExists = fileExists(document->layout.logFile);
    facts.readOnly = document->readOnly;
    return facts;
}

void switchView(Document& document, int view) {
    // A minimised window is restored even when the view does not change.
    if (IsIconic(document.window)) ShowWindow(document.window, SW_RESTORE);
    if (document.currentView == view) return;
    const std::vector<std::string> tabs = viewTabTexts(view);
    if (tabs.empty()) return;  // 6, 8 and other numbers have no page
    // The old page is hidden only when the current view is above 0, within the slots and has a
    // page.
    if (document.currentView > 0 && document.currentView <= kViewSlots && document.pages[document.currentView]) {
        ShowWindow(document.pages[document.currentView], SW_HIDE);
    }
    SendMessageA(document.tabs, TCM_DELETEALLITEMS, 0, 0);
    document.currentView = static_cast<uint8_t>(view);
    // Each tab is inserted at position 0, so going through the texts backwards leaves them in
    // order. For example, {"A", "B"} inserts B and then A before it, giving A, B.
    for (auto text = tabs.rbegin(); text != tabs.rend(); ++text) {
        TCITEMA tab{};
        tab.mask = TCIF_TEXT;
        tab.pszText = const_cast<char*>(text->c_str());
        SendMessageA(document.tabs, TCM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&tab));
    }
    // The Indexes view reselects its remembered sub-tab; the list visibility set by
    // showIndexSubTab is left as it was. Every other view selects its first tab.
    SendMessageA(document.tabs, TCM_SETCURSEL, view == kViewIndexes ? document.indexSubTab : 0, 0);
    if (document.pages[view]) ShowWindow(document.pages[view], SW_SHOW);
}

// A negative row (no selection) gives a record number below 1.
int64_t selectedRecord(const Document& document) { return selectedRow(document.recordList) + 1; }

std::string keyListIndexName(const Document& document) {
    if (document.indexNames.empty()) return "";
    // The selected index row's parameter is its 1-based position. For example, a parameter of 3
    // with five indexes gives indexNames[2]. A parameter out of range falls back to the first
    // index.
    const size_t index = static_cast<size_t>(listRowParameter(document.indexList, selectedRow(document.indexList), 1));
    return index >= 1 && index <= document.indexNames.size() ? document.indexNames[index - 1]
                                                             : document.indexNames.front();
}

void requestRefresh(Document& document, bool rebuild, HWND reportTo) {
    // The cache is dropped at once, before anything the broadcast may bring.
    dropReadCache(document);
    if (rebuild) {
        // For a rebuild, the user count and the record count are reset: -1 marks the record count
        // as not yet known.
        document.connectedUsers = 0;
        document.recordCount = -1;
    }
    dbfClearError();
    dbfBroadcast(document.handle, 0, 0);
    // With a window to report to, the engine's error from the broadcast is shown there; otherwise
    // it is discarded.
    if (reportTo) {
        errorBox(reportTo);
    } else {
        dbfClearError();
    }
}

// The keys of a database's layout file, for reading what can be read of a damaged file.
std::string layoutKeysOf(const std::string& path) {
    // A missing file, or a layout that does not decode as Loaded, gives no keys. dbfRepair then
    // gets a null key argument.
    std::ifstream file(layoutFilePathFor(path), std::ios::binary);
    if (!file) return "";
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const LayoutLoadResult loaded = decodeLayoutFile(bytes);
    return loaded.outcome == LayoutLoad::Loaded ? effectiveKeys(loaded.state) : "";
}

// The engine's text when the first or the last record cannot be read for damage; empty when
// both can (or want only a key).
std::string recordDamage(DBFHANDLE handle) {
    int64_t count = 0;
    // A failed count, or a database with no records, counts as no damage.
    if (!succeeds([&] { return dbfProperty(handle, DBFPROP_RECORDS, &count); }) || count < 1) return "";
    // Checks record 1 and the last record; a single-record file checks record 1 twice.
    for (int64_t n : {int64_t{1}, count}) {
        int64_t length = 0;
        EngineError error;
        // A null buffer with a length pointer: the read only has to succeed. Errors other than
        // corrupt, I/O and unsupported, such as a missing key, are not treated as damage.
        if (succeeds([&] { return dbfGetRecordEx(handle, n, nullptr, &length, nullptr, nullptr); }, &error)) continue;
        if (error.code == DBFERR_CORRUPT || error.code == DBFERR_IO || error.code == DBFERR_UNSUPPORTED)
            return errorText(error);
    }
    return "";
}

bool repairDatabase(const std::string& path, bool ask) {
    // The repaired copy goes to a separate path chosen by repairedPathFor, which is given
    // fileExists to check candidate names.
    const std::string target = repairedPathFor(path, fileExists);
    if (ask && !confirm(repairQuestion(path, target))) return false;
    const std::string keys = layoutKeysOf(path);
    int64_t recovered = 0;
    EngineError error;
    // The lambda always returns 1, so whether the repair succeeded is decided only by the engine
    // error that succeeds collects.
    const bool ok = succeeds(
        [&] {
            dbfRepair(path.c_str(), target.c_str(), 0, keys.empty() ? nullptr : keys.c_str(), &recovered);
            return 1;
        },
        &error);
    if (!ok) {
        messageBox(repairFailedText(path, errorText(error)));
        return false;
    }
    messageBox(repairedText(recovered, target));
    // The repaired copy is opened only when at least one record was recovered. The function
    // returns true even when none was.
    if (recovered > 0) openDatabase(target);
    return true;
}

void offerRepair(const std::string& path, const std::string& engineText) {
    const std::string target = repairedPathFor(path, fileExists);
    if (messageBox(damagedFileQuestion(path, engineText, target), MB_ICONWARNING | MB_YESNO) == IDYES)
        repairDatabase(path, false);
}

HWND openDatabase(const std::string& requested, const LayoutState* takeOver) {
    // Made absolute once, so the Recent files list, the layout path and the caption all use the
    // same form of the path.
    const std::string path = absolutePath(requested);  // what Recent files and the layout file keep
    dbfClearError();
    // A file cut short or with a damaged table may open, but its records cannot be read: the
    // first and the last record tell (a missing key is no damage). They are read through a
    // read-only handle, since a shared open writes to the file (its user record) and would
    // hide the damage under new bytes.
    if (fileExists(path)) {
        dbfClearError();
        DBFHANDLE probe = dbfOpenEx(path.c_str(), 1, 1, 0, 0, 0);
        const EngineError probeError = takeError();
        // A file the engine refuses as corrupt at open gets only the repair offer; no normal open
        // follows.
        if (!probe && probeError.code == DBFERR_CORRUPT) {
            offerRepair(path, errorText(probeError));
            return nullptr;
        }
        // Damage is read through the probe handle, which is closed before the real open.
        const std::string damage = probe ? recordDamage(probe) : "";
        if (probe) {
            dbfClose(probe);
            dbfClearError();
        }
        // If the user declines the repair, the open continues and the damaged file is opened as it
        // is.
        if (!damage.empty() && messageBox(damagedFileQuestion(path, damage, repairedPathFor(path, fileExists)),
                                          MB_ICONWARNING | MB_YESNO) == IDYES) {
            repairDatabase(path, false);
            return nullptr;
        }
    }
    DBFHANDLE handle = dbfOpenEx(path.c_str(), 0, 0, 1, 0, 60 * 60);
    const EngineError error = takeError();
    // An engine error counts as failure even when a handle came back; that handle is closed so it
    // does not leak.
    if (error.code != DBFERR_NONE || !handle) {
        if (handle) {
            dbfClose(handle);
            dbfClearError();
        }
        if (error.code == DBFERR_CORRUPT) {
            offerRepair(path, errorText(error));
        } else {
            // Without an engine error code, the generic text is used.
            messageBox(openFailedText(
                path, error.code == DBFERR_NONE ? "The database could not be opened." : errorText(error)));
        }
        return nullptr;
    }
    // Recent files are updated only after a successful open.
    updateRecentFiles(path);
    const std::string layoutPath = layoutFilePathFor(path);
    const std::string folder = pathFolder(path);
    // The database's folder becomes the current directory.
    if (!folder.empty()) SetCurrentDirectoryA(folder.c_str());
    dbfClearError();
    // The user name shown to the engine includes the tick count.
    dbfUserEdit(handle, explorerUserName(GetTickCount()).c_str(), kExplorerComputerName);
    dbfClearError();
    const std::string caption = documentCaption(path, dbfUserSlot(handle));
    dbfClearError();
    const DWORD style = readSettingInt(kSectionSettings, kKeyMaxChild, kDefaultMaxChild) ? WS_MAXIMIZE : 0;
    // The engine handle travels as the MDI creation parameter. WM_CREATE reads it back and builds
    // the document record around it.
    HWND window = mdiCreateChild(caption, "", reinterpret_cast<LPARAM>(handle), style);
    // documentOf is null when WM_CREATE did not run or the window was not created.
    Document* document = documentOf(window);
    if (!document) {
        // The frame refused another window: the database is closed again rather than leaked.
        if (window) DestroyWindow(window);
        dbfClearError();
        dbfClose(handle);
        dbfClearError();
        messageBox("No further document window can be opened. Close a document and try again.");
        return nullptr;
    }
    document->layoutPath = layoutPath;
    int64_t readOnly = 0;
    succeeds([&] { return dbfProperty(handle, DBFPROP_READONLY, &readOnly); });
    document->readOnly = readOnly != 0;
    // A layout handed over takes precedence over the layout file on disk.
    if (takeOver) {
        document->layout = *takeOver;
    } else if (fileExists(layoutPath)) {
        loadLayoutFile(*document);
    }
    // Rebuilds the record list's columns from whatever layout is now in place.
    SendMessageA(window, kMsgRebuildColumns, 0, 0);
    const std::string layoutFolder = pathFolder(layoutPath);
    // Logging is configured only when the layout file's folder exists, using "." when the layout
    // path has no folder part. A failure is shown through errorBox.
    const DWORD attributes = GetFileAttributesA(layoutFolder.empty() ? "." : layoutFolder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        dbfClearError();
        if (!dbfLogging(handle, document->layout.logMode, document->layout.logFile.c_str(), 0)) errorBox();
    }
    dbfClearError();
    // Notifications are routed to the window only after the record, the layout and logging are set
    // up, and the broadcast follows.
    dbfNotifyProc(handle, nullptr, window, 0);
    dbfClearError();
    dbfBroadcast(handle, 0, 0);
    dbfClearError();
    return window;
}

bool closeDocumentWindow(HWND window) {
    // MDIM_QUERYCLOSE runs closeSequence. IDCANCEL keeps the window; any other answer means the
    // database is already closed.
    if (SendMessageA(window, MDIM_QUERYCLOSE, 0, 0) == IDCANCEL) return false;
    destroyDocumentWindow(window);
    return true;
}

LRESULT CALLBACK documentWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null before WM_CREATE has run and after releaseDocument, so every case below checks it.
    Document* document = documentOf(window);
    switch (message) {
        case WM_CREATE: {
            auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
            auto* mdiCreate = reinterpret_cast<MDICREATESTRUCTA*>(create->lpCreateParams);
            // The record is owned through GWLP_USERDATA and freed by releaseDocument, either in
            // closeSequence or in WM_DESTROY.
            auto* record = new Document;
            record->handle = reinterpret_cast<DBFHANDLE>(mdiCreate->lParam);
            record->window = window;
            SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(record));
            // The engine's file name is read into a fixed 2048-byte buffer.
            char path[2048] = {};
            dbfClearError();
            dbfGetFileName(record->handle, path);
            dbfClearError();
            record->path = path;
            createChildren(window, *record);
            // Ticks every 1000 ms; each tick runs logTimer.
            SetTimer(window, kTimerId, 1000, nullptr);
            break;
        }
        case WM_SIZE:
            if (document) placeChildren(*document, LOWORD(lParam), HIWORD(lParam));
            break;
        case WM_NOTIFY:
            if (document && lParam) return notify(*document, reinterpret_cast<const NMHDR*>(lParam));
            break;
        case WM_CONTEXTMENU:
            if (document) contextMenu(reinterpret_cast<HWND>(wParam));
            return 0;
        case WM_TIMER:
            if (document && wParam == kTimerId) logTimer(*document);
            return 0;
        case DBFN_CHANGED:
        case DBFN_USERS:
        case DBFN_BROADCAST:
            // The notification's message code is passed on so refreshDocument can tell what
            // changed.
            if (document) refresh(*document, message);
            return 0;
        case DBFN_MESSAGE:
            if (document) messageReceived(*document);
            return 0;
        case DBFN_ERROR:
            // Only a disconnection acts here; any other error is left uncleared.
            if (dbfGetError() == DBFERR_DISCONNECTED) {
                dbfClearError();
                // Without the save question. A window whose record is already released (the
                // close of the dead handle reports the disconnection again) is on its way out.
                if (document) destroyDocumentWindow(window);
            }
            return 0;
        case kMsgActivateTreeItem:
            if (document) activateTreeItem(*document);
            return 0;
        case kMsgRebuildColumns:
            if (document) {
                dropReadCache(*document);
                setColumns(document->recordList, recordListColumns(document->layout));
            }
            return 0;
        case MDIM_QUERYCLOSE:
            return closeSequence(window);
        case WM_SYSCOMMAND:
            // The low four bits of wParam are used by the system, so they are masked off. The
            // window's Close goes through closeDocumentWindow, and so through the save question.
            if ((wParam & 0xFFF0) == SC_CLOSE) {
                closeDocumentWindow(window);
                return 0;
            }
            break;
        case WM_DESTROY:
            // Destroyed without the close sequence (a disconnection, the frame going away).
            if (document) releaseDocument(window, document);
            break;
        default:
            break;
    }
    return DefMDIChildProcA(window, message, wParam, lParam);
}

}  // namespace explorer
