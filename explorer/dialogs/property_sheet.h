// The property-sheet frame shared by the record editor, the layouts dialog and the tool
// dialogs: a modal dialog built in memory with one "Properties" tab, a page of controls and OK
// and Cancel; plus in-memory templates for plain dialogs and small control helpers.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace explorer {

struct Document;

// The kinds of control the dialogs use.
enum class ControlKind {
    Label,          // static text, vertically centred
    Note,           // static text of several lines, wrapped, from the top
    TextBox,        // single-line edit
    PasswordBox,    // single-line edit that hides what is typed
    MultiLineBox,   // multi-line edit: wants Enter, vertical scroll bar
    DropDownList,   // combo box, drop-down list
    DropDownCombo,  // combo box with an edit field
    CheckBox,
    Button,
    DefaultButton,
    ListView,  // report view, single selection
    Swatch,    // raised static that reports clicks
    SunkenLabel,
    TabControl,
};

struct Control {
    ControlKind kind = ControlKind::Label;
    std::string text;
    int id = -1;
    short x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    DWORD style = 0;                     // added to the kind's style
};

// An in-memory dialog template (DLGTEMPLATE with DS_SETFONT, "MS Shell Dlg" 8).
std::vector<WORD> dialogTemplate(DWORD style, DWORD exStyle, short cx, short cy, const std::string& title,
                                 const std::vector<Control>& controls);

// One running property sheet. The callbacks see the sheet; `page` holds the controls.
struct Sheet {
    HWND dialog = nullptr;
    HWND page = nullptr;
    Document* document = nullptr;         // NULL: the sheet needs no document
    HWND documentWindow = nullptr;        // set by runPropertySheet
    std::function<void(Sheet&)> init;     // WM_INITDIALOG, after the page exists
    std::function<bool(Sheet&)> ok;       // OK: true closes the sheet with IDOK
    std::function<void(Sheet&)> destroy;  // the sheet is going away (before its controls)
    // WM_COMMAND, WM_NOTIFY, WM_CONTEXTMENU and message 1424 from the page; true when handled,
    // with the message's result in `result`. WM_CTLCOLORSTATIC too: `result` is the brush.
    std::function<bool(Sheet&, UINT, WPARAM, LPARAM, LRESULT& result)> message;
};

// Runs a property sheet (caption `title`, height H in dialog units) owned by `owner`.
// Result: IDOK or IDCANCEL. When the sheet's document goes away while it is open, the sheet
// closes with IDCANCEL and none of its callbacks but destroy runs again.
INT_PTR runPropertySheet(HWND owner, const std::string& title, short height, const std::vector<Control>& page,
                         Sheet& sheet);

// ---- Control helpers (controls of a page or dialog) -----------------------------------------------

std::string controlText(HWND parent, int id);
void setControlText(HWND parent, int id, const std::string& text);
bool isChecked(HWND parent, int id);
void setChecked(HWND parent, int id, bool checked);
void addComboItem(HWND parent, int id, const std::string& text, LPARAM data = 0);
int comboSelection(HWND parent, int id);
void setComboSelection(HWND parent, int id, int item);
std::string comboItemText(HWND parent, int id, int item);
LPARAM comboItemData(HWND parent, int id, int item);
void addListColumn(HWND list, int index, const std::string& header, int width);
void setListRow(HWND list, int row, const std::vector<std::string>& texts, bool insert);
int listSelection(HWND list);
void selectListRow(HWND list, int row);

}  // namespace explorer
