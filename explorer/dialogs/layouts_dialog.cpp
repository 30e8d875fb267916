// "Record Field Layouts" and "Field Configuration": the document's field layouts edited on a
// working copy (Cancel leaves the document untouched), one layout's fields edited on a copy.
// The rules are in logic/layout_dialogs.
#include <windows.h>

#include <commctrl.h>

#include "explorer/dialogs/dialogs.h"
#include "explorer/dialogs/document_bridge.h"
#include "explorer/dialogs/property_sheet.h"
#include "explorer/explorer.h"
#include "explorer/logic/client_names.h"
#include "explorer/logic/dialog_checks.h"
#include "explorer/logic/layout_dialogs.h"

namespace explorer {
namespace {

// ---- Field configuration ------------------------------------------------------------------------

constexpr int kFieldListId = 103;
// Control ids of the Field Configuration dialog. They match the controls listed in
// runFieldConfiguration.
constexpr int kAddId = 104;
constexpr int kRemoveId = 105;
constexpr int kUpId = 106;
constexpr int kDownId = 107;
constexpr int kTypeId = 108;
constexpr int kNameId = 109;
constexpr int kFormatId = 110;
constexpr int kPositionId = 111;
constexpr int kLengthId = 112;
constexpr int kWidthId = 113;
constexpr int kDisplayId = 114;

// The dialog's copy of the layout. runFieldConfiguration hands it back only after OK.
struct FieldDialog {
    FieldLayout layout;
};

// Refills the Display list with the items for the chosen type. It keeps the Display choice when
// that was item 1, and otherwise selects item 0. The Format box is emptied and disabled for types
// that take no format.
void updateTypeControls(HWND dialog) {
    const int type = comboSelection(dialog, kTypeId);
    const int display = comboSelection(dialog, kDisplayId);
    SendDlgItemMessageA(dialog, kDisplayId, CB_RESETCONTENT, 0, 0);
    for (const std::string& text : displayItemsFor(type)) addComboItem(dialog, kDisplayId, text);
    // The selection is read before the reset, because CB_RESETCONTENT clears it.
    setComboSelection(dialog, kDisplayId, display == 1 ? 1 : 0);
    if (!formatEnabledFor(type)) setControlText(dialog, kFormatId, "");
    EnableWindow(GetDlgItem(dialog, kFormatId), formatEnabledFor(type));
}

// Rebuilds the field list from the state, one row per field in layout order, then selects row
// `select` unless it is negative.
void fillFieldRows(HWND dialog, const FieldDialog& state, int select) {
    HWND list = GetDlgItem(dialog, kFieldListId);
    SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    for (size_t i = 0; i < state.layout.fields.size(); ++i) {
        setListRow(list, static_cast<int>(i), fieldRowTexts(state.layout.fields[i]), true);
    }
    if (select >= 0) selectListRow(list, select);
}

// The type is set and updateTypeControls runs before the mask is filled. Otherwise the refill
// could empty the Format box of a numeric field.
void loadFieldIntoControls(HWND dialog, const FieldDefinition& field) {
    setControlText(dialog, kNameId, field.name);
    setComboSelection(dialog, kTypeId, typeItemOf(field.typeName));
    updateTypeControls(dialog);
    setControlText(dialog, kFormatId, field.mask);
    setControlText(dialog, kPositionId, std::to_string(field.position));
    setControlText(dialog, kLengthId, std::to_string(field.length));
    setControlText(dialog, kWidthId, std::to_string(field.width));
    setComboSelection(dialog, kDisplayId, field.display == 1 ? 1 : 0);
}

// Builds a field from the controls' texts. fieldFor either returns a message, which is shown and
// adds nothing, or a definition, which is appended to the layout and to the end of the list.
void addField(HWND dialog, FieldDialog& state) {
    FieldInput input;
    input.name = controlText(dialog, kNameId);
    input.typeItem = comboSelection(dialog, kTypeId);
    input.positionText = controlText(dialog, kPositionId);
    input.lengthText = controlText(dialog, kLengthId);
    input.widthText = controlText(dialog, kWidthId);
    input.displayItem = comboSelection(dialog, kDisplayId);
    input.mask = controlText(dialog, kFormatId);
    const auto result = fieldFor(input);
    if (const auto* message = std::get_if<std::string>(&result)) {
        messageBox(*message, MB_ICONINFORMATION, dialog);
        return;
    }
    state.layout.fields.push_back(std::get<FieldDefinition>(result));
    setListRow(GetDlgItem(dialog, kFieldListId), static_cast<int>(state.layout.fields.size() - 1),
               fieldRowTexts(state.layout.fields.back()), true);
}

// The state pointer lives in DWLP_USER. It is stored at WM_INITDIALOG from the lParam that
// runFieldConfiguration passes.
INT_PTR CALLBACK fieldDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = reinterpret_cast<FieldDialog*>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG: {
            state = reinterpret_cast<FieldDialog*>(lParam);
            SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
            for (const char* text : kFieldTypeTexts) addComboItem(dialog, kTypeId, text);
            setComboSelection(dialog, kTypeId, 0);
            SendDlgItemMessageA(dialog, kNameId, EM_LIMITTEXT, kFieldNameLimit, 0);
            SendDlgItemMessageA(dialog, kFormatId, EM_LIMITTEXT, kFieldMaskLimit, 0);
            // New fields default to position 1, length 1 and width 100.
            setControlText(dialog, kPositionId, "1");
            setControlText(dialog, kLengthId, "1");
            setControlText(dialog, kWidthId, "100");
            updateTypeControls(dialog);
            HWND list = GetDlgItem(dialog, kFieldListId);
            SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                         LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_LABELTIP);
            const std::pair<const char*, int> columns[] = {{"Name", 120},  {"Type", 80},  {"Position", 60},
                                                           {"Length", 60}, {"Width", 60}, {"Display", 110},
                                                           {"Format", 60}};
            // There are seven columns, one per text of fieldRowTexts in the same order.
            for (int i = 0; i < 7; ++i) addListColumn(list, i, columns[i].first, columns[i].second);
            fillFieldRows(dialog, *state, -1);
            return TRUE;
        }
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            // The selected row is read once here for Remove, Up and Down. It is -1 when no row is
            // selected.
            const int row = listSelection(GetDlgItem(dialog, kFieldListId));
            switch (id) {
                case IDOK:
                    // EndDialog's 1 and 0 become runFieldConfiguration's OK and Cancel results.
                    EndDialog(dialog, 1);
                    return TRUE;
                case IDCANCEL:
                    EndDialog(dialog, 0);
                    return TRUE;
                case kTypeId:
                    if (HIWORD(wParam) == CBN_SELCHANGE) updateTypeControls(dialog);
                    return TRUE;
                case kAddId:
                    addField(dialog, *state);
                    return TRUE;
                case kRemoveId:
                    // The row is checked against the field count before erasing. After the erase,
                    // the list is rebuilt with no selection.
                    if (row >= 0 && row < static_cast<int>(state->layout.fields.size())) {
                        state->layout.fields.erase(state->layout.fields.begin() + row);
                        fillFieldRows(dialog, *state, -1);
                    }
                    return TRUE;
                case kUpId:
                case kDownId:
                    if (row >= 0)
                        fillFieldRows(dialog, *state, moveField(state->layout.fields, row, id == kUpId ? -1 : 1));
                    return TRUE;
                default:
                    return FALSE;
            }
        }
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            // A click on a row loads that field into the controls. Clicks outside any row give
            // iItem -1 and are ignored.
            if (header->idFrom == kFieldListId && header->code == NM_CLICK) {
                const int row = reinterpret_cast<const NMITEMACTIVATE*>(lParam)->iItem;
                if (row >= 0 && row < static_cast<int>(state->layout.fields.size())) {
                    loadFieldIntoControls(dialog, state->layout.fields[static_cast<size_t>(row)]);
                }
            }
            // FALSE leaves WM_NOTIFY to the dialog's default handling.
            return FALSE;
        }
        default:
            return FALSE;
    }
}

// ---- Layouts ------------------------------------------------------------------------------------

constexpr int kComboId = 100;
constexpr int kEditId = 101;
constexpr int kDeleteId = 102;
constexpr int kPreviewId = 103;

// The layouts page's state: a working copy of the document's layouts, which is edited and deleted
// from until OK commits it.
struct LayoutsDialog {
    Document* document = nullptr;
    std::vector<FieldLayout> working;
};

// Rebuilds the preview for the working layout named `name`, after trimming. It removes every row,
// then deletes column 0 until no column is left. An unknown name leaves the preview empty and
// disabled.
void refreshPreview(const Sheet& sheet, const LayoutsDialog& state, const std::string& name) {
    HWND preview = GetDlgItem(sheet.page, kPreviewId);
    SendMessageA(preview, LVM_DELETEALLITEMS, 0, 0);
    while (SendMessageA(preview, LVM_DELETECOLUMN, 0, 0)) {
    }
    LayoutState probe;
    // findLayout takes a LayoutState, so the working copy is wrapped in a temporary one.
    probe.layouts = state.working;
    const int found = findLayout(probe, trimmedText(name));
    if (found < 0) {
        EnableWindow(preview, FALSE);
        return;
    }
    const FieldLayout& layout = state.working[static_cast<size_t>(found)];
    for (size_t i = 0; i < layout.fields.size(); ++i) {
        addListColumn(preview, static_cast<int>(i), layout.fields[i].name, layout.fields[i].width);
    }
    EnableWindow(preview, TRUE);
    std::vector<std::string> cells;
    for (const FieldDefinition& field : layout.fields) cells.push_back(previewCellText(field));
    if (cells.empty()) return;
    // The preview shows kPreviewRows identical rows of sample cells. A layout with no fields gets
    // columns but no rows.
    for (int row = 0; row < kPreviewRows; ++row) setListRow(preview, row, cells, true);
}

// layoutEditFor picks the working layout named in the combo, or starts a new one, or returns a
// message to show. The copy goes through Field Configuration and is applied only when that returns
// 1.
void editLayout(Sheet& sheet, LayoutsDialog& state) {
    const auto chosen = layoutEditFor(state.working, controlText(sheet.page, kComboId));
    if (const auto* message = std::get_if<std::string>(&chosen)) {
        messageBox(*message, MB_ICONINFORMATION, sheet.dialog);
        return;
    }
    LayoutEdit edit = std::get<LayoutEdit>(chosen);
    if (runFieldConfiguration(sheet.dialog, edit.layout) != 1) return;
    applyLayoutEdit(state.working, edit);
    if (edit.isNew) {
        addComboItem(sheet.page, kComboId, edit.layout.name);
        // A new layout is added to the combo and selected as its last entry.
        setComboSelection(sheet.page, kComboId, static_cast<int>(state.working.size() - 1));
    }
    refreshPreview(sheet, state, edit.layout.name);
}

// deleteLayout removes the named layout from the working copy. An index of 0 or more is the combo
// entry to remove as well. Either way, the combo and the preview are then cleared.
void deleteChosenLayout(Sheet& sheet, LayoutsDialog& state) {
    const auto deleted = deleteLayout(state.working, controlText(sheet.page, kComboId));
    if (const auto* message = std::get_if<std::string>(&deleted)) {
        messageBox(*message, MB_ICONINFORMATION, sheet.dialog);
        return;
    }
    if (const int index = std::get<int>(deleted); index >= 0) {
        SendDlgItemMessageA(sheet.page, kComboId, CB_DELETESTRING, static_cast<WPARAM>(index), 0);
    }
    SendDlgItemMessageA(sheet.page, kComboId, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    setControlText(sheet.page, kComboId, "");
    refreshPreview(sheet, state, "");
}

}  // namespace

// Runs the Field Configuration dialog from a template built in memory. The layout is replaced only
// when the dialog returns 1.
int runFieldConfiguration(HWND owner, FieldLayout& layout) {
    FieldDialog state{layout};
    const std::vector<Control> controls = {
        {ControlKind::Label, "&Name:", -1, 7, 7, 30, 12},
        {ControlKind::TextBox, "", kNameId, 40, 7, 70, 12},
        {ControlKind::Label, "&Type:", -1, 120, 7, 30, 12},
        {ControlKind::DropDownList, "", kTypeId, 155, 7, 70, 120},
        {ControlKind::Label, "&Position:", -1, 7, 25, 30, 12},
        {ControlKind::TextBox, "", kPositionId, 40, 25, 70, 12},
        {ControlKind::Label, "&Length:", -1, 120, 25, 30, 12},
        {ControlKind::TextBox, "", kLengthId, 155, 25, 70, 12},
        {ControlKind::Label, "&Width:", -1, 7, 43, 30, 12},
        {ControlKind::TextBox, "", kWidthId, 40, 43, 70, 12},
        {ControlKind::Label, "&Display:", -1, 120, 43, 30, 12},
        {ControlKind::DropDownList, "", kDisplayId, 155, 43, 70, 120},
        {ControlKind::Label, "&Format:", -1, 7, 61, 30, 12},
        {ControlKind::TextBox, "", kFormatId, 40, 61, 70, 12},
        {ControlKind::Label, "(format string is for numeric fields only)", -1, 115, 61, 120, 12},
        {ControlKind::Label, "Field lay&out:", -1, 7, 79, 60, 12},
        {ControlKind::ListView, "", kFieldListId, 7, 91, 270, 80},
        {ControlKind::Button, "&Add", kAddId, 7, 176, 35, 15},
        {ControlKind::Button, "&Remove", kRemoveId, 44, 176, 35, 15},
        {ControlKind::Button, "&Up", kUpId, 81, 176, 35, 15},
        {ControlKind::Button, "&Down", kDownId, 118, 176, 35, 15},
        {ControlKind::DefaultButton, "OK", IDOK, 173, 176, 50, 15},
        {ControlKind::Button, "Cancel", IDCANCEL, 228, 176, 50, 15},
    };
    const std::vector<WORD> words = dialogTemplate(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER, 0,
                                                   290, 200, "Field Configuration", controls);
    const INT_PTR result =
        DialogBoxIndirectParamA(GetModuleHandleA(nullptr), reinterpret_cast<const DLGTEMPLATE*>(words.data()), owner,
                                fieldDialogProc, reinterpret_cast<LPARAM>(&state));
    // Any result other than 1, such as Cancel's 0 or a failure to create the dialog, returns 0 and
    // leaves `layout` as it was.
    if (result != 1) return 0;
    layout = std::move(state.layout);
    return 1;
}

// Edits a copy of the document's field layouts on one sheet page. The document changes only in OK.
void runLayoutsDialog(Document& document) {
    LayoutsDialog state;
    state.document = &document;
    state.working = bridge::layoutOf(document).layouts;
    Sheet sheet;
    sheet.document = &document;
    sheet.init = [&](Sheet& s) {
        const LayoutState& layout = bridge::layoutOf(document);
        SendDlgItemMessageA(s.page, kComboId, CB_LIMITTEXT, kLayoutNameLimit, 0);
        for (const FieldLayout& each : state.working) addComboItem(s.page, kComboId, each.name);
        // The active layout is 1-based, so it selects combo entry activeLayout - 1.
        if (activeLayout(layout)) setComboSelection(s.page, kComboId, layout.activeLayout - 1);
        SendDlgItemMessageA(s.page, kPreviewId, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                            LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_LABELTIP);
        refreshPreview(s, state, controlText(s.page, kComboId));
    };
    sheet.message = [&](Sheet& s, UINT message, WPARAM wParam, LPARAM, LRESULT&) {
        if (message != WM_COMMAND) return false;
        switch (LOWORD(wParam)) {
            case kComboId:
                if (HIWORD(wParam) == CBN_SELCHANGE) {
                    // The edit field still holds the old text while the selection changes.
                    refreshPreview(s, state, comboItemText(s.page, kComboId, comboSelection(s.page, kComboId)));
                } else if (HIWORD(wParam) == CBN_EDITCHANGE) {
                    // While the name is being typed, the preview follows the typed text.
                    refreshPreview(s, state, controlText(s.page, kComboId));
                }
                return true;
            case kEditId:
                editLayout(s, state);
                return true;
            case kDeleteId:
                deleteChosenLayout(s, state);
                return true;
            default:
                return false;
        }
    };
    sheet.ok = [&](Sheet& s) {
        // commitLayouts writes the working layouts and the combo's name into the document's layout
        // state. The record list's columns are then rebuilt, and the lists are refreshed.
        commitLayouts(bridge::layoutOf(document), state.working, controlText(s.page, kComboId));
        bridge::markModified(document);
        bridge::rebuildRecordColumns(document);
        bridge::requestRefresh(document);
        return true;
    };
    const std::vector<Control> page = {
        {ControlKind::Label, "&Layouts:", -1, 1, 1, 180, 12},
        {ControlKind::DropDownCombo, "", kComboId, 1, 15, 180, 120},
        {ControlKind::Button, "&Edit", kEditId, 185, 15, 30, 12},
        {ControlKind::Button, "&Del", kDeleteId, 185, 30, 30, 12},
        {ControlKind::Label, "&Fields:", -1, 1, 30, 180, 12},
        {ControlKind::ListView, "", kPreviewId, 1, 45, 180, 75},
    };
    runPropertySheet(nullptr, "Record Field Layouts", 180, page, sheet);
}

}  // namespace explorer
