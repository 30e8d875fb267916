// The tool dialogs of the Indexes, Users and Log menus ("Add Index", "Edit Current User
// Details", "Send User Message", "Disconnect Users", "Configure Database Logging") and the
// command dispatch of all tool dialogs. Checks and engine values come from logic/dialog_checks.
#include <windows.h>

#include <commdlg.h>

#include "explorer/dialogs/dialogs.h"
#include "explorer/dialogs/document_bridge.h"
#include "explorer/dialogs/property_sheet.h"
#include "explorer/dialogs/tool_dialogs.h"
#include "explorer/explorer.h"
#include "explorer/logic/commands.h"
#include "explorer/logic/dialog_checks.h"
#include "client/listings.h"
#include "explorer/logic/client_names.h"
#include "winkit/mdi.h"

namespace explorer {
namespace {

// A failed engine call reported with the error box; true when the call succeeded.
bool engineSucceeded(int32_t result, HWND owner) {
    // Success needs both a nonzero result and no pending engine error; callers clear the error
    // just before the call, so an error left over from earlier does not count as a failure here.
    if (result && dbfGetError() == 0) return true;
    // When errorBox returns false, a plain message is shown instead, so a zero result that left no
    // engine error still reports that the operation failed.
    if (!errorBox(owner)) messageBox("The operation did not succeed.", MB_ICONINFORMATION, owner);
    return false;
}

// Returns false so an ok handler can write `return showMessage(...)` and keep the dialog open for
// the user to correct the input.
bool showMessage(const std::string& text, const Sheet& sheet) {
    messageBox(text, MB_ICONINFORMATION, sheet.dialog);
    return false;
}

// ---- Add Index ------------------------------------------------------------------------------------

void runAddIndex(Document& document) {
    // The Indexes view is shown before the dialog opens, so the new index appears in it once it is
    // created.
    bridge::showView(document, bridge::View::Indexes);
    DBFHANDLE handle = bridge::handleOf(document);
    Sheet sheet;
    sheet.document = &document;
    // Controls 104 (translation) and 105 (date mode) sit at the same place on the page, and only
    // one of them is visible at a time. The first type item is not a date, so 105 starts hidden.
    sheet.init = [](Sheet& s) {
        for (const char* name : kIndexTypeNames) addComboItem(s.page, 101, name);
        setComboSelection(s.page, 101, 0);
        addComboItem(s.page, 104, "True");
        addComboItem(s.page, 104, "False");
        setComboSelection(s.page, 104, 0);
        for (const char* name : kDateModeNames) addComboItem(s.page, 105, name);
        setComboSelection(s.page, 105, 0);
        ShowWindow(GetDlgItem(s.page, 105), SW_HIDE);  // the first type is not a date
        // Limits the name box to kIndexNameLimit characters, matching the "max 128 characters" in
        // the label.
        SendDlgItemMessageA(s.page, 100, EM_LIMITTEXT, kIndexNameLimit, 0);
    };
    // Handles only a selection change in the type list and returns false for everything else. On a
    // change it swaps which of 104 and 105 is visible.
    sheet.message = [](Sheet& s, UINT message, WPARAM wParam, LPARAM, LRESULT&) {
        if (message != WM_COMMAND || LOWORD(wParam) != 101 || HIWORD(wParam) != CBN_SELCHANGE) return false;
        // The combo item index is compared directly with the engine's DBFIDX_DATE value, so
        // kIndexTypeNames must be listed in the engine's type order.
        const bool date = comboSelection(s.page, 101) == DBFIDX_DATE;
        ShowWindow(GetDlgItem(s.page, 105), date ? SW_SHOW : SW_HIDE);
        ShowWindow(GetDlgItem(s.page, 104), date ? SW_HIDE : SW_SHOW);
        return true;
    };
    sheet.ok = [&](Sheet& s) {
        IndexInput input;
        input.name = controlText(s.page, 100);
        input.typeItem = comboSelection(s.page, 101);
        input.positionText = controlText(s.page, 102);
        input.lengthText = controlText(s.page, 103);
        input.translateItem = comboSelection(s.page, 104);
        input.dateModeItem = comboSelection(s.page, 105);
        input.duplicates = isChecked(s.page, 106);
        // indexRequestFor returns either a message for the user or a checked IndexRequest. All the
        // parsing of position, length and the combo items happens there.
        const auto checked = indexRequestFor(input);
        if (const auto* message = std::get_if<std::string>(&checked)) return showMessage(*message, s);
        const IndexRequest& request = std::get<IndexRequest>(checked);
        // Creating an index under a name in use rebuilds that index in its own slot with the new
        // definition (the engine's way to redefine one): only when the user says so.
        dbfClearError();
        // Answering No keeps the dialog open without touching the existing index. Any other answer
        // goes on to create the index, which rebuilds the existing one.
        if (dbfIsIndex(handle, request.name.c_str()) &&
            messageBox(replaceIndexQuestion(request.name), MB_ICONQUESTION | MB_YESNO, s.dialog) != IDYES)
            return false;
        dbfClearError();
        // The keys come from the document's layout. An empty key string is passed to the engine as
        // nullptr rather than as "".
        const std::string keys = effectiveKeys(bridge::layoutOf(document));
        // The dialog closes only when the engine created the index; on failure the error is shown
        // and the page stays open for another try.
        return engineSucceeded(
            dbfIndexCreate(handle, request.name.c_str(), request.position, request.length, request.type, request.mode,
                           request.duplicates, keys.empty() ? nullptr : keys.c_str()),
            s.dialog);
    };
    const std::vector<Control> page = {
        {ControlKind::Label, "Index &name (max 128 characters):", -1, 1, 1, 130, 12},
        {ControlKind::TextBox, "", 100, 1, 15, 130, 12},
        {ControlKind::Label, "Index &type:", -1, 135, 1, 80, 12},
        {ControlKind::DropDownList, "", 101, 135, 15, 80, 120},
        {ControlKind::Label, "Byte &position:", -1, 1, 32, 50, 12},
        {ControlKind::TextBox, "1", 102, 65, 32, 50, 12},
        {ControlKind::Label, "Byte &length:", -1, 1, 50, 50, 12},
        {ControlKind::TextBox, "1", 103, 65, 50, 50, 12},
        {ControlKind::Label, "Translation &mode:", -1, 1, 68, 60, 12},
        {ControlKind::DropDownList, "", 104, 65, 68, 50, 120},
        {ControlKind::DropDownList, "", 105, 65, 68, 105, 120},
        {ControlKind::CheckBox, "Allow &duplicate key data within the index", 106, 1, 87, 175, 12},
        {ControlKind::Label,
         "Note: Please ensure that any required decryption keys have been previously entered in the decryption key "
         "dialog or the index creation will fail.",
         -1, 1, 107, 213, 30},
    };
    runPropertySheet(nullptr, "Add Index", 192, page, sheet);
}

// ---- Users -----------------------------------------------------------------------------------------

// The user name and computer name of a user record.
bool userNames(DBFHANDLE handle, int32_t slot, std::string& name, std::string& computer) {
    // On a failed read, name and computer are left untouched and the function returns false.
    tarn::client::UserInfo user;
    if (!tarn::client::readUser(handle, slot, &user)) return false;
    name = std::move(user.name);
    computer = std::move(user.computer);
    return true;
}

void runEditUser(Document& document) {
    DBFHANDLE handle = bridge::handleOf(document);
    std::string name, computer;
    dbfClearError();
    // The own user's slot is read once before the dialog opens. The result of userNames is not
    // checked, so a failed read leaves both boxes empty.
    const int32_t slot = dbfUserSlot(handle);
    userNames(handle, slot, name, computer);
    Sheet sheet;
    sheet.document = &document;
    sheet.init = [&](Sheet& s) {
        // Both boxes are limited to kUserNameLimit characters before the current values are put
        // in.
        SendDlgItemMessageA(s.page, 100, EM_LIMITTEXT, kUserNameLimit, 0);
        SendDlgItemMessageA(s.page, 101, EM_LIMITTEXT, kUserNameLimit, 0);
        setControlText(s.page, 100, name);
        setControlText(s.page, 101, computer);
    };
    sheet.ok = [&](Sheet& s) {
        // userDetailsFor checks both names and returns either a message for the user or the
        // UserDetails to store.
        const auto checked = userDetailsFor(controlText(s.page, 100), controlText(s.page, 101));
        if (const auto* message = std::get_if<std::string>(&checked)) return showMessage(*message, s);
        const UserDetails& details = std::get<UserDetails>(checked);
        dbfClearError();
        if (!engineSucceeded(dbfUserEdit(handle, details.name.c_str(), details.computer.c_str()), s.dialog)) {
            return false;
        }
        // The user list is redrawn only after the engine accepted the edit, so it shows the new
        // names.
        bridge::redrawUserList(document);
        return true;
    };
    const std::vector<Control> page = {
        {ControlKind::Label, "&User name:", -1, 1, 1, 55, 12},
        {ControlKind::TextBox, "", 100, 57, 1, 150, 12},
        {ControlKind::Label, "&Computer name:", -1, 1, 17, 55, 12},
        {ControlKind::TextBox, "", 101, 57, 17, 150, 12},
        {ControlKind::Label,
         "NOTE: You should ensure that each user name is different. Failure to do so could result in confusion (ie. "
         "in the database access log file).",
         -1, 1, 35, 210, 25},
    };
    runPropertySheet(nullptr, "Edit Current User Details", 120, page, sheet);
}

void runSendMessage(Document& document) {
    DBFHANDLE handle = bridge::handleOf(document);
    Sheet sheet;
    sheet.document = &document;
    sheet.init = [&](Sheet& s) {
        dbfClearError();
        // The own slot is skipped, so only other users can be picked. Each item carries its slot
        // number as item data.
        const int32_t own = dbfUserSlot(handle);
        for (int32_t slot : tarn::client::listUserSlots(handle)) {
            if (slot == own) continue;
            std::string name, computer;
            // A slot whose record cannot be read is left out of the list rather than shown with
            // empty names.
            if (userNames(handle, slot, name, computer))
                addComboItem(s.page, 100, recipientText(slot, name, computer), slot);
        }
        // Clears any error left by the reads in the loop, so it does not make the first engine
        // call after the dialog opens look failed.
        dbfClearError();
        // With no items in the list, the selection stays at -1, which the ok handler checks before
        // reading item data.
        setComboSelection(s.page, 100, 0);
    };
    sheet.ok = [&](Sheet& s) {
        const std::string text = controlText(s.page, 101);
        if (const std::string message = messageCheck(text); !message.empty()) return showMessage(message, s);
        const int item = comboSelection(s.page, 100);
        if (item < 0) return showMessage("There is no other user to send the message to.", s);
        // The slot comes from the item data, not from the item's position, because skipped slots
        // make the two differ.
        const auto slot = static_cast<int32_t>(comboItemData(s.page, 100, item));
        dbfClearError();
        return engineSucceeded(dbfSendMessage(handle, slot, text.c_str()), s.dialog);
    };
    const std::vector<Control> page = {
        {ControlKind::Label, "&Send message to:", -1, 1, 1, 65, 12},
        {ControlKind::DropDownList, "", 100, 68, 1, 145, 120},
        {ControlKind::Label, "&Message contents:", -1, 1, 18, 160, 12},
        {ControlKind::MultiLineBox, "", 101, 1, 31, 212, 80},
    };
    runPropertySheet(nullptr, "Send User Message", 175, page, sheet);
}

void runDisconnectUsers(Document& document) {
    // The Users view is shown first, so the effect of the disconnect can be seen there.
    bridge::showView(document, bridge::View::Users);
    Sheet sheet;
    sheet.document = &document;
    sheet.ok = [&](Sheet& s) {
        const auto checked = disconnectTimeoutFor(controlText(s.page, 100));
        if (const auto* message = std::get_if<std::string>(&checked)) return showMessage(*message, s);
        dbfClearError();
        // The result of dbfUserClear is not checked and any engine error is cleared. OK therefore
        // closes the dialog whenever the timeout passes the check.
        dbfUserClear(bridge::handleOf(document), std::get<int32_t>(checked));
        dbfClearError();
        return true;
    };
    const std::vector<Control> page = {
        {ControlKind::Label, "&Enter timeout value, in seconds, for which to disconnect users (0 is default):", -1, 10,
         12, 160, 20},
        {ControlKind::Label,
         "WARNING: Be very careful when using this function as valid users could be disconnected prematurely.", -1, 10,
         38, 180, 20},
        {ControlKind::TextBox, "0", 100, 170, 15, 30, 12},
    };
    runPropertySheet(nullptr, "Disconnect Users", 130, page, sheet);
}

// ---- Logging ---------------------------------------------------------------------------------------

void runLogging(Document& document) {
    Sheet sheet;
    sheet.document = &document;
    sheet.init = [&](Sheet& s) {
        const LayoutState& layout = bridge::layoutOf(document);
        SendDlgItemMessageA(s.page, 100, EM_LIMITTEXT, kLogPathLimit, 0);
        setControlText(s.page, 100, layout.logFile);
        for (const char* name : kLogModeNames) addComboItem(s.page, 102, name);
        // logModeItem turns the stored engine mode into the index of the matching item in the mode
        // list.
        setComboSelection(s.page, 102, logModeItem(layout.logMode));
    };
    sheet.message = [](Sheet& s, UINT message, WPARAM wParam, LPARAM, LRESULT&) {
        // The "..." button (101) opens a save-style file dialog that starts from the path in the
        // box. An empty result, as when the dialog is cancelled, leaves the box as it was.
        if (message != WM_COMMAND || LOWORD(wParam) != 101) return false;
        const std::string path = mdiFileDialog(
            s.dialog, controlText(s.page, 100), "Create", kLogFileFilter,
            OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_CREATEPROMPT | OFN_HIDEREADONLY | OFN_NOREADONLYRETURN, TRUE);
        if (!path.empty()) setControlText(s.page, 100, path);
        return true;
    };
    sheet.ok = [&](Sheet& s) {
        const auto checked = loggingRequestFor(controlText(s.page, 100), comboSelection(s.page, 102));
        if (const auto* message = std::get_if<std::string>(&checked)) return showMessage(*message, s);
        const LoggingRequest& request = std::get<LoggingRequest>(checked);
        // The engine opens the log per line: a path it cannot write would fail every later
        // operation of this handle. It is tried here first, the way the engine will append.
        if (!request.logFile.empty()) {
            // OPEN_ALWAYS creates a missing file and FILE_APPEND_DATA asks only for append access,
            // matching how the engine will write the log. Sharing read and write keeps the test
            // from failing on a log another process has open.
            HANDLE file = CreateFileA(request.logFile.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file == INVALID_HANDLE_VALUE) {
                // The system's text for GetLastError goes into the message, so the user sees why
                // the path cannot be written.
                return showMessage(logNotWritableText(request.logFile, systemErrorText(GetLastError())), s);
            }
            CloseHandle(file);
        }
        bridge::showView(document, bridge::View::Log);
        dbfClearError();
        // The layout state takes the settings only once the engine accepted them, so that a
        // path that cannot be written is never kept (nor saved) as the database's log.
        if (!engineSucceeded(dbfLogging(bridge::handleOf(document), request.mode, request.logFile.c_str(), 0),
                             s.dialog)) {
            return false;
        }
        // The path and mode are copied into the layout only after the engine accepted them. The
        // document is then marked modified so the settings are saved with it.
        LayoutState& layout = bridge::layoutOf(document);
        layout.logFile = request.logFile;
        layout.logMode = static_cast<uint8_t>(request.mode);
        bridge::redrawTree(document);
        bridge::markModified(document);
        return true;
    };
    const std::vector<Control> page = {
        {ControlKind::Label, "&Location of log file for the active database (empty stops logging):", -1, 1, 1, 210, 12},
        {ControlKind::TextBox, "", 100, 1, 15, 193, 15},
        {ControlKind::Button, "...", 101, 195, 15, 20, 15},
        {ControlKind::Label, "Logging &mode to use:", -1, 1, 35, 80, 12},
        {ControlKind::DropDownList, "", 102, 85, 35, 110, 120},
    };
    runPropertySheet(nullptr, "Configure Database Logging", 110, page, sheet);
}

}  // namespace

// Returns true when the command is one of the tool dialogs, even when a guard below decides not to
// open it. Returns false for any other command, and for document commands when no document is
// open. Settings is the only command that needs no document.
bool runToolDialog(int command, Document* document) {
    if (command == kCmdSettings) {
        runSettingsDialog();
        return true;
    }
    if (!document) return false;
    switch (command) {
        case kCmdAddIndex:
            runAddIndex(*document);
            return true;
        case kCmdEditUser:
            runEditUser(*document);
            return true;
        case kCmdMessageUser:
            // Messaging needs at least two connected users: this user and someone to receive the
            // message.
            if (bridge::connectedUsers(*document) >= 2) runSendMessage(*document);
            return true;
        case kCmdDisconnectUsers:
            if (bridge::connectedUsers(*document) >= 1) runDisconnectUsers(*document);
            return true;
        case kCmdEditLog:
            runLogging(*document);
            return true;
        case kCmdDataSearch:
            // Data Search opens only for a database with at least one record.
            if (bridge::recordCount(*document) >= 1) runDataSearch(*document);
            return true;
        case kCmdIndexSeek:
            // Index Seek needs at least one record and at least one index to seek in.
            if (bridge::recordCount(*document) >= 1 && !bridge::indexNames(*document).empty()) runIndexSeek(*document);
            return true;
        case kCmdJumpToRecord:
            // The Records view is shown even when there are no records, in which case the jump
            // dialog is not opened.
            bridge::showView(*document, bridge::View::Records);
            if (bridge::recordCount(*document) >= 1) runJumpToRecord(*document);
            return true;
        case kCmdEditKeys:
            runDecryptionKeys(*document);
            return true;
        case kCmdEditUserData:
            runUserDataDialog(*document);
            return true;
        default:
            return false;
    }
}

}  // namespace explorer
