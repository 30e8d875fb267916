// The document window in real windows under wine: every view's texts as the list views and the
// tree hand them out, view switching, changes made by another process appearing through the
// engine's notifications, unreadable records, and the close sequence with its three answers.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "explorer/document.h"
#include "explorer/explorer.h"
#include "explorer/logic/client_names.h"
#include "explorer/logic/view_texts.h"
#include "explorer_harness.h"
#include "include/tarn32.h"
#include "winkit/mdi.h"

using namespace explorer;
using namespace explorer_test;

namespace {

// Drives the explorer's document window through Win32 messages and checks what its controls show.
// Small helpers read rows, column headers, tree item texts and tab labels back out of the common
// controls, send menu commands to the MDI frame and stand in for a tab click. Others build a
// fixture database and start or wait for the peer program that works on the same file from a
// second process. Each test hands runProgram a sequence of waitUntil conditions, once actions and
// message box answers. The actions copy what they see into locals captured by reference, and the
// EXPECT checks read those locals only after runProgram returns.
int rowCount(HWND list) { return static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)); }
// LVM_GETNEXTITEM with -1 searches from the first row, so this gives the lowest selected row, or
// -1 when nothing is selected.
int selectedRow(HWND list) { return static_cast<int>(SendMessageA(list, LVM_GETNEXTITEM, -1, LVNI_SELECTED)); }

// Needs no column count: it asks for column 0, 1, 2 and so on until LVM_GETCOLUMNA returns FALSE
// past the last column. Header texts longer than 255 characters come back cut short.
std::vector<std::string> columnHeaders(HWND list) {
    std::vector<std::string> headers;
    for (int i = 0;; ++i) {
        char text[256] = {};
        LVCOLUMNA column{};
        column.mask = LVCF_TEXT;
        column.pszText = text;
        column.cchTextMax = sizeof text;
        if (!SendMessageA(list, LVM_GETCOLUMNA, i, reinterpret_cast<LPARAM>(&column))) break;
        headers.push_back(text);
    }
    return headers;
}

// The texts of the tree's items: the root, then its children in order.
std::vector<std::string> treeTexts(HWND tree) {
    std::vector<std::string> texts;
    auto textOf = [tree](HTREEITEM handle) {
        char text[512] = {};
        TVITEMA item{};
        item.mask = TVIF_TEXT;
        item.hItem = handle;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        // The return value is ignored; because the buffer starts zeroed, an item whose text cannot
        // be read yields an empty string.
        SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
        return std::string(text);
    };
    // Only the root's direct children are walked, so grandchildren never appear. The expected 18
    // texts are the root plus 17 children.
    HTREEITEM root = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    texts.push_back(textOf(root));
    for (HTREEITEM child = reinterpret_cast<HTREEITEM>(
             SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(root)));
         child; child = reinterpret_cast<HTREEITEM>(
                    SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(child)))) {
        texts.push_back(textOf(child));
    }
    return texts;
}

// Selects the tree's item with the parameter.
void selectTreeItem(HWND tree, int parameter) {
    // Matches the item's lParam, not its position. Every matching child is selected in turn, so
    // the last match wins, and with no match the selection is left as it was.
    HTREEITEM root = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    for (HTREEITEM child = reinterpret_cast<HTREEITEM>(
             SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(root)));
         child; child = reinterpret_cast<HTREEITEM>(
                    SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(child)))) {
        TVITEMA item{};
        item.mask = TVIF_PARAM;
        item.hItem = child;
        SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
        if (item.lParam == parameter) SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(child));
    }
}

// The count is read once before the loop, and each label is read into a 128-byte buffer.
std::vector<std::string> tabTexts(HWND tabs) {
    std::vector<std::string> texts;
    const int count = static_cast<int>(SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        char text[128] = {};
        TCITEMA tab{};
        tab.mask = TCIF_TEXT;
        tab.pszText = text;
        tab.cchTextMax = sizeof text;
        SendMessageA(tabs, TCM_GETITEMA, i, reinterpret_cast<LPARAM>(&tab));
        texts.push_back(text);
    }
    return texts;
}

// Menu commands go to the MDI frame with the id in wParam and a zero lParam, as a menu click
// would. SendMessageA returns only after the command has been handled, so the next line already
// sees its result.
void command(int id) { SendMessageA(mdiFrameWindow(), WM_COMMAND, id, 0); }

// Selects a tab as a click does (the tab strip reports TCN_SELCHANGE to the document).
void clickTab(Document* document, int tab) {
    // TCM_SETCURSEL does not send TCN_SELCHANGE itself, hence the hand-built WM_NOTIFY. The
    // selection is set first, so that anything the document reads from the strip while handling
    // the notification already shows the new tab.
    SendMessageA(document->tabs, TCM_SETCURSEL, tab, 0);
    NMHDR header{document->tabs, static_cast<UINT_PTR>(kTabsId), static_cast<UINT>(TCN_SELCHANGE)};
    SendMessageA(document->window, WM_NOTIFY, kTabsId, reinterpret_cast<LPARAM>(&header));
}

// Clears the engine's error first. The tests treat the result of the call made with no buffer as
// the number of databases currently open in this process.
int openHandles() {
    dbfClearError();
    return dbfEnumDatabases(nullptr, 0);
}

// Reads the whole file in binary mode; a file that cannot be opened yields an empty string.
std::string fileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Starts the peer program on a database; the process handle (closed by waitPeer).
HANDLE startPeer(const std::string& path, const std::string& steps) {
    // The peer executable is looked for beside the running test program. Example: "C:\t\tests.exe"
    // becomes "C:\t\explorer_peer.exe"; with no slash in the path, find_last_of gives npos, npos +
    // 1 is 0, and only the bare name remains.
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string program = self;
    program = program.substr(0, program.find_last_of("\\/") + 1) + "explorer_peer.exe";
    // The program and database paths are quoted so that spaces in them survive; the steps are
    // appended as given, so they carry their own quotes.
    std::string line = "\"" + program + "\" \"" + path + "\" " + steps;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // The command line is passed through line.data(), a writable buffer, because CreateProcessA
    // may modify the buffer it receives. On failure nullptr is returned, which waitPeer turns into
    // -1 and peerEnded counts as ended.
    if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        return nullptr;
    }
    // Only the process handle is needed for waiting, so the thread handle is closed at once.
    CloseHandle(info.hThread);
    return info.hProcess;
}

int waitPeer(HANDLE process) {
    if (!process) return -1;
    // Waits at most 30 seconds. A peer still running after that reports STILL_ACTIVE as its code,
    // which fails the tests' check for 0.
    WaitForSingleObject(process, 30000);
    // Starts at 1 so that a failed GetExitCodeProcess reads as a non-zero code, provided the call
    // leaves the variable unwritten.
    DWORD code = 1;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return static_cast<int>(code);
}

// Polls without blocking, so it can serve inside a waitUntil condition. A null handle counts as
// ended, so a failed start cannot stall the wait.
bool peerEnded(HANDLE process) { return !process || WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

// A database with three records (one holding a NUL byte), two indexes, user data and a layout
// file that switches its access log on.
std::string makeViewsDatabase(const std::string& logFile) {
    const std::string path = folder() + "\\Views.KVR";
    // The old database and log are deleted first, so the record and log counts start from nothing.
    DeleteFileA(path.c_str());
    DeleteFileA(logFile.c_str());
    dbfClearError();
    DBFHANDLE db = dbfOpenEx(path.c_str(), 0, 0, 0, 0, 0);
    // The first literal is built with an explicit length of 4 so that its embedded NUL is kept;
    // adding "0003" makes an 8-byte record, as are the other two.
    const std::string records[] = {std::string("B\0b-", 4) + "0003", "A-a-0001", "C-c-0002"};
    for (const std::string& record : records) dbfSetRecord(db, 0, record.data(), 8, nullptr);
    dbfIndexCreate(db, "LETTER", 1, 1, DBFIDX_BINARY, 0, 0, nullptr);
    // NUMBER starts at 5 and covers 4 bytes. The key order the test expects, 1, 2, 3 for records
    // 2, 3, 1, follows the digits 0001, 0002 and 0003.
    dbfIndexCreate(db, "NUMBER", 5, 4, DBFIDX_INTEGER, 1, 1, nullptr);
    // 11 is the length of "shared note", which the tree later reports as "User-data size: 11
    // bytes".
    dbfSetUserData(db, "shared note", 11);
    dbfClose(db);
    LayoutState layout;
    layout.logFile = logFile;
    layout.logMode = DBFLOG_READWRITE;
    // The layout file is written only after dbfClose, at the path that layoutFilePathFor derives
    // from the database path.
    std::ofstream(layoutFilePathFor(path), std::ios::binary) << encodeLayoutFile(layout);
    return path;
}

}  // namespace

TEST(DocumentWindow, EveryViewShowsTheEngineData) {
    const std::string log = folder() + "\\views.log";
    const std::string path = makeViewsDatabase(log);
    // Everything is read inside the once steps, and all checks happen later, after runProgram has
    // returned.
    std::vector<std::string> tree, recordColumns, recordRow, indexColumns, indexRow, keyRow, userRow, logRow;
    std::vector<std::vector<std::string>> tabsByView;
    std::string userData, caption;
    int records = 0, indexes = 0, keys = 0, users = 0;
    bool keyListShown = false, indexListHidden = false, recordPageHidden = false;
    int viewAfterTreeItem = 0;
    runProgram(kQuiet, "\"" + path + "\"",
               {waitUntil([] { return activeDocument() && activeDocument()->recordCount == 3; }), once([&] {
                    Document* d = activeDocument();
                    caption = windowText(d->window);
                    tree = treeTexts(d->tree);
                    records = rowCount(d->recordList);
                    recordColumns = columnHeaders(d->recordList);
                    // Row 0 is the first record written, "B\0b-0003", whose NUL byte the raw
                    // column shows as "<0>".
                    for (int c = 0; c < 4; ++c) recordRow.push_back(listCell(d->recordList, 0, c));
                    command(kCmdViewIndexes);
                    tabsByView.push_back(tabTexts(d->tabs));
                    recordPageHidden = !IsWindowVisible(d->pages[kViewRecords]);
                    indexes = rowCount(d->indexList);
                    indexColumns = columnHeaders(d->indexList);
                    // Row 1 is the second index, NUMBER, read across all seven columns.
                    for (int c = 0; c < 7; ++c) indexRow.push_back(listCell(d->indexList, 1, c));
                    // The second index selected, then its keys.
                    LVITEMA item{};
                    // Setting both mask and state to selected and focused marks row 1 as the
                    // chosen index before the Keys tab is clicked.
                    item.stateMask = item.state = LVIS_SELECTED | LVIS_FOCUSED;
                    SendMessageA(d->indexList, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&item));
                    // The key row checked below holds NUMBER's keys, which shows that the Keys
                    // page follows the index selected just before.
                    clickTab(d, 1);
                    keyListShown = IsWindowVisible(d->keyList) != FALSE;
                    indexListHidden = !IsWindowVisible(d->indexList);
                    keys = rowCount(d->keyList);
                    for (int c = 0; c < 4; ++c) keyRow.push_back(listCell(d->keyList, 0, c));
                    command(kCmdViewUsers);
                    tabsByView.push_back(tabTexts(d->tabs));
                    users = rowCount(d->userList);
                    for (int c = 0; c < 6; ++c) userRow.push_back(listCell(d->userList, 0, c));
                    // kMsgActivateTreeItem carries no item, so the tree selection made here
                    // decides what it opens; the test expects the user data view.
                    selectTreeItem(d->tree, 13);
                    SendMessageA(d->window, kMsgActivateTreeItem, 0, 0);
                    viewAfterTreeItem = d->currentView;
                    tabsByView.push_back(tabTexts(d->tabs));
                    userData = windowText(d->userDataText);
                    command(kCmdViewResults);
                    tabsByView.push_back(tabTexts(d->tabs));
                    command(kCmdViewLog);
                    tabsByView.push_back(tabTexts(d->tabs));
                }),
                // The log view is loaded by the one-second timer once the engine has written lines.
                waitUntil([] { return rowCount(activeDocument()->logList) > 0; }), once([&] {
                    Document* d = activeDocument();
                    for (int c = 0; c < 4; ++c) logRow.push_back(listCell(d->logList, 0, c));
                    command(kCmdViewIndexes);  // back to view 2: the key list is still the one shown
                    tabsByView.push_back(tabTexts(d->tabs));
                    // Kept true only if the key list was visible both after the tab click and
                    // after returning to the indexes view.
                    keyListShown = keyListShown && IsWindowVisible(d->keyList);
                })});
    EXPECT_EQ(failure, "");
    EXPECT_NE(caption.find("Views.KVR (User #1)"), std::string::npos) << caption;
    // ASSERT stops the test here, so the indexing up to tree[17] below cannot run past the end.
    ASSERT_EQ(tree.size(), 18u);
    EXPECT_EQ(tree[0], "views.kvr");
    EXPECT_EQ(tree[3], "Record count: 3");
    EXPECT_EQ(tree[5], "Indexes in use: 2");
    EXPECT_EQ(tree[6], "Users connected: 1");
    EXPECT_EQ(tree[8], "Multi-user mode is enabled");
    EXPECT_EQ(tree[11], "Logging is enabled");
    EXPECT_EQ(tree[13], "User-data size: 11 bytes");
    EXPECT_EQ(tree[15], "File path: " + folder());
    EXPECT_EQ(tree[16], "User number: 1");
    EXPECT_EQ(tree[17], "Search: found 0 results.");
    EXPECT_EQ(records, 3);
    EXPECT_EQ(recordColumns,
              (std::vector<std::string>{"No.", "Size (bytes)", "Record Data (RAW)", "Record Data (HEX)"}));
    // The hex column prints each byte followed by a space, the last byte included.
    EXPECT_EQ(recordRow, (std::vector<std::string>{"00001", "8", "B<0>b-0003", "42 00 62 2D 30 30 30 33 "}));
    EXPECT_EQ(indexes, 2);
    EXPECT_EQ(indexColumns.size(), 7u);
    EXPECT_EQ(indexRow, (std::vector<std::string>{"02", "NUMBER", "DBFIDX_INTEGER", "00005", "00004", "True", "Yes"}));
    EXPECT_TRUE(keyListShown);
    EXPECT_TRUE(indexListHidden);
    EXPECT_TRUE(recordPageHidden);
    EXPECT_EQ(keys, 3);
    // Keys of NUMBER in order: 1 (record 2), 2 (record 3), 3 (record 1).
    EXPECT_EQ(keyRow, (std::vector<std::string>{"00001", "00002", "1", "01 00 00 00 00 00 00 00 "}));
    EXPECT_EQ(users, 1);
    // The size is asserted before userRow[5] is read.
    ASSERT_EQ(userRow.size(), 6u);
    EXPECT_EQ(userRow[0], "001");
    // rfind with a start position of 0 only tries position 0, so this is a starts-with check.
    EXPECT_EQ(userRow[1].rfind("TarnDB Explorer (", 0), 0u) << userRow[1];
    EXPECT_EQ(userRow[2], "[None]");
    EXPECT_EQ(userRow[5], "3600");
    EXPECT_EQ(viewAfterTreeItem, kViewUserData);
    EXPECT_EQ(userData, "shared note");
    // Six captures, in order: indexes, users, user data, results, log, and indexes again.
    ASSERT_EQ(tabsByView.size(), 6u);
    EXPECT_EQ(tabsByView[0], (std::vector<std::string>{"Indexes", "Keys"}));
    EXPECT_EQ(tabsByView[1], (std::vector<std::string>{"Connected Users"}));
    EXPECT_EQ(tabsByView[2], (std::vector<std::string>{"User Data Area"}));
    EXPECT_EQ(tabsByView[3], (std::vector<std::string>{"Search Results"}));
    EXPECT_EQ(tabsByView[4], (std::vector<std::string>{"Log Information"}));
    EXPECT_EQ(tabsByView[5], (std::vector<std::string>{"Indexes", "Keys"}));
    ASSERT_EQ(logRow.size(), 4u);
    EXPECT_FALSE(logRow[0].empty());
    EXPECT_EQ(logRow[1].rfind("dbf", 0), 0u) << logRow[1];
    EXPECT_EQ(logRow[2].rfind("TarnDB Explorer (", 0), 0u) << logRow[2];
    EXPECT_TRUE(logRow[3] == "Read" || logRow[3] == "Write") << logRow[3];
    EXPECT_EQ(openHandles(), 0);  // the program's end closed the database
}

TEST(DocumentWindow, ChangesByAnotherProcessAppearWithoutUserAction) {
    const std::string path = makeDatabase("shared.kvr", 2);
    HANDLE peer = nullptr;
    int usersWhilePeer = 0, selectedAfter = -1, recordsAfter = 0, peerCode = -1;
    std::string userData, thirdRecord, message;
    runProgram(kQuiet, "\"" + path + "\"",
               {waitUntil([] { return activeDocument() && activeDocument()->recordCount == 2; }), once([&] {
                    Document* d = activeDocument();
                    LVITEMA item{};
                    item.stateMask = item.state = LVIS_SELECTED | LVIS_FOCUSED;
                    // Row 1 is selected before the peer writes, so selectedAfter can show that the
                    // selection outlives the reload.
                    SendMessageA(d->recordList, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&item));
                    // Going by the expectations below, the peer connects as a second user, appends
                    // a record, replaces the user data and sends a message, waiting between steps.
                    peer = startPeer(path,
                                     "stay 1500 append \"added by peer\" userdata \"peer note\" send 1 "
                                     "\"Hello from the peer\" stay 1500");
                }),
                waitUntil([&] { return rowCount(activeDocument()->userList) == 2; }),
                once([&] { usersWhilePeer = rowCount(activeDocument()->userList); }),
                // The engine waits for the message's notification to end before it reports the
                // peer's writes.
                answerMessageBox(&message, IDOK), waitUntil([] { return rowCount(activeDocument()->recordList) == 3; }),
                once([&] {
                    Document* d = activeDocument();
                    recordsAfter = rowCount(d->recordList);
                    selectedAfter = selectedRow(d->recordList);
                    thirdRecord = listCell(d->recordList, 2, 2);
                }),
                waitUntil([&] { return windowText(activeDocument()->userDataText) == "peer note"; }),
                once([&] { userData = windowText(activeDocument()->userDataText); }),
                waitUntil([&] { return peerEnded(peer); }), once([&] { peerCode = waitPeer(peer); }),
                waitUntil([] { return rowCount(activeDocument()->userList) == 1; })});
    EXPECT_EQ(failure, "");
    EXPECT_EQ(peerCode, 0);
    EXPECT_EQ(usersWhilePeer, 2);
    EXPECT_EQ(recordsAfter, 3);
    EXPECT_EQ(selectedAfter, 1);
    EXPECT_EQ(thirdRecord, "added by peer");
    EXPECT_EQ(userData, "peer note");
    EXPECT_EQ(message, "Message received from Peer (2)\r\n\r\nMessage reads: \r\n\r\nHello from the peer");
}

// Painting a page of the record list reads its rows ahead in one engine operation, one read
// per row; painting the same page again asks the engine nothing.
TEST(DocumentWindow, APageIsReadInOneOperationAndRepaintingItReadsNothing) {
    const std::string path = makeDatabase("page.kvr", 300);
    const std::string log = folder() + "\\page_reads.log";
    DeleteFileA(log.c_str());
    // Reopens the log on each call, so every count includes all lines written so far. The commas
    // on both sides keep "dbfGetRecord" from also counting "dbfGetRecordEx" lines.
    auto calls = [&log](const char* function) {
        std::ifstream file(log);
        int count = 0;
        for (std::string line; std::getline(file, line);)
            count += line.find("," + std::string(function) + ",") != std::string::npos;
        return count;
    };
    int visible = 0, enumerations = 0, reads = 0, readsAfterRepaint = 0;
    std::string lastVisible;
    runProgram(kQuiet, "\"" + path + "\"",
               {waitUntil([] { return activeDocument() && activeDocument()->recordCount == 300; }), once([&] {
                    Document* d = activeDocument();
                    dbfClearError();
                    // Errors are cleared around the logging calls so that no error code from them
                    // is left set.
                    dbfLogging(d->handle, DBFLOG_READ, log.c_str(), 0);
                    dbfClearError();
                    // Without dropping the cache, rows already read for the first display would be
                    // painted from memory, and the read count would be zero.
                    dropReadCache(*d);
                    // RDW_UPDATENOW paints before RedrawWindow returns, so the log already holds
                    // this paint's reads when it is counted.
                    RedrawWindow(d->recordList, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
                    // LVM_GETCOUNTPERPAGE counts only fully visible rows, so a partly shown bottom
                    // row can add one read, hence the range checked below.
                    visible = static_cast<int>(SendMessageA(d->recordList, LVM_GETCOUNTPERPAGE, 0, 0));
                    enumerations = calls("dbfUserEnum");
                    reads = calls("dbfGetRecordEx");
                    RedrawWindow(d->recordList, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
                    readsAfterRepaint = calls("dbfGetRecordEx");
                    // Row visible-1 is the last fully shown row. Example: with 20 visible rows its
                    // text is "record 00020", the number padded to five digits as in the
                    // expectation.
                    lastVisible = listCell(d->recordList, visible - 1, 2);
                    dbfClearError();
                    // DBFLOG_DISABLE with an empty file name switches the access log off again
                    // before the program ends.
                    dbfLogging(d->handle, DBFLOG_DISABLE, "", 0);
                    dbfClearError();
                })});
    EXPECT_EQ(failure, "");
    ASSERT_GT(visible, 1);
    EXPECT_EQ(enumerations, 1);
    EXPECT_GE(reads, visible);  // a partly shown row at the bottom is painted too
    EXPECT_LE(reads, visible + 1);
    EXPECT_EQ(readsAfterRepaint, reads);
    EXPECT_EQ(lastVisible, "record " + std::string(5 - std::to_string(visible).size(), '0') + std::to_string(visible));
}

TEST(DocumentWindow, UnreadableRecordsShowInTheirOwnCells) {
    const std::string path = folder() + "\\locked.kvr";
    DeleteFileA(path.c_str());
    // The layout file is deleted too, so no keys saved by an earlier run apply to this file.
    DeleteFileA(layoutFilePathFor(path).c_str());
    dbfClearError();
    DBFHANDLE db = dbfOpenEx(path.c_str(), 0, 0, 0, 0, 0);
    dbfSetRecord(db, 0, "plain one", 9, nullptr);
    // The expectations show that this record cannot be read without the key "key".
    dbfSetRecordEx(db, 0, "secret", 6, 0, "key", DBF_COMPRESS_NONE, 0, nullptr, nullptr);
    dbfSetRecord(db, 0, "plain three", 11, nullptr);
    dbfClose(db);
    std::vector<std::string> second, third;
    std::string withKey;
    runProgram(kQuiet, "\"" + path + "\"",
               {waitUntil([] { return activeDocument() && activeDocument()->recordCount == 3; }), once([&] {
                    Document* d = activeDocument();
                    for (int c = 0; c < 4; ++c) second.push_back(listCell(d->recordList, 1, c));
                    for (int c = 0; c < 4; ++c) third.push_back(listCell(d->recordList, 2, c));
                    // The key is set on the live document and the same cell is read again, which
                    // now gives the plain text "secret".
                    d->layout.keys = "key";
                    withKey = listCell(d->recordList, 1, 2);
                })});
    EXPECT_EQ(failure, "");
    const std::string inaccessible = "< Record is inaccessible. Check decryption setting (error code: 3) >";
    // An unreadable record shows "N\A" as its size, and the error text fills both data columns.
    EXPECT_EQ(second, (std::vector<std::string>{"00002", "N\\A", inaccessible, inaccessible}));
    EXPECT_EQ(third[2], "plain three");
    EXPECT_EQ(withKey, "secret");
    // Checked after the run: no engine error is left set in this process.
    EXPECT_EQ(dbfGetError(), 0);
}

TEST(DocumentWindow, ClosePromptAndItsThreeAnswers) {
    const std::string path = makeDatabase("closing.kvr", 1);
    const std::string layoutPath = layoutFilePathFor(path);
    DeleteFileA(layoutPath.c_str());
    // Both a layout change and the modified flag are set; the last step shows that an unmodified
    // window closes without asking.
    auto modify = [] {
        Document* d = activeDocument();
        d->layout.keys = "changed";
        d->modified = true;
    };
    std::string question;
    int afterCancel = 0, handlesAfterCancel = 0, afterNo = -1, handlesAfterNo = -1, afterYes = -1;
    bool layoutAfterNo = true, closedUnmodified = false;
    runProgram(kQuiet, "\"" + path + "\"",
               {waitUntil([] { return activeDocument() != nullptr; }), once([&] {
                    modify();
                    // Posted rather than sent, so this step returns at once and the following
                    // answerMessageBox step can answer the question the close raises.
                    PostMessageA(activeDocument()->window, WM_SYSCOMMAND, SC_CLOSE, 0);
                }),
                answerMessageBox(&question, IDCANCEL), waitUntil([] { return findDialog() == nullptr; }), once([&] {
                    // After Cancel, the window and its database handle both remain.
                    afterCancel = mdiDocumentCount();
                    handlesAfterCancel = openHandles();
                    PostMessageA(activeDocument()->window, WM_SYSCOMMAND, SC_CLOSE, 0);
                }),
                answerMessageBox(nullptr, IDNO), waitUntil([] { return mdiDocumentCount() == 0; }), once([&] {
                    // After No, the window is gone, its handle is closed, and no layout file is
                    // written, since it was deleted at the start.
                    afterNo = mdiDocumentCount();
                    handlesAfterNo = openHandles();
                    layoutAfterNo = fileExists(layoutPath);
                    // The same file is opened again and changed, this time to be answered with
                    // Yes.
                    openDatabase(path);
                    modify();
                    PostMessageA(activeDocument()->window, WM_SYSCOMMAND, SC_CLOSE, 0);
                }),
                answerMessageBox(nullptr, IDYES), waitUntil([] { return mdiDocumentCount() == 0; }), once([&] {
                    afterYes = openHandles();
                    openDatabase(path);  // unchanged: closes without a question
                    // The check runs straight after the call, so the unmodified window must be
                    // gone without any dialog in between.
                    closeDocumentWindow(activeDocument()->window);
                    closedUnmodified = mdiDocumentCount() == 0 && findDialog() == nullptr;
                })});
    EXPECT_EQ(failure, "");
    EXPECT_EQ(question, "The database '" + path + "' has changed. Do you want to save the changes before closing?");
    EXPECT_EQ(afterCancel, 1);
    EXPECT_EQ(handlesAfterCancel, 1);
    EXPECT_EQ(afterNo, 0);
    EXPECT_EQ(handlesAfterNo, 0);
    EXPECT_FALSE(layoutAfterNo);
    EXPECT_EQ(afterYes, 0);
    LayoutState saved;
    saved.keys = "changed";
    // The saved file must equal a default LayoutState whose only change is keys = "changed".
    EXPECT_EQ(fileBytes(layoutPath), encodeLayoutFile(saved));
    EXPECT_TRUE(closedUnmodified);
}

TEST(DocumentWindow, TwoWindowsOnOneFileCloseOnlyTheirOwnHandle) {
    const std::string path = makeDatabase("twice.kvr", 2);
    int handlesBefore = 0, handlesAfter = 0;
    std::string textInOther;
    // The same path is given twice, so two windows open, each with its own handle.
    runProgram(kQuiet, "\"" + path + "\" \"" + path + "\"",
               {waitUntil([] { return mdiDocumentCount() == 2; }), once([&] {
                    handlesBefore = openHandles();
                    closeDocumentWindow(activeDocument()->window);
                }),
                waitUntil([] { return mdiDocumentCount() == 1 && activeDocument(); }), once([&] {
                    handlesAfter = openHandles();
                    // The remaining window still reads its rows through its own handle.
                    textInOther = listCell(activeDocument()->recordList, 1, 2);
                })});
    EXPECT_EQ(failure, "");
    EXPECT_EQ(handlesBefore, 2);
    EXPECT_EQ(handlesAfter, 1);
    EXPECT_EQ(textInOther, "record 00002");
}

TEST(DocumentWindow, DisconnectedByAnotherUserTheWindowGoesWithoutQuestions) {
    const std::string path = makeDatabase("dropped.kvr", 1);
    HANDLE peer = nullptr;
    runProgram(kQuiet, "\"" + path + "\"",
               {waitUntil([] { return activeDocument() != nullptr; }), once([&] {
                    // The window is marked modified, yet no step answers a question: a
                    // disconnection must close it without asking.
                    activeDocument()->modified = true;  // no save question for a disconnection
                    peer = startPeer(path, "stay 2500 clear 1 stay 1500");
                }),
                waitUntil([] { return mdiDocumentCount() == 0; })},
               kPeerStepSeconds);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(waitPeer(peer), 0);
    // Clears the error left by the disconnection so that it does not carry over to the tests that
    // follow in this process.
    dbfClearError();
}
