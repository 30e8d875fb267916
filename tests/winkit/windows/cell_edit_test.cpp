// The in-place cell editor on a real report-view list under wine: a small owner window answers
// CELLM_EDIT from a table of cell buffers; the tests double-click, press keys and click away,
// and read back the buffers, the CELLM_EDIT exchange and where the edit box stands.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <string>
#include <vector>

#include "cell_edit.h"

namespace {

constexpr int kRows = 5;
constexpr int kColumns = 3;
// Each column's width, which is also the widest the edit box may grow.
constexpr int kColumnWidth = 120;
constexpr int kListId = 101;
// The control id the editor gives its edit box in the owner window, where GetDlgItem finds it.
constexpr int kEditId = 106;

// One record per CELLM_EDIT message that the owner receives.
struct Exchange {
    int mode, row, column;
    std::string buffer;  // the buffer's text when the message arrived
};

// The owner's cell buffers, 32 bytes each, and the length it hands out for each cell; a length of
// 0 keeps that cell from being edited.
struct Owner {
    char cells[kRows][kColumns][32];
    int lengths[kRows][kColumns];
    std::vector<Exchange> exchanges;
};
// Set for the span of one test, so CELLM_EDIT messages outside a test fall through to the default
// window procedure.
Owner* g_owner = nullptr;

// On a begin, the editor is given a pointer into the owner's own buffer and its length, so a
// written edit lands straight in owner.cells. Only end records copy the buffer's text, taken at
// the moment the message arrives.
LRESULT CALLBACK ownerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == CELLM_EDIT && g_owner != nullptr) {
        auto* record = reinterpret_cast<CellEditRecord*>(lParam);
        if (record->mode == CELLEDIT_BEGIN) {
            record->buffer = g_owner->cells[record->row][record->column];
            record->length = g_owner->lengths[record->row][record->column];
        }
        g_owner->exchanges.push_back({record->mode, record->row, record->column,
                                      record->mode == CELLEDIT_END ? std::string(record->buffer) : std::string()});
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

class CellEdit : public testing::Test {
protected:
    // One owner window serves every test: hiding or destroying an active top-level window costs
    // wine seconds without a window manager.
    static void SetUpTestSuite() {
        // The list-view class must be registered before WC_LISTVIEWA windows can be created.
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&controls);
        WNDCLASSA cls{};
        cls.lpfnWndProc = ownerProc;
        cls.hInstance = GetModuleHandleA(nullptr);
        cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        cls.lpszClassName = "CellEditTestOwner";
        RegisterClassA(&cls);
        dialog = CreateWindowA("CellEditTestOwner", "cells", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 460, 300,
                               nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        // The real-input test needs this window to be in the foreground.
        SetForegroundWindow(dialog);
    }
    static void TearDownTestSuite() {
        DestroyWindow(dialog);
        dialog = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(dialog, nullptr);
        g_owner = &owner;
        for (int r = 0; r < kRows; ++r) {
            for (int c = 0; c < kColumns; ++c) {
                snprintf(owner.cells[r][c], sizeof owner.cells[r][c], "r%dc%d", r, c);
                // The length is what the owner reports for each cell on a begin.
                owner.lengths[r][c] = c == 0 ? 0 : 32;  // column 0 (the field names) is read-only
            }
        }
        // The list is a child of the owner with id kListId, which is how cellEditCreate finds it.
        list =
            CreateWindowA(WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS, 10, 10,
                          420, 240, dialog, reinterpret_cast<HMENU>(kListId), GetModuleHandleA(nullptr), nullptr);
        SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
        for (int c = 0; c < kColumns; ++c) {
            LVCOLUMNA column{};
            column.mask = LVCF_TEXT | LVCF_WIDTH;
            column.cx = kColumnWidth;
            column.pszText = const_cast<char*>(c == 0 ? "Field" : c == 1 ? "Value" : "Note");
            SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column));
        }
        for (int r = 0; r < kRows; ++r) {
            LVITEMA item{};
            item.mask = LVIF_TEXT;
            item.iItem = r;
            item.pszText = owner.cells[r][0];
            SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
            for (int c = 1; c < kColumns; ++c) {
                item.iSubItem = c;
                item.pszText = owner.cells[r][c];
                // Columns 1 and up are subitems, so their text is set through LVM_SETITEMTEXTA
                // with iSubItem.
                SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&item));
            }
        }
        UpdateWindow(dialog);
        // Every test starts with an editor whose box grows with its text.
        attach(FALSE);
    }
    void attach(BOOL fixedWidth) {
        editor = cellEditCreate(dialog, kListId, kEditId, fixedWidth, 1, nullptr);
        ASSERT_NE(editor, nullptr);
        // The box is created as a child of the owner, not of the list.
        edit = GetDlgItem(dialog, kEditId);
        ASSERT_NE(edit, nullptr);
    }
    void TearDown() override {
        // A test that destroys the editor itself sets it to nullptr so it is not destroyed twice.
        if (editor != nullptr) cellEditDestroy(editor);
        // Only the list is made fresh for each test; the owner window lives for the whole suite.
        DestroyWindow(list);
        g_owner = nullptr;
    }

    RECT cell(int row, int column) {
        // LVM_GETSUBITEMRECT takes the rectangle kind in left and the subitem index in top, and
        // returns the cell in the list's client coordinates.
        RECT rect{LVIR_LABEL, column, 0, 0};
        SendMessageA(list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
        return rect;
    }
    // Sent directly, so the list handles it before the call returns, without going through the
    // message queue.
    void doubleClick(int x, int y) { SendMessageA(list, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(x, y)); }
    void doubleClickCell(int row, int column) {
        RECT r = cell(row, column);
        doubleClick(r.left + 5, (r.top + r.bottom) / 2);
    }
    // An lParam of 1 is a repeat count of one.
    void key(HWND window, int virtualKey) { SendMessageA(window, WM_KEYDOWN, static_cast<WPARAM>(virtualKey), 1); }
    void type(const char* text) {
        for (const char* p = text; *p; ++p) SendMessageA(edit, WM_CHAR, static_cast<WPARAM>(*p), 1);
    }
    std::string editText() {
        char text[128] = "";
        GetWindowTextA(edit, text, sizeof text);
        return text;
    }
    RECT boxInList() {
        RECT box;
        GetWindowRect(edit, &box);
        // The box's screen rectangle, both corners, is mapped into the list's client coordinates
        // so it can be compared with cell().
        MapWindowPoints(nullptr, list, reinterpret_cast<POINT*>(&box), 2);
        return box;
    }
    int countOf(int mode) {
        int n = 0;
        for (const Exchange& e : owner.exchanges) n += e.mode == mode;
        return n;
    }
    // Dispatches the thread's messages until done() holds or about two seconds have passed.
    template <typename Done>
    void pumpUntil(Done done) {
        DWORD start = GetTickCount();
        // The unsigned subtraction keeps the two-second limit right even when the tick count
        // wraps.
        while (!done() && GetTickCount() - start < 2000) {
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
            // Sleeps until new input arrives or 20 ms pass, instead of spinning.
            if (!done()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        }
    }
    int selectedRow() {
        // The search starts from the beginning and returns -1 when no row is selected.
        return static_cast<int>(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    }

    static HWND dialog;
    Owner owner{};
    HWND list = nullptr, edit = nullptr;
    CellEditor* editor = nullptr;
};
HWND CellEdit::dialog = nullptr;

TEST_F(CellEdit, DoubleClickEditsTheCellAndEnterWritesBack) {
    doubleClickCell(1, 2);
    // A double-click sends exactly one begin, for the cell under the pointer.
    ASSERT_EQ(owner.exchanges.size(), 1u);
    EXPECT_EQ(owner.exchanges[0].mode, CELLEDIT_BEGIN);
    EXPECT_EQ(owner.exchanges[0].row, 1);
    EXPECT_EQ(owner.exchanges[0].column, 2);
    EXPECT_EQ(cellEditCurrentRow(editor), 1);
    EXPECT_TRUE(IsWindowVisible(edit));
    EXPECT_EQ(GetFocus(), edit);
    EXPECT_EQ(editText(), "r1c2");

    // Over the cell: its left edge and top, 3 pixels taller, as wide as the text and "MM".
    RECT c = cell(1, 2), box = boxInList();
    EXPECT_EQ(box.left, c.left);
    EXPECT_EQ(box.top, c.top);
    EXPECT_EQ(box.bottom - box.top, c.bottom - c.top + 3);
    // The starting width is the text's width with "MM" added.
    int expected = static_cast<int>(SendMessageA(list, LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>("r1c2MM")));
    EXPECT_EQ(box.right - box.left, expected);
    DWORD start = 0, end = 0;
    SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 4u);  // caret at the end
    EXPECT_EQ(end, 4u);

    type("!xy");
    key(edit, VK_RETURN);
    // The typed text was appended to the buffer the owner handed out on the begin.
    EXPECT_STREQ(owner.cells[1][2], "r1c2!xy");
    ASSERT_EQ(owner.exchanges.size(), 2u);
    EXPECT_EQ(owner.exchanges[1].mode, CELLEDIT_END);
    EXPECT_EQ(owner.exchanges[1].row, 1);
    EXPECT_EQ(owner.exchanges[1].column, 2);
    EXPECT_EQ(owner.exchanges[1].buffer, "r1c2!xy");  // written before the message
    EXPECT_FALSE(IsWindowVisible(edit));
    // -1 means that no edit is running.
    EXPECT_EQ(cellEditCurrentRow(editor), -1);
}

// Real input: the pointer double-clicks the cell, the keyboard types and presses Enter; the
// messages go through the thread's queue as they do for a user.
TEST_F(CellEdit, RealMouseAndKeyboardInputEditACell) {
    // Input goes to the foreground window: make sure it is ours before typing.
    pumpUntil([&] {
        // SetForegroundWindow is repeated on each pass until it takes effect.
        SetForegroundWindow(dialog);
        return GetForegroundWindow() == dialog;
    });
    ASSERT_EQ(GetForegroundWindow(), dialog);
    RECT target = cell(2, 1);
    // A point 6 pixels inside the cell at its middle height, which is then turned into screen
    // coordinates.
    POINT point{target.left + 6, (target.top + target.bottom) / 2};
    ClientToScreen(list, &point);
    std::vector<INPUT> inputs;
    auto mouse = [&](DWORD flags) {
        INPUT input{};
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = flags;
        // Absolute moves in 0..65535 over the screen, in the same batch as the clicks.
        input.mi.dx = MulDiv(point.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
        input.mi.dy = MulDiv(point.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
        inputs.push_back(input);
    };
    auto keyPress = [&](WORD virtualKey) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = virtualKey;
        inputs.push_back(input);
        input.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(input);
    };
    // Move the pointer first so that both clicks land on the cell.
    mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE);
    // Two press and release pairs in one batch make the double-click.
    for (int click = 0; click < 2; ++click) {
        mouse(MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE);
        mouse(MOUSEEVENTF_LEFTUP | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE);
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    inputs.clear();
    // The input arrives through the queue, so messages are pumped until the edit has begun on row
    // 2.
    pumpUntil([&] { return cellEditCurrentRow(editor) == 2; });
    ASSERT_EQ(cellEditCurrentRow(editor), 2);
    EXPECT_EQ(GetFocus(), edit);
    // 'Q' without Shift types a lowercase q, as checked below.
    keyPress('Q');
    keyPress(VK_RETURN);
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    pumpUntil([&] { return countOf(CELLEDIT_END) > 0; });
    EXPECT_STREQ(owner.cells[2][1], "r2c1q");
    EXPECT_FALSE(IsWindowVisible(edit));
}

TEST_F(CellEdit, BoxGrowsWithTypingButNeverBeyondTheColumn) {
    doubleClickCell(0, 1);
    // The width before typing, which covers the text and "MM".
    int before = boxInList().right - boxInList().left;
    type("abc");
    int grown = boxInList().right - boxInList().left;
    EXPECT_GT(grown, before);
    // Once typing starts, the width is the text's width with "WW" added.
    EXPECT_EQ(grown,
              static_cast<int>(SendMessageA(list, LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>("r0c1abcWW"))));
    type("a long text that is wider than the column");
    // The column's width of 120 caps any further growth.
    EXPECT_EQ(boxInList().right - boxInList().left, kColumnWidth);
}

TEST_F(CellEdit, NothingHappensBelowTheLastRowOrOnAReadOnlyCell) {
    RECT last = cell(kRows - 1, 1);
    // 20 pixels below the last row hits no cell, so no begin is sent.
    doubleClick(last.left + 5, last.bottom + 20);
    EXPECT_TRUE(owner.exchanges.empty());
    EXPECT_FALSE(IsWindowVisible(edit));

    doubleClickCell(2, 0);  // the owner leaves the length at 0
    // The begin is still sent, but the zero length it returns keeps the box hidden and no row is
    // marked as edited.
    ASSERT_EQ(owner.exchanges.size(), 1u);
    EXPECT_EQ(owner.exchanges[0].mode, CELLEDIT_BEGIN);
    EXPECT_FALSE(IsWindowVisible(edit));
    EXPECT_EQ(cellEditCurrentRow(editor), -1);
}

TEST_F(CellEdit, EscapeLeavesTheBufferAndSendsNoEnd) {
    doubleClickCell(3, 1);
    type("changed");
    key(edit, VK_ESCAPE);
    // Escape drops the typed text without touching the buffer.
    EXPECT_STREQ(owner.cells[3][1], "r3c1");
    EXPECT_EQ(countOf(CELLEDIT_END), 0);
    EXPECT_FALSE(IsWindowVisible(edit));
    EXPECT_EQ(cellEditCurrentRow(editor), -1);
}

TEST_F(CellEdit, ArrowKeysWriteAndMoveTheEditClampedToTheRows) {
    doubleClickCell(kRows - 1, 2);
    type("1");
    key(edit, VK_DOWN);  // on the last row: written, then the same cell again
    EXPECT_STREQ(owner.cells[kRows - 1][2], "r4c21");
    EXPECT_EQ(countOf(CELLEDIT_END), 1);
    // Two begins: the first edit and the edit started again on the same row.
    EXPECT_EQ(countOf(CELLEDIT_BEGIN), 2);
    EXPECT_EQ(cellEditCurrentRow(editor), kRows - 1);
    EXPECT_EQ(selectedRow(), kRows - 1);
    EXPECT_TRUE(IsWindowVisible(edit));

    key(edit, VK_UP);
    // Up writes, moves to the row above in the same column, selects that row and puts the box at
    // its top.
    EXPECT_EQ(cellEditCurrentRow(editor), kRows - 2);
    EXPECT_EQ(selectedRow(), kRows - 2);
    EXPECT_EQ(owner.exchanges.back().column, 2);
    EXPECT_EQ(editText(), "r3c2");
    EXPECT_EQ(boxInList().top, cell(kRows - 2, 2).top);

    key(edit, VK_PRIOR);  // a page up reaches the first row
    EXPECT_EQ(cellEditCurrentRow(editor), 0);
    EXPECT_EQ(selectedRow(), 0);
    // Up on the first row stays there.
    key(edit, VK_UP);
    EXPECT_EQ(cellEditCurrentRow(editor), 0);
    // A page down reaches the last row, since all five rows fit in one page here.
    key(edit, VK_NEXT);
    EXPECT_EQ(cellEditCurrentRow(editor), kRows - 1);

    // Tab writes and edits the same cell again.
    type("T");
    int begins = countOf(CELLEDIT_BEGIN);
    key(edit, VK_TAB);
    EXPECT_STREQ(owner.cells[kRows - 1][2], "r4c21T");
    EXPECT_EQ(countOf(CELLEDIT_BEGIN), begins + 1);
    EXPECT_EQ(cellEditCurrentRow(editor), kRows - 1);
    EXPECT_EQ(owner.exchanges.back().column, 2);
}

TEST_F(CellEdit, ClickingAnotherRowOrLosingFocusWritesFirst) {
    doubleClickCell(1, 1);
    type("A");
    RECT other = cell(3, 1);
    // The list looks for the button release before it handles the press.
    PostMessageA(list, WM_LBUTTONUP, 0, MAKELPARAM(other.left + 5, other.top + 3));
    // The press arrives while the edit is running, and the editor writes the text before the other
    // row is handled.
    SendMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(other.left + 5, other.top + 3));
    EXPECT_STREQ(owner.cells[1][1], "r1c1A");
    ASSERT_EQ(countOf(CELLEDIT_END), 1);
    EXPECT_FALSE(IsWindowVisible(edit));

    doubleClickCell(2, 2);
    type("B");
    // Focus leaving the box for the list writes the edit too.
    SetFocus(list);
    EXPECT_STREQ(owner.cells[2][2], "r2c2B");
    EXPECT_EQ(countOf(CELLEDIT_END), 2);

    doubleClickCell(0, 1);
    type("C");
    // Scrolling the list also writes the running edit first.
    SendMessageA(list, WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_STREQ(owner.cells[0][1], "r0c1C");
}

TEST_F(CellEdit, EnterOnTheListEditsTheSelectedRowAtTheKeyboardColumn) {
    key(list, VK_RETURN);  // nothing selected
    EXPECT_TRUE(owner.exchanges.empty());
    LVITEMA state{};
    // Row 2 is selected and focused without a click, so only Enter can start the edit.
    state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&state));
    key(list, VK_RETURN);
    ASSERT_EQ(owner.exchanges.size(), 1u);
    EXPECT_EQ(owner.exchanges[0].row, 2);
    EXPECT_EQ(owner.exchanges[0].column, 1);
    EXPECT_EQ(editText(), "r2c1");
    // Both the list and the box ask for all keys, so Enter, Tab and Escape reach them instead of a
    // dialog manager.
    EXPECT_EQ(SendMessageA(list, WM_GETDLGCODE, 0, 0) & DLGC_WANTALLKEYS, DLGC_WANTALLKEYS);
    EXPECT_EQ(SendMessageA(edit, WM_GETDLGCODE, 0, 0) & DLGC_WANTALLKEYS, DLGC_WANTALLKEYS);
}

TEST_F(CellEdit, RowOutOfViewIsScrolledInBeforeTheBoxIsPlaced) {
    // Forty rows more; the last ones lie below the list's visible area.
    static char extra[] = "more";
    for (int r = kRows; r < kRows + 40; ++r) {
        LVITEMA item{};
        item.mask = LVIF_TEXT;
        item.iItem = r;
        item.pszText = extra;
        SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    }
    RECT client;
    GetClientRect(list, &client);
    // Edit row 3 (it has a buffer), after scrolling it away from view.
    SendMessageA(list, LVM_ENSUREVISIBLE, kRows + 39, FALSE);
    ASSERT_LT(cell(3, 1).top, 0);
    LVITEMA state{};
    state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list, LVM_SETITEMSTATE, 3, reinterpret_cast<LPARAM>(&state));
    // Enter on the selected row 3 must scroll it back into view before the box is placed.
    key(list, VK_RETURN);
    ASSERT_EQ(cellEditCurrentRow(editor), 3);
    RECT box = boxInList();
    EXPECT_GE(box.top, 0);
    EXPECT_LT(box.bottom, client.bottom);
    EXPECT_EQ(box.top, cell(3, 1).top);
}

TEST_F(CellEdit, TextIsLimitedToTheBufferAndCutWhenWritten) {
    // A length of 6 allows 5 characters, which leaves room for the terminating NUL.
    owner.lengths[1][1] = 6;
    doubleClickCell(1, 1);
    EXPECT_EQ(SendMessageA(edit, EM_GETLIMITTEXT, 0, 0), 5);
    type("XYZ");  // only one more character fits
    EXPECT_EQ(editText(), "r1c1X");
    SetWindowTextA(edit, "abcdefgh");  // set around the limit: still cut when written
    key(edit, VK_RETURN);
    // The 8 characters are cut to the 5 that fit before they are written.
    EXPECT_STREQ(owner.cells[1][1], "abcde");
}

TEST_F(CellEdit, CoversTheOldTextBesideANarrowBox) {
    // A long value replaced by one letter: the box shrinks, the list still holds the old text.
    strcpy(owner.cells[1][1], "MMMMMMMMMMMMMM");
    LVITEMA item{};
    item.iSubItem = 1;
    item.pszText = owner.cells[1][1];
    // The list is given the long value, so its old text is wider than the box will be.
    SendMessageA(list, LVM_SETITEMTEXTA, 1, reinterpret_cast<LPARAM>(&item));
    doubleClickCell(1, 1);
    // Select everything so that the typed 'x' replaces the whole text.
    SendMessageA(edit, EM_SETSEL, 0, -1);
    type("x");
    // Paint the list now, so the pixels below are read after drawing.
    RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    RECT c = cell(1, 1), box = boxInList();
    ASSERT_LT(box.right, c.right - 10);
    HDC dc = GetDC(list);
    int white = 0, total = 0;
    // Every pixel between the box and the cell's right edge, inside a 1-pixel border, must be
    // white, so none of the old text shows.
    for (int x = box.right + 1; x < c.right - 1; ++x) {
        for (int y = c.top + 1; y < c.bottom - 1; ++y) {
            white += GetPixel(dc, x, y) == RGB(255, 255, 255);
            ++total;
        }
    }
    ReleaseDC(list, dc);
    EXPECT_EQ(white, total);
}

TEST_F(CellEdit, DestroyWritesARunningEditAndPutsTheListBack) {
    doubleClickCell(4, 1);
    type("Z");
    // Destroying an editor with an edit running writes that edit and returns 1.
    EXPECT_EQ(cellEditDestroy(editor), 1);
    // Cleared so that TearDown does not destroy the editor again.
    editor = nullptr;
    EXPECT_STREQ(owner.cells[4][1], "r4c1Z");
    EXPECT_EQ(countOf(CELLEDIT_END), 1);
    EXPECT_FALSE(IsWindow(edit));
    size_t exchanges = owner.exchanges.size();
    doubleClickCell(2, 1);  // the list is plain again
    // No exchange means the list no longer reaches the destroyed editor.
    EXPECT_EQ(owner.exchanges.size(), exchanges);
    EXPECT_EQ(cellEditDestroy(nullptr), 0);
    // A null editor is destroyed with result 0 and reports no row.
    EXPECT_EQ(cellEditCurrentRow(nullptr), -1);
}

// Without a font of its own the box takes the list's as each edit begins: a list given a larger
// font (the frame's at a higher DPI) edits in that font.
TEST_F(CellEdit, BoxWithoutAFontTakesTheListsFontOfTheMoment) {
    // A negative height asks for a 24-pixel character height.
    HFONT large = CreateFontA(-24, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Tahoma");
    ASSERT_NE(large, nullptr);
    SendMessageA(list, WM_SETFONT, reinterpret_cast<WPARAM>(large), TRUE);
    doubleClickCell(0, 1);
    EXPECT_TRUE(IsWindowVisible(edit));
    // The box uses the list's own font handle.
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(edit, WM_GETFONT, 0, 0)), large);
    key(edit, VK_ESCAPE);
    // The editor is destroyed and the list's font reset before the font is deleted, so no window
    // is left using it.
    cellEditDestroy(editor);
    editor = nullptr;
    SendMessageA(list, WM_SETFONT, 0, FALSE);
    DeleteObject(large);
}

TEST_F(CellEdit, FixedWidthBoxTakesTheWholeColumn) {
    // The default editor is replaced by a fixed-width one, and TearDown destroys the new one.
    cellEditDestroy(editor);
    attach(TRUE);
    doubleClickCell(0, 2);
    // A fixed-width box covers the whole 120-pixel column, and it keeps that width after typing.
    EXPECT_EQ(boxInList().right - boxInList().left, kColumnWidth);
    type("x");
    EXPECT_EQ(boxInList().right - boxInList().left, kColumnWidth);
}

}  // namespace
