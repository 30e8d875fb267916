// list_view.h - a few calls over the common list view (report view) for the programs built on
// the kit: the selected row and selecting one, rows of text or rows whose texts are asked for on
// painting, virtual row counts, cells, columns and colours. Each call is one or a few list-view
// messages; the list itself stays an ordinary list-view control.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct ListColumn {
    std::string header;
    int width = 0;
};

// The first selected row, -1 when none.
int listSelectedRow(HWND list);
int listRowCount(HWND list);
// Selects and focuses a row and scrolls it into view; nothing for a row the list lacks.
void listSelectRow(HWND list, int row);
// Clears every selection, then selects and focuses the row and scrolls it into view.
void listSelectOnly(HWND list, int row);

// Removes every row.
void listClear(HWND list);
// The row count of a list with the LVS_OWNERDATA style (its texts are asked for on painting);
// the scroll position is kept.
void listSetVirtualRows(HWND list, int rows);
// Prepares the list for that many rows (a hint that spares growing it row by row).
void listReserveRows(HWND list, int rows);
// Appends a row with the text in its first cell; result: the row, -1 on failure.
int listAppendRow(HWND list, const std::string& text);
// Appends a row whose texts are asked for on painting (LVN_GETDISPINFO), carrying parameter.
int listAppendCallbackRow(HWND list, LPARAM parameter);
// The parameter of a row, or fallback when the row does not exist.
LPARAM listRowParameter(HWND list, int row, LPARAM fallback);
void listSetCell(HWND list, int row, int column, const std::string& text);
// The text of a cell (at most 1023 characters).
std::string listCellText(HWND list, int row, int column);

// Replaces the columns.
void listSetColumns(HWND list, const std::vector<ListColumn>& columns);
// Background, text background and text colour.
void listSetColors(HWND list, COLORREF back, COLORREF text);
void listSetExtendedStyle(HWND list, DWORD style);
// Stops or resumes drawing while many rows change.
void listSetRedraw(HWND list, bool redraw);
