// Demonstration program of the window kit: a small database browser built on the MDI frame
// (toolbar, document tabs, status-bar help, window menu), owner-drawn menus in the six colour
// schemes, a dock band that floats in a palette, and document lists edited in place.
// With "--scene NAME" it sets up one picture for scripts/winkit_screenshots.sh and, with
// "--ready FILE", creates FILE once the picture stands.
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>

#include <array>
#include <string>
#include <vector>

#include "cell_edit.h"
#include "coolmenu.h"
#include "dockbar.h"
#include "mdi.h"

namespace {

// ---- Commands ---------------------------------------------------------------------------------

enum Command {
    kNew = 100,
    kOpen = 101,
    kSave = 102,
    kSaveAs = 103,
    kProperties = 104,
    kReadOnly = 105,
    kCompact = 106,
    kRefresh = 111,
    kExit = 112,
    kRecent = 120,
    kRecentFirst = 121,
    kRecords = 130,
    kIndexes = 131,
    kUsers = 132,
    kLog = 133,
    kShowToolbar = 134,
    kShowStatus = 135,
    kSettings = 185,
    kContents = 190,
    kAbout = 191,
    kSchemeFirst = 300,
    kSystemColours = 306,
    kSchemeBox = 400,
};

const char* kRecentFiles[] = {"C:\\Data\\customers.kvr", "C:\\Data\\orders-2026.kvr",
                              "D:\\Archive\\inventory-warehouse-north-2025.kvr"};

int currentScheme = 0;  // 0..5, or 6 for the system colours

// Every return value is either a literal or the c_str() of the static string below, so a returned
// pointer stays valid only until the next call that builds text. Each command id that buildMenuBar
// appends has a case here; the fixed labels put "|"-separated fields after the text, and their
// trailing number matches the toolbar's image number minus 15.
const char* CALLBACK menuText(int id) {
    static std::string text;
    switch (id) {
        case kNew:
            return "&New database...|Ctrl+N|21";
        case kOpen:
            return "&Open...|Ctrl+O|18";
        case kSave:
            return "&Save layout|Ctrl+S|17";
        case kSaveAs:
            return "Save layout &As...";
        case kProperties:
            return "&Properties...|Alt+Enter|2";
        case kReadOnly:
            return "&Read-only";
        case kCompact:
            return "Com&pact";
        case kRefresh:
            return "Re&fresh|F5|20";
        case kExit:
            return "E&xit|Alt+F4|23";
        case kRecent:
            return "Recent &files||15";
        case kRecords:
            return "&Records|Ctrl+R|4";
        case kIndexes:
            return "&Indexes|Ctrl+I|6";
        case kUsers:
            return "&Users|Ctrl+U|7";
        case kLog:
            return "Access &log|Ctrl+L|12";
        case kShowToolbar:
            return "&Toolbar";
        case kShowStatus:
            return "&Status bar";
        case kSettings:
            return "Se&ttings...|F12|24";
        case kContents:
            return "&Contents|F1|19";
        case kAbout:
            return "&About Window Kit Demo...";
        case kSystemColours:
            return "S&ystem colours";
        default:
            break;
    }
    // Ids 121 to 123 map to kRecentFiles[0..2]; for example 122 gives "&2
    // C:\Data\orders-2026.kvr||1", numbered from 1 so the digit serves as the mnemonic.
    if (id >= kRecentFirst && id < kRecentFirst + 3) {
        text = std::string("&") + std::to_string(id - kRecentFirst + 1) + " " + kRecentFiles[id - kRecentFirst] + "||1";
        return text.c_str();
    }
    // Covers ids 300 to 305 only; 306 (kSystemColours) is caught by the switch above, so the
    // scheme index passed on is 0 to 5.
    if (id >= kSchemeFirst && id < kSystemColours) {
        // Zeroed 16-byte buffer, the same size addSchemeBand and selectScheme pass for a scheme
        // name.
        char name[16] = {};
        CoolMenu_ColorSchemeName(id - kSchemeFirst, name);
        text = std::string("&") + name;
        return text.c_str();
    }
    // Every other id falls back to the MDI kit, which supplies the window-menu commands and the
    // document list.
    text = mdiWindowMenuText(id);  // window-menu commands and the list of documents
    return text.c_str();
}

// Status-bar help per command; ids without a case, including the recent files and schemes, get an
// empty string.
const char* CALLBACK helpText(int id) {
    switch (id) {
        case kNew:
            return "Creates a new database";
        case kOpen:
            return "Opens an existing database";
        case kSave:
            return "Saves the layout of the active database";
        case kProperties:
            return "Shows the properties of the active database";
        case kRefresh:
            return "Reads the active database again";
        case kExit:
            return "Ends the demonstration";
        case kRecords:
            return "Shows the records of the active database";
        case kIndexes:
            return "Shows the indexes of the active database";
        case kUsers:
            return "Shows the users connected to the active database";
        case kLog:
            return "Shows the access log of the active database";
        case kSettings:
            return "Changes the program's settings";
        case kContents:
            return "Shows the help contents";
        case kAbout:
            return "Shows version information";
        default:
            return "";
    }
}

// ---- Menus ------------------------------------------------------------------------------------

HMENU buildMenuBar() {
    // Items are appended with empty strings because their labels come from menuText by command id;
    // only the five menu-bar titles carry text here.
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenuA(file, MF_STRING, kNew, "");
    AppendMenuA(file, MF_STRING, kOpen, "");
    AppendMenuA(file, MF_STRING, kSave, "");
    AppendMenuA(file, MF_STRING, kSaveAs, "");
    AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(file, MF_STRING, kProperties, "");
    AppendMenuA(file, MF_STRING | MF_CHECKED, kReadOnly, "");
    AppendMenuA(file, MF_STRING | MF_GRAYED, kCompact, "");
    AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
    HMENU recent = CreatePopupMenu();
    for (int i = 0; i < 3; ++i) AppendMenuA(recent, MF_STRING, kRecentFirst + i, "");
    // Hangs the three recent-file items under the kRecent item, whose own label is "Recent
    // &files||15".
    CoolMenu_AddSubMenu(file, recent, -1, kRecent, 0);
    AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(file, MF_STRING, kExit, "");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");

    HMENU view = CreatePopupMenu();
    const int views[] = {kRecords, kIndexes, kUsers, kLog};
    for (int id : views) AppendMenuA(view, MF_STRING, id, "");
    AppendMenuA(view, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(view, MF_STRING, kRefresh, "");
    AppendMenuA(view, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(view, MF_STRING | MF_CHECKED, kShowToolbar, "");
    AppendMenuA(view, MF_STRING | MF_CHECKED, kShowStatus, "");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(view), "&View");

    HMENU schemes = CreatePopupMenu();
    // Seven items, 300 to 306: six schemes plus kSystemColours, the range selectScheme
    // radio-checks.
    for (int i = 0; i <= 6; ++i) AppendMenuA(schemes, MF_STRING, kSchemeFirst + i, "");
    AppendMenuA(schemes, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(schemes, MF_STRING, kSettings, "");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(schemes), "&Schemes");

    // Left empty; its position among the bar's popups is 3 (File 0, View 1, Schemes 2), which is
    // the windowMenuPosition WinMain gives the kit.
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(CreatePopupMenu()), "&Window");

    HMENU help = CreatePopupMenu();
    AppendMenuA(help, MF_STRING, kContents, "");
    AppendMenuA(help, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(help, MF_STRING, kAbout, "");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), "&Help");
    return bar;
}

HACCEL buildAccelerators() {
    ACCEL keys[] = {
        {FVIRTKEY | FCONTROL, 'N', kNew}, {FVIRTKEY | FCONTROL, 'O', kOpen}, {FVIRTKEY | FCONTROL, 'S', kSave},
        {FVIRTKEY, VK_F5, kRefresh},      {FVIRTKEY, VK_F1, kContents},      {FVIRTKEY, VK_F12, kSettings},
    };
    // Six entries; the table's other Ctrl and Alt shortcuts shown in menuText are labels only.
    return CreateAcceleratorTableA(keys, sizeof keys / sizeof keys[0]);
}

// Takes 0 to 5 for a named scheme or 6 for the system colours, and keeps the menu's radio check
// and the dock-band combo box on the same index.
void selectScheme(int scheme) {
    currentScheme = scheme;
    char name[16] = {};
    CoolMenu_ColorSchemeName(scheme, name);  // "" for the system colours
    CoolMenu_SetColorScheme(name);
    if (HMENU bar = GetMenu(mdiFrameWindow())) {
        // Submenu 2 is Schemes; the radio group spans 300 to 306, so scheme 6 checks System
        // colours. The GetMenu guard skips this while the frame has no menu.
        CheckMenuRadioItem(GetSubMenu(bar, 2), kSchemeFirst, kSystemColours, kSchemeFirst + scheme, MF_BYCOMMAND);
    }
    // The combo box lists the schemes in the same order 0 to 6, so the scheme number is its item
    // index; nothing is sent when the box is not found.
    if (HWND box = GetDlgItem(mdiDockBarWindow(), kSchemeBox)) SendMessageA(box, CB_SETCURSEL, scheme, 0);
}

// ---- Documents: a list of fields, edited in place ----------------------------------------------

constexpr int kListId = 101;
// Control id of the edit box the cell editor places over a cell; editCell finds it by this id.
constexpr int kEditId = 106;

// Per-window state of one document, owned through GWLP_USERDATA: created in WM_CREATE, deleted in
// WM_DESTROY.
struct Document {
    // Each row is Field, Type, Value, in the list's column order; only index 2 is edited.
    std::vector<std::array<std::string, 3>> rows;
    CellEditor* editor = nullptr;
    // Text the cell editor edits in place between CELLEDIT_BEGIN and the commit; its 256 bytes
    // bound an edited value to 255 characters.
    char buffer[256] = {};
};

// Null before WM_CREATE stores the pointer and after WM_DESTROY clears it.
Document* documentOf(HWND window) { return reinterpret_cast<Document*>(GetWindowLongPtrA(window, GWLP_USERDATA)); }

// Adds the three report columns (120, 90 and 220 pixels wide), then one item per row: column 0 is
// inserted with the item, columns 1 and 2 are set as subitems of that row.
void fillList(HWND list, const Document& document) {
    const char* headers[] = {"Field", "Type", "Value"};
    const int widths[] = {120, 90, 220};
    for (int i = 0; i < 3; ++i) {
        LVCOLUMNA column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = const_cast<char*>(headers[i]);
        column.cx = widths[i];
        SendMessageA(list, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&column));
    }
    for (size_t row = 0; row < document.rows.size(); ++row) {
        LVITEMA item{};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(row);
        item.pszText = const_cast<char*>(document.rows[row][0].c_str());
        SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
        for (int column = 1; column < 3; ++column) {
            item.iSubItem = column;
            item.pszText = const_cast<char*>(document.rows[row][column].c_str());
            // The row index goes in wParam; iSubItem picks the column.
            SendMessageA(list, LVM_SETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
        }
    }
}

LRESULT CALLBACK documentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            auto* document = new Document;
            document->rows = {{"Id", "Integer", "1042"},
                              {"Name", "Text (40)", "Northwind Traders"},
                              {"City", "Text (30)", "Bergen"},
                              {"Created", "Date", "2026-03-14 09:30"},
                              {"Balance", "Currency", "12,480.50"},
                              {"Active", "Boolean", "Yes"},
                              {"Notes", "Text (200)", "Prefers delivery on Mondays"}};
            // Stored before the list and editor exist, so that CELLM_EDIT from them can already
            // reach the document.
            SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(document));
            // Created with zero size; WM_SIZE stretches it over the whole client area.
            HWND list = CreateWindowExA(
                0, WC_LISTVIEWA, nullptr,
                WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 0, 0, 0, 0,
                window, reinterpret_cast<HMENU>(kListId), GetModuleHandleA(nullptr), nullptr);
            SendMessageA(list, WM_SETFONT, reinterpret_cast<WPARAM>(mdiSettings().font), 0);
            SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
            fillList(list, *document);
            document->editor = cellEditCreate(window, kListId, kEditId, FALSE, 2, mdiSettings().font);
            break;
        }
        case WM_SIZE: {
            RECT client;
            GetClientRect(window, &client);
            MoveWindow(GetDlgItem(window, kListId), 0, 0, client.right, client.bottom, TRUE);
            break;
        }
        // Two phases: at CELLEDIT_BEGIN the editor is lent the document buffer filled with the
        // current value; any other mode copies the buffer back into the row and the list. Rows
        // outside the vector are ignored.
        case CELLM_EDIT: {
            Document* document = documentOf(window);
            auto* cell = reinterpret_cast<CellEditRecord*>(lParam);
            if (!document || !cell || cell->row < 0 || cell->row >= static_cast<int>(document->rows.size())) return 0;
            std::string& value = document->rows[cell->row][2];
            if (cell->mode == CELLEDIT_BEGIN) {
                // Leaving cell->buffer unset declines the edit for the Field and Type columns.
                if (cell->column != 2) return 0;  // only values can be edited
                // lstrcpynA truncates and always terminates, so a value longer than 255 characters
                // is cut at 255.
                lstrcpynA(document->buffer, value.c_str(), sizeof document->buffer);
                cell->buffer = document->buffer;
                cell->length = sizeof document->buffer;
            } else {
                // Updates the stored row first, then the visible subitem in column 2 from the same
                // buffer.
                value = document->buffer;
                LVITEMA item{};
                item.iSubItem = 2;
                item.pszText = document->buffer;
                SendDlgItemMessageA(window, kListId, LVM_SETITEMTEXTA, cell->row, reinterpret_cast<LPARAM>(&item));
            }
            return 0;
        }
        case MDIM_QUERYCLOSE:
            // Answers yes so documents close without a prompt; they hold nothing to save.
            return IDYES;
        case WM_DESTROY:
            if (Document* document = documentOf(window)) {
                cellEditDestroy(document->editor);
                delete document;
                // Cleared so that any later message finds no document instead of freed memory.
                SetWindowLongPtrA(window, GWLP_USERDATA, 0);
            }
            break;
        default:
            break;
    }
    // Handled messages still reach DefMDIChildProcA; an MDI child must pass WM_SIZE on to it for
    // the frame to track maximised and restored children.
    return DefMDIChildProcA(window, message, wParam, lParam);
}

// ---- Scenes for the screenshots (set up further below) -----------------------------------------

std::string scene;
// File created by signalReady once the scene's picture stands; empty means no signal.
std::string readyFile;
// Set by openMenu and consumed by the first WM_ENTERIDLE from a menu loop, so the signal fires
// once per opened menu.
bool readyWhenMenuIdle = false;  // the picture stands once the opened menu waits for input

// Declared ahead because frameHook calls it before its definition.
void signalReady();

// ---- The frame ---------------------------------------------------------------------------------

// A band of our own beside the toolbar: a drop-down list of the menu schemes.
void addSchemeBand() {
    // The combo box height of 200 includes its drop-down; band.height below uses the box's
    // measured window height instead.
    HWND bar = mdiDockBarWindow();
    HWND box =
        CreateWindowExA(0, "COMBOBOX", nullptr, WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 0, 120, 200,
                        mdiFrameWindow(), reinterpret_cast<HMENU>(kSchemeBox), GetModuleHandleA(nullptr), nullptr);
    SendMessageA(box, WM_SETFONT, reinterpret_cast<WPARAM>(mdiSettings().font), 0);
    for (int i = 0; i <= 6; ++i) {
        // "System colours" is 14 characters plus the terminator, filling 15 of the 16 bytes;
        // entries 0 to 5 are overwritten by the scheme names.
        char name[16] = "System colours";
        if (i < 6) CoolMenu_ColorSchemeName(i, name);
        SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    }
    RECT r;
    GetWindowRect(box, &r);
    DCKBAND band{};
    band.hwnd = box;
    band.id = kSchemeBox;
    band.flags = DCKB_INBAR | DCKB_ETCHED | DCKB_MENU | DCKB_GRIPPER | DCKB_CAPTION;
    lstrcpynA(band.caption, "Menu scheme", sizeof band.caption);
    band.width = 120;
    band.height = r.bottom - r.top;
    band.margin = 3;
    // DCKM_ADD returns the band count, so the new band sits at index count - 1 and the toolbar at
    // index 0.
    int count = static_cast<int>(SendMessageA(bar, DCKM_ADD, 0, reinterpret_cast<LPARAM>(&band)));
    // New bands order after all others; this one belongs on the first row, after the toolbar.
    DCKBAND toolbar{};
    if (count > 0 && SendMessageA(bar, DCKM_GETBAND, 0, reinterpret_cast<LPARAM>(&toolbar)) &&
        SendMessageA(bar, DCKM_GETBAND, count - 1, reinterpret_cast<LPARAM>(&band))) {
        // Moves the band so its left edge lies 4 pixels right of the toolbar and its top matches
        // the toolbar's; for example toolbar right 300, top 0 and band left 0, top 30 give an
        // offset of (304, -30).
        OffsetRect(&band.docked, toolbar.docked.right - band.docked.left + 4, toolbar.docked.top - band.docked.top);
        SendMessageA(bar, DCKM_SETBAND, count - 1, reinterpret_cast<LPARAM>(&band));
        SendMessageA(bar, DCKM_LAYOUT, 1, 0);
    }
}

// Appends the kit's 25 menu images to the toolbar's images (after the 15 standard ones), with
// their key colour transparent.
void addToolbarImages() {
    // The toolbar string in WinMain numbers these appended images from 15, so menu image 21 is
    // toolbar image 36.
    HWND toolbar = mdiToolbarWindow();
    HIMAGELIST images = reinterpret_cast<HIMAGELIST>(SendMessageA(toolbar, TB_GETIMAGELIST, 0, 0));
    HBITMAP strip = static_cast<HBITMAP>(LoadImageA(
        GetModuleHandleA(nullptr), MAKEINTRESOURCEA(COOLMENU_IMAGE_STRIP_ID), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (images && strip) ImageList_AddMasked(images, strip, RGB(255, 66, 255));
    // The strip is released here whether or not it was added.
    if (strip) DeleteObject(strip);
    InvalidateRect(toolbar, nullptr, TRUE);
}

HWND openDocument(const char* path) {
    // The handle lets setUpScene maximise the last document it opened.
    HWND document = mdiCreateChild(path, "", 0, 0);
    return document;
}

// Gets the frame's messages before DefFrameProcA: it adds the scheme band at creation and handles
// the scheme, file and help commands and the scene signal.
LRESULT CALLBACK frameHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            addToolbarImages();
            addSchemeBand();
            // Runs after addSchemeBand so the combo box already exists to receive the selection.
            selectScheme(currentScheme);
            break;
        case WM_COMMAND: {
            int id = LOWORD(wParam);
            if (id == kSchemeBox && HIWORD(wParam) == CBN_SELCHANGE) {
                // lParam is the combo box; its selection index is the scheme number.
                selectScheme(static_cast<int>(SendMessageA(reinterpret_cast<HWND>(lParam), CB_GETCURSEL, 0, 0)));
                return 0;
            }
            if (id >= kSchemeFirst && id <= kSystemColours) {
                selectScheme(id - kSchemeFirst);
                return 0;
            }
            switch (id) {
                case kNew: {
                    // Counts across the whole run, so the first New makes untitled-1.kvr, the next
                    // untitled-2.kvr.
                    static int untitled = 0;
                    std::string name = "C:\\Data\\untitled-" + std::to_string(++untitled) + ".kvr";
                    openDocument(name.c_str());
                    return 0;
                }
                case kOpen: {
                    std::string path = mdiFileDialog(window, "", "Open a database", "TarnDB databases (*.kvr)|*.kvr",
                                                     OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, TRUE);
                    // An empty path means the dialog was cancelled.
                    if (!path.empty()) openDocument(path.c_str());
                    return 0;
                }
                case kExit:
                    // Goes through WM_CLOSE below, so open documents are closed the same way as
                    // when the window is closed.
                    PostMessageA(window, WM_CLOSE, 0, 0);
                    return 0;
                case kAbout:
                    mdiAboutBox(window, "Window Kit Demo", "1.05",
                                "MDI frame, docking bars, owner-drawn menus and in-place cell editing.",
                                "Part of TarnDB.\r\nDrawn entirely by the kit.", "");
                    return 0;
                default:
                    break;
            }
            if (id >= kRecentFirst && id < kRecentFirst + 3) {
                openDocument(kRecentFiles[id - kRecentFirst]);
                return 0;
            }
            break;
        }
        case WM_LBUTTONDBLCLK:  // on the empty client area: open a database
            // Posted as a command with lParam 0, the same form a menu choice takes.
            PostMessageA(window, WM_COMMAND, kOpen, 0);
            return 0;
        case WM_CLOSE:
            // Returns 0 in both cases so DefFrameProcA does not destroy the frame after a refused
            // close.
            if (mdiCloseAll()) DestroyWindow(window);
            return 0;
        case WM_ENTERIDLE:
            // MSGF_MENU means a menu's modal loop is waiting for input, so the opened menu is on
            // screen.
            if (wParam == MSGF_MENU && readyWhenMenuIdle) {
                readyWhenMenuIdle = false;
                signalReady();
            }
            break;
        default:
            break;
    }
    return DefFrameProcA(window, mdiClientWindow(), message, wParam, lParam);
}

// ---- Scenes for the screenshots -----------------------------------------------------------------

void signalReady() {
    // Creates an empty file, truncating any earlier one; a failed create is ignored.
    if (readyFile.empty()) return;
    HANDLE file = CreateFileA(readyFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

// Puts the cursor over a cell of the active document's list and double-clicks there.
void editCell(HWND document, int row, int column) {
    HWND list = GetDlgItem(document, kListId);
    RECT cell{};
    // LVM_GETSUBITEMRECT reads the subitem index from top and the rectangle kind from left.
    cell.top = column;
    cell.left = LVIR_LABEL;
    SendMessageA(list, LVM_GETSUBITEMRECT, row, reinterpret_cast<LPARAM>(&cell));
    // 12 pixels into the cell, halfway down its height.
    POINT at{cell.left + 12, (cell.top + cell.bottom) / 2};
    LVITEMA state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    // Selects and focuses the row first so the double-click acts on it.
    SendMessageA(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&state));
    POINT screen = at;
    ClientToScreen(list, &screen);
    // Moves the real cursor there so the screenshot shows it over the cell.
    SetCursorPos(screen.x, screen.y);
    SendMessageA(list, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    HWND edit = GetDlgItem(document, kEditId);
    // Types the text into the editor's box one WM_CHAR at a time.
    for (char c : std::string(" (head office)")) SendMessageA(edit, WM_CHAR, static_cast<WPARAM>(c), 0);
}

VOID CALLBACK editLater(HWND, UINT, UINT_PTR timer, DWORD) {
    // SetTimer with no window returns a fresh id per call; killing it here makes each of these
    // callbacks run once.
    KillTimer(nullptr, timer);
    HWND document = reinterpret_cast<HWND>(SendMessageA(mdiClientWindow(), WM_MDIGETACTIVE, 0, 0));
    // Row 1, column 2 is the Name row's value, "Northwind Traders".
    if (document) editCell(document, 1, 2);
    signalReady();
}

// Sent as the SC_KEYMENU character, it opens the bar item with that mnemonic: 'f' for &File, 'w'
// for &Window.
char menuKey = 'f';  // mnemonic of the menu-bar item whose menu a scene opens

VOID CALLBACK openMenu(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    // Armed before posting so the menu's first WM_ENTERIDLE in frameHook signals readiness.
    readyWhenMenuIdle = true;
    PostMessageA(mdiFrameWindow(), WM_SYSCOMMAND, SC_KEYMENU, menuKey);  // opens with its first item selected
}

VOID CALLBACK floatPalette(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    HWND frame = mdiFrameWindow();
    HWND bar = mdiDockBarWindow();
    int index = static_cast<int>(SendMessageA(bar, DCKM_INDEXFROMID, kSchemeBox, 0));
    DCKBAND band{};
    SendMessageA(bar, DCKM_GETBAND, index, reinterpret_cast<LPARAM>(&band));
    RECT frameRect;
    GetWindowRect(frame, &frameRect);
    // A 200 by 50 pixel palette placed 60 pixels in from the frame's right and 110 from its
    // bottom; for a frame right edge of 1000 it spans 740 to 940.
    band.floating = RECT{frameRect.right - 260, frameRect.bottom - 160, frameRect.right - 60, frameRect.bottom - 110};
    SendMessageA(bar, DCKM_SETBAND, index, reinterpret_cast<LPARAM>(&band));
    // The floating rectangle is stored first so the change of state uses it.
    SendMessageA(bar, DCKM_SETSTATE, index, DCK_STATE_FLOATING);
    signalReady();
}

// Runs once the message loop of mdiRun has started: opens the three recent files, cascades them
// and highlights Records, then prepares the picture the --scene name asks for. Unknown names
// signal readiness at once.
VOID CALLBACK setUpScene(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    HWND frame = mdiFrameWindow();
    HWND last = nullptr;
    for (const char* path : kRecentFiles) last = openDocument(path);
    SendMessageA(mdiClientWindow(), WM_MDICASCADE, 0, 0);
    // Sent as if the Records menu item were highlighted.
    SendMessageA(frame, WM_MENUSELECT, MAKEWPARAM(kRecords, MF_HILITE), 0);

    const char* schemes[] = {"classic", "royale", "volcano", "olive", "forest", "metal"};
    for (int i = 0; i < 6; ++i) {
        // "menu-" plus the i-th name selects scheme i, so "menu-volcano" selects scheme 2.
        if (scene == std::string("menu-") + schemes[i]) {
            selectScheme(i);
            // Open the menu once the frame is active: a late activation raises the frame over
            // the menu's popup window.
            SetForegroundWindow(frame);
            SetTimer(nullptr, 0, 800, openMenu);
            return;
        }
    }
    if (scene == "window-menu") {
        menuKey = 'w';
        SetForegroundWindow(frame);
        SetTimer(nullptr, 0, 800, openMenu);
        return;
    }
    if (scene == "palette") {
        // Float once the frame is active, so that its activation does not cover the palette.
        SetForegroundWindow(frame);
        SetTimer(nullptr, 0, 800, floatPalette);
        return;
    } else if (scene == "cell") {
        // Maximises the last document opened, the inventory file.
        SendMessageA(mdiClientWindow(), WM_MDIMAXIMIZE, reinterpret_cast<WPARAM>(last), 0);
        // Edit once the frame is active, so that its activation does not take the focus from
        // the edit box (which would end the edit).
        SetTimer(nullptr, 0, 700, editLater);
        return;
    } else if (scene == "about") {
        // Signalled before the About command is even handled.
        signalReady();
        PostMessageA(frame, WM_COMMAND, kAbout, 0);
        return;
    }
    // Scenes without a delayed step signal here.
    signalReady();
}

// Finds the first occurrence of name anywhere in the line and returns the value after it: a quoted
// value up to the closing quote (or the end), otherwise up to the next space. For `--scene palette
// --ready "C:\t.txt"` and "--ready" it returns C:\t.txt; a missing name or value gives "".
std::string argumentAfter(const std::string& line, const std::string& name) {
    size_t at = line.find(name);
    if (at == std::string::npos) return {};
    size_t start = line.find_first_not_of(' ', at + name.size());
    if (start == std::string::npos) return {};
    if (line[start] == '"') {
        size_t end = line.find('"', start + 1);
        return line.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    }
    size_t end = line.find(' ', start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    // A null command line is treated as empty.
    std::string line = commandLine ? commandLine : "";
    scene = argumentAfter(line, "--scene");
    readyFile = argumentAfter(line, "--ready");
    std::string position = argumentAfter(line, "--settings");

    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_TAB_CLASSES};
    InitCommonControlsEx(&controls);
    mdiInitDefaults();
    MdiSettings& settings = mdiSettings();
    // The --settings value, when given, replaces the kit's default settings path.
    if (!position.empty()) settings.settingsPath = position;
    settings.menu = buildMenuBar();
    settings.accelerators = buildAccelerators();
    // Index 3 is the empty Window popup built by buildMenuBar.
    settings.windowMenuPosition = 3;
    // A negative height asks for a character height of 11 logical units.
    settings.font = CreateFontA(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "Tahoma");
    // Only with a scene: the timer fires after mdiRun has created the frame and entered its loop.
    if (!scene.empty()) SetTimer(nullptr, 0, 50, setUpScene);

    // Each field pairs an image with a command id (100 New, 101 Open, 102 Save, 130 to 133 the
    // views, 111 Refresh, 185 Settings, 190 Contents); the first number is the item's menu image
    // plus 15, as in 36 for New's 21. Empty fields separate groups.
    const char* toolbar = "36,100|33,101|32,102||19,130|21,131|22,132|27,133||35,111|39,185||34,190";
    const char* status = "Ready,55%|3 documents,22%,Open documents|Multi-user,-1,Sharing mode";
    return mdiRun("WinkitDemo32", "Window Kit Demo", toolbar, status, frameHook, documentProc, menuText, helpText,
                  TRUE);
}
