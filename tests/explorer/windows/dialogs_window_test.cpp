// The explorer's record editor, layout dialogs and tool dialogs in real windows under wine: each
// test runs the program's entry on a database and drives the dialogs from a thread timer inside
// their modal loops (commands posted to the frame, texts typed into the page's controls, keys
// sent to the cell editor, message boxes answered), then reads back what the engine, the
// document and the settings file hold.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "explorer/dialogs/document_bridge.h"
#include "explorer/document.h"
#include "explorer/explorer.h"
#include "explorer/logic/client_names.h"
#include "explorer/logic/record_edit.h"
#include "explorer_harness.h"
#include "include/tarn32.h"
#include "winkit/mdi.h"

using namespace explorer;
using namespace explorer_test;

namespace {

// ---- A second process on the same file ------------------------------------------------------------

// Started as this program with TARN_MESSAGE_PEER=<database>|<result file>: connects as "Peer"
// on "PEERPC", waits up to 30 seconds for a message and writes it to the result file. Runs
// before the tests start and ends the process.
struct MessagePeer {
    // Runs while the global messagePeer is built, before gtest's main gets control. Without
    // TARN_MESSAGE_PEER it returns at once, so an ordinary test run is unaffected. Only the copy
    // started by MessageReachesAnotherProcessOnTheSameFile, with the variable set, does the peer's
    // work.
    MessagePeer() {
        const char* setting = std::getenv("TARN_MESSAGE_PEER");
        if (!setting) return;
        const std::string value = setting;
        // The variable is split at its first '|'. For example, "C:\t\m.kvr|C:\t\m.txt" gives the
        // database "C:\t\m.kvr" and the result file "C:\t\m.txt".
        const std::string database = value.substr(0, value.find('|'));
        const std::string result = value.substr(value.find('|') + 1);
        DBFHANDLE db = dbfOpenEx(database.c_str(), 1, 0, 1, 0, 0);
        // The exit code stays 1 on every path except the one that writes the message. The test
        // reads this code after the run and expects 0.
        int exitCode = 1;
        if (db && dbfUserEdit(db, "Peer", "PEERPC")) {
            // 300 polls with a 100 ms sleep each come to the 30 seconds, plus the time the calls
            // themselves take.
            for (int i = 0; i < 300; ++i) {
                int64_t length = 0;
                // The error state is cleared before each poll, so an empty poll cannot leave an
                // error behind for the next one.
                dbfClearError();
                // This first call passes no buffer and only asks for the length. A length above
                // zero means a message is waiting.
                if (dbfGetMessage(db, nullptr, nullptr, nullptr, &length) && length > 0) {
                    // One byte more than the reported length is allocated for the text. The string
                    // is cut back to the exact length once it is filled.
                    std::string text(static_cast<size_t>(length) + 1, '\0');
                    int32_t sender = 0;
                    // The second call fills the buffer, the sender and the real length. The sender
                    // is read but never used.
                    dbfGetMessage(db, text.data(), nullptr, &sender, &length);
                    text.resize(static_cast<size_t>(length));
                    // The text goes to a ".part" file first and is then renamed. The test waits
                    // only for the final name, so it never reads a half-written file. The test
                    // deletes the final name before each run, so the rename is not blocked by an
                    // old file.
                    std::ofstream(result + ".part") << text;
                    MoveFileA((result + ".part").c_str(), result.c_str());
                    exitCode = 0;
                    break;
                }
                Sleep(100);
            }
        }
        if (db) dbfClose(db);
        // ExitProcess ends this copy of the program here, so none of the tests run in the peer.
        ExitProcess(static_cast<UINT>(exitCode));
    }
} messagePeer;

// ---- Fixture: the explorer harness, and what the dialogs add ---------------------------------

// Dialog steps get as long as steps that wait on a second process: property sheets and the
// message peer are slow to appear under wine.
constexpr int kDialogStepSeconds = kPeerStepSeconds;

// Every test starts the program from this settings text, except
// SettingsAreWrittenToTheSettingsFile, which passes its own.
constexpr const char* kDialogSettings = "[Settings]\nShowSplash=0\nReloadFile=0\n";

// Runs the program on one database.
int runOn(const std::string& settings, const std::string& database, std::vector<Step> body) {
    // The path is quoted so that a folder with spaces still reaches the program as one argument.
    // Every step of the run gets kDialogStepSeconds.
    return runProgram(settings, "\"" + database + "\"", std::move(body), kDialogStepSeconds);
}

// Returns the bytes of record n of a closed database. It returns an empty string when the file
// does not open, the record cannot be read (for example encrypted and no key given), or its length
// is 0. key is passed to both reads, so an encrypted record can be read with its key, as with
// "k2".
std::string readRecord(const std::string& path, int64_t n, const char* key = nullptr) {
    // The error state is cleared on both sides, so an expected failed read leaves no error for the
    // test's next engine call.
    dbfClearError();
    DBFHANDLE db = dbfOpenEx(path.c_str(), 1, 1, 0, 0, 0);
    int64_t length = 0;
    std::string data;
    // The first read has no buffer and only reports the length. The second fills a string of
    // exactly that size.
    if (db && dbfGetRecordEx(db, n, nullptr, &length, key, nullptr) && length > 0) {
        data.assign(static_cast<size_t>(length), '\0');
        dbfGetRecordEx(db, n, data.data(), &length, key, nullptr);
    }
    if (db) dbfClose(db);
    dbfClearError();
    return data;
}

// A DBFPROP_* property of a closed database, read through the engine (-1 when it cannot be).
int64_t propertyOf(const std::string& path, int32_t property) {
    // value keeps -1 when the file does not open. Errors are cleared afterwards, as in readRecord.
    DBFHANDLE db = dbfOpenEx(path.c_str(), 1, 1, 0, 0, 0);
    int64_t value = -1;
    if (db) dbfProperty(db, property, &value);
    if (db) dbfClose(db);
    dbfClearError();
    return value;
}

// The record count as the engine holds it on disk, read after the program has closed the file.
int64_t recordCountOf(const std::string& path) { return propertyOf(path, DBFPROP_RECORDS); }

// The layout file is written before the program starts, so the document opens with these layouts,
// keys and log settings. The tests see this: the page shows "People", and record 2 is read with
// "k2".
void writeLayoutFile(const std::string& databasePath, const LayoutState& state) {
    std::ofstream(layoutFilePathFor(databasePath), std::ios::binary) << encodeLayoutFile(state);
}

// The search request handed to findTopWindow and its answer. title is used only when messageBox is
// false, and window receives the match.
struct Found {
    std::string title;
    bool messageBox = false;
    HWND window = nullptr;
};

// EnumThreadWindows calls this for each top-level window of the thread. Returning FALSE stops at
// the first match, and TRUE goes on looking.
BOOL CALLBACK findTopWindow(HWND window, LPARAM parameter) {
    auto* found = reinterpret_cast<Found*>(parameter);
    char className[64] = {};
    GetClassNameA(window, className, sizeof className);
    // "#32770" is the system's dialog class. Property sheets and message boxes both have it.
    // Hidden ones are skipped, so a dialog already taken down but not yet destroyed is not picked.
    if (std::string(className) != "#32770" || !IsWindowVisible(window)) return TRUE;
    char title[256] = {};
    GetWindowTextA(window, title, sizeof title);
    // Message boxes: the explorer's caption and the text in a static control of id 0xFFFF.
    const bool isMessageBox = GetDlgItem(window, 0xFFFF) != nullptr && std::string(title) == "TarnDB Explorer";
    // In message-box mode the title is not compared. Otherwise the title must match exactly, so
    // "Edit Record" does not match "Edit Record 2".
    if (found->messageBox ? isMessageBox : found->title == title) {
        found->window = window;
        return FALSE;
    }
    return TRUE;
}

// A visible dialog of this thread with the title, or a visible message box.
HWND dialogTitled(const std::string& title) {
    // Only this thread's windows are searched. The steps run on the program's window thread, so
    // the program's own modal dialogs are found.
    Found found{title, false, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), findTopWindow, reinterpret_cast<LPARAM>(&found));
    return found.window;
}
// The same search in message-box mode. It returns null until a box with the explorer's caption is
// visible.
HWND messageBoxShown() {
    Found found{"", true, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), findTopWindow, reinterpret_cast<LPARAM>(&found));
    return found.window;
}

// The page of a property sheet (its child dialog).
HWND pageOf(HWND sheet) { return FindWindowExA(sheet, nullptr, "#32770", nullptr); }

// The sheet of the command, once shown: fills sheet and page.
std::vector<Step> openSheet(int command, const char* title, HWND* sheet, HWND* page) {
    // Two steps. The first posts the command and finishes at once. Posting, rather than sending,
    // lets the sheet's modal loop start after the step returns, so later steps can run inside that
    // loop. The second step keeps returning false until the sheet and its page both exist. It then
    // fills *sheet and *page for the steps after it.
    return {[command] {
                PostMessageA(mdiFrameWindow(), WM_COMMAND, command, 0);
                return true;
            },
            [title, sheet, page] {
                *sheet = dialogTitled(title);
                // The handles are written through pointers because the test builds its whole body
                // before any window exists. Later steps read the same variables when they run.
                if (!*sheet) return false;
                *page = pageOf(*sheet);
                return *page != nullptr;
            }};
}

// Waits for a message box, keeps its text when text is not null, and answers with button (OK
// unless another is given). The answer is posted, so the box closes in its own loop and the code
// that showed it goes on with that answer.
Step answerBox(std::string* text, int button = IDOK) {
    return [text, button] {
        HWND box = messageBoxShown();
        if (!box) return false;
        if (text) *text = windowText(GetDlgItem(box, 0xFFFF));
        PostMessageA(box, WM_COMMAND, button, 0);
        return true;
    };
}

// Clicks control id of the dialog through a posted WM_COMMAND. A handler that opens another box
// then runs in the dialog's loop rather than inside this step. The HWND is read through the
// pointer when the step runs, not when it is built.
Step press(const HWND* dialog, int id) {
    return once([dialog, id] { PostMessageA(*dialog, WM_COMMAND, id, 0); });
}

// Keeps returning false until the dialog is destroyed. Tests use it after OK or Cancel, so that
// the next step does not find the old sheet.
Step gone(const HWND* dialog) {
    return [dialog] { return !IsWindow(*dialog); };
}

std::string itemText(HWND parent, int id) { return windowText(GetDlgItem(parent, id)); }

// Gives row both the selected and the focused state in one message. Rows count from 0, so row 1 is
// record 2 in the record list.
void selectRow(HWND list, int row) {
    LVITEMA item{};
    item.stateMask = item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
}

// CB_SETCURSEL does not notify the parent, so CBN_SELCHANGE is sent by hand. Without it, the page
// would not react to the new choice, as the Add Index test needs when controls are shown or
// hidden.
void selectCombo(HWND page, int id, int item) {
    SendDlgItemMessageA(page, id, CB_SETCURSEL, item, 0);
    SendMessageA(page, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(page, id)));
}

// Sends WM_KEYDOWN only, with no WM_CHAR. The handler has run before this returns. Where the key
// makes the program show a message box, the tests post the key instead, so the box does not block
// the step.
void key(HWND window, WPARAM virtualKey) { SendMessageA(window, WM_KEYDOWN, virtualKey, 0); }

// Null until the program has an active document. Every step that uses it runs after documentReady.
Document* document() { return activeDocument(); }

// Keeps returning false until a document exists and has counted the expected records. Later steps
// can then rely on its lists being filled.
Step documentReady(int64_t records) {
    return [records] { return document() && document()->recordCount == records; };
}

// A text field at a 1-based position with length bytes. The mask is empty, and the two last values
// are passed as they stand.
FieldDefinition stringField(const char* name, int64_t position, int64_t length) {
    return FieldDefinition{"STRING", name, "", position, length, 100, 0};
}

}  // namespace

// ---- Record editor ------------------------------------------------------------------------------

TEST(ExplorerDialogs, AddRecordThroughALayoutWithInPlaceEditing) {
    // Two records exist, so Add Record offers number 3.
    const std::string path = makeDatabase("add.kvr", numberedRecords(2));
    LayoutState layout;
    // Name covers bytes 1 to 10 and Code covers bytes 15 to 20, so the record built from this
    // layout is 20 bytes long.
    layout.layouts.push_back({"People", {stringField("Name", 1, 10), stringField("Code", 15, 6)}});
    // The active layout counts from 1, so 1 is the only layout here.
    layout.activeLayout = 1;
    writeLayoutFile(path, layout);

    HWND sheet = nullptr, page = nullptr, list = nullptr, edit = nullptr;
    std::string numberBox, afterEnter, afterEscape, afterDown, afterTab, saved, layoutItem;
    bool keyHidden = false, secondEditing = false, keyShownAfterClick = false, keyMaskedAgain = false;
    std::vector<Step> body{documentReady(2)};
    // Cancel first: nothing is written.
    for (Step s : openSheet(131, "Add Record", &sheet, &page)) body.push_back(s);
    // This Cancel comes before any typing. The later count of 3 shows that only the second sheet
    // wrote a record.
    body.push_back(press(&sheet, IDCANCEL));
    body.push_back(gone(&sheet));
    for (Step s : openSheet(131, "Add Record", &sheet, &page)) body.push_back(s);
    // All of these actions go in one step. They send their keys, and none of them opens a message
    // box, so each has taken effect before the next line runs.
    body.push_back(once([&] {
        list = GetDlgItem(page, 101);
        edit = GetDlgItem(page, 106);
        numberBox = itemText(page, 102);
        // Control 105 is the key box. Its style tells whether it starts masked.
        keyHidden = (GetWindowLongA(GetDlgItem(page, 105), GWL_STYLE) & ES_PASSWORD) != 0;
        // Show reveals the key as typed, and hides it again.
        HWND keyBox = GetDlgItem(page, 105);
        SetWindowTextA(keyBox, "s3cret");
        // Clicking 107 removes the password character, where 0 means shown. A second click brings
        // it back.
        SendDlgItemMessageA(page, 107, BM_CLICK, 0, 0);
        keyShownAfterClick = SendMessageA(keyBox, EM_GETPASSWORDCHAR, 0, 0) == 0;
        SendDlgItemMessageA(page, 107, BM_CLICK, 0, 0);
        keyMaskedAgain = SendMessageA(keyBox, EM_GETPASSWORDCHAR, 0, 0) != 0;
        // The key is cleared so the record is saved without encryption and readRecord can read it
        // without a key.
        SetWindowTextA(keyBox, "");
        layoutItem = itemText(page, 100);
        // Enter on the selected row edits its value; Enter again writes it.
        selectRow(list, 0);
        SetFocus(list);
        // Enter on the focused list opens the cell editor (control 106) over the selected row's
        // value. Row 0 is the Name field, and column 1 holds its value.
        key(list, VK_RETURN);
        SetWindowTextA(edit, "Ann");
        key(edit, VK_RETURN);
        afterEnter = listCell(list, 0, 1);
        // Escape drops what was typed.
        selectRow(list, 1);
        key(list, VK_RETURN);
        SetWindowTextA(edit, "dropped");
        key(edit, VK_ESCAPE);
        afterEscape = listCell(list, 1, 1);
        // Down writes and goes on editing the next field; Tab writes and stays on it.
        selectRow(list, 0);
        key(list, VK_RETURN);
        SetWindowTextA(edit, "Anna");
        // Down writes "Anna" into row 0 and moves the open editor to row 1. That is why the editor
        // is still visible just below.
        key(edit, VK_DOWN);
        afterDown = listCell(list, 0, 1);
        secondEditing = IsWindowVisible(edit) != 0;
        SetWindowTextA(edit, "CODE12345");  // cut to the field's 6 bytes: 5 characters and a NUL
        // Tab writes the text into row 1 and keeps the editor on that row.
        key(edit, VK_TAB);
        afterTab = listCell(list, 1, 1);
        // Escape closes the editor left open by Tab, so no edit is pending when OK is pressed.
        key(edit, VK_ESCAPE);
    }));
    // OK, then the success box, then the sheet must close. The box text holds the new record's
    // number.
    body.push_back(press(&sheet, IDOK));
    body.push_back(answerBox(&saved));
    body.push_back(gone(&sheet));
    runOn(kDialogSettings, path, body);

    EXPECT_EQ(failure, "");
    EXPECT_EQ(numberBox, "3");
    EXPECT_TRUE(keyHidden);
    EXPECT_TRUE(keyShownAfterClick);
    EXPECT_TRUE(keyMaskedAgain);
    EXPECT_EQ(layoutItem, "People");
    EXPECT_EQ(afterEnter, "Ann");
    EXPECT_EQ(afterEscape, "");
    EXPECT_EQ(afterDown, "Anna");
    EXPECT_TRUE(secondEditing);
    EXPECT_EQ(afterTab, "CODE1");
    EXPECT_EQ(saved, "The data was saved successfully at record number #3");
    EXPECT_EQ(recordCountOf(path), 3);
    // Traced through the layout: "Anna" and 6 NULs fill bytes 1 to 10, bytes 11 to 14 stay 4 NULs,
    // and "CODE1" with its NUL fills bytes 15 to 20. That is 4 + 10 + 5 + 1 = 20 bytes.
    std::string expected = std::string("Anna") + std::string(10, '\0') + "CODE1" + '\0';
    EXPECT_EQ(readRecord(path, 3), expected);
}

// With no layout file, the editor shows the whole record as one value, and the sheet keeps the
// record's own number.
TEST(ExplorerDialogs, EditRecordWithoutLayoutKeepsItsNumber) {
    const std::string path = makeDatabase("edit.kvr", numberedRecords(3));
    HWND sheet = nullptr, page = nullptr;
    std::string noSelection, value, number, saved;
    bool numberEnabled = true, insertEnabled = true;
    // The window selects the first row when it fills the list: take the selection away first.
    std::vector<Step> body{documentReady(3), once([] {
                               LVITEMA none{};
                               none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
                               // Item -1 applies the state to every row, and a state of 0 clears
                               // selection and focus on all of them. Edit Record is then posted
                               // with nothing selected.
                               SendMessageA(document()->recordList, LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                                            reinterpret_cast<LPARAM>(&none));
                               PostMessageA(mdiFrameWindow(), WM_COMMAND, 132, 0);
                           }),
                           answerBox(&noSelection), once([] { selectRow(document()->recordList, 1); })};
    for (Step s : openSheet(132, "Edit Record", &sheet, &page)) body.push_back(s);
    body.push_back(once([&] {
        HWND list = GetDlgItem(page, 101);
        value = listCell(list, 0, 1);
        number = itemText(page, 102);
        // Number box 102 and control 103 are disabled when editing, so the record cannot be moved
        // to another number.
        numberEnabled = IsWindowEnabled(GetDlgItem(page, 102)) != 0;
        insertEnabled = IsWindowEnabled(GetDlgItem(page, 103)) != 0;
        selectRow(list, 0);
        key(list, VK_RETURN);
        SetWindowTextA(GetDlgItem(page, 106), "changed");
        key(GetDlgItem(page, 106), VK_RETURN);
    }));
    body.push_back(press(&sheet, IDOK));
    body.push_back(answerBox(&saved));
    body.push_back(gone(&sheet));
    runOn(kDialogSettings, path, body);

    EXPECT_EQ(failure, "");
    EXPECT_EQ(noSelection, "You must first select a record before continuing.");
    EXPECT_EQ(value, "record 00002");
    EXPECT_EQ(number, "2");
    EXPECT_FALSE(numberEnabled);
    EXPECT_FALSE(insertEnabled);
    EXPECT_EQ(saved, "The data was saved successfully at record number #2");
    EXPECT_EQ(recordCountOf(path), 3);
    // Edited without a layout: the whole record of 5192 bytes, the typed text and nothing of
    // the old value after it.
    const std::string record = readRecord(path, 2);
    ASSERT_EQ(record.size(), 5192u);
    // The 5192-byte record is "changed" (7 bytes) followed by 5185 NULs, with none of "record
    // 00002" left in it.
    EXPECT_EQ(record, "changed" + std::string(5185, '\0'));
    // The neighbouring record is read to show that only record 2 was written.
    EXPECT_EQ(readRecord(path, 1), "record 00001");
}

TEST(ExplorerDialogs, BadRecordNumberAndRefusedWriteLeaveTheFileAlone) {
    const std::string path = makeDatabase("badnumber.kvr", numberedRecords(2));
    HWND sheet = nullptr, page = nullptr;
    std::string numberMessage, engineMessage;
    bool stillOpen = false;
    std::vector<Step> body{documentReady(2)};
    for (Step s : openSheet(131, "Add Record", &sheet, &page)) body.push_back(s);
    // Number 9 is out of range: with two records, numbers 1 to 3 are accepted, 3 being the append.
    body.push_back(once([&] { SetWindowTextA(GetDlgItem(page, 102), "9"); }));
    body.push_back(press(&sheet, IDOK));
    body.push_back(answerBox(&numberMessage));
    // A key of 129 characters is longer than the engine takes: the error box, nothing written.
    body.push_back(once([&] {
        SetWindowTextA(GetDlgItem(page, 102), "3");
        // A limit of 0 lifts the edit box's own text limit, so all 129 characters reach the dialog
        // and only the engine refuses them.
        SendDlgItemMessageA(page, 105, EM_LIMITTEXT, 0, 0);
        SetWindowTextA(GetDlgItem(page, 105), std::string(129, 'k').c_str());
    }));
    body.push_back(press(&sheet, IDOK));
    body.push_back(answerBox(&engineMessage));
    // After the engine's error the sheet must still be open, so the user can correct the input.
    // Cancel then closes it.
    body.push_back(once([&] { stillOpen = IsWindow(sheet) != 0; }));
    body.push_back(press(&sheet, IDCANCEL));
    body.push_back(gone(&sheet));
    runOn(kDialogSettings, path, body);

    EXPECT_EQ(failure, "");
    EXPECT_EQ(numberMessage, "9 is not a valid record number. Please enter a number from 1 to 3.");
    EXPECT_EQ(engineMessage.rfind("An error was detected performing this operation.", 0), 0u) << engineMessage;
    EXPECT_TRUE(stillOpen);
    // Neither failed OK added a record.
    EXPECT_EQ(recordCountOf(path), 2);
}

// Record 2 encrypted with "k2", record 3 bytes that are not text.
std::string makeGuardedDatabase() {
    // One numbered record goes first, so the two records added below become records 2 and 3.
    const std::string path = makeDatabase("guarded.kvr", numberedRecords(1));
    DBFHANDLE db = dbfOpenEx(path.c_str(), 0, 0, 0, 0, 0);
    const std::string secret = "secret data";
    // Record number 0 appends here. The record is written encrypted with the key "k2".
    dbfSetRecordEx(db, 0, secret.data(), static_cast<int64_t>(secret.size()), 0, "k2", 0, 0, nullptr, nullptr);
    // The length 17 is given explicitly because the literal holds a NUL and a 0x01 byte, which a
    // plain string literal would cut off or lose.
    const std::string binary("Carrow\0Fisheries\x01", 17);
    dbfSetRecord(db, 0, binary.data(), static_cast<int64_t>(binary.size()), nullptr);
    dbfClose(db);
    dbfClearError();
    LayoutState layout;
    // The layout file gives the document the key "k2". With it the editor can show record 2 and
    // keep it encrypted on save.
    layout.keys = "k2";
    writeLayoutFile(path, layout);
    return path;
}

// Opens Edit Record on record `record` once the document shows it.
std::vector<Step> editRecord(int64_t record, HWND* sheet, HWND* page) {
    // Rows count from 0, so record n is row n - 1.
    std::vector<Step> body{once([record] { selectRow(document()->recordList, static_cast<int>(record - 1)); })};
    for (Step s : openSheet(132, "Edit Record", sheet, page)) body.push_back(s);
    return body;
}

TEST(ExplorerDialogs, EditorKeepsEncryptionAndDoesNotTypeOverRecordsThatAreNotText) {
    const std::string path = makeGuardedDatabase();
    HWND sheet = nullptr, page = nullptr;
    std::string encryptedNotice, keyBox, unencryptedQuestion, saved, binaryValue, binaryNotice, binaryRefusal;
    bool stillOpen = false;
    std::vector<Step> body{documentReady(3)};
    // The encrypted record, saved untouched: it keeps its key.
    for (Step s : editRecord(2, &sheet, &page)) body.push_back(s);
    body.push_back(once([&] {
        // Control 108 is the notice line, and 105 is the key box, which shows the key the record
        // was read with.
        encryptedNotice = itemText(page, 108);
        keyBox = itemText(page, 105);
    }));
    // Saved without changes. The checks below show it is still unreadable without "k2" and reads
    // back with it.
    body.push_back(press(&sheet, IDOK));
    body.push_back(answerBox(&saved));
    body.push_back(gone(&sheet));
    // The key cleared: asked first; No keeps the dialog open.
    for (Step s : editRecord(2, &sheet, &page)) body.push_back(s);
    // With the key box empty, saving would write record 2 unencrypted, so OK first asks a
    // question. The answer No keeps the sheet.
    body.push_back(once([&] { SetWindowTextA(GetDlgItem(page, 105), ""); }));
    body.push_back(press(&sheet, IDOK));
    body.push_back(answerBox(&unencryptedQuestion, IDNO));
    body.push_back(once([&] { stillOpen = IsWindow(sheet) != 0; }));
    body.push_back(press(&sheet, IDCANCEL));
    body.push_back(gone(&sheet));
    // Bytes that are not text: shown in hex, not edited as characters, saved as they were.
    for (Step s : editRecord(3, &sheet, &page)) body.push_back(s);
    body.push_back(once([&] {
        HWND list = GetDlgItem(page, 101);
        binaryValue = listCell(list, 0, 1);
        binaryNotice = itemText(page, 108);
        selectRow(list, 0);
        SetFocus(list);
        // The key is posted because the refusal shows a message box. A sent key would block this
        // step until the box was answered.
        PostMessageA(list, WM_KEYDOWN, VK_RETURN, 0);
    }));
    body.push_back(answerBox(&binaryRefusal));
    body.push_back(press(&sheet, IDOK));
    // The save box after OK. Only its presence matters here.
    body.push_back(answerBox(nullptr));
    body.push_back(gone(&sheet));
    runOn(kDialogSettings, path, body);

    EXPECT_EQ(failure, "");
    EXPECT_NE(encryptedNotice.find("This record is encrypted"), std::string::npos) << encryptedNotice;
    EXPECT_EQ(keyBox, "k2");
    EXPECT_EQ(saved, "The data was saved successfully at record number #2");
    EXPECT_EQ(readRecord(path, 2), "");  // still unreadable without its key
    EXPECT_EQ(readRecord(path, 2, "k2"), "secret data");
    EXPECT_NE(unencryptedQuestion.find("is encrypted"), std::string::npos) << unencryptedQuestion;
    EXPECT_TRUE(stillOpen);
    // The first eight bytes of record 3, "Carrow", NUL and "F", shown as hex pairs.
    EXPECT_EQ(binaryValue.rfind("43 61 72 72 6F 77 00 46 ", 0), 0u) << binaryValue;
    EXPECT_NE(binaryNotice.find("not text"), std::string::npos) << binaryNotice;
    EXPECT_EQ(binaryRefusal, kBinaryRecordText);
    // The 17 bytes come back unchanged, the embedded NUL and the trailing 0x01 included.
    EXPECT_EQ(readRecord(path, 3), std::string("Carrow\0Fisheries\x01", 17));
}

TEST(ExplorerDialogs, NumbersAreStoredAsNumbersTextsLeaveNoTailAndAddAsksBeforeReplacing) {
    // Four zero bytes for the count, then 12 bytes of text. The layout's city field reads 13 bytes
    // of it.
    const std::string record = std::string(4, '\0') + "AberdeenPete";
    const std::string path = makeDatabase("numbers.kvr", {record});
    LayoutState layout;
    // Count is a LONG in bytes 1 to 4, and City is 13 text bytes in bytes 5 to 17.
    layout.layouts.push_back({"Row", {FieldDefinition{"LONG", "Count", "", 1, 4, 100, 0}, stringField("City", 5, 13)}});
    layout.activeLayout = 1;
    writeLayoutFile(path, layout);

    HWND sheet = nullptr, page = nullptr;
    std::string notANumber, spaceMessage, replaceQuestion, saved, count, city;
    bool stillOpen = false;
    // Selects a row, opens the cell editor on it and types text, leaving the editor open. The
    // caller ends the edit with Enter.
    auto typeInto = [&](int row, const char* text) {
        HWND list = GetDlgItem(page, 101);
        selectRow(list, row);
        SetFocus(list);
        key(list, VK_RETURN);
        SetWindowTextA(GetDlgItem(page, 106), text);
    };
    std::vector<Step> body{documentReady(1)};
    for (Step s : editRecord(1, &sheet, &page)) body.push_back(s);
    body.push_back(once([&] {
        typeInto(0, "1019");
        key(GetDlgItem(page, 106), VK_RETURN);
        typeInto(1, "Aberdeen");
        key(GetDlgItem(page, 106), VK_RETURN);
        typeInto(0, "12abc");  // refused when the edit ends: a message box, so posted
        // The refused edit's box must be answered by the next step. The count then still shows the
        // last accepted value, 1019.
        PostMessageA(GetDlgItem(page, 106), WM_KEYDOWN, VK_RETURN, 0);
    }));
    body.push_back(answerBox(&notANumber));
    body.push_back(once([&] {
        count = listCell(GetDlgItem(page, 101), 0, 1);
        city = listCell(GetDlgItem(page, 101), 1, 1);
    }));
    body.push_back(press(&sheet, IDOK));
    body.push_back(answerBox(&saved));
    body.push_back(gone(&sheet));
    // Add Record onto record 1: a key with a space is refused in the editor's words, then the
    // replacement is asked for; No keeps the dialog and the record.
    for (Step s : openSheet(131, "Add Record", &sheet, &page)) body.push_back(s);
    body.push_back(once([&] {
        // Record 1 already exists, so this Add Record would replace it. The key with a space is
        // refused first.
        SetWindowTextA(GetDlgItem(page, 102), "1");
        SetWindowTextA(GetDlgItem(page, 105), "two words");
    }));
    body.push_back(press(&sheet, IDOK));
    body.push_back(answerBox(&spaceMessage));
    // With the key empty, OK reaches the replace question. The answer No keeps the sheet open.
    body.push_back(once([&] { SetWindowTextA(GetDlgItem(page, 105), ""); }));
    body.push_back(press(&sheet, IDOK));
    body.push_back(answerBox(&replaceQuestion, IDNO));
    body.push_back(once([&] { stillOpen = IsWindow(sheet) != 0; }));
    body.push_back(press(&sheet, IDCANCEL));
    body.push_back(gone(&sheet));
    runOn(kDialogSettings, path, body);

    EXPECT_EQ(failure, "");
    EXPECT_NE(notANumber.find("\"12abc\" is not a number"), std::string::npos) << notANumber;
    EXPECT_EQ(count, "1019");
    EXPECT_EQ(city, "Aberdeen");
    EXPECT_EQ(saved, "The data was saved successfully at record number #1");
    // 1019 is 0x03FB, stored low byte first as FB 03 00 00. "Aberdeen" fills 8 of the 13 city
    // bytes and NULs fill the other 5, so nothing of "Pete" remains.
    EXPECT_EQ(readRecord(path, 1), std::string("\xFB\x03\0\0", 4) + "Aberdeen" + std::string(5, '\0'));
    EXPECT_EQ(spaceMessage, kKeyWithSpaceText);
    EXPECT_EQ(replaceQuestion, "Record #1 already exists. Replace it with this record?");
    EXPECT_TRUE(stillOpen);
    // The refused replacement added no record and changed the count.
    EXPECT_EQ(recordCountOf(path), 1);
}

// Shift held or released in this thread's key state, as a key message's receiver reads it.
void holdShift(bool down) {
    // Rewrites the thread's keyboard state, which GetKeyState reads. A window handling the sent
    // Tab then sees Shift as held, with no real key press.
    BYTE state[256] = {};
    GetKeyboardState(state);
    // The high bit (0x80) of a key's state byte marks it as down.
    state[VK_SHIFT] = down ? 0x80 : 0;
    SetKeyboardState(state);
}

TEST(ExplorerDialogs, KeyboardReachesTheListOpensRecordsAndNeverPressesOkByEnter) {
    const std::string path = makeDatabase("keyboard.kvr", numberedRecords(3));
    LayoutState layout;
    layout.layouts.push_back({"Two", {stringField("A", 1, 6), stringField("B", 7, 6)}});
    layout.activeLayout = 1;
    writeLayoutFile(path, layout);
    HWND sheet = nullptr, page = nullptr, query = nullptr;
    std::vector<std::string> focusOrder;
    std::string openedNumber, shortcutNumber, foundOpened;
    bool focusInList = false, editorOpen = false;
    int rowAfterEnter = -1;
    std::vector<int64_t> found;
    // Names the focused window for comparison. Anything other than the tree, the record list or
    // the tabs counts as "other".
    auto nameOfFocus = [] {
        HWND focus = GetFocus();
        Document* d = document();
        return focus == d->tree ? "tree" : focus == d->recordList ? "list" : focus == d->tabs ? "tabs" : "other";
    };
    std::vector<Step> body{documentReady(3), once([&] {
                               Document* d = document();
                               // Tab from the tree goes to the list, then the tabs, then back to
                               // the tree. Shift+Tab from the tree goes back to the tabs, which is
                               // the expected order {"list", "tabs", "tree", "tabs"}.
                               SetFocus(d->tree);
                               key(d->tree, VK_TAB);
                               focusOrder.push_back(nameOfFocus());
                               key(GetFocus(), VK_TAB);
                               focusOrder.push_back(nameOfFocus());
                               key(GetFocus(), VK_TAB);
                               focusOrder.push_back(nameOfFocus());
                               holdShift(true);
                               key(GetFocus(), VK_TAB);
                               focusOrder.push_back(nameOfFocus());
                               // Shift is released again before the following keys are sent.
                               holdShift(false);
                               // Enter on a record opens it.
                               selectRow(d->recordList, 1);
                               SetFocus(d->recordList);
                               // The key is posted because Enter opens the modal editor. The next
                               // step waits for it.
                               PostMessageA(d->recordList, WM_KEYDOWN, VK_RETURN, 0);
                           }),
                           [&] {
                               sheet = dialogTitled("Edit Record");
                               page = sheet ? pageOf(sheet) : nullptr;
                               return page != nullptr;
                           },
                           once([&] {
                               openedNumber = itemText(page, 102);
                               // Enter in the cell editor keeps the value and goes to the next row.
                               HWND list = GetDlgItem(page, 101);
                               selectRow(list, 0);
                               SetFocus(list);
                               key(list, VK_RETURN);
                               SetWindowTextA(GetDlgItem(page, 106), "typed");
                               key(GetDlgItem(page, 106), VK_RETURN);
                               // After Enter in the cell editor, focus must be back on the list,
                               // with the selection moved from row 0 to row 1.
                               focusInList = GetFocus() == list;
                               // LVM_GETNEXTITEM from -1 with LVNI_SELECTED returns the first
                               // selected row, or -1 when there is none.
                               rowAfterEnter = static_cast<int>(SendMessageA(list, LVM_GETNEXTITEM, -1, LVNI_SELECTED));
                           }),
                           once([&] { editorOpen = IsWindow(sheet) != 0; }), press(&sheet, IDCANCEL), gone(&sheet),
                           // Ctrl+E edits the selected record.
                           once([&] {
                               // The frame is brought to the foreground so the key pressed through
                               // pressKey reaches this program.
                               SetForegroundWindow(mdiFrameWindow());
                               selectRow(document()->recordList, 2);
                               SetFocus(document()->recordList);
                               pressKey('E', true);
                           }),
                           [&] {
                               sheet = dialogTitled("Edit Record");
                               page = sheet ? pageOf(sheet) : nullptr;
                               if (page) shortcutNumber = itemText(page, 102);
                               return page != nullptr;
                           },
                           press(&sheet, IDCANCEL), gone(&sheet)};
    // Enter in the query box runs the search.
    for (Step s : openSheet(170, "Data Search", &sheet, &page)) body.push_back(s);
    body.push_back(once([&] {
        query = GetDlgItem(page, 100);
        // "00003" appears only in record 3, so the search finds exactly that record.
        SetWindowTextA(query, "00003");
        SetFocus(query);
        // Enter is posted to the query box. The search runs, and the sheet closes, which the next
        // step waits for.
        PostMessageA(query, WM_KEYDOWN, VK_RETURN, 0);
    }));
    body.push_back(gone(&sheet));
    // A double click on a record found opens it.
    static NMHDR doubleClick{};
    // WM_NOTIFY carries a pointer to the NMHDR. The structure is static so it still exists when
    // the posted message is handled after this step. Its idFrom of 107 matches the wParam.
    body.push_back(once([&] {
        found = bridge::searchResults(*document());
        selectRow(document()->searchList, 0);
        doubleClick = NMHDR{document()->searchList, 107, static_cast<UINT>(NM_DBLCLK)};
        PostMessageA(document()->window, WM_NOTIFY, 107, reinterpret_cast<LPARAM>(&doubleClick));
    }));
    body.push_back([&] {
        sheet = dialogTitled("Edit Record");
        page = sheet ? pageOf(sheet) : nullptr;
        if (page) foundOpened = itemText(page, 102);
        return page != nullptr;
    });
    body.push_back(press(&sheet, IDCANCEL));
    body.push_back(gone(&sheet));
    runOn(kDialogSettings, path, body);

    EXPECT_EQ(failure, "");
    EXPECT_EQ(focusOrder, (std::vector<std::string>{"list", "tabs", "tree", "tabs"}));
    EXPECT_EQ(openedNumber, "2");
    EXPECT_TRUE(focusInList);
    EXPECT_EQ(rowAfterEnter, 1);
    EXPECT_TRUE(editorOpen);
    EXPECT_EQ(shortcutNumber, "3");
    EXPECT_EQ(found, (std::vector<int64_t>{3}));
    EXPECT_EQ(foundOpened, "3");
    // Every editor in this test was cancelled, so record 2 still holds its original text.
    EXPECT_EQ(readRecord(path, 2), "record 00002");  // cancelled: nothing written
}

TEST(ExplorerDialogs, RecordEditorClosesWhenItsDocumentGoesAway) {
    const std::string path = makeDatabase("orphan.kvr", numberedRecords(1));
    HWND sheet = nullptr, page = nullptr;
    int documentsLeft = -1;
    std::vector<Step> body{documentReady(1)};
    for (Step s : openSheet(131, "Add Record", &sheet, &page)) body.push_back(s);
    // As when another user disconnects this one: the document window goes at once.
    body.push_back(
        once([] { SendMessageA(mdiClientWindow(), WM_MDIDESTROY, reinterpret_cast<WPARAM>(document()->window), 0); }));
    // The document is already destroyed when OK is pressed. The sheet must close without writing.
    body.push_back(press(&sheet, IDOK));
    body.push_back(gone(&sheet));
    body.push_back(once([&] { documentsLeft = mdiDocumentCount(); }));
    runOn(kDialogSettings, path, body);

    EXPECT_EQ(failure, "");
    EXPECT_EQ(documentsLeft, 0);
    // The record count is unchanged, so nothing was written.
    EXPECT_EQ(recordCountOf(path), 1);
}

// ---- Layouts ------------------------------------------------------------------------------------

TEST(ExplorerDialogs, LayoutCreatedThenCancelledChangesNothingThenOkInstallsIt) {
    const std::string path = makeDatabase("layouts.kvr", numberedRecords(1));
    HWND sheet = nullptr, page = nullptr, fields = nullptr;
    std::string blankName, positionMessage, previewCell;
    size_t layoutsAfterCancel = 99;
    bool modifiedAfterCancel = true;
    int previewColumns = 0, recordColumns = 0;
    LayoutState after;
    bool modifiedAfterOk = false;

    // The same field setup is run twice: before the Cancel that must change nothing, and before
    // the OK that must install it. page and fields are read at run time, so each run uses that
    // run's dialogs.
    auto configureFields = [&](std::vector<Step>& body) {
        body.push_back(once([&] { SetWindowTextA(GetDlgItem(page, 100), "Orders"); }));
        body.push_back(press(&page, 101));  // "&Edit"
        // The assignment stores the Field Configuration dialog once it appears, and the step ends
        // when it is found.
        body.push_back([&] { return (fields = dialogTitled("Field Configuration")) != nullptr; });
        body.push_back(once([&] {
            SetWindowTextA(GetDlgItem(fields, 109), "Item");
            // Position 0 is refused as not 1-based, which gives the box answered next.
            SetWindowTextA(GetDlgItem(fields, 111), "0");
        }));
        body.push_back(press(&fields, 104));
        body.push_back(answerBox(&positionMessage));
        body.push_back(once([&] {
            SetWindowTextA(GetDlgItem(fields, 111), "1");
            SetWindowTextA(GetDlgItem(fields, 112), "6");
        }));
        body.push_back(press(&fields, 104));
        // Adding is posted, so this waits until the field list shows the first field before the
        // second field is typed.
        body.push_back(waitUntil([&] { return SendDlgItemMessageA(fields, 103, LVM_GETITEMCOUNT, 0, 0) == 1; }));
        body.push_back(once([&] {
            SetWindowTextA(GetDlgItem(fields, 109), "Count");
            SendDlgItemMessageA(fields, 108, CB_SETCURSEL, 3, 0);  // "Word (2 bytes)"
            SetWindowTextA(GetDlgItem(fields, 111), "8");
            SetWindowTextA(GetDlgItem(fields, 112), "2");
            // Control 110 takes the mask. The checks expect "000" stored with the WORD field.
            SetWindowTextA(GetDlgItem(fields, 110), "000");
        }));
        body.push_back(press(&fields, 104));
        body.push_back(waitUntil([&] { return SendDlgItemMessageA(fields, 103, LVM_GETITEMCOUNT, 0, 0) == 2; }));
        // Closes Field Configuration. The layouts sheet stays open for its own OK or Cancel.
        body.push_back(press(&fields, IDOK));
        body.push_back(gone(&fields));
    };

    std::vector<Step> body{documentReady(1)};
    for (Step s : openSheet(180, "Record Field Layouts", &sheet, &page)) body.push_back(s);
    // Edit is pressed before any name is typed, so the blank-name box comes first. configureFields
    // then types "Orders".
    body.push_back(press(&page, 101));
    body.push_back(answerBox(&blankName));
    configureFields(body);
    body.push_back(press(&sheet, IDCANCEL));
    body.push_back(gone(&sheet));
    body.push_back(once([&] {
        // After Cancel the document must hold no layout and no unsaved change.
        layoutsAfterCancel = document()->layout.layouts.size();
        modifiedAfterCancel = document()->modified;
    }));
    for (Step s : openSheet(180, "Record Field Layouts", &sheet, &page)) body.push_back(s);
    configureFields(body);
    body.push_back(once([&] {
        HWND preview = GetDlgItem(page, 103);
        // The number of preview columns comes from the list's header control.
        HWND header = reinterpret_cast<HWND>(SendMessageA(preview, LVM_GETHEADER, 0, 0));
        previewColumns = static_cast<int>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0));
        previewCell = listCell(preview, 0, 1);
    }));
    body.push_back(press(&sheet, IDOK));
    body.push_back(gone(&sheet));
    body.push_back(once([&] {
        after = document()->layout;
        modifiedAfterOk = document()->modified;
        // The record list's columns are counted after OK, to show the new layout is applied there
        // too.
        HWND header = reinterpret_cast<HWND>(SendMessageA(document()->recordList, LVM_GETHEADER, 0, 0));
        recordColumns = static_cast<int>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0));
        document()->modified = false;  // no save prompt at the end of the test
    }));
    runOn(kDialogSettings, path, body);

    EXPECT_EQ(failure, "");
    EXPECT_EQ(blankName, "You must enter a name for the new layout before continuing.");
    EXPECT_EQ(positionMessage, "The position field must be a 1-based value.");
    EXPECT_EQ(layoutsAfterCancel, 0u);
    EXPECT_FALSE(modifiedAfterCancel);
    EXPECT_EQ(previewColumns, 2);
    EXPECT_EQ(previewCell, "099");
    ASSERT_EQ(after.layouts.size(), 1u);
    EXPECT_EQ(after.activeLayout, 1);
    ASSERT_EQ(after.layouts[0].fields.size(), 2u);
    EXPECT_EQ(after.layouts[0].fields[1].typeName, "WORD");
    EXPECT_EQ(after.layouts[0].fields[1].mask, "000");
    EXPECT_TRUE(modifiedAfterOk);
    EXPECT_EQ(recordColumns, 2);
}

// ---- Indexes, search and seek ---------------------------------------------------------------------

TEST(ExplorerDialogs, AddIndexChecksItsInputAndCreatesTheIndex) {
    const std::string path = makeDatabase("index.kvr", numberedRecords(4));
    HWND sheet = nullptr, page = nullptr;
    std::string positionMessage, existsMessage;
    bool dateListShown = false, truthListHidden = false, sheetStayed = false;
    int64_t lengthAfterNo = 0, lengthAfterYes = 0, typeAfterYes = -1;
    // Reads a property of the index "NUMBER" through the open document's handle. It returns -1
    // when the engine does not fill the value, and clears any error.
    auto indexProperty = [](int32_t property) {
        int64_t value = -1;
        dbfIndexProperty(bridge::handleOf(*document()), "NUMBER", property, &value);
        dbfClearError();
        return value;
    };
    std::vector<std::string> indexes;
    std::vector<Step> body{documentReady(4)};
    for (Step s : openSheet(141, "Add Index", &sheet, &page)) body.push_back(s);
    body.push_back(once([&] {
        // Choosing item 4 shows list 105 and hides list 104. Item 1 is then chosen for the real
        // index.
        selectCombo(page, 101, 4);
        dateListShown = IsWindowVisible(GetDlgItem(page, 105)) != 0;
        truthListHidden = !IsWindowVisible(GetDlgItem(page, 104));
        selectCombo(page, 101, 1);
        // Typed in lower case, yet the index is later listed and read as "NUMBER".
        SetWindowTextA(GetDlgItem(page, 100), "number");
        // Position 0 is refused with the 1-based message before anything is created.
        SetWindowTextA(GetDlgItem(page, 102), "0");
    }));
    body.push_back(press(&sheet, IDOK));
    body.push_back(answerBox(&positionMessage));
    body.push_back(once([&] {
        SetWindowTextA(GetDlgItem(page, 102), "8");
        // Position 8 with length 5 is the definition that is created first. Its length of 5 is
        // read back after No.
        SetWindowTextA(GetDlgItem(page, 103), "5");
    }));
    body.push_back(press(&sheet, IDOK));
    body.push_back(gone(&sheet));
    // The name in use: No keeps the dialog and the index; Yes rebuilds it with the new definition.
    for (Step s : openSheet(141, "Add Index", &sheet, &page)) body.push_back(s);
    body.push_back(once([&] {
        // Surrounding spaces and case are ignored, so this name matches the index just made and OK
        // asks before replacing it.
        SetWindowTextA(GetDlgItem(page, 100), " NUMBER ");
        // Type item 0, together with position 10 and length 3, is the new definition. After Yes
        // the index reports length 3 and DBFIDX_BINARY.
        selectCombo(page, 101, 0);
        SetWindowTextA(GetDlgItem(page, 102), "10");
        SetWindowTextA(GetDlgItem(page, 103), "3");
    }));
    body.push_back(press(&sheet, IDOK));
    body.push_back(answerBox(&existsMessage, IDNO));
    body.push_back(once([&] {
        // After No the old index, with length 5, must still be in place and the sheet open.
        lengthAfterNo = indexProperty(DBFIDXPROP_LENGTH);
        sheetStayed = IsWindow(sheet) != 0;
    }));
    body.push_back(press(&sheet, IDOK));
    // Yes rebuilds under the same name, so the list still holds exactly one index.
    body.push_back(answerBox(nullptr, IDYES));
    body.push_back(gone(&sheet));
    body.push_back(once([&] {
        indexes = bridge::indexNames(*document());
        lengthAfterYes = indexProperty(DBFIDXPROP_LENGTH);
        typeAfterYes = indexProperty(DBFIDXPROP_TYPE);
    }));
    runOn(kDialogSettings, path, body);

    EXPECT_EQ(failure, "");
    EXPECT_TRUE(dateListShown);
    EXPECT_TRUE(truthListHidden);
    EXPECT_EQ(positionMessage,
              "You must enter a valid (1-based) byte position for the key extractor. Please try again.");
    EXPECT_NE(existsMessage.find("already exists"), std::string::npos) << existsMessage;
    EXPECT_TRUE(sheetStayed);
    EXPECT_EQ(lengthAfterNo, 5);
    EXPECT_EQ(indexes, (std::vector<std::string>{"NUMBER"}));
    EXPECT_EQ(lengthAfterYes, 3);
    EXPECT_EQ(typeAfterYes, DBFIDX_BINARY);
}

// Clear all indexes shows the Indexes view before it asks; Cancel keeps them, OK deletes them all.
TEST(ExplorerDialogs, ClearAllIndexesShowsTheIndexesAndAsksFirst) {
    const std::string path = makeDatabase("clear.kvr", numberedRecords(3));
    {
        DBFHANDLE db = dbfOpenEx(path.c_str(), 1, 0, 0, 0, 0);
        // Two indexes exist before the program opens the file. Cancel must keep both and OK must
        // remove both.
        dbfIndexCreate(db, "NUMBER", 9, 4, DBFIDX_INTEGER, 1, 0, nullptr);
        dbfIndexCreate(db, "TEXT", 1, 6, DBFIDX_BINARY, 1, 1, nullptr);
        dbfClose(db);
    }
    std::string question;
    int viewAtQuestion = 0;
    std::vector<std::string> afterCancel, afterOk;
    auto clearAll = once([] { PostMessageA(mdiFrameWindow(), WM_COMMAND, 143, 0); });
    // The document is put on the Records view first. The check then shows the command itself
    // switched to the Indexes view before asking.
    runOn(kDialogSettings, path,
          {documentReady(3), once([] { switchView(*document(), kViewRecords); }), clearAll,
           waitUntil([] { return messageBoxShown() != nullptr; }),
           once([&] { viewAtQuestion = document()->currentView; }), answerBox(&question, IDCANCEL),
           once([&] { afterCancel = bridge::indexNames(*document()); }), clearAll, answerBox(nullptr, IDOK),
           waitUntil([] { return bridge::indexNames(*document()).empty(); }),
           once([&] { afterOk = bridge::indexNames(*document()); })});

    EXPECT_EQ(failure, "");
    EXPECT_EQ(viewAtQuestion, kViewIndexes);
    EXPECT_NE(question.find("delete all the indexes"), std::string::npos) << question;
    EXPECT_EQ(afterCancel, (std::vector<std::string>{"NUMBER", "TEXT"}));
    EXPECT_TRUE(afterOk.empty());
    // The file is read after the run, so the index count is what was written to disk.
    EXPECT_EQ(propertyOf(path, DBFPROP_INDEXES), 0);
}

// ---- Destructive commands ------------------------------------------------------------------------

namespace {

// Posts a frame command. Where the command asks a question, the following answerBox handles it.
Step post(int command) {
    return once([command] { PostMessageA(mdiFrameWindow(), WM_COMMAND, command, 0); });
}

Step selectRecord(int row) {
    return once([row] { selectRow(document()->recordList, row); });
}

// Waits until the document's count reaches count, which shows the program has finished and
// refreshed after the command.
Step recordsShown(int64_t count) {
    return [count] { return document() && document()->recordCount == count; };
}

// The records of a closed database, read through the engine.
std::vector<std::string> recordsOf(const std::string& path) {
    // Reads records 1 through the file's count one by one. Unreadable records show up as empty
    // strings.
    std::vector<std::string> records;
    const int64_t count = recordCountOf(path);
    for (int64_t n = 1; n <= count; ++n) records.push_back(readRecord(path, n));
    return records;
}

}  // namespace

// Each command that destroys something, run through the frame with its question answered: the
// file is checked through the engine afterwards. Cancel at a question changes nothing.
TEST(ExplorerDialogs, DestructiveCommandsDoWhatTheyAskAndNothingOnCancel) {
    const std::vector<std::string> three = numberedRecords(3);
    // One destructive command: its steps, the records and index count the file must hold
    // afterwards, and text that the first question must contain.
    struct Case {
        const char* name;
        std::function<std::vector<Step>(std::string* question)> steps;
        std::vector<std::string> records;  // what the file holds afterwards
        const char* question;              // a piece of the first question asked
        // One index by default, because every case's file gets "NUMBER" before the run.
        int64_t indexes = 1;               // the file's index count afterwards
    };
    const Case cases[] = {
        {"delete record 1 of 3, after a Cancel",
         [](std::string* q) {
             // The first delete is cancelled. The second, on the same selection, must leave
             // records 2 and 3.
             return std::vector<Step>{selectRecord(0), post(133), answerBox(q, IDCANCEL),
                                      selectRecord(0), post(133), answerBox(nullptr, IDOK),
                                      recordsShown(2)};
         },
         {three[1], three[2]},
         "delete record number #1"},
        {"delete from the last record down",
         [](std::string* q) {
             // Record 3 is deleted, then record 2. Only three[0] remains.
             return std::vector<Step>{selectRecord(2), post(133), answerBox(q, IDOK),       recordsShown(2),
                                      selectRecord(1), post(133), answerBox(nullptr, IDOK), recordsShown(1)};
         },
         {three[0]},
         "delete record number #3"},
        {"clear all records, after a Cancel",
         [](std::string* q) {
             return std::vector<Step>{post(136), answerBox(q, IDCANCEL), post(136), answerBox(nullptr, IDOK),
                                      recordsShown(0)};
         },
         {},
         "clear all records"},
        {"reset, after a Cancel",
         [](std::string* q) {
             // Reset also removes the index, which is why this case expects 0 indexes.
             return std::vector<Step>{post(103), answerBox(q, IDCANCEL), post(103), answerBox(nullptr, IDOK),
                                      recordsShown(0)};
         },
         {},
         "reset (wipe) the database",
         0},
        {"pack",
         [](std::string* q) {
             // Pack asks nothing. Its single box reports success, and records and index stay as
             // they were.
             return std::vector<Step>{post(102), answerBox(q, IDOK)};
         },
         three, "was packed successfully"},
        {"delete the selected index, after a Cancel",
         [](std::string* q) {
             // Each time, switches to the Indexes view and selects the only index, so the second
             // delete acts on the same index as the cancelled one.
             auto pick = once([] {
                 switchView(*document(), kViewIndexes);
                 selectRow(document()->indexList, 0);
             });
             return std::vector<Step>{
                 pick, post(142), answerBox(q, IDCANCEL), pick, post(142), answerBox(nullptr, IDOK), [] {
                     return bridge::indexNames(*document()).empty();
                 }};
         },
         three, "delete the index 'NUMBER'", 0},
    };
    // Every case starts from a new three-record file with one index. The file name is the same
    // each time, and each run reads only its own file.
    for (const Case& c : cases) {
        const std::string path = makeDatabase("destroy.kvr", three);
        {
            DBFHANDLE db = dbfOpenEx(path.c_str(), 1, 0, 0, 0, 0);
            dbfIndexCreate(db, "NUMBER", 8, 5, DBFIDX_INTEGER, 1, 0, nullptr);
            dbfClose(db);
            dbfClearError();
        }
        std::string question;
        std::vector<Step> body{documentReady(3)};
        for (Step s : c.steps(&question)) body.push_back(s);
        runOn(kDialogSettings, path, body);
        EXPECT_EQ(failure, "") << c.name;
        // question holds the text of the first box in each case, which for cancelled cases is the
        // question that was cancelled.
        EXPECT_NE(question.find(c.question), std::string::npos) << c.name << ": " << question;
        EXPECT_EQ(recordsOf(path), c.records) << c.name;
        EXPECT_EQ(propertyOf(path, DBFPROP_INDEXES), c.indexes) << c.name;
    }
}

// Delete database: Cancel at its question, and Cancel at the close sequence's save question
// (the layout changed), keep the file and the window; Yes, then No to saving, deletes the file
// and leaves the layout file. Delete log file removes the access log.
// Clear all records is one change: refused as a whole while another user holds a record lock
// (reported with the engine's cause), done as a whole afterwards, indexes and user data kept.
TEST(ExplorerDialogs, ClearAllRecordsDeletesAllOrNothingAndSaysWhy) {
    // Thirty records, one index and user data "kept". Clearing must keep the index and the user
    // data.
    const std::string path = makeDatabase("clearall.kvr", numberedRecords(30));
    {
        DBFHANDLE db = dbfOpenEx(path.c_str(), 1, 0, 0, 0, 0);
        dbfIndexCreate(db, "NUMBER", 8, 5, DBFIDX_INTEGER, 1, 0, nullptr);
        dbfSetUserData(db, "kept", 4);
        dbfClose(db);
        dbfClearError();
    }
    DBFHANDLE other = nullptr;
    std::string refusal;
    int64_t countAfterRefusal = -1;
    std::vector<Step> body{documentReady(30),
                           once([&] {
                               // A second handle on the same file, opened on this thread, locks a
                               // record. The program's clear all records therefore fails.
                               other = dbfOpenEx(path.c_str(), 1, 0, 1, 0, 0);
                               dbfLock(other, 1);
                               dbfClearError();
                           }),
                           post(136),
                           answerBox(nullptr, IDOK),
                           answerBox(&refusal),
                           once([&] {
                               int64_t count = -1;
                               // Read through the document's own handle while the program is still
                               // running: all 30 records are still there.
                               dbfProperty(document()->handle, DBFPROP_RECORDS, &count);
                               countAfterRefusal = count;
                               // The lock is released and the second handle closed, so the second
                               // clear can succeed.
                               dbfUnlock(other, 1, 0);
                               dbfClose(other);
                               dbfClearError();
                           }),
                           post(136),
                           answerBox(nullptr, IDOK),
                           recordsShown(0)};
    runOn(kDialogSettings, path, body);

    EXPECT_EQ(failure, "");
    EXPECT_EQ(refusal.rfind("The records could not be cleared; no record was deleted.", 0), 0u) << refusal;
    EXPECT_EQ(countAfterRefusal, 30);
    EXPECT_EQ(recordCountOf(path), 0);
    EXPECT_EQ(propertyOf(path, DBFPROP_INDEXES), 1);
    DBFHANDLE db = dbfOpenEx(path.c_str(), 1, 1, 0, 0, 0);
    char userData[16] = {};
    // The length goes in as the buffer size and comes back as the stored size. The max below keeps
    // a negative result from becoming a string size.
    int64_t length = sizeof userData;
    dbfGetUserData(db, userData, &length);
    dbfClose(db);
    dbfClearError();
    EXPECT_EQ(std::string(userData, static_cast<size_t>(std::max<int64_t>(length, 0))), "kept");
}

TEST(ExplorerDialogs, DeleteDatabaseAndDeleteLogAskFirst) {
    const std::string path = makeDatabase("doomed.kvr", 2);
    // The layout file names this log with read-write logging, so the engine creates the log when
    // the program opens the file.
    const std::string log = folder() + "\\doomed.log";
    LayoutState layout;
    layout.logFile = log;
    layout.logMode = DBFLOG_READWRITE;
    writeLayoutFile(path, layout);
    std::string deleteQuestion, saveQuestion, logQuestion;
    bool logThere = false, fileKeptAfterCancels = false, windowKept = false;
    runOn(kDialogSettings, path,
          {documentReady(2), waitUntil([&] { return GetFileAttributesA(log.c_str()) != INVALID_FILE_ATTRIBUTES; }),
           once([&] { logThere = true; }), post(162), answerBox(&logQuestion, IDOK),
           waitUntil([&] { return GetFileAttributesA(log.c_str()) == INVALID_FILE_ATTRIBUTES; }),
           once([] { bridge::markModified(*document()); }), post(104), answerBox(&deleteQuestion, IDCANCEL), post(104),
           answerBox(nullptr, IDOK), answerBox(&saveQuestion, IDCANCEL), once([&] {
               fileKeptAfterCancels = GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
               windowKept = mdiDocumentCount() == 1;
           }),
           post(104), answerBox(nullptr, IDOK), answerBox(nullptr, IDNO),
           waitUntil([&] { return GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES; })});
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(logThere);
    EXPECT_NE(logQuestion.find("delete the log file '" + log + "'"), std::string::npos) << logQuestion;
    EXPECT_NE(deleteQuestion.find("permanantly delete the database"), std::string::npos) << deleteQuestion;
    EXPECT_FALSE(saveQuestion.empty());
    EXPECT_TRUE(fileKeptAfterCancels);
    EXPECT_TRUE(windowKept);
    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
    // The layout file beside the deleted database is left in place.
    EXPECT_NE(GetFileAttributesA(layoutFilePathFor(path).c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(ExplorerDialogs, DataSearchSeekAndJumpMoveTheSelection) {
    std::vector<std::string> records = numberedRecords(5);
    // "abc" appears only in records 2 and 5, which must be the hits in this order.
    records[1] = "xxabcxx 00002";
    records[4] = "abc0000 00005";
    const std::string path = makeDatabase("search.kvr", records);
    {
        DBFHANDLE db = dbfOpenEx(path.c_str(), 1, 0, 0, 0, 0);
        dbfIndexCreate(db, "NUMBER", 9, 5, DBFIDX_INTEGER, 1, 0, nullptr);  // the number text at the end
        dbfClose(db);
    }
    HWND sheet = nullptr, page = nullptr;
    std::vector<int64_t> found;
    int64_t resultCount = -1;
    int afterSeek = -1, afterJump = -1;
    std::string noMatch, badJump;
    std::vector<Step> body{documentReady(5)};
    for (Step s : openSheet(170, "Data Search", &sheet, &page)) body.push_back(s);
    body.push_back(once([&] { SetWindowTextA(GetDlgItem(page, 100), "abc"); }));
    body.push_back(press(&sheet, IDOK));
    body.push_back(gone(&sheet));
    body.push_back(once([&] {
        found = bridge::searchResults(*document());
        resultCount = document()->searchResults;
    }));
    for (Step s : openSheet(171, "Index Seek", &sheet, &page)) body.push_back(s);
    body.push_back(once([&] { SetWindowTextA(GetDlgItem(page, 101), "3.4"); }));
    body.push_back(press(&sheet, IDOK));
    body.push_back(gone(&sheet));
    body.push_back(once([&] { afterSeek = bridge::selectedRecordRow(*document()); }));
    for (Step s : openSheet(171, "Index Seek", &sheet, &page)) body.push_back(s);
    // No record has key 99, so the seek shows the no-match box and the sheet closes.
    body.push_back(once([&] { SetWindowTextA(GetDlgItem(page, 101), "99"); }));
    body.push_back(press(&sheet, IDOK));
    body.push_back(answerBox(&noMatch));
    body.push_back(gone(&sheet));
    for (Step s : openSheet(172, "Jump to Record", &sheet, &page)) body.push_back(s);
    // The file has 5 records, so 6 is refused. 5 then selects row 4, rows counting from 0.
    body.push_back(once([&] { SetWindowTextA(GetDlgItem(page, 100), "6"); }));
    body.push_back(press(&sheet, IDOK));
    body.push_back(answerBox(&badJump));
    body.push_back(once([&] { SetWindowTextA(GetDlgItem(page, 100), "5"); }));
    body.push_back(press(&sheet, IDOK));
    body.push_back(gone(&sheet));
    body.push_back(once([&] { afterJump = bridge::selectedRecordRow(*document()); }));
    runOn(kDialogSettings, path, body);

    EXPECT_EQ(failure, "");
    EXPECT_EQ(found, (std::vector<int64_t>{2, 5}));
    EXPECT_EQ(resultCount, 2);
    EXPECT_EQ(afterSeek, 2);  // key 3 is record 3
    EXPECT_EQ(noMatch, "No match found for the specified key data.");
    EXPECT_EQ(badJump, "6 is not a valid record index. Please try again.");
    EXPECT_EQ(afterJump, 4);
}

// A search long enough to watch: its hits are listed and its progress shown while it runs (the
// test's own steps, on the window thread, run meanwhile), and Cancel stops it part way. Every
// tenth record holds "found", so hits come from the start.
TEST(ExplorerDialogs, LongDataSearchShowsProgressAndHitsAndStopsOnCancel) {
    constexpr int kRecords = 60000;
    const std::string path = folder() + "\\long_search.kvr";
    DeleteFileA(path.c_str());
    DeleteFileA(layoutFilePathFor(path).c_str());
    {
        // Without a journal and with a table of the full size: thousands of journaled appends
        // take long under wine.
        dbfClearError();
        DBFHANDLE db = dbfOpenEx(path.c_str(), 0, 0, DBFOPEN_NOJOURNAL, kRecords, 0);
        ASSERT_NE(db, nullptr);
        for (int i = 1; i <= kRecords; ++i) {
            char record[16];
            // Each record is 12 bytes. For example, i = 10 gives "found 000010", and i = 11 gives
            // "other 000011". Only the 12 bytes are stored, not the NUL that snprintf adds.
            snprintf(record, sizeof record, "%s %06d", i % 10 == 0 ? "found" : "other", i);
            dbfSetRecord(db, 0, record, 12, nullptr);
        }
        dbfClose(db);
    }
    HWND sheet = nullptr, page = nullptr;
    int rowsWhileRunning = -1, barWhileRunning = -1;
    std::string progressText;
    bool cancelEnabled = false, okEnabled = true;
    std::vector<int64_t> found;
    int64_t resultCount = -1;
    std::vector<Step> body{documentReady(kRecords)};
    for (Step s : openSheet(170, "Data Search", &sheet, &page)) body.push_back(s);
    body.push_back(once([&] { SetWindowTextA(GetDlgItem(page, 100), "found"); }));
    body.push_back(press(&sheet, IDOK));
    // Polls while the search runs. The first listed hit shows it is under way, and then progress,
    // bar and buttons are read and Cancel is posted in the same pass.
    body.push_back([&] {
        if (!IsWindow(sheet)) return true;  // ended before it could be watched: the checks fail
        rowsWhileRunning = static_cast<int>(SendMessageA(document()->searchList, LVM_GETITEMCOUNT, 0, 0));
        if (rowsWhileRunning < 1) return false;
        progressText = itemText(sheet, 105);
        barWhileRunning = static_cast<int>(SendDlgItemMessageA(sheet, 106, PBM_GETPOS, 0, 0));
        okEnabled = IsWindowEnabled(GetDlgItem(sheet, IDOK)) != FALSE;
        cancelEnabled = IsWindowEnabled(GetDlgItem(sheet, IDCANCEL)) != FALSE;
        // Cancel is posted, so the search loop handles it while it is running.
        PostMessageA(sheet, WM_COMMAND, IDCANCEL, 0);
        return true;
    });
    body.push_back(gone(&sheet));
    body.push_back(once([&] {
        found = bridge::searchResults(*document());
        resultCount = document()->searchResults;
    }));
    runOn(kDialogSettings, path, body);

    EXPECT_EQ(failure, "");
    EXPECT_GE(rowsWhileRunning, 1);
    EXPECT_EQ(progressText.rfind("Record ", 0), 0u) << progressText;
    EXPECT_NE(progressText.find(" of " + std::to_string(kRecords) + ": "), std::string::npos) << progressText;
    EXPECT_GE(barWhileRunning, 0);
    EXPECT_LT(barWhileRunning, 1000);
    EXPECT_FALSE(okEnabled);
    EXPECT_TRUE(cancelEnabled);
    // Cancelled part way: the records found so far, in order from the first, and no more.
    ASSERT_GE(found.size(), static_cast<size_t>(rowsWhileRunning));
    // Fewer than 6000 hits, all the file holds, shows the search stopped part way.
    EXPECT_LT(found.size(), static_cast<size_t>(kRecords / 10));
    // The i-th hit, counted from 0, must be record 10 × (i + 1): record 10 first, then 20, with no
    // record skipped.
    for (size_t i = 0; i < found.size(); ++i) ASSERT_EQ(found[i], static_cast<int64_t>(10 * (i + 1)));
    EXPECT_EQ(resultCount, static_cast<int64_t>(found.size()));
}

// A record the search cannot decode (encrypted, and the document has no key) ends the search:
// the error box reports it, the hits before it stay listed and the dialog closes.
TEST(ExplorerDialogs, DataSearchReadFailureIsReportedAndKeepsEarlierHits) {
    const std::string path = makeDatabase("search_failure.kvr", {"abc 1", "xyz 2"});
    {
        DBFHANDLE db = dbfOpenEx(path.c_str(), 1, 0, 0, 0, 0);
        // Record 3 is encrypted with "secret" and no layout file gives the document a key. The
        // search fails when it reaches that record.
        dbfSetRecordEx(db, 0, "abc 3", 5, 0, "secret", DBF_COMPRESS_NONE, 0, nullptr, nullptr);
        // Record 4 also holds "abc", but the search has stopped at record 3, so the hits are only
        // {1}.
        dbfSetRecord(db, 0, "abc 4", 5, nullptr);
        dbfClose(db);
    }
    HWND sheet = nullptr, page = nullptr;
    std::string box;
    std::vector<int64_t> found;
    std::vector<Step> body{documentReady(4)};
    for (Step s : openSheet(170, "Data Search", &sheet, &page)) body.push_back(s);
    body.push_back(once([&] { SetWindowTextA(GetDlgItem(page, 100), "abc"); }));
    body.push_back(press(&sheet, IDOK));
    body.push_back(answerBox(&box));
    body.push_back(gone(&sheet));
    body.push_back(once([&] { found = bridge::searchResults(*document()); }));
    runOn(kDialogSettings, path, body);

    EXPECT_EQ(failure, "");
    EXPECT_EQ(box.rfind("An error was detected performing this operation.", 0), 0u) << box;
    EXPECT_EQ(found, (std::vector<int64_t>{1}));
}

// ---- Users and messages ---------------------------------------------------------------------------

TEST(ExplorerDialogs, MessageReachesAnotherProcessOnTheSameFile) {
    const std::string path = makeDatabase("message.kvr", numberedRecords(1));
    const std::string result = folder() + "\\message.txt";
    // The old result file is removed, so the wait below sees only this run's file.
    DeleteFileA(result.c_str());
    PROCESS_INFORMATION peer{};
    HWND sheet = nullptr, page = nullptr;
    std::vector<std::string> recipients;
    std::string emptyMessage;
    std::vector<Step> body{documentReady(1), once([&] {
                               char exe[MAX_PATH] = {};
                               GetModuleFileNameA(nullptr, exe, MAX_PATH);
                               // The child inherits the environment at creation. The variable is
                               // set only around CreateProcessA, so later processes do not start
                               // as peers.
                               SetEnvironmentVariableA("TARN_MESSAGE_PEER", (path + "|" + result).c_str());
                               STARTUPINFOA startup{};
                               startup.cb = sizeof startup;
                               std::string commandLine = std::string("\"") + exe + "\"";
                               // The child is this same test program. Its MessagePeer constructor
                               // reads the variable and acts as the second user.
                               CreateProcessA(exe, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                              &startup, &peer);
                               SetEnvironmentVariableA("TARN_MESSAGE_PEER", nullptr);
                           }),
                           // The document sees the second user through the engine's notifications.
                           waitUntil([] { return bridge::connectedUsers(*document()) >= 2; })};
    for (Step s : openSheet(152, "Send User Message", &sheet, &page)) body.push_back(s);
    body.push_back(once([&] {
        // Every entry of the recipient list is collected. Only the peer is expected.
        const int count = static_cast<int>(SendDlgItemMessageA(page, 100, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            char text[300] = {};
            SendDlgItemMessageA(page, 100, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
            recipients.push_back(text);
        }
    }));
    // OK with no message text gives the empty-message box. The sheet stays open for the text typed
    // next.
    body.push_back(press(&sheet, IDOK));
    body.push_back(answerBox(&emptyMessage));
    body.push_back(once([&] { SetWindowTextA(GetDlgItem(page, 101), "Hello from the explorer"); }));
    body.push_back(press(&sheet, IDOK));
    body.push_back(gone(&sheet));
    // The program keeps running until the peer's result file appears, which shows the message
    // arrived.
    body.push_back(waitUntil([&] { return GetFileAttributesA(result.c_str()) != INVALID_FILE_ATTRIBUTES; }));
    runOn(kDialogSettings, path, body);

    // 99 is kept when the peer process never started, so the exit-code check fails.
    DWORD peerExit = 99;
    if (peer.hProcess) {
        WaitForSingleObject(peer.hProcess, 30000);
        GetExitCodeProcess(peer.hProcess, &peerExit);
        CloseHandle(peer.hProcess);
        CloseHandle(peer.hThread);
    }
    EXPECT_EQ(failure, "");
    ASSERT_EQ(recipients.size(), 1u);
    // The first two characters of the entry are skipped, and the rest must name the peer's user
    // and machine.
    EXPECT_EQ(recipients[0].substr(2), ": Peer at PEERPC");
    EXPECT_EQ(emptyMessage, "You must enter a message to send to the user. Please try again.");
    std::ifstream file(result);
    std::string received((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(received, "Hello from the explorer");
    EXPECT_EQ(peerExit, 0u);
}

// ---- Logging, keys and settings -------------------------------------------------------------------

TEST(ExplorerDialogs, LoggingKeysAndTheirLayoutState) {
    const std::string path = makeDatabase("state.kvr", numberedRecords(1));
    const std::string logFile = folder() + "\\state.log";
    HWND sheet = nullptr, page = nullptr;
    std::string unwritable, keysShown;
    LayoutState afterBadLog, afterLog, afterKeys;
    bool modifiedAfterBadLog = true;
    std::vector<Step> body{documentReady(1)};
    for (Step s : openSheet(161, "Configure Database Logging", &sheet, &page)) body.push_back(s);
    // A log file inside a folder that does not exist cannot be written. The layout must stay
    // unchanged and the document unmodified.
    body.push_back(once([&] { SetWindowTextA(GetDlgItem(page, 100), (folder() + "\\missing\\x.log").c_str()); }));
    body.push_back(press(&sheet, IDOK));
    body.push_back(answerBox(&unwritable));
    body.push_back(once([&] {
        afterBadLog = document()->layout;
        modifiedAfterBadLog = document()->modified;
        SetWindowTextA(GetDlgItem(page, 100), logFile.c_str());
        selectCombo(page, 102, 2);  // DBFLOG_WRITE
    }));
    body.push_back(press(&sheet, IDOK));
    body.push_back(gone(&sheet));
    body.push_back(once([&] { afterLog = document()->layout; }));
    for (Step s : openSheet(182, "Edit Decryption Keys", &sheet, &page)) body.push_back(s);
    body.push_back(once([&] {
        // Keys are typed one per line and stored as "first second", separated by spaces. The sheet
        // shows them the same way when reopened.
        SetWindowTextA(GetDlgItem(page, 100), "first\r\nsecond\r\n");
        // Checking box 102 sets extendedCharacters to 1 in the layout.
        CheckDlgButton(page, 102, BST_CHECKED);
    }));
    body.push_back(press(&sheet, IDOK));
    body.push_back(gone(&sheet));
    body.push_back(once([&] { afterKeys = document()->layout; }));
    for (Step s : openSheet(182, "Edit Decryption Keys", &sheet, &page)) body.push_back(s);
    body.push_back(once([&] { keysShown = itemText(page, 100); }));
    body.push_back(press(&sheet, IDCANCEL));
    body.push_back(gone(&sheet));
    // The modified flag is cleared so the program ends without a save prompt.
    body.push_back(once([] { document()->modified = false; }));
    runOn(kDialogSettings, path, body);

    EXPECT_EQ(failure, "");
    EXPECT_EQ(unwritable.rfind("The log file '" + folder() + "\\missing\\x.log' cannot be written.", 0), 0u)
        << unwritable;
    EXPECT_EQ(afterBadLog.logFile, "");
    EXPECT_FALSE(modifiedAfterBadLog);
    EXPECT_EQ(afterLog.logFile, logFile);
    EXPECT_EQ(afterLog.logMode, 2);
    EXPECT_EQ(afterKeys.keys, "first second");
    EXPECT_EQ(afterKeys.extendedCharacters, 1);
    EXPECT_EQ(keysShown, "first second");
    // The engine logged the explorer's writes to the new file.
    EXPECT_NE(GetFileAttributesA(logFile.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(ExplorerDialogs, SettingsAreWrittenToTheSettingsFile) {
    const std::string path = makeDatabase("settings.kvr", numberedRecords(1));
    HWND sheet = nullptr, page = nullptr;
    bool splashShown = false, maxChild = true;
    std::vector<Step> body{documentReady(1)};
    for (Step s : openSheet(185, "Settings", &sheet, &page)) body.push_back(s);
    // The boxes start from the settings text given to this run, where ShowSplash=0, so box 100 is
    // expected unchecked.
    body.push_back(once([&] {
        splashShown = IsDlgButtonChecked(page, 100) == BST_CHECKED;
        maxChild = IsDlgButtonChecked(page, 102) == BST_CHECKED;
        CheckDlgButton(page, 100, BST_CHECKED);
        CheckDlgButton(page, 101, BST_UNCHECKED);
        CheckDlgButton(page, 102, BST_CHECKED);
        SetWindowTextA(GetDlgItem(page, 107), "C:\\help\\tarn32.chm");
    }));
    body.push_back(press(&sheet, IDOK));
    body.push_back(gone(&sheet));
    // This run starts with ReloadFile=1 and TextColor=255. Unchecking 101 must write ReloadFile=0,
    // and TextColor must keep the value it had.
    runOn("[Settings]\nShowSplash=0\nReloadFile=1\nTextColor=255\n", path, body);

    EXPECT_EQ(failure, "");
    EXPECT_FALSE(splashShown);
    EXPECT_FALSE(maxChild);
    EXPECT_EQ(iniValue("Settings", "ShowSplash"), "1");
    EXPECT_EQ(iniValue("Settings", "ReloadFile"), "0");
    EXPECT_EQ(iniValue("Settings", "MaxChild"), "1");
    EXPECT_EQ(iniValue("Settings", "TextColor"), "255");
    EXPECT_EQ(iniValue("Settings", "BackColor"), "16777215");
    EXPECT_EQ(iniValue("Settings", "TarnHelp"), "C:\\help\\tarn32.chm");
    LOGFONTA font{};
    // GetPrivateProfileStructA succeeds only when the stored data has the given size and its
    // checksum matches. Success shows a whole LOGFONTA was written under InterfaceFont.
    EXPECT_TRUE(GetPrivateProfileStructA("Settings", "InterfaceFont", &font, sizeof font, settingsFile().c_str()));
}
