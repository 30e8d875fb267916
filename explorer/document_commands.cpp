// The document's commands: maintenance (pack, reset, delete), closing, the layout file (Save,
// Save As), the views, records and indexes deleted after a question, selection moves, and the
// record editor, layouts and tool dialogs. Engine failures go to the error box.
#include "explorer/document_commands.h"

#include <windows.h>

#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/handle.h"
#include "client/listings.h"
#include "explorer/dialogs/dialogs.h"
#include "explorer/document.h"
#include "explorer/explorer.h"
#include "explorer/logic/commands.h"
#include "explorer/logic/messages.h"
#include "winkit/list_view.h"
#include "winkit/mdi.h"

namespace explorer {
namespace {

// The path is copied into a local first because the close sequence detaches the document from its
// window, so document may not be usable afterwards. The file is deleted only once the window is
// gone; a cancelled close leaves it in place.
void deleteDatabase(Document& document) {
    const std::string path = document.path;
    if (!confirm(deleteDatabaseQuestion(path))) return;
    if (!closeDocumentWindow(document.window)) return;
    if (!DeleteFileA(path.c_str())) messageBox(deleteFailedText(path, systemErrorText(GetLastError())));
}

// The same file may be open in several document windows. Every child whose document path matches,
// compared without regard to case, is collected first and closed afterwards, because closing while
// walking the GW_HWNDNEXT chain would change that chain. The result of each close is ignored, so
// cancelling one window does not stop the rest.
void closeAllOfType(const Document& document) {
    const std::string path = document.path;
    std::vector<HWND> windows;
    for (HWND child = GetWindow(mdiClientWindow(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const Document* other = documentOf(child);
        if (other && lstrcmpiA(other->path.c_str(), path.c_str()) == 0) windows.push_back(child);
    }
    for (HWND window : windows) closeDocumentWindow(window);
}

// Order matters here: the file dialog comes first, then the source window is closed, then the file
// is copied, then the copy is opened. The path and layout are copied into locals because the
// document goes away with its window. A cancelled close leaves nothing copied. A failed copy
// leaves the source closed and shows the system's reason.
void saveAs(HWND frame, Document& document) {
    const std::string target = mdiFileDialog(
        frame, "", "", kDatabaseFilter,
        OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOREADONLYRETURN, FALSE);
    if (target.empty()) return;
    const std::string source = document.path;
    const LayoutState layout = document.layout;
    if (!closeDocumentWindow(document.window)) return;
    // FALSE overwrites an existing target; the dialog's OFN_OVERWRITEPROMPT has already asked
    // about that.
    if (!CopyFileA(source.c_str(), target.c_str(), FALSE)) {
        messageBox(copyFailedText(source, systemErrorText(GetLastError())));
        return;
    }
    // openDatabase reports its own failures and gives NULL then. On success the copy's window uses
    // the source's layout, and that layout is written at once to the copy's layout file.
    if (HWND window = openDatabase(target, &layout)) {
        if (Document* copy = documentOf(window)) saveLayoutFile(*copy);
    }
}

// Opens the shell's properties sheet for the database file. When SEE_MASK_NOCLOSEPROCESS hands
// back a process handle, it is closed at once because nothing waits on it.
void showProperties(HWND frame, const Document& document) {
    SHELLEXECUTEINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_INVOKEIDLIST | SEE_MASK_NOCLOSEPROCESS;
    info.hwnd = frame;
    info.lpVerb = "properties";
    info.lpFile = document.path.c_str();
    info.nShow = SW_SHOW;
    if (ShellExecuteExA(&info) && info.hProcess) CloseHandle(info.hProcess);
}

// "Clear all records" as one change. The engine's reset empties the file in one operation and
// puts the overwritten bytes back when it fails, so the file either loses every record or none;
// the index definitions and the user data, which the reset drops too, are read first and
// written back after it. (Deleting the records one by one took minutes on large files and left
// part of them behind when one deletion failed.)
void clearAllRecords(Document& document) {
    // The index definitions and the capacity are read first; a failure here stops everything
    // before the reset. The capacity is handed back to dbfReset.
    DBFHANDLE handle = document.handle;
    std::vector<IndexInfo> indexes;
    int64_t capacity = 0;
    int64_t userDataLength = 0;
    std::string userData;
    EngineError error;
    bool ok = succeeds([&] { return listIndexes(handle, &indexes) ? 1 : 0; }, &error) &&
              succeeds([&] { return dbfProperty(handle, DBFPROP_CAPACITY, &capacity); }, &error);
    // The user data may be replaced by another user between asking its length and reading it:
    // the read then reports the new length, and is repeated.
    for (int attempt = 0; ok && attempt < 4; ++attempt) {
        // The first call, with no buffer, asks only for the length. Clearing the error beforehand
        // makes takeError report this call alone. A length of 0 means there is no user data: the
        // loop ends with userData empty, and nothing is written back later.
        dbfClearError();
        userDataLength = 0;
        dbfGetUserData(handle, nullptr, &userDataLength);
        error = takeError();
        ok = error.code == DBFERR_NONE && userDataLength >= 0;
        if (!ok || userDataLength == 0) break;
        userData.assign(static_cast<size_t>(userDataLength), '\0');
        int64_t length = userDataLength;
        if (succeeds([&] { return dbfGetUserData(handle, userData.data(), &length) >= 0 ? 1 : 0; }, &error)) {
            // The read may report fewer bytes than were asked for, so the buffer is cut to that
            // length, clamped at zero.
            userData.resize(static_cast<size_t>(std::max<int64_t>(length, 0)));
            break;
        }
        // Any error other than DBFERR_NOMEMORY sets ok to false. The reset then never runs and the
        // file keeps its records.
        ok = error.code == DBFERR_NOMEMORY;  // replaced meanwhile: again
    }
    // One message covers a failed read and a failed reset alike; nothing has been recreated at
    // that point.
    if (!ok || !succeeds([&] { return dbfReset(handle, capacity); }, &error)) {
        messageBox(clearRecordsFailedText(errorText(error)));
        return;
    }
    std::string lost;
    // Each index is recreated from its stored definition. A failure does not stop the others: each
    // lost part is added as its own line to a single report.
    for (const IndexInfo& index : indexes) {
        if (!succeeds(
                [&] {
                    return dbfIndexCreate(handle, index.name.c_str(), index.position, index.length, index.type,
                                          index.mode, index.duplicates, nullptr);
                },
                &error))
            lost += "\r\nThe index " + index.name + ": " + errorText(error);
    }
    if (!userData.empty() &&
        !succeeds([&] { return dbfSetUserData(handle, userData.data(), static_cast<int64_t>(userData.size())); },
                  &error))
        lost += "\r\nThe user data: " + errorText(error);
    if (!lost.empty()) messageBox(clearedButLostText(lost));
}

}  // namespace

void documentCommand(HWND frame, Document& document, int id) {
    switch (id) {
        case kCmdPack:
            dbfClearError();
            // Pack counts as done only when the call succeeds and no engine error is pending;
            // otherwise errorBox reports whatever is pending.
            if (dbfPack(document.handle, "") && dbfGetError() == 0) {
                messageBox(packedText(document.path));
            } else {
                errorBox();
            }
            break;
        case kCmdReset:
            if (!confirm(resetQuestion(document.path))) break;
            dbfClearError();
            // Unlike Clear records, this reset passes capacity 0 and restores neither indexes nor
            // user data. Clearing the error first means errorBox shows only what this reset left
            // pending.
            dbfReset(document.handle, 0);
            errorBox();
            break;
        case kCmdDelete:
            deleteDatabase(document);
            break;
        case kCmdCloseActive:
            closeDocumentWindow(document.window);
            break;
        case kCmdCloseAllOfType:
            closeAllOfType(document);
            break;
        case kCmdSave:
            saveLayoutFile(document);
            break;
        case kCmdSaveAs:
            saveAs(frame, document);
            break;
        case kCmdProperties:
            showProperties(frame, document);
            break;
        case kCmdRefresh:
            requestRefresh(document, true, frame);
            break;
        case kCmdViewRecords:
            switchView(document, kViewRecords);
            break;
        case kCmdViewIndexes:
            switchView(document, kViewIndexes);
            break;
        case kCmdViewUsers:
            switchView(document, kViewUsers);
            break;
        case kCmdViewLog:
            switchView(document, kViewLog);
            break;
        case kCmdViewResults:
            switchView(document, kViewSearchResults);
            break;
        case kCmdDeleteIndex: {
            switchView(document, kViewIndexes);
            // A row outside indexNames, including -1 when nothing is selected, does nothing.
            const int row = listSelectedRow(document.indexList);
            if (row < 0 || row >= static_cast<int>(document.indexNames.size())) break;
            const std::string name = document.indexNames[static_cast<size_t>(row)];
            if (!confirm(deleteIndexQuestion(name))) break;
            dbfClearError();
            dbfIndexDelete(document.handle, name.c_str());
            errorBox();
            break;
        }
        case kCmdDeleteRecord: {
            switchView(document, kViewRecords);
            const int row = listSelectedRow(document.recordList);
            if (row < 0 || !confirm(deleteRecordQuestion(row))) break;
            dbfClearError();
            // Row r of the record list is record r + 1: row 0 deletes record 1.
            dbfDeleteRecord(document.handle, row + 1);
            errorBox();
            break;
        }
        case kCmdClearRecords: {
            switchView(document, kViewRecords);
            if (document.recordCount <= 0 || !confirm(clearRecordsQuestion(document.path))) break;
            // busy stays set for the whole clear. The refresh is requested only after busy is
            // reset, with rebuild, because counts, indexes and user data all changed.
            document.busy = true;
            clearAllRecords(document);
            document.busy = false;
            requestRefresh(document, true);
            break;
        }
        case kCmdFirstRecord:
        case kCmdLastRecord: {
            switchView(document, kViewRecords);
            if (document.recordCount <= 0) break;
            // First selects row 0. Last selects row recordCount - 1: with 250 records that is row
            // 249, record 250.
            listSelectOnly(document.recordList, id == kCmdFirstRecord ? 0 : static_cast<int>(document.recordCount - 1));
            break;
        }
        case kCmdClearIndexes:
            switchView(document, kViewIndexes);  // the user sees what the question is about
            if (document.indexNames.empty() || !confirm(clearIndexesQuestion(document.path))) break;
            dbfClearError();
            dbfIndexDeleteAll(document.handle);
            errorBox();
            break;
        case kCmdDeleteLog: {
            // The log file comes from the layout state; with none set, nothing is asked or
            // deleted.
            const std::string& logFile = document.layout.logFile;
            if (logFile.empty() || !confirm(deleteLogQuestion(logFile))) break;
            if (!DeleteFileA(logFile.c_str()))
                messageBox(deleteLogFailedText(logFile, systemErrorText(GetLastError())));
            break;
        }
        case kCmdActivateTreeItem:
            // Enter: on a record it opens the record, elsewhere it activates the tree's item.
            if (GetFocus() == document.recordList) {
                // false opens the editor on the selected record rather than adding one; with no
                // selection, Enter does nothing in the record list.
                if (selectedRecord(document) > 0) runRecordEditor(document, false);
            } else {
                SendMessageA(document.window, kMsgActivateTreeItem, 0, 0);
            }
            break;
        case kCmdAddRecord:
        case kCmdEditRecord:
            switchView(document, kViewRecords);
            // The same editor serves both commands; id == kCmdAddRecord picks add mode.
            runRecordEditor(document, id == kCmdAddRecord);
            break;
        case kCmdEditLayouts:
            runLayoutsDialog(document);
            break;
        default:
            // The tool dialogs.
            runToolDialog(id, &document);
            break;
    }
}

}  // namespace explorer
