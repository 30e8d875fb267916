// The document window: the open-database operation, window creation with the tree of facts,
// the tab strip and the record list, refreshes on the engine's notifications, cell texts and
// the close sequence. Every engine call is preceded by dbfClearError.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>

#include "explorer/document.h"
#include "explorer/explorer.h"
#include "explorer/logic/field_text.h"
#include "explorer/logic/keys.h"
#include "explorer/logic/messages.h"
#include "winkit/mdi.h"

namespace explorer {

void loadLayoutFile(Document& document);  // layout_io.cpp

namespace {

constexpr UINT kTimerId = 1000;
constexpr int kTreeParameters[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18};

int64_t property(const Document& document, int32_t id, bool* ok = nullptr) {
    int64_t value = 0;
    dbfClearError();
    const bool succeeded = dbfProperty(document.handle, id, &value) != 0 && dbfGetError() == 0;
    if (!succeeded) dbfClearError();
    if (ok) *ok = succeeded;
    return value;
}

std::string enabledText(int64_t value) { return value ? "enabled" : "disabled"; }

std::string timeText(int64_t fileTime) {
    const TimeDatePictures& pictures = explorerState().pictures;
    char text[256] = {};
    dbfClearError();
    dbfTimeFormat(fileTime, pictures.time.c_str(), pictures.date.c_str(), text, 1, 0);
    dbfClearError();
    return text;
}

std::string treeText(const Document& document, int parameter) {
    switch (parameter) {
        case 0: {
            std::string name = lastPathComponent(document.path);
            CharLowerBuffA(name.data(), static_cast<DWORD>(name.size()));
            return name;
        }
        case 1:
            return "File size: " + std::to_string(property(document, DBFPROP_FILESIZE)) + " bytes";
        case 2:
            return "Locks in place: " + std::to_string(property(document, DBFPROP_LOCKS));
        case 3:
            return "Record count: " + std::to_string(property(document, DBFPROP_RECORDS));
        case 4:
            return "Record table size: " + std::to_string(property(document, DBFPROP_CAPACITY));
        case 5:
            return "Indexes in use: " + std::to_string(property(document, DBFPROP_INDEXES));
        case 6:
            return "Users connected: " + std::to_string(property(document, DBFPROP_USERS));
        case 7:
            return "Read-only mode is " + enabledText(property(document, DBFPROP_READONLY));
        case 8:
            return "Multi-user mode is " + enabledText(property(document, DBFPROP_MULTIUSER));
        case 9:
            return "LZW (ZLIB) compression is " + enabledText(property(document, DBFPROP_LZW));
        case 10:
            return std::string("Network drive is ") + (property(document, DBFPROP_NETWORK) ? "" : "not ") + "utilized";
        case 11:
            return "Logging is " + enabledText(property(document, DBFPROP_LOGGING));
        case 12: {
            const int64_t version = property(document, DBFPROP_VERSION);
            return "Version of the database: v" + std::to_string(version & 0xFF) + "." +
                   formatInteger((version >> 8) & 0xFF, "00");
        }
        case 13: {
            int64_t length = 0;
            dbfClearError();
            dbfGetUserData(document.handle, nullptr, &length);
            dbfClearError();
            return "User-data size: " + std::to_string(length) + " bytes";
        }
        case 14: {
            int64_t time = 0;
            int32_t slot = 0;
            dbfClearError();
            dbfLastWrite(document.handle, &time, &slot);
            dbfClearError();
            std::string text = "Last written on " + (time == 0 ? std::string("(Unspecified)") : timeText(time));
            if (slot != 0) {
                char user[536] = {};
                if (dbfUserInfo(document.handle, slot, user)) text += " by " + std::string(user, strnlen(user, 128));
                dbfClearError();
            }
            return text;
        }
        case 15:
            return "File path: " + pathFolder(document.path);
        case 16: {
            dbfClearError();
            const int32_t slot = dbfUserSlot(document.handle);
            dbfClearError();
            return "User number: " + std::to_string(slot);
        }
        case 18:
            return "Search: found " + std::to_string(document.searchResults) + " results.";
        default:
            return "";
    }
}

void copyText(const std::string& text, char* buffer, int size) {
    if (!buffer || size <= 0) return;
    const size_t length = std::min(text.size(), static_cast<size_t>(size - 1));
    memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

void fillTree(Document& document) {
    TVINSERTSTRUCTA insert{};
    insert.hParent = TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    insert.item.pszText = LPSTR_TEXTCALLBACKA;
    insert.item.lParam = 0;
    insert.item.iImage = insert.item.iSelectedImage = 0;
    HTREEITEM root =
        reinterpret_cast<HTREEITEM>(SendMessageA(document.tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
    for (int parameter : kTreeParameters) {
        insert.hParent = root;
        insert.item.lParam = parameter;
        insert.item.iImage = insert.item.iSelectedImage = parameter == 16 ? 6 : parameter;
        SendMessageA(document.tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert));
    }
    SendMessageA(document.tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root));
}

void addColumn(HWND list, int index, const std::string& header, int width) {
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = const_cast<char*>(header.c_str());
    column.cx = width;
    SendMessageA(list, LVM_INSERTCOLUMNA, index, reinterpret_cast<LPARAM>(&column));
}

void rebuildRecordColumns(Document& document) {
    HWND list = document.recordList;
    while (SendMessageA(list, LVM_DELETECOLUMN, 0, 0)) {
    }
    if (const FieldLayout* layout = activeLayout(document.layout)) {
        for (size_t i = 0; i < layout->fields.size(); ++i) {
            addColumn(list, static_cast<int>(i), layout->fields[i].name, layout->fields[i].width);
        }
        if (!layout->fields.empty()) return;
    }
    addColumn(list, 0, "No.", 60);
    addColumn(list, 1, "Size (bytes)", 80);
    addColumn(list, 2, "Record Data (RAW)", 200);
    addColumn(list, 3, "Record Data (HEX)", 200);
}

// Reads record n with the document's key; false with the pending error code when it fails.
bool readRecord(const Document& document, int64_t n, std::string& bytes, int32_t& error) {
    const std::string key = recordKey(document.layout, n);
    const char* keyText = key.empty() ? nullptr : key.c_str();
    int64_t length = 0;
    dbfClearError();
    if (!dbfGetRecordEx(document.handle, n, nullptr, &length, keyText, nullptr) || dbfGetError() != 0) {
        error = dbfGetError();
        dbfClearError();
        return false;
    }
    bytes.assign(static_cast<size_t>(std::max<int64_t>(length, 0)), '\0');
    if (length > 0) {
        if (!dbfGetRecordEx(document.handle, n, bytes.data(), &length, keyText, nullptr) || dbfGetError() != 0) {
            error = dbfGetError();
            dbfClearError();
            return false;
        }
        bytes.resize(static_cast<size_t>(length));
    }
    return true;
}

std::string recordCellText(const Document& document, int64_t n, int column) {
    const std::string inaccessible = "< Record is inaccessible. Check decryption setting (error code: ";
    const FieldLayout* layout = activeLayout(document.layout);
    if (layout && !layout->fields.empty()) {
        if (column < 0 || column >= static_cast<int>(layout->fields.size())) return "";
        std::string bytes;
        int32_t error = 0;
        if (!readRecord(document, n, bytes, error)) return inaccessible + std::to_string(error) + ") >";
        return fieldValueText(layout->fields[column], bytes, FieldRules::List);
    }
    if (column == 0) return formatInteger(n, "00000");
    std::string bytes;
    int32_t error = 0;
    if (!readRecord(document, n, bytes, error)) {
        return column == 1 ? "N\\A" : inaccessible + std::to_string(error) + ") >";
    }
    if (column == 1) return std::to_string(bytes.size());
    return column == 2 ? rawText(bytes) : hexText(bytes);
}

void layoutChildren(Document& document, int width, int height) {
    MoveWindow(document.tree, 10, 10, 250, std::max(0, height - 20), TRUE);
    MoveWindow(document.tabs, 270, 10, std::max(0, width - 280), std::max(0, height - 20), TRUE);
    MoveWindow(document.recordList, 280, 40, std::max(0, width - 300), std::max(0, height - 60), TRUE);
}

void refresh(Document& document, UINT code) {
    if (document.busy) return;
    document.busy = true;
    bool ok = false;
    dbfClearError();
    int64_t users = 0;
    ok = dbfProperty(document.handle, DBFPROP_USERS, &users) != 0;
    if (dbfGetError() == 17) {
        dbfClearError();
        document.busy = false;
        SendMessageA(mdiClientWindow(), WM_MDIDESTROY, reinterpret_cast<WPARAM>(document.window), 0);
        return;
    }
    dbfClearError();
    if (ok) document.connectedUsers = static_cast<int>(users);
    if (code != DBFN_USERS) {
        const int64_t records = property(document, DBFPROP_RECORDS, &ok);
        if (ok && records != document.recordCount) {
            document.recordCount = records;
            const int selected =
                static_cast<int>(SendMessageA(document.recordList, LVM_GETNEXTITEM, -1, LVNI_SELECTED));
            SendMessageA(document.recordList, LVM_SETITEMCOUNT, static_cast<WPARAM>(records), 0);
            if (selected >= 0 && selected < records) {
                LVITEMA item{};
                item.stateMask = item.state = LVIS_SELECTED | LVIS_FOCUSED;
                SendMessageA(document.recordList, LVM_SETITEMSTATE, selected, reinterpret_cast<LPARAM>(&item));
            }
        }
        int64_t indexes = property(document, DBFPROP_INDEXES);
        document.indexNames.resize(static_cast<size_t>(std::clamp<int64_t>(indexes, 0, 16)));
    }
    InvalidateRect(document.tree, nullptr, TRUE);
    InvalidateRect(document.recordList, nullptr, TRUE);
    document.busy = false;
}

// The close sequence: answer 2 to refuse, 6 once the database is closed.
LRESULT closeSequence(HWND window) {
    Document* document = documentOf(window);
    if (!document) return IDYES;
    if (document->modified) {
        const int answer = MessageBoxA(
            window,
            ("The database '" + document->path + "' has changed. Do you want to save the changes before closing?")
                .c_str(),
            kMessageCaption, MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDCANCEL) return IDCANCEL;
        if (answer == IDYES) saveLayoutFile(*document);
    }
    document->busy = true;
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    KillTimer(window, kTimerId);
    dbfClearError();
    dbfNotifyProc(document->handle, nullptr, nullptr, 0);
    dbfClearError();
    dbfClose(document->handle);
    dbfClearError();
    delete document;
    return IDYES;
}

void activateTreeItem(Document& document) {
    HTREEITEM selected = reinterpret_cast<HTREEITEM>(SendMessageA(document.tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    if (!selected) return;
    TVITEMA item{};
    item.mask = TVIF_PARAM;
    item.hItem = selected;
    SendMessageA(document.tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    switch (item.lParam) {
        case 15:
            ShellExecuteA(mdiFrameWindow(), "explore", pathFolder(document.path).c_str(), nullptr, nullptr,
                          SW_SHOWNORMAL);
            break;
        case 1:
            SendMessageA(mdiFrameWindow(), WM_COMMAND, kCmdProperties, 0);
            break;
        case 3:
        case 4:
            switchView(document, kViewRecords);
            break;
        default:
            break;  // the other views come with their own pages
    }
}

LRESULT notify(Document& document, const NMHDR* header) {
    if (document.busy) return 0;
    if (header->idFrom == kTreeId && header->code == TVN_GETDISPINFOA) {
        auto* info = reinterpret_cast<NMTVDISPINFOA*>(const_cast<NMHDR*>(header));
        if (info->item.mask & TVIF_TEXT) {
            copyText(treeText(document, static_cast<int>(info->item.lParam)), info->item.pszText,
                     info->item.cchTextMax);
        }
    } else if (header->idFrom == kTreeId && header->code == NM_DBLCLK) {
        activateTreeItem(document);
    } else if (header->idFrom == kRecordListId && header->code == LVN_GETDISPINFOA) {
        auto* info = reinterpret_cast<NMLVDISPINFOA*>(const_cast<NMHDR*>(header));
        if (info->item.mask & LVIF_TEXT) {
            copyText(recordCellText(document, info->item.iItem + 1, info->item.iSubItem), info->item.pszText,
                     info->item.cchTextMax);
        }
    } else if (header->idFrom == kRecordListId && header->code == NM_DBLCLK) {
        SendMessageA(mdiFrameWindow(), WM_COMMAND, kCmdEditRecord, 0);
    }
    return 0;
}

void createChildren(HWND window, Document& document) {
    HINSTANCE self = GetModuleHandleA(nullptr);
    const ExplorerState& state = explorerState();
    HFONT font = mdiSettings().font;
    document.tree = CreateWindowExA(
        WS_EX_CLIENTEDGE, WC_TREEVIEWA, "",
        WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_INFOTIP | TVS_SHOWSELALWAYS, 0, 0,
        0, 0, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTreeId)), self, nullptr);
    document.tabs = CreateWindowExA(0, WC_TABCONTROLA, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0, window,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTabsId)), self, nullptr);
    document.recordList =
        CreateWindowExA(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "",
                        WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_OWNERDATA, 0, 0, 0,
                        0, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kRecordListId)), self, nullptr);
    for (HWND control : {document.tree, document.tabs, document.recordList}) {
        SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    }
    SetWindowPos(document.recordList, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SendMessageA(document.tree, TVM_SETBKCOLOR, 0, static_cast<LPARAM>(state.backColor));
    SendMessageA(document.tree, TVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(state.textColor));
    SendMessageA(document.tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(state.images));
    SendMessageA(document.recordList, LVM_SETBKCOLOR, 0, static_cast<LPARAM>(state.backColor));
    SendMessageA(document.recordList, LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(state.backColor));
    SendMessageA(document.recordList, LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(state.textColor));
    SendMessageA(document.recordList, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                 LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_LABELTIP);
    fillTree(document);
    rebuildRecordColumns(document);
    switchView(document, kViewRecords);
}

}  // namespace

Document* documentOf(HWND window) {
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
    HWND active =
        reinterpret_cast<HWND>(SendMessageA(client, WM_MDIGETACTIVE, 0, reinterpret_cast<LPARAM>(&maximised)));
    return active && maximised;
}

DocumentFacts documentFacts(const Document* document) {
    DocumentFacts facts;
    if (!document) return facts;
    facts.active = true;
    facts.modified = document->modified;
    facts.connectedUsers = document->connectedUsers;
    facts.recordCount = std::max<int64_t>(document->recordCount, 0);
    facts.indexCount = static_cast<int>(document->indexNames.size());
    facts.logFileExists = fileExists(document->layout.logFile);
    return facts;
}

void switchView(Document& document, int view) {
    if (IsIconic(document.window)) ShowWindow(document.window, SW_RESTORE);
    if (document.currentView == view) return;
    SendMessageA(document.tabs, TCM_DELETEALLITEMS, 0, 0);
    document.currentView = static_cast<uint8_t>(view);
    TCITEMA tab{};
    tab.mask = TCIF_TEXT;
    tab.pszText = const_cast<char*>("Record Viewer");
    SendMessageA(document.tabs, TCM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&tab));
    SendMessageA(document.tabs, TCM_SETCURSEL, 0, 0);
    ShowWindow(document.recordList, SW_SHOW);
}

HWND openDatabase(const std::string& path, const LayoutState* takeOver) {
    dbfClearError();
    DBFHANDLE handle = dbfOpenEx(path.c_str(), 0, 0, 1, 0, 60 * 60);
    if (dbfGetError() != 0 || !handle) {
        if (!errorBox()) messageBox(errorBoxText("The database could not be opened."));
        return nullptr;
    }
    updateRecentFiles(path);
    const std::string layoutPath = layoutFilePathFor(path);
    const std::string folder = pathFolder(path);
    if (!folder.empty()) SetCurrentDirectoryA(folder.c_str());
    dbfClearError();
    dbfUserEdit(handle, ("TarnDB Explorer (" + std::to_string(GetTickCount()) + ")").c_str(), "[None]");
    dbfClearError();
    const std::string caption = lastPathComponent(path) + " (User #" + std::to_string(dbfUserSlot(handle)) + ")";
    dbfClearError();
    const DWORD style = readSettingInt(kSectionSettings, kKeyMaxChild, kDefaultMaxChild) ? WS_MAXIMIZE : 0;
    HWND window = mdiCreateChild(caption, "", reinterpret_cast<LPARAM>(handle), style);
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
    if (takeOver) {
        document->layout = *takeOver;
    } else if (fileExists(layoutPath)) {
        loadLayoutFile(*document);
    }
    SendMessageA(window, kMsgRebuildColumns, 0, 0);
    const std::string layoutFolder = pathFolder(layoutPath);
    const DWORD attributes = GetFileAttributesA(layoutFolder.empty() ? "." : layoutFolder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        dbfClearError();
        if (!dbfLogging(handle, document->layout.logMode, document->layout.logFile.c_str(), 0)) errorBox();
    }
    dbfClearError();
    dbfNotifyProc(handle, nullptr, window, 0);
    dbfClearError();
    dbfBroadcast(handle, 0, 0);
    dbfClearError();
    return window;
}

bool closeDocumentWindow(HWND window) {
    if (SendMessageA(window, MDIM_QUERYCLOSE, 0, 0) == IDCANCEL) return false;
    SendMessageA(mdiClientWindow(), WM_MDIDESTROY, reinterpret_cast<WPARAM>(window), 0);
    return true;
}

LRESULT CALLBACK documentWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Document* document = documentOf(window);
    switch (message) {
        case WM_CREATE: {
            auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
            auto* mdiCreate = reinterpret_cast<MDICREATESTRUCTA*>(create->lpCreateParams);
            auto* record = new Document;
            record->handle = reinterpret_cast<DBFHANDLE>(mdiCreate->lParam);
            record->window = window;
            SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(record));
            char path[2048] = {};
            dbfClearError();
            dbfGetFileName(record->handle, path);
            dbfClearError();
            record->path = path;
            createChildren(window, *record);
            SetTimer(window, kTimerId, 1000, nullptr);
            break;
        }
        case WM_SIZE:
            if (document) layoutChildren(*document, LOWORD(lParam), HIWORD(lParam));
            break;
        case WM_NOTIFY:
            if (document && lParam) return notify(*document, reinterpret_cast<const NMHDR*>(lParam));
            break;
        case DBFN_CHANGED:
        case DBFN_USERS:
        case DBFN_BROADCAST:
            if (document) refresh(*document, message);
            return 0;
        case DBFN_ERROR:
            if (dbfGetError() == 17) {
                dbfClearError();
                if (document) {
                    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
                    KillTimer(window, kTimerId);
                    delete document;
                }
                SendMessageA(mdiClientWindow(), WM_MDIDESTROY, reinterpret_cast<WPARAM>(window), 0);
            }
            return 0;
        case kMsgActivateTreeItem:
            if (document) activateTreeItem(*document);
            return 0;
        case kMsgRebuildColumns:
            if (document) rebuildRecordColumns(*document);
            return 0;
        case MDIM_QUERYCLOSE:
            return closeSequence(window);
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) == SC_CLOSE) {
                closeDocumentWindow(window);
                return 0;
            }
            break;
        case WM_DESTROY:
            if (document) {
                // Destroyed without the close sequence (the frame going away): still close.
                SetWindowLongPtrA(window, GWLP_USERDATA, 0);
                KillTimer(window, kTimerId);
                dbfClearError();
                dbfNotifyProc(document->handle, nullptr, nullptr, 0);
                dbfClose(document->handle);
                dbfClearError();
                delete document;
            }
            break;
        default:
            break;
    }
    return DefMDIChildProcA(window, message, wParam, lParam);
}

}  // namespace explorer
