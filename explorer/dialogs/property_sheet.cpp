// The property-sheet frame and the in-memory dialog templates. The frame is a modal dialog with
// a tab control (1000), OK (1) and Cancel (2); its page is a child dialog whose procedure hands
// the controls' messages to the frame, where the sheet's callbacks handle them.
#include "explorer/dialogs/property_sheet.h"

#include <commctrl.h>

#include "explorer/dialogs/document_bridge.h"
#include "winkit/cell_edit.h"
#include "winkit/dialog_template.h"
#include "winkit/mdi.h"

namespace explorer {
namespace {

// Identifier of the frame's tab control; the page is laid over its client area, and other code can
// reach the tab through this value.
constexpr int kTabId = 1000;
// A 500 ms tick for sheets with a document, so the check against a released document runs even
// while the user does nothing.
constexpr UINT_PTR kDocumentCheckTimer = 1;
// Standard dialog-template class ordinals for button, edit, static and combo box; a template item
// can name its class by one of these instead of a string.
constexpr WORD kButtonAtom = 0x0080;
constexpr WORD kEditAtom = 0x0081;
constexpr WORD kStaticAtom = 0x0082;
constexpr WORD kComboAtom = 0x0085;

// How a ControlKind appears in a template: its styles and class, given as an atom or, when atom is
// 0, as className.
struct KindStyle {
    DWORD style;
    DWORD exStyle;
    WORD atom;  // 0: class name below
    const char* className;
};

// Only the kind's own bits are set here; dialogTemplate ORs in the control's extra style and
// WS_VISIBLE.
KindStyle styleOf(ControlKind kind) {
    switch (kind) {
        case ControlKind::Label:
            return {SS_LEFT | SS_CENTERIMAGE, 0, kStaticAtom, nullptr};
        case ControlKind::Note:
            return {SS_LEFT, 0, kStaticAtom, nullptr};
        case ControlKind::SunkenLabel:
            return {SS_CENTER | SS_CENTERIMAGE | SS_SUNKEN, 0, kStaticAtom, nullptr};
        case ControlKind::Swatch:
            return {SS_NOTIFY | WS_DLGFRAME, 0, kStaticAtom, nullptr};
        case ControlKind::TextBox:
            return {ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, kEditAtom, nullptr};
        case ControlKind::PasswordBox:
            return {ES_AUTOHSCROLL | ES_PASSWORD | WS_TABSTOP, WS_EX_CLIENTEDGE, kEditAtom, nullptr};
        case ControlKind::MultiLineBox:
            return {ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE,
                    kEditAtom, nullptr};
        case ControlKind::DropDownList:
            return {CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, kComboAtom, nullptr};
        case ControlKind::DropDownCombo:
            return {CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP, 0, kComboAtom, nullptr};
        case ControlKind::CheckBox:
            return {BS_AUTOCHECKBOX | WS_TABSTOP, 0, kButtonAtom, nullptr};
        case ControlKind::Button:
            return {BS_PUSHBUTTON | WS_TABSTOP, 0, kButtonAtom, nullptr};
        case ControlKind::DefaultButton:
            return {BS_DEFPUSHBUTTON | WS_TABSTOP, 0, kButtonAtom, nullptr};
        case ControlKind::TabControl:
            return {WS_CLIPSIBLINGS, 0, 0, WC_TABCONTROLA};
        case ControlKind::ListView:
            return {LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP, WS_EX_CLIENTEDGE, 0, WC_LISTVIEWA};
    }
    // Reached only for a value outside the enum, which then becomes a plain static.
    return {0, 0, kStaticAtom, nullptr};
}

// Passed by address as the WM_INITDIALOG parameter and kept in DWLP_USER. It lives on
// runPropertySheet's stack, which lasts as long as the modal loop. height is in dialog units.
struct SheetFrame {
    Sheet* sheet = nullptr;
    std::vector<WORD> pageTemplate;
    short height = 220;
};

// Keeps no state: each control message it forwards goes to the frame, whose sheetProc hands it to
// Sheet::message.
INT_PTR CALLBACK pageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            return TRUE;
        case WM_COMMAND:
        case WM_CONTEXTMENU:
        case CELLM_EDIT:
            SendMessageA(GetParent(page), message, wParam, lParam);
            return TRUE;
        case WM_NOTIFY: {
            // A dialog's SendMessage result comes from DWLP_MSGRESULT, so the frame's answer is
            // copied into the page's slot for the notifying control to see.
            const LRESULT result = SendMessageA(GetParent(page), message, wParam, lParam);
            SetWindowLongPtrA(page, DWLP_MSGRESULT, result);
            return TRUE;
        }
        case WM_CTLCOLORSTATIC:
            // Colours of the page's labels (a red note, colour swatches) come from the sheet.
            return static_cast<INT_PTR>(SendMessageA(GetParent(page), message, wParam, lParam));
        default:
            return FALSE;
    }
}

INT_PTR CALLBACK sheetProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // This is null for messages that arrive before WM_INITDIALOG; the check below skips them.
    auto* frame = reinterpret_cast<SheetFrame*>(GetWindowLongPtrA(dialog, DWLP_USER));
    if (message == WM_INITDIALOG) {
        frame = reinterpret_cast<SheetFrame*>(lParam);
        SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(frame));
        Sheet& sheet = *frame->sheet;
        // Set before init runs, so callbacks can use sheet.dialog as a message-box owner.
        sheet.dialog = dialog;
        TCITEMA tab{};
        tab.mask = TCIF_TEXT;
        tab.pszText = const_cast<char*>("Properties");
        SendDlgItemMessageA(dialog, kTabId, TCM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&tab));
        // The page is a child of the frame, not of the tab, so its control messages reach
        // sheetProc through pageProc.
        sheet.page = CreateDialogIndirectParamA(GetModuleHandleA(nullptr),
                                                reinterpret_cast<const DLGTEMPLATE*>(frame->pageTemplate.data()),
                                                dialog, pageProc, 0);
        // Dialog units mapped to pixels with the frame's font. With height 223 the rectangle runs
        // from (12,25) to (227,188), which is 215 by 163, the page template's size.
        RECT place{12, 25, 12 + 215, 25 + frame->height - 60};
        MapDialogRect(dialog, &place);
        // HWND_TOP keeps the page above the tab; the tab's WS_CLIPSIBLINGS stops it painting over
        // the page.
        SetWindowPos(sheet.page, HWND_TOP, place.left, place.top, place.right - place.left, place.bottom - place.top,
                     SWP_SHOWWINDOW);
        mdiEnableThemeDialogTexture(sheet.page, 6);
        if (sheet.document) SetTimer(dialog, kDocumentCheckTimer, 500, nullptr);
        if (sheet.init) sheet.init(sheet);
        // The first control of the page that takes the focus gets it.
        if (HWND first = GetNextDlgTabItem(sheet.page, nullptr, FALSE)) {
            SetFocus(first);
            // FALSE tells the system that focus has already been set. TRUE, when the page has no
            // tab stop, lets the system focus the frame's first control.
            return FALSE;
        }
        return TRUE;
    }
    if (!frame) return FALSE;
    Sheet& sheet = *frame->sheet;
    // Checked before every message. Once the document is released, input and timer messages close
    // the sheet with IDCANCEL and other messages go to default handling. WM_DESTROY still passes,
    // so the timer is killed and destroy runs.
    if (sheet.document && !bridge::stillOpen(sheet.documentWindow, sheet.document) && message != WM_DESTROY) {
        // The document was released under the sheet: nothing may reach it any more.
        if (message == WM_TIMER || message == WM_COMMAND || message == WM_NOTIFY || message == CELLM_EDIT) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }
    switch (message) {
        case WM_COMMAND:
            // Only a command with no control handle or from the frame's own child with that id
            // counts as OK or Cancel. A page control that uses id 1 or 2 has a handle that
            // GetDlgItem on the frame does not return, so its commands go to the callback.
            if (lParam == 0 || reinterpret_cast<HWND>(lParam) == GetDlgItem(dialog, LOWORD(wParam))) {
                if (LOWORD(wParam) == IDOK) {
                    // When ok returns false the sheet stays open, for example after a refused
                    // save.
                    if (!sheet.ok || sheet.ok(sheet)) EndDialog(dialog, IDOK);
                    return TRUE;
                }
                if (LOWORD(wParam) == IDCANCEL) {
                    EndDialog(dialog, IDCANCEL);
                    return TRUE;
                }
            }
            // Every other command goes to the sheet's callback.
            [[fallthrough]];
        case WM_NOTIFY:
        case WM_CONTEXTMENU:
        case CELLM_EDIT: {
            LRESULT result = 0;
            if (sheet.message && sheet.message(sheet, message, wParam, lParam, result)) {
                // pageProc's SendMessage reads this value back for WM_NOTIFY.
                SetWindowLongPtrA(dialog, DWLP_MSGRESULT, result);
                return TRUE;
            }
            return FALSE;
        }
        case WM_CTLCOLORSTATIC: {
            LRESULT brush = 0;
            if (sheet.message && sheet.message(sheet, message, wParam, lParam, brush))
                return static_cast<INT_PTR>(brush);
            return FALSE;
        }
        case WM_TIMER:
            // The tick needs no work of its own: the document check above runs for it.
            return wParam == kDocumentCheckTimer;
        case WM_DESTROY:
            // The frame gets WM_DESTROY before its children, so destroy can still reach the page's
            // controls.
            KillTimer(dialog, kDocumentCheckTimer);
            if (sheet.destroy) sheet.destroy(sheet);
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace

// Every item is made visible, and its class comes from styleOf as an atom or a class name. The
// result lives in the returned vector, which must outlive any Create/DialogBox call made with it.
std::vector<WORD> dialogTemplate(DWORD style, DWORD exStyle, short cx, short cy, const std::string& title,
                                 const std::vector<Control>& controls) {
    winkit::DialogTemplate dialog(style, exStyle, cx, cy, title, {8, "MS Shell Dlg"});
    for (const Control& control : controls) {
        const KindStyle kind = styleOf(control.kind);
        const DWORD itemStyle = kind.style | control.style | WS_VISIBLE;
        if (kind.atom) {
            dialog.item(itemStyle, kind.exStyle, control.x, control.y, control.cx, control.cy, control.id, kind.atom,
                        control.text);
        } else {
            dialog.item(itemStyle, kind.exStyle, control.x, control.y, control.cx, control.cy, control.id,
                        kind.className, control.text);
        }
    }
    return dialog.words();
}

INT_PTR runPropertySheet(HWND owner, const std::string& title, short height, const std::vector<Control>& page,
                         Sheet& sheet) {
    SheetFrame frame;
    frame.sheet = &sheet;
    // Taken once before the dialog opens; bridge::stillOpen compares it against the document on
    // each message.
    sheet.documentWindow = sheet.document ? bridge::windowOf(*sheet.document) : nullptr;
    frame.height = height;
    // 215 wide and height-60 tall, the same size as the rectangle sheetProc places it in.
    frame.pageTemplate =
        dialogTemplate(WS_CHILD | DS_CONTROL, WS_EX_CONTROLPARENT, 215, static_cast<short>(height - 60), "", page);
    // With height 223 the tab covers y 5 to 198, and OK and Cancel sit at y 203 to 218, inside the
    // 223-unit frame.
    const std::vector<Control> outer = {
        {ControlKind::TabControl, "", kTabId, 5, 5, 230, static_cast<short>(height - 30), 0},
        {ControlKind::DefaultButton, "OK", IDOK, 130, static_cast<short>(height - 20), 50, 15, 0},
        {ControlKind::Button, "Cancel", IDCANCEL, 183, static_cast<short>(height - 20), 50, 15, 0},
    };
    const std::vector<WORD> words =
        dialogTemplate(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER, 0, 240, height, title, outer);
    // The stack-held frame and template stay valid because this call returns only when the sheet
    // closes. It falls back to the MDI frame window as owner.
    return DialogBoxIndirectParamA(GetModuleHandleA(nullptr), reinterpret_cast<const DLGTEMPLATE*>(words.data()),
                                   owner ? owner : mdiFrameWindow(), sheetProc, reinterpret_cast<LPARAM>(&frame));
}

// ---- Control helpers --------------------------------------------------------------------------------

std::string controlText(HWND parent, int id) {
    HWND control = GetDlgItem(parent, id);
    // The reported length can exceed the real text. The buffer gets one more byte for the
    // terminator, and the result is cut to what was copied, which is empty when the copy fails.
    const int length = GetWindowTextLengthA(control);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    const int copied = GetWindowTextA(control, text.data(), length + 1);
    text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    return text;
}

void setControlText(HWND parent, int id, const std::string& text) { SetDlgItemTextA(parent, id, text.c_str()); }

// An indeterminate check box counts as unchecked.
bool isChecked(HWND parent, int id) { return IsDlgButtonChecked(parent, id) == BST_CHECKED; }

void setChecked(HWND parent, int id, bool checked) {
    CheckDlgButton(parent, id, checked ? BST_CHECKED : BST_UNCHECKED);
}

void addComboItem(HWND parent, int id, const std::string& text, LPARAM data) {
    const LRESULT item = SendDlgItemMessageA(parent, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // CB_ADDSTRING returns a negative value on failure; item data is attached only to an item that
    // was added.
    if (item >= 0) SendDlgItemMessageA(parent, id, CB_SETITEMDATA, static_cast<WPARAM>(item), data);
}

int comboSelection(HWND parent, int id) {
    // CB_ERR (-1) when nothing is selected.
    return static_cast<int>(SendDlgItemMessageA(parent, id, CB_GETCURSEL, 0, 0));
}

void setComboSelection(HWND parent, int id, int item) {
    // An item of -1 clears the selection.
    SendDlgItemMessageA(parent, id, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
}

std::string comboItemText(HWND parent, int id, int item) {
    // A negative length, for example for item -1 from comboSelection, gives "". Otherwise the
    // buffer holds the terminator and is then trimmed to the text.
    const LRESULT length = SendDlgItemMessageA(parent, id, CB_GETLBTEXTLEN, static_cast<WPARAM>(item), 0);
    if (length < 0) return "";
    std::string text(static_cast<size_t>(length) + 1, '\0');
    SendDlgItemMessageA(parent, id, CB_GETLBTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    return text;
}

LPARAM comboItemData(HWND parent, int id, int item) {
    // CB_ERR for an index that does not exist.
    return static_cast<LPARAM>(SendDlgItemMessageA(parent, id, CB_GETITEMDATA, static_cast<WPARAM>(item), 0));
}

void addListColumn(HWND list, int index, const std::string& header, int width) {
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    // The pointer into header is used only during the send.
    column.pszText = const_cast<char*>(header.c_str());
    column.cx = width;
    SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column));
}

void setListRow(HWND list, int row, const std::vector<std::string>& texts, bool insert) {
    for (size_t column = 0; column < texts.size(); ++column) {
        LVITEMA item{};
        item.mask = LVIF_TEXT;
        item.iItem = row;
        item.iSubItem = static_cast<int>(column);
        item.pszText = const_cast<char*>(texts[column].c_str());
        // When insert is set, column 0 creates the row at index row and the later columns fill its
        // subitems. Without insert every column overwrites an existing row.
        if (column == 0 && insert) {
            SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
        } else {
            SendMessageA(list, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
        }
    }
}

int listSelection(HWND list) {
    // A start of -1 searches from the first item; -1 comes back when no row is selected.
    return static_cast<int>(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

void selectListRow(HWND list, int row) {
    LVITEMA item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    // A row of -1 would apply the state to every item. FALSE to LVM_ENSUREVISIBLE asks for the
    // whole item to be scrolled into view.
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    SendMessageA(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
}

}  // namespace explorer
