// The record editor ("Add Record", "Edit Record"): a record shown as fields and values through
// a field layout, values edited in place with the kit's cell editor, written with
// dbfSetRecordEx on OK. The rules are in logic/record_edit; this file moves them to windows.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <climits>

#include "explorer/dialogs/dialogs.h"
#include "explorer/dialogs/document_bridge.h"
#include "explorer/dialogs/property_sheet.h"
#include "explorer/explorer.h"
#include "explorer/logic/client_names.h"
#include "client/handle.h"
#include "client/listings.h"
#include "explorer/logic/record_edit.h"
#include "winkit/cell_edit.h"

namespace explorer {
namespace {

constexpr int kLayoutListId = 100;
constexpr int kFieldListId = 101;
constexpr int kNumberId = 102;
constexpr int kInsertId = 103;
constexpr int kCompressionId = 104;
constexpr int kKeyId = 105;
constexpr int kCellEditId = 106;
constexpr int kShowKeyId = 107;  // shows the key as typed: one typo stores a record nobody can decrypt
constexpr int kNoticeId = 108;   // what the user must know before typing: encryption, bytes that are not text
constexpr int kKeyLimit = 128;   // the engine's longest key

struct RecordEditor {
    Document* document = nullptr;
    bool adding = true;
    int64_t record = 0;
    int64_t recordCount = 0;
    std::string data;
    // The record was read with this key and is stored encrypted: it is saved with the same key
    // unless the user changes or clears it.
    bool encrypted = false;
    std::string readKey;
    std::string lockHolder;  // "user on computer" when another user holds the record's lock
    std::string cellText;    // the cell editor's buffer for the value being edited
    CellEditor* cells = nullptr;
};

// The layout chosen in list 100 (item 0 is "(No Specific Layout)").
const FieldLayout* chosenLayout(const Sheet& sheet, const RecordEditor& editor) {
    const int item = comboSelection(sheet.page, kLayoutListId);
    const auto& layouts = bridge::layoutOf(*editor.document).layouts;
    if (item <= 0 || item > static_cast<int>(layouts.size())) return nullptr;
    return &layouts[static_cast<size_t>(item - 1)];
}

void fillRows(const Sheet& sheet, const RecordEditor& editor, bool rebuild) {
    HWND list = GetDlgItem(sheet.page, kFieldListId);
    if (rebuild) SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    const auto rows = editorRows(editor.data, chosenLayout(sheet, editor));
    for (size_t i = 0; i < rows.size(); ++i)
        setListRow(list, static_cast<int>(i), {rows[i].field, rows[i].value}, rebuild);
}

// The notice under the boxes: that the record is encrypted, and that a record that is not text
// needs a layout to be edited while none is chosen.
void showNotice(const Sheet& sheet, const RecordEditor& editor) {
    std::string notice;
    if (!editor.lockHolder.empty()) notice = lockedRecordText(editor.record, editor.lockHolder) + " ";
    if (editor.encrypted) notice += kEncryptedRecordText;
    if (!chosenLayout(sheet, editor) && !showsAsText(editor.data)) {
        if (!notice.empty()) notice += ' ';
        notice += "Its bytes are not text: choose a layout to edit its fields.";
    }
    setControlText(sheet.page, kNoticeId, notice);
}

void initEditor(Sheet& sheet, RecordEditor& editor) {
    HWND page = sheet.page;
    const LayoutState& layout = bridge::layoutOf(*editor.document);
    addComboItem(page, kLayoutListId, kNoSpecificLayout);
    for (const FieldLayout& each : layout.layouts) addComboItem(page, kLayoutListId, each.name);
    setComboSelection(page, kLayoutListId, activeLayout(layout) ? layout.activeLayout : 0);

    HWND list = GetDlgItem(page, kFieldListId);
    SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_LABELTIP);
    addListColumn(list, 0, "Field", 120);
    addListColumn(list, 1, "Value", 170);
    fillRows(sheet, editor, true);

    setControlText(page, kNumberId, std::to_string(editor.adding ? editor.recordCount + 1 : editor.record));
    int64_t zlib = 0;
    dbfClearError();
    dbfProperty(bridge::handleOf(*editor.document), DBFPROP_LZW, &zlib);
    dbfClearError();
    for (int i = 0; i < (zlib ? 3 : 2); ++i) addComboItem(page, kCompressionId, kCompressionNames[i]);
    setComboSelection(page, kCompressionId, 0);
    SendDlgItemMessageA(page, kKeyId, EM_LIMITTEXT, kKeyLimit, 0);
    if (!editor.adding) {
        EnableWindow(GetDlgItem(page, kNumberId), FALSE);
        EnableWindow(GetDlgItem(page, kInsertId), FALSE);
    }
    if (editor.encrypted) setControlText(page, kKeyId, editor.readKey);
    editor.cells = cellEditCreate(page, kFieldListId, kCellEditId, FALSE, 1, nullptr);
    showNotice(sheet, editor);
}

// Message 1424 from the cell editor. The value is edited as text in the editor's own buffer and
// stored into the record by the rules of its field when the edit ends.
void cellEdit(Sheet& sheet, RecordEditor& editor, CellEditRecord& cell) {
    if (cell.mode == CELLEDIT_END) {
        const std::string typed(editor.cellText.c_str());
        const std::string refused = finishValueEdit(editor.data, chosenLayout(sheet, editor), cell.row, typed);
        fillRows(sheet, editor, false);
        if (!refused.empty()) messageBox(refused, MB_ICONINFORMATION, sheet.dialog);
        return;
    }
    cell.length = 0;
    if (cell.column != 1) return;
    const EditBuffer buffer = beginValueEdit(editor.data, chosenLayout(sheet, editor), cell.row);
    switch (buffer.outcome) {
        case EditBuffer::Outcome::Buffer:
            editor.cellText.assign(std::max<size_t>(buffer.length, 1), '\0');
            editor.cellText.replace(0, std::min(buffer.text.size(), editor.cellText.size() - 1), buffer.text, 0,
                                    std::min(buffer.text.size(), editor.cellText.size() - 1));
            cell.buffer = editor.cellText.data();
            cell.length = static_cast<int32_t>(std::min<size_t>(editor.cellText.size(), INT32_MAX));
            break;
        case EditBuffer::Outcome::HexRefused:
            messageBox(kHexEditingText, MB_ICONINFORMATION, sheet.dialog);
            break;
        case EditBuffer::Outcome::BinaryRefused:
            messageBox(kBinaryRecordText, MB_ICONINFORMATION, sheet.dialog);
            break;
        case EditBuffer::Outcome::TooLarge:
            messageBox(layoutTooLargeText(), MB_ICONINFORMATION, sheet.dialog);
            break;
        case EditBuffer::Outcome::NotEditable:
            break;
    }
}

bool saveRecord(Sheet& sheet, RecordEditor& editor) {
    HWND page = sheet.page;
    RecordEditorInput input;
    input.adding = editor.adding;
    input.editedRecord = editor.record;
    input.recordCount = editor.recordCount;
    input.recordNumberText = controlText(page, kNumberId);
    input.insert = isChecked(page, kInsertId);
    input.key = controlText(page, kKeyId);
    input.compressionText = comboItemText(page, kCompressionId, comboSelection(page, kCompressionId));
    const auto checked = recordWriteFor(input);
    if (const auto* message = std::get_if<std::string>(&checked)) {
        messageBox(*message, MB_ICONINFORMATION, sheet.dialog);
        return false;
    }
    const RecordWrite& write = std::get<RecordWrite>(checked);
    DBFHANDLE handle = bridge::handleOf(*editor.document);
    if (editor.encrypted && write.key.empty() &&
        messageBox(saveUnencryptedQuestion(editor.record), MB_ICONQUESTION | MB_YESNO, sheet.dialog) != IDYES)
        return false;
    // The count of the moment: another user may have added records since the dialog opened.
    int64_t count = editor.recordCount;
    succeeds([&] { return dbfProperty(handle, DBFPROP_RECORDS, &count); });
    if (editor.adding && !write.insert && write.record <= count &&
        messageBox(replaceRecordQuestion(write.record), MB_ICONQUESTION | MB_YESNO, sheet.dialog) != IDYES)
        return false;
    // The record is built on a copy, so that a refused write leaves the dialog's data as it was.
    std::string record = editor.data;
    if (!completeRecord(record, chosenLayout(sheet, editor))) {
        messageBox(layoutTooLargeText(), MB_ICONINFORMATION, sheet.dialog);
        return false;
    }
    int64_t written = 0;
    dbfClearError();
    const int32_t ok =
        dbfSetRecordEx(handle, write.record, record.data(), static_cast<int64_t>(record.size()), write.insert,
                       write.key.empty() ? nullptr : write.key.c_str(), write.compression, 0, nullptr, &written);
    if (!ok || dbfGetError() != 0) {
        if (!errorBox(sheet.dialog)) messageBox("The record could not be saved.", MB_ICONINFORMATION, sheet.dialog);
        return false;
    }
    messageBox(savedRecordText(written), MB_ICONINFORMATION, sheet.dialog);
    return true;
}

// Whether record n is stored encrypted: a read without a key is refused for want of one.
bool isEncrypted(DBFHANDLE handle, int64_t n) {
    int64_t length = 0;
    EngineError error;
    return !succeeds([&] { return dbfGetRecordEx(handle, n, nullptr, &length, nullptr, nullptr); }, &error) &&
           error.code == DBFERR_ACCESS;
}

// Who holds the lock of record n when another user does ("Ann on PC7"); empty otherwise.
std::string lockHolderOf(DBFHANDLE handle, int64_t n) {
    int32_t slot = 0;
    if (!succeeds([&] { return dbfLockInfo(handle, n, &slot); }) || slot == 0) return "";
    if (slot == dbfUserSlot(handle)) return "";
    dbfClearError();
    UserInfo user;
    if (!readUser(handle, slot, &user)) return "user " + std::to_string(slot);
    return user.name + " on " + user.computer;
}

// Reads record n with its key; false when it cannot be read.
bool readRecord(Document& document, int64_t n, std::string& data, std::string& key) {
    key = recordKey(bridge::layoutOf(document), n);
    const char* keyText = key.empty() ? nullptr : key.c_str();
    DBFHANDLE handle = bridge::handleOf(document);
    int64_t length = 0;
    dbfClearError();
    bool ok = dbfGetRecordEx(handle, n, nullptr, &length, keyText, nullptr) && dbfGetError() == 0 && length >= 0 &&
              length <= kLargestEditedRecord;
    // A read delivers at most the buffer's size. One spare byte tells a record that another user
    // made longer meanwhile (it would come back cut short, and saving it would lose its end):
    // its length is asked again and the read repeated.
    for (int attempt = 1; ok && length > 0; ++attempt) {
        data.assign(static_cast<size_t>(length) + 1, '\0');
        int64_t delivered = length + 1;
        ok = dbfGetRecordEx(handle, n, data.data(), &delivered, keyText, nullptr) && dbfGetError() == 0;
        if (ok && delivered <= length) {
            data.resize(static_cast<size_t>(std::max<int64_t>(delivered, 0)));
            break;
        }
        ok = ok && attempt < 4 && dbfGetRecordEx(handle, n, nullptr, &length, keyText, nullptr) && dbfGetError() == 0 &&
             length >= 0 && length <= kLargestEditedRecord;
        if (ok && length == 0) data.clear();
    }
    dbfClearError();
    return ok;
}

}  // namespace

void runRecordEditor(Document& document, bool adding) {
    RecordEditor editor;
    editor.document = &document;
    editor.adding = adding;
    editor.recordCount = bridge::recordCount(document);
    if (!adding) {
        const int row = bridge::selectedRecordRow(document);
        if (row < 0) {
            messageBox(kNoRecordSelectedText);
            return;
        }
        editor.record = row + 1;
        std::string key;
        if (!readRecord(document, editor.record, editor.data, key)) {
            messageBox(kCannotReadRecordText);
            return;
        }
        editor.encrypted = !key.empty() && isEncrypted(bridge::handleOf(document), editor.record);
        editor.lockHolder = lockHolderOf(bridge::handleOf(document), editor.record);
        if (editor.encrypted) editor.readKey = key;
    }
    Sheet sheet;
    sheet.document = &document;
    sheet.init = [&](Sheet& s) { initEditor(s, editor); };
    sheet.ok = [&](Sheet& s) { return saveRecord(s, editor); };
    sheet.destroy = [&](Sheet&) {
        cellEditDestroy(editor.cells);
        editor.cells = nullptr;
    };
    sheet.message = [&](Sheet& s, UINT message, WPARAM wParam, LPARAM lParam, LRESULT&) {
        if (message == CELLM_EDIT && lParam) {
            cellEdit(s, editor, *reinterpret_cast<CellEditRecord*>(lParam));
            return true;
        }
        if (message == WM_COMMAND && LOWORD(wParam) == kShowKeyId && HIWORD(wParam) == BN_CLICKED) {
            HWND key = GetDlgItem(s.page, kKeyId);
            SendMessageA(key, EM_SETPASSWORDCHAR, isChecked(s.page, kShowKeyId) ? 0 : '*', 0);
            InvalidateRect(key, nullptr, TRUE);
            return true;
        }
        if (message == WM_COMMAND && LOWORD(wParam) == kLayoutListId && HIWORD(wParam) == CBN_SELCHANGE) {
            fillRows(s, editor, true);
            showNotice(s, editor);
            return true;
        }
        return false;
    };
    const std::vector<Control> page = {
        {ControlKind::Label, "&Layout selection:", -1, 1, 1, 65, 12},
        {ControlKind::DropDownList, "", kLayoutListId, 61, 1, 150, 120},
        {ControlKind::ListView, "", kFieldListId, 1, 25, 210, 85, WS_HSCROLL | WS_VSCROLL},
        {ControlKind::Label, "Record &number:", -1, 1, 115, 50, 12},
        {ControlKind::TextBox, "", kNumberId, 57, 115, 45, 12},
        {ControlKind::CheckBox, "&Insert record", kInsertId, 111, 115, 80, 12},
        {ControlKind::Label, "&Compression method:", -1, 1, 132, 75, 12},
        {ControlKind::DropDownList, "", kCompressionId, 111, 132, 100, 120},
        {ControlKind::Label, "&Key used to encrypt record:", -1, 1, 149, 100, 12},
        {ControlKind::PasswordBox, "", kKeyId, 111, 149, 68, 12},
        {ControlKind::CheckBox, "&Show", kShowKeyId, 182, 149, 30, 12},
        {ControlKind::Note, "", kNoticeId, 1, 166, 210, 40},
    };
    runPropertySheet(nullptr, adding ? "Add Record" : "Edit Record", 223, page, sheet);
}

}  // namespace explorer
