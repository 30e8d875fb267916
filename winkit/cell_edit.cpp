// cell_edit.cpp - in-place editing of report-view list cells: an edit box laid over a cell,
// filled from and written back to the owning dialog's buffer through CELLM_EDIT. The buffer,
// width and row rules are in logic/cell_edit_rules; this file subclasses the list and the box.
#include "cell_edit.h"

#include <commctrl.h>

#include <string>

#include "logic/cell_edit_rules.h"

struct CellEditor {
    HWND dialog = nullptr;
    HWND edit = nullptr;
    HWND list = nullptr;
    WNDPROC oldEditProc = nullptr;
    WNDPROC oldListProc = nullptr;
    int row = -1;  // -1 when not editing
    int keyboardColumn = 0;
    int column = 0;
    bool fixedWidth = false;
    bool listFont = false;  // no font given: the box takes the list's, as the list has it now
    char* buffer = nullptr;
    int length = 0;
    bool ending = false;  // hiding the box moves the focus; ignore the echo
};

namespace {

constexpr char kListProperty[] = "CELLEDIT_EDITOR";

CellEditor* editorOfEdit(HWND edit) { return reinterpret_cast<CellEditor*>(GetWindowLongPtrA(edit, GWLP_USERDATA)); }

CellEditor* editorOfList(HWND list) { return static_cast<CellEditor*>(GetPropA(list, kListProperty)); }

std::string windowText(HWND window) {
    int size = GetWindowTextLengthA(window);
    std::string text(static_cast<size_t>(size) + 1, '\0');
    int copied = GetWindowTextA(window, text.data(), size + 1);
    text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    return text;
}

int stringWidth(HWND list, const std::string& text) {
    return static_cast<int>(SendMessageA(list, LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(text.c_str())));
}

int columnWidth(HWND list, int column) {
    return static_cast<int>(SendMessageA(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
}

// The cell's rectangle in the list's client coordinates.
bool cellRect(HWND list, int row, int column, RECT& rect) {
    rect = RECT{LVIR_LABEL, column, 0, 0};
    return SendMessageA(list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect)) != 0;
}

void endEdit(CellEditor* editor, bool write) {
    if (editor->row < 0 || editor->ending) return;
    editor->ending = true;
    const int row = editor->row;
    const int column = editor->column;
    char* buffer = editor->buffer;
    const int length = editor->length;
    std::string text = windowText(editor->edit);
    editor->row = -1;
    editor->buffer = nullptr;
    editor->length = 0;
    ShowWindow(editor->edit, SW_HIDE);
    editor->ending = false;
    RedrawWindow(editor->list, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    if (!write) return;
    celledit::writeToBuffer(text, buffer, length);
    CellEditRecord record{CELLEDIT_END, buffer, length, row, column};
    SendMessageA(editor->dialog, CELLM_EDIT, 0, reinterpret_cast<LPARAM>(&record));
}

// Width of the box for its current text with the given allowance for the next characters.
int boxWidth(CellEditor* editor, const std::string& text, const char* allowance) {
    return celledit::editBoxWidth(columnWidth(editor->list, editor->column),
                                  stringWidth(editor->list, text + allowance), editor->fixedWidth);
}

void beginEditAt(CellEditor* editor, int row, int column) {
    CellEditRecord record{CELLEDIT_BEGIN, nullptr, 0, row, column};
    SendMessageA(editor->dialog, CELLM_EDIT, 0, reinterpret_cast<LPARAM>(&record));
    if (record.length <= 0 || record.buffer == nullptr) return;  // not editable

    std::string text = celledit::textFromBuffer(record.buffer, record.length);
    editor->row = row;
    editor->column = column;
    editor->buffer = record.buffer;
    editor->length = record.length;
    if (editor->listFont) {
        // The list's font of the moment: it follows the window's DPI, and so does the box.
        HFONT font = reinterpret_cast<HFONT>(SendMessageA(editor->list, WM_GETFONT, 0, 0));
        if (!font) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
        SendMessageA(editor->edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    SetWindowTextA(editor->edit, text.c_str());
    // Room for length - 1 characters: the buffer keeps one byte for the terminating NUL, so
    // nothing typed is cut off when it is written back.
    SendMessageA(editor->edit, EM_LIMITTEXT, static_cast<WPARAM>(record.length > 1 ? record.length - 1 : 1), 0);

    SendMessageA(editor->list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
    RECT cell;
    if (!cellRect(editor->list, row, column, cell)) {
        editor->row = -1;
        editor->buffer = nullptr;
        editor->length = 0;
        return;
    }
    POINT origin{cell.left, cell.top};
    MapWindowPoints(editor->list, editor->dialog, &origin, 1);
    SetWindowPos(editor->edit, HWND_TOP, origin.x, origin.y, boxWidth(editor, text, "MM"), cell.bottom - cell.top + 3,
                 SWP_SHOWWINDOW);
    SetFocus(editor->edit);
    SendMessageA(editor->edit, EM_SETSEL, text.size(), text.size());
}

void beginEditFromMouse(CellEditor* editor, POINT point) {
    endEdit(editor, true);
    SetFocus(editor->list);
    LVHITTESTINFO hit{};
    hit.pt = point;
    SendMessageA(editor->list, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    if (hit.iItem < 0) return;  // below the last row, or on no item
    beginEditAt(editor, hit.iItem, hit.iSubItem);
}

void beginEditFromKeyboard(CellEditor* editor, int column) {
    endEdit(editor, true);
    SetFocus(editor->list);
    int row = static_cast<int>(SendMessageA(editor->list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    if (row < 0) return;
    beginEditAt(editor, row, column);
}

void selectRow(HWND list, int row) {
    LVITEMA clear{};
    clear.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    clear.state = 0;
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&clear));
    LVITEMA set{};
    set.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    set.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&set));
}

// Up, Down, Page Up, Page Down: write, move the selection, edit the same column there.
void moveEdit(CellEditor* editor, int key) {
    const int row = editor->row;
    const int column = editor->column;
    endEdit(editor, true);
    int page = static_cast<int>(SendMessageA(editor->list, LVM_GETCOUNTPERPAGE, 0, 0));
    if (page < 1) page = 1;
    int step = key == VK_UP ? -1 : key == VK_DOWN ? 1 : key == VK_PRIOR ? -page : page;
    int count = static_cast<int>(SendMessageA(editor->list, LVM_GETITEMCOUNT, 0, 0));
    int target = celledit::movedRow(row, step, count);
    if (target < 0) return;
    selectRow(editor->list, target);
    SetFocus(editor->list);
    beginEditAt(editor, target, column);
}

// Enter: write, select the next row (the last row stays selected) and focus the list.
void nextRowAfterEnter(CellEditor* editor) {
    const int row = editor->row;
    endEdit(editor, true);
    const int count = static_cast<int>(SendMessageA(editor->list, LVM_GETITEMCOUNT, 0, 0));
    const int target = celledit::movedRow(row, 1, count);
    selectRow(editor->list, target >= 0 ? target : row);
    SendMessageA(editor->list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(target >= 0 ? target : row), FALSE);
    SetFocus(editor->list);
}

void resizeToText(CellEditor* editor) {
    if (editor->row < 0 || editor->fixedWidth) return;
    RECT box;
    GetWindowRect(editor->edit, &box);
    int width = boxWidth(editor, windowText(editor->edit), "WW");
    if (width != box.right - box.left)
        SetWindowPos(editor->edit, nullptr, 0, 0, width, box.bottom - box.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK editProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CellEditor* editor = editorOfEdit(window);
    if (editor == nullptr) return DefWindowProcA(window, message, wParam, lParam);
    WNDPROC old = editor->oldEditProc;
    switch (message) {
        case WM_GETDLGCODE:
            return CallWindowProcA(old, window, message, wParam, lParam) | DLGC_WANTALLKEYS;
        case WM_KEYDOWN:
            switch (wParam) {
                case VK_RETURN:
                    // Keeps the value and moves to the next row, ready for the next Enter to
                    // edit it. Focus stays in the list: a dialog's default button is never the
                    // next thing Enter reaches.
                    if (editor->row >= 0) nextRowAfterEnter(editor);
                    return 0;
                case VK_ESCAPE:
                    endEdit(editor, false);
                    return 0;
                case VK_UP:
                case VK_DOWN:
                case VK_PRIOR:
                case VK_NEXT:
                    if (editor->row >= 0) moveEdit(editor, static_cast<int>(wParam));
                    return 0;
                case VK_TAB:
                    if (editor->row >= 0) {
                        const int row = editor->row;
                        const int column = editor->column;
                        endEdit(editor, true);
                        beginEditAt(editor, row, column);
                    }
                    return 0;
                default: {
                    LRESULT result = CallWindowProcA(old, window, message, wParam, lParam);
                    resizeToText(editor);
                    return result;
                }
            }
        case WM_CHAR:
            // The keys handled above would only beep in a single-line box.
            if (wParam == '\r' || wParam == 27 || wParam == '\t') return 0;
            {
                LRESULT result = CallWindowProcA(old, window, message, wParam, lParam);
                resizeToText(editor);
                return result;
            }
        case WM_KILLFOCUS:
            endEdit(editor, true);
            break;
        default:
            break;
    }
    return CallWindowProcA(old, window, message, wParam, lParam);
}

// While editing, the part of the cell right of a narrower box is painted white so that the
// list's own text does not show beside it.
void coverCellBesideBox(CellEditor* editor) {
    RECT cell;
    if (editor->row < 0 || !cellRect(editor->list, editor->row, editor->column, cell)) return;
    RECT box;
    GetWindowRect(editor->edit, &box);
    MapWindowPoints(nullptr, editor->list, reinterpret_cast<POINT*>(&box), 2);
    cell.left = box.right < cell.left ? cell.left : box.right;
    if (cell.left >= cell.right) return;
    HDC dc = GetDC(editor->list);
    FillRect(dc, &cell, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ReleaseDC(editor->list, dc);
}

LRESULT CALLBACK listProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CellEditor* editor = editorOfList(window);
    if (editor == nullptr) return DefWindowProcA(window, message, wParam, lParam);
    WNDPROC old = editor->oldListProc;
    switch (message) {
        case WM_GETDLGCODE:
            return CallWindowProcA(old, window, message, wParam, lParam) | DLGC_WANTALLKEYS;
        case WM_LBUTTONDBLCLK: {
            LRESULT result = CallWindowProcA(old, window, message, wParam, lParam);
            // The point of the double click itself (the cursor may have moved on since).
            POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            beginEditFromMouse(editor, point);
            return result;
        }
        case WM_KEYDOWN:
            if (wParam == VK_RETURN) {
                beginEditFromKeyboard(editor, editor->keyboardColumn);
                return 0;
            }
            break;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_HSCROLL:
        case WM_VSCROLL:
        case WM_MOUSEWHEEL:
            endEdit(editor, true);
            break;
        case WM_PAINT: {
            LRESULT result = CallWindowProcA(old, window, message, wParam, lParam);
            coverCellBesideBox(editor);
            return result;
        }
        default:
            break;
    }
    return CallWindowProcA(old, window, message, wParam, lParam);
}

}  // namespace

CellEditor* cellEditCreate(HWND dialog, int listId, int editId, BOOL fixedWidth, int keyboardColumn, HFONT font) {
    HWND list = GetDlgItem(dialog, listId);
    if (list == nullptr || GetPropA(list, kListProperty) != nullptr) return nullptr;
    HWND edit =
        CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_BORDER | ES_AUTOHSCROLL | ES_WANTRETURN, 0, 0, 0, 0, dialog,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(editId)), GetModuleHandleA(nullptr), nullptr);
    if (edit == nullptr) return nullptr;
    auto* editor = new CellEditor;
    editor->dialog = dialog;
    editor->edit = edit;
    editor->list = list;
    editor->fixedWidth = fixedWidth != FALSE;
    editor->keyboardColumn = keyboardColumn;
    editor->listFont = font == nullptr;
    SendMessageA(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font ? font : GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    SetWindowLongPtrA(edit, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(editor));
    SetPropA(list, kListProperty, editor);
    editor->oldEditProc =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(editProc)));
    editor->oldListProc =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrA(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(listProc)));
    return editor;
}

int cellEditDestroy(CellEditor* editor) {
    if (editor == nullptr) return 0;
    if (IsWindow(editor->edit)) endEdit(editor, true);
    if (IsWindow(editor->list)) {
        if (GetWindowLongPtrA(editor->list, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(listProc))
            SetWindowLongPtrA(editor->list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(editor->oldListProc));
        RemovePropA(editor->list, kListProperty);
    }
    if (IsWindow(editor->edit)) {
        SetWindowLongPtrA(editor->edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(editor->oldEditProc));
        SetWindowLongPtrA(editor->edit, GWLP_USERDATA, 0);
        DestroyWindow(editor->edit);
    }
    delete editor;
    return 1;
}

int cellEditCurrentRow(const CellEditor* editor) { return editor ? editor->row : -1; }
