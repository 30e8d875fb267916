// cell_edit.h - in-place editing of one cell of a report-view list control: an edit box laid
// over the cell, filled from a buffer that the owning dialog supplies through CELLM_EDIT and
// written back into it when editing ends.
#pragma once

#include <windows.h>

#include <stdint.h>

// Sent to the owning dialog with wParam 0 and lParam pointing to a CellEditRecord.
//  mode 1 (begin): row and column name the cell; the dialog fills buffer and length
//                  (length 0: the cell cannot be edited).
//  mode 0 (end):   sent after the edit box text was written into the buffer.
#define CELLM_EDIT 1424

#define CELLEDIT_END 0
#define CELLEDIT_BEGIN 1

// Five 32-bit fields, in this order.
struct CellEditRecord {
    int32_t mode;    // 1 begin, 0 end
    char* buffer;    // the dialog's buffer for the cell text (owned by the dialog)
    int32_t length;  // buffer length in bytes, terminating NUL included
    int32_t row;     // item index
    int32_t column;  // subitem index
};
static_assert(sizeof(void*) != 4 || sizeof(CellEditRecord) == 20, "the record is five 32-bit fields on 32-bit Windows");

struct CellEditor;  // owned by the kit: created by cellEditCreate, freed by cellEditDestroy

// Attaches an editor to the list control listId of dialog: creates the hidden edit box editId
// (font NULL: the list's font of the moment, read as each edit begins, so that the box follows
// the list through DPI changes; the caller keeps ownership of a given font) and subclasses the
// list and the box. fixedWidth: the box always takes the whole column width; otherwise it
// follows the text. keyboardColumn: the column edited when Enter is pressed on the list.
// Result: the editor, or NULL when the list does not exist or the box cannot be created.
CellEditor* cellEditCreate(HWND dialog, int listId, int editId, BOOL fixedWidth, int keyboardColumn, HFONT font);

// Ends a running edit with writing, puts both window procedures back, destroys the edit box
// and frees the editor. Result: 1 when freed, 0 for NULL.
int cellEditDestroy(CellEditor* editor);

// The row being edited, or -1 when not editing (NULL editor: -1).
int cellEditCurrentRow(const CellEditor* editor);
