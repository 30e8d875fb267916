// The list-view calls of list_view.h: each sends the list-view messages it names.
#include "list_view.h"

#include <commctrl.h>

int listSelectedRow(HWND list) {
    // Index -1 starts the search before the first row; the message gives -1 when no row is
    // selected.
    return static_cast<int>(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

int listRowCount(HWND list) { return static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)); }

void listSelectRow(HWND list, int row) {
    // Rows outside the current count are ignored; other rows keep their selection.
    if (row < 0 || row >= listRowCount(list)) return;
    LVITEMA item{};
    item.stateMask = item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    // FALSE asks for the row to be fully visible, not just partly.
    SendMessageA(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
}

void listSelectOnly(HWND list, int row) {
    LVITEMA item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    // Index -1 applies the state to every row, so state 0 under this mask clears selection and
    // focus from all rows before the one row is set.
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    SendMessageA(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
}

void listClear(HWND list) { SendMessageA(list, LVM_DELETEALLITEMS, 0, 0); }

void listSetVirtualRows(HWND list, int rows) {
    // Negative counts become 0. LVSICF_NOSCROLL keeps the scroll position when a virtual list's
    // count changes.
    SendMessageA(list, LVM_SETITEMCOUNT, static_cast<WPARAM>(rows < 0 ? 0 : rows), LVSICF_NOSCROLL);
}

void listReserveRows(HWND list, int rows) {
    // Without flags, on an ordinary list the count only reserves room for that many rows.
    SendMessageA(list, LVM_SETITEMCOUNT, static_cast<WPARAM>(rows < 0 ? 0 : rows), 0);
}

int listAppendRow(HWND list, const std::string& text) {
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    // Inserting at the current count puts the row last; the message returns the new row's index,
    // or -1.
    item.iItem = listRowCount(list);
    item.pszText = const_cast<char*>(text.c_str());
    return static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

int listAppendCallbackRow(HWND list, LPARAM parameter) {
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = listRowCount(list);
    // The callback text makes the list send LVN_GETDISPINFO to its parent for each cell it paints,
    // and the stored parameter lets the parent find the row's data.
    item.pszText = LPSTR_TEXTCALLBACKA;
    item.lParam = parameter;
    return static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

LPARAM listRowParameter(HWND list, int row, LPARAM fallback) {
    // A negative row returns fallback without a message; LVM_GETITEMA returns FALSE for a row the
    // list lacks.
    if (row < 0) return fallback;
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    return SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)) ? item.lParam : fallback;
}

void listSetCell(HWND list, int row, int column, const std::string& text) {
    LVITEMA item{};
    // LVM_SETITEMTEXTA reads only the subitem and the text; column 0 sets the row's own label.
    item.iSubItem = column;
    item.pszText = const_cast<char*>(text.c_str());
    SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

std::string listCellText(HWND list, int row, int column) {
    // The zeroed buffer makes a failed request return "". The 1024-byte limit includes the NUL.
    char text[1024] = {};
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return text;
}

void listSetColumns(HWND list, const std::vector<ListColumn>& columns) {
    // Column 0 is deleted again and again until the message fails, which leaves no columns.
    while (SendMessageA(list, LVM_DELETECOLUMN, 0, 0)) {
    }
    for (size_t i = 0; i < columns.size(); ++i) {
        LVCOLUMNA column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = const_cast<char*>(columns[i].header.c_str());
        column.cx = columns[i].width;
        SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
    }
}

void listSetColors(HWND list, COLORREF back, COLORREF text) {
    SendMessageA(list, LVM_SETBKCOLOR, 0, static_cast<LPARAM>(back));
    // The text background matches the list background so cell text shows no differing box.
    SendMessageA(list, LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(back));
    SendMessageA(list, LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(text));
}

void listSetExtendedStyle(HWND list, DWORD style) {
    SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(style));
}

void listSetRedraw(HWND list, bool redraw) { SendMessageA(list, WM_SETREDRAW, redraw ? TRUE : FALSE, 0); }
