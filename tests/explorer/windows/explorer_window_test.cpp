// kvrexplore in real windows under wine: the frame, its menus, commands, settings and the
// layout file, driven through the harness of explorer_harness.h.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>
#include <shlobj.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "explorer/document.h"
#include "explorer/explorer.h"
#include "explorer/logic/commands.h"
#include "explorer/logic/client_names.h"
#include "include/tarn32.h"
#include "updater/logic/publisher_key.h"
#include "updater/update_check.h"
#include "winkit/mdi.h"
#include "explorer_harness.h"

using namespace explorer;
using namespace explorer_test;

// ---- Tests ------------------------------------------------------------------------------------

TEST(ExplorerWindow, MenuBarToolbarAndEnablingWithoutADocument) {
    std::vector<std::string> titles;
    std::vector<std::pair<int, bool>> menuStates, buttonStates;
    std::string help;
    // The single step runs in the first tick where the frame exists, with no document open.
    // Everything is copied into locals here because runSteps destroys the frame once the last step
    // is done, so the checks can only run after explorerMain returns.
    runProgram(kQuiet, "", {once([&] {
                   HMENU bar = GetMenu(mdiFrameWindow());
                   for (int i = 0; i < GetMenuItemCount(bar); ++i) {
                       char title[64] = {};
                       GetMenuStringA(bar, i, title, sizeof title, MF_BYPOSITION);
                       titles.push_back(title);
                   }
                   // popupOf maps the index through menuBarPositionOf, so these indexes stay valid
                   // whether or not the active document is maximised. Each itemEnabled call sends
                   // WM_INITMENUPOPUP first, so the states are the ones the frame would show just
                   // before opening the popup.
                   for (int id : {100, 101, 102, 108, 109, 112})
                       menuStates.push_back({id, itemEnabled(popupOf(0), id)});
                   for (int id : {130, 136}) menuStates.push_back({id, itemEnabled(popupOf(1), id)});
                   for (int id : {175, 170, 171}) menuStates.push_back({id, itemEnabled(popupOf(5), id)});
                   for (int id : {180, 185}) menuStates.push_back({id, itemEnabled(popupOf(6), id)});
                   for (int id : {190, 191, 192, 195}) menuStates.push_back({id, itemEnabled(popupOf(8), id)});
                   for (int id : {100, 101, 108, 130, 140, 150, 160, 185, 190, 191}) {
                       buttonStates.push_back({id, toolbarEnabled(id)});
                   }
                   // An item number with no flags in WM_MENUSELECT makes the frame put that item's
                   // help line into the status bar. statusText reads part 0 of the status bar, and
                   // the test expects the text for 101 there.
                   SendMessageA(mdiFrameWindow(), WM_MENUSELECT, MAKEWPARAM(101, 0), 0);
                   help = statusText();
               })});
    // An empty failure means every step finished within its ticks. With the default 10 seconds at
    // 100 ms per tick, that is 100 ticks per step.
    EXPECT_EQ(failure, "");
    EXPECT_EQ(titles, (std::vector<std::string>{"&File", "&Records", "&Indexes", "&Users", "&Log", "&Search", "&Tools",
                                                "&Window", "&Help"}));
    for (const auto& [id, enabled] : menuStates) {
        // Rule for a run without a document: only 100, 101, 112, 185 and every command from 190 up
        // are enabled. Every other command checked here needs a document.
        const bool expected = id == 100 || id == 101 || id == 112 || id == 185 || id >= 190;
        EXPECT_EQ(enabled, expected) << "menu item " << id;
    }
    for (const auto& [id, enabled] : buttonStates) {
        // This is the same rule as for the menu items. 112 is left out only because no toolbar
        // button for it is checked.
        const bool expected = id == 100 || id == 101 || id == 185 || id >= 190;
        EXPECT_EQ(enabled, expected) << "toolbar button " << id;
    }
    EXPECT_EQ(help, "Loads an existing TarnDB database into the explorer");
}

TEST(ExplorerWindow, CommandLineOpensDatabasesAndFillsTheRecentFiles) {
    const std::string first = makeDatabase("first.kvr", 3);
    const std::string second = makeDatabase("second.kvr", 0);
    int documents = 0;
    std::vector<int> recentItems;
    bool viewRecords = false, searchFirst = true, save = true, recordsButton = false;
    // Each path is quoted so that a folder name with spaces stays one command-line argument.
    runProgram(kQuiet, "\"" + first + "\" \"" + second + "\"",
               {waitUntil([] { return mdiDocumentCount() == 2; }), once([&] {
                    documents = mdiDocumentCount();
                    HMENU file = popupOf(0);
                    // Position 15 of the File popup holds the recent-files submenu. The submenu's
                    // items are built when WM_INITMENUPOPUP reaches the frame, so that message is
                    // sent before the items are counted.
                    HMENU recent = GetSubMenu(file, 15);
                    SendMessageA(mdiFrameWindow(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(recent), 15);
                    for (int i = 0; i < GetMenuItemCount(recent); ++i) recentItems.push_back(GetMenuItemID(recent, i));
                    viewRecords = itemEnabled(popupOf(1), 130);
                    searchFirst = itemEnabled(popupOf(5), 173);  // the active one is empty
                    save = itemEnabled(file, 108);
                    // Sending WM_TIMER with id 1 directly runs the frame's timer handling now
                    // rather than waiting for the timer to fire. Only after that does the test
                    // read the toolbar state of 130, which it expects to be enabled.
                    SendMessageA(mdiFrameWindow(), WM_TIMER, 1, 0);
                    recordsButton = toolbarEnabled(130);
                })});
    EXPECT_EQ(failure, "");
    EXPECT_EQ(documents, 2);
    // Opening the command-line files in order puts the last one opened, second, at Recent 1 and
    // pushes first to Recent 2.
    EXPECT_EQ(iniValue("Recent", "1"), second);
    EXPECT_EQ(iniValue("Recent", "2"), first);
    // Two recent entries give one item each, numbered 121 and 122 in the order of the Recent keys.
    EXPECT_EQ(recentItems, (std::vector<int>{121, 122}));
    EXPECT_TRUE(viewRecords);
    EXPECT_TRUE(recordsButton);
    EXPECT_FALSE(searchFirst);
    EXPECT_FALSE(save);  // nothing changed in the layout yet
}

// The document window of a database, among the open ones.
Document* documentFor(const std::string& path) {
    // Walks the MDI client's child windows in z-order and skips any child for which documentOf
    // returns no Document. Paths are compared without regard to case, as Windows file names are.
    for (HWND child = GetWindow(mdiClientWindow(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        Document* document = documentOf(child);
        if (document && lstrcmpiA(document->path.c_str(), path.c_str()) == 0) return document;
    }
    return nullptr;
}

TEST(ExplorerWindow, OpeningAsksForMissingPathsOffersRepairAndKeepsReadOnlyFilesUnchanged) {
    const std::string missing = folder() + "\\mistyped.kvr";
    DeleteFileA(missing.c_str());
    const std::string readOnly = makeDatabase("readonly.kvr", 2);
    // The read-only attribute is the only thing that makes this database read-only. The second run
    // expects adding and editing to be disabled for it while viewing stays enabled.
    SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY);
    const std::string damaged = makeDatabase("damaged.kvr", 20);
    // The repaired copy's expected name is the damaged name with " (repaired)" added before the
    // extension. It is deleted first so that a copy left over from an earlier run cannot satisfy
    // the checks.
    const std::string repaired = folder() + "\\damaged (repaired).kvr";
    DeleteFileA(repaired.c_str());
    {
        // Cut short: the last records' blocks are gone.
        HANDLE file = CreateFileA(damaged.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        LARGE_INTEGER size{};
        GetFileSizeEx(file, &size);
        size.QuadPart -= 100;
        SetFilePointerEx(file, size, nullptr, FILE_BEGIN);
        SetEndOfFile(file);
        CloseHandle(file);
    }
    std::string createQuestion, damageQuestion, repairReport;
    bool addEnabled = true, editEnabled = true, viewEnabled = false, repairedOpen = false;
    // The steps follow the order of the program's questions. No to creating the missing file, so
    // nothing is created. Yes to repairing the damaged one. OK to the repair report. After that,
    // exactly one document should be open: the repaired copy.
    runProgram(kQuiet, "\"" + missing + "\" \"" + damaged + "\"",
               {answerMessageBox(&createQuestion, IDNO), answerMessageBox(&damageQuestion, IDYES),
                answerMessageBox(&repairReport, IDOK), waitUntil([] { return mdiDocumentCount() == 1; }),
                once([&] { repairedOpen = documentFor(repaired) != nullptr; })});
    // The next runProgram clears failure, so the first run's result is kept here before it is
    // lost.
    const std::string firstFailure = failure;
    runProgram(kQuiet, "\"" + readOnly + "\"", {waitUntil([] { return mdiDocumentCount() == 1; }), once([&] {
                                                    // The command logic is asked directly, with facts
                                                    // taken from the live document, instead of reading
                                                    // menu states. This depends on documentFor finding
                                                    // the read-only path once one document is open.
                                                    const DocumentFacts facts = documentFacts(documentFor(readOnly));
                                                    addEnabled = commandEnabled(kCmdAddRecord, facts);
                                                    editEnabled = commandEnabled(kCmdEditRecord, facts);
                                                    viewEnabled = commandEnabled(kCmdViewRecords, facts);
                                                })});
    // DeleteFileA fails on a read-only file, so the attribute is cleared again. Otherwise a later
    // makeDatabase could not replace this file.
    SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);

    EXPECT_EQ(firstFailure, "");
    EXPECT_EQ(failure, "");
    EXPECT_EQ(createQuestion, missing + " does not exist: create it?");
    EXPECT_EQ(GetFileAttributesA(missing.c_str()), INVALID_FILE_ATTRIBUTES);  // nothing created
    // rfind with position 0 is a starts-with test: the question must begin with the damaged path.
    EXPECT_EQ(damageQuestion.rfind(damaged + " is damaged: ", 0), 0u) << damageQuestion;
    EXPECT_NE(damageQuestion.find(repaired), std::string::npos) << damageQuestion;
    EXPECT_NE(repairReport.find("copied into " + repaired), std::string::npos) << repairReport;
    EXPECT_TRUE(repairedOpen);
    EXPECT_FALSE(addEnabled);
    EXPECT_FALSE(editEnabled);
    EXPECT_TRUE(viewEnabled);
}

// Relative paths mean the folder the program started in, although opening the first database
// makes its folder the current one; Recent files keeps full paths.
TEST(ExplorerWindow, RelativeCommandLinePathsMeanTheStartingFolder) {
    CreateDirectoryA((folder() + "\\sub").c_str(), nullptr);
    const std::string inSub = makeDatabase("sub\\inner.kvr", 1);
    const std::string outer = makeDatabase("outer.kvr", 2);
    char started[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, started);
    // The current directory is switched so that the relative names resolve in the test folder. The
    // starting directory saved above is restored at 401 so that later tests are unaffected.
    SetCurrentDirectoryA(folder().c_str());
    int documents = 0;
    runProgram(kQuiet, "sub\\inner.kvr outer.kvr",
               {waitUntil([] { return mdiDocumentCount() == 2; }), once([&] { documents = mdiDocumentCount(); })});
    SetCurrentDirectoryA(started);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(documents, 2);
    // Recent holds full paths, the same strings makeDatabase returned. outer is Recent 1 because
    // it was opened last.
    EXPECT_EQ(iniValue("Recent", "1"), outer);
    EXPECT_EQ(iniValue("Recent", "2"), inSub);
}

// Opening a database from the shell while the explorer runs: the second kvrexplore.exe, a real
// process, hands the path to the running explorer (this one) and ends; the running one opens it.
TEST(ExplorerWindow, ASecondStartHandsItsPathsToTheRunningExplorer) {
    const std::string handed = makeDatabase("handed.kvr", 2);
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string program = self;
    // The explorer executable is expected in the same folder as this test executable, so its path
    // is built from this process's module path.
    program = program.substr(0, program.find_last_of("\\/") + 1) + "kvrexplore.exe";
    PROCESS_INFORMATION second{};
    bool started = false;
    DWORD exitCode = STILL_ACTIVE;
    int documents = 0;
    // No file is given on this run's command line. The second process is started from inside the
    // message loop, so this explorer is already running and able to receive the path the second
    // one hands over.
    runProgram(kQuiet, "",
               {once([&] {
                    std::string line = "\"" + program + "\" \"" + handed + "\"";
                    STARTUPINFOA startup{};
                    startup.cb = sizeof startup;
                    // The command line is passed through line.data() because CreateProcessA may
                    // write into that buffer, so it cannot be a const string.
                    started = CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                             &startup, &second) != 0;
                }),
                waitUntil([&] { return !started || WaitForSingleObject(second.hProcess, 0) == WAIT_OBJECT_0; }),
                waitUntil([] { return mdiDocumentCount() == 1; }), once([&] {
                    documents = mdiDocumentCount();
                    if (started) GetExitCodeProcess(second.hProcess, &exitCode);
                })});
    // The handles are closed before any assertion, so a failing ASSERT_TRUE, which returns from
    // the test, does not leak them.
    if (started) {
        CloseHandle(second.hProcess);
        CloseHandle(second.hThread);
    }
    ASSERT_TRUE(started) << program;
    EXPECT_EQ(failure, "");
    // Exit code 0 is expected. GetExitCodeProcess is only read after the wait step saw the process
    // end, so STILL_ACTIVE stays only if it never started.
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(documents, 1);
    EXPECT_EQ(iniValue("Recent", "1"), handed);
}

// With the documents maximised the frame's caption names the active document: after each open,
// after switching through the tab strip and through the Window menu's next-window command.
TEST(ExplorerWindow, MaximisedDocumentsFrameCaptionNamesTheActiveOne) {
    const std::string first = makeDatabase("caption_orders.kvr", 1);
    const std::string second = makeDatabase("caption_customers.kvr", 1);
    std::vector<std::pair<std::string, std::string>> seen;  // (frame caption, active document's caption)
    auto note = [&seen] {
        Document* document = activeDocument();
        seen.emplace_back(windowText(mdiFrameWindow()), document ? windowText(document->window) : "");
    };
    // kQuiet ends inside the [Settings] section, so the appended MaxChild=1 belongs to that
    // section.
    runProgram(std::string(kQuiet) + "MaxChild=1\n", "\"" + first + "\" \"" + second + "\"",
               {waitUntil([] { return mdiDocumentCount() == 2; }), once(note),
                once([] { SendMessageA(mdiClientWindow(), WM_MDINEXT, 0, 0); }), once(note), once([] {
                    // The first tab, as a click on it selects it.
                    HWND tabs = mdiTabStripWindow();
                    // TCM_SETCURSEL sends no notification of its own. The TCN_SELCHANGE header is
                    // therefore built here and sent to the frame, with the tab strip's control id,
                    // so the frame handles it as it would a click.
                    SendMessageA(tabs, TCM_SETCURSEL, 1, 0);
                    NMHDR header{tabs, static_cast<UINT_PTR>(GetDlgCtrlID(tabs)), static_cast<UINT>(TCN_SELCHANGE)};
                    SendMessageA(mdiFrameWindow(), WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
                }),
                once(note)});
    EXPECT_EQ(failure, "");
    // Three notes are expected: after both opens, after WM_MDINEXT and after the tab change. Each
    // pairs the frame caption with the active document's caption.
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& [frameCaption, documentCaption] : seen) {
        EXPECT_FALSE(documentCaption.empty());
        // The frame caption must contain the active document's caption in square brackets. An
        // empty document caption would make this check pass trivially, which is why it is rejected
        // just above.
        EXPECT_NE(frameCaption.find("[" + documentCaption + "]"), std::string::npos)
            << frameCaption << " / " << documentCaption;
    }
}

TEST(ExplorerWindow, RecentFilesMenuShowsOnlyExistingFilesUpToTheFirstEmptyKey) {
    const std::string kept = makeDatabase("kept.kvr", 1);
    const std::string third = makeDatabase("third.kvr", 1);
    std::vector<int> items;
    std::string itemText;
    // Key 2 is empty, so reading stops there. third is never listed even though its file exists,
    // and only item 121 for kept is expected.
    runProgram(std::string(kQuiet) + "[Recent]\n1=" + kept + "\n2=\n3=" + third + "\n", "", {once([&] {
                   HMENU recent = GetSubMenu(popupOf(0), 15);
                   SendMessageA(mdiFrameWindow(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(recent), 15);
                   for (int i = 0; i < GetMenuItemCount(recent); ++i) items.push_back(GetMenuItemID(recent, i));
                   // menuTextCallback gives the text the menu draws for item 121. The test expects
                   // the full path followed by "||18" exactly.
                   itemText = menuTextCallback(121);
               })});
    EXPECT_EQ(items, (std::vector<int>{121}));
    EXPECT_EQ(itemText, kept + "||18");
}

TEST(ExplorerWindow, EngineFailureIsReportedInTheErrorBoxAndTheProgramGoesOn) {
    const std::string notADatabase = folder() + "\\notes.kvr";
    // 5000 bytes of 'x' form a file that exists but is not a database. Opening it must fail inside
    // the engine rather than at the missing-file question.
    std::ofstream(notADatabase) << std::string(5000, 'x');
    std::string text;
    int documents = -1;
    runProgram(kQuiet, "\"" + notADatabase + "\"",
               {answerMessageBox(&text, IDOK), once([&] { documents = mdiDocumentCount(); })});
    EXPECT_EQ(failure, "");
    // The box names the file and gives the engine's text.
    EXPECT_EQ(text.rfind(notADatabase + " could not be opened.\r\n\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("(error 16)"), std::string::npos) << text;
    EXPECT_EQ(documents, 0);
    EXPECT_EQ(iniValue("Recent", "1"), "");  // a failed open is not a recent file
    EXPECT_EQ(dbfGetError(), 0);             // the box cleared the pending error
}

TEST(ExplorerWindow, AcceleratorsSelectFirstAndLastRecord) {
    const std::string path = makeDatabase("keys.kvr", 5);
    int afterEnd = -1, afterHome = -1;
    runProgram(kQuiet, "\"" + path + "\"",
               {waitUntil([] { return activeDocument() && activeDocument()->recordCount == 5; }), once([] {
                    // SendInput delivers keys to the focused window of the foreground thread.
                    // Without making the frame foreground and focusing the record list, the
                    // Ctrl+End and Ctrl+Home presses could go elsewhere.
                    SetForegroundWindow(mdiFrameWindow());
                    SetFocus(activeDocument()->recordList);
                    pressKey(VK_END, true);
                }),
                waitUntil([&] { return (afterEnd = selectedRecordRow()) == 4; }), once([] { pressKey(VK_HOME, true); }),
                waitUntil([&] { return (afterHome = selectedRecordRow()) == 0; })});
    EXPECT_EQ(failure, "");
    EXPECT_EQ(afterEnd, 4);
    EXPECT_EQ(afterHome, 0);
}

TEST(ExplorerWindow, SplashDialogChoicesAndItsCheckBox) {
    std::vector<std::string> items;
    std::string openTitle;
    runProgram("[Settings]\nShowSplash=1\n", "",
               {[&] {
                    HWND splash = findDialog();
                    // The step waits for a dialog holding control 250, so some other dialog is not
                    // mistaken for the splash. The list's first two entries are then recorded.
                    if (!splash || !GetDlgItem(splash, 250)) return false;
                    HWND list = GetDlgItem(splash, 250);
                    for (int i = 0; i < 2; ++i) {
                        char text[128] = {};
                        SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
                        items.push_back(text);
                    }
                    // Selecting list entry 1, checking box 251 and pressing OK is expected to do
                    // two things: open the open-file dialog and write ShowSplash=0.
                    SendMessageA(list, LB_SETCURSEL, 1, 0);
                    CheckDlgButton(splash, 251, BST_CHECKED);
                    PostMessageA(splash, WM_COMMAND, IDOK, 0);
                    return true;
                },
                // "Open an existing ..." chosen: the open dialog follows; cancel it.
                [&] {
                    HWND dialog = findDialog();
                    // This step only accepts a dialog without control 250, so it cannot pick up
                    // the splash while that is still closing.
                    if (!dialog || GetDlgItem(dialog, 250)) return false;
                    openTitle = windowText(dialog);
                    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
                    return true;
                },
                waitUntil([] { return findDialog() == nullptr; })});
    EXPECT_EQ(failure, "");
    EXPECT_EQ(items, (std::vector<std::string>{"Create a new TarnDB database", "Open an existing TarnDB database"}));
    EXPECT_FALSE(openTitle.empty());
    EXPECT_EQ(iniValue("Settings", "ShowSplash"), "0");

    // Second run: cancelling the splash without touching the check box must leave ShowSplash at 1.
    runProgram("[Settings]\nShowSplash=1\n", "",
               {[&] {
                    HWND splash = findDialog();
                    if (!splash || !GetDlgItem(splash, 250)) return false;
                    PostMessageA(splash, WM_COMMAND, IDCANCEL, 0);
                    return true;
                },
                waitUntil([] { return findDialog() == nullptr; })});
    EXPECT_EQ(failure, "");
    EXPECT_EQ(iniValue("Settings", "ShowSplash"), "1");
}

TEST(ExplorerWindow, LayoutFileIsSavedAndReadBack) {
    const std::string path = makeDatabase("layout.kvr", 2);
    const std::string layoutPath = layoutFilePathFor(path);
    DeleteFileA(layoutPath.c_str());
    LayoutState state;
    // One layout with two fields. After reopening, the record list is expected to show exactly two
    // header columns.
    state.layouts.push_back({"Orders", {{"STRING", "Text", "", 1, 6, 80, 0}, {"STRING", "Number", "", 8, 5, 60, 0}}});
    state.activeLayout = 1;
    state.keys = "alpha beta";
    state.reserved = 7;
    bool saveEnabled = false;
    int columnsAfterReopen = 0;
    std::string loadedKeys;
    runProgram(kQuiet, "\"" + path + "\"",
               {waitUntil([] { return activeDocument() != nullptr; }), once([&] {
                    Document* document = activeDocument();
                    document->layout = state;
                    // Setting modified is what enables 108, the command sent below. SendMessage
                    // makes the layout file get written before the window is closed and the
                    // database reopened within the same step.
                    document->modified = true;
                    saveEnabled = itemEnabled(popupOf(0), 108);
                    SendMessageA(mdiFrameWindow(), WM_COMMAND, 108, 0);
                    closeDocumentWindow(document->window);
                    openDatabase(path);
                }),
                waitUntil([] { return activeDocument() != nullptr; }), once([&] {
                    Document* document = activeDocument();
                    loadedKeys = document->layout.keys;
                    HWND header = reinterpret_cast<HWND>(SendMessageA(document->recordList, LVM_GETHEADER, 0, 0));
                    columnsAfterReopen = static_cast<int>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0));
                })});
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(saveEnabled);
    std::ifstream file(layoutPath, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    // The file on disk must equal encodeLayoutFile(state) byte for byte, reserved value included.
    EXPECT_EQ(bytes.str(), encodeLayoutFile(state));
    EXPECT_EQ(loadedKeys, "alpha beta");
    EXPECT_EQ(columnsAfterReopen, 2);
}

TEST(ExplorerWindow, DamagedLayoutFileIsReportedAndLeftAsItIs) {
    const std::string path = makeDatabase("damaged.kvr", 1);
    const std::string layoutPath = layoutFilePathFor(path);
    std::string damaged = encodeLayoutFile(LayoutState{});
    // Only one byte of an encoded empty layout state is changed. The file is otherwise well
    // formed, so the report can come only from that byte.
    damaged[281] = 100;  // a layout area that is not there
    std::ofstream(layoutPath, std::ios::binary) << damaged;
    std::string text;
    int documents = 0;
    // The report is answered with OK, the document is still expected to open, and the frame is
    // then closed with SC_CLOSE. That closing is sent, so it completes inside the step.
    runProgram(kQuiet, "\"" + path + "\"",
               {answerMessageBox(&text, IDOK), waitUntil([&] { return (documents = mdiDocumentCount()) == 1; }),
                once([] { SendMessageA(mdiFrameWindow(), WM_SYSCOMMAND, SC_CLOSE, 0); })});
    EXPECT_EQ(failure, "");
    EXPECT_NE(text.find(layoutPath), std::string::npos) << text;
    EXPECT_EQ(documents, 1);
    std::ifstream file(layoutPath, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    // The damaged bytes must still be there after the program exits. Neither opening nor closing
    // may rewrite the layout file.
    EXPECT_EQ(bytes.str(), damaged);
}

TEST(ExplorerWindow, ExitSequenceWritesOpenFilesAndReopensThemNextTime) {
    const std::string first = makeDatabase("exit1.kvr", 1);
    const std::string second = makeDatabase("exit2.kvr", 1);
    // explorerMain's return value is the program's exit code, and 0 is expected after the SC_CLOSE
    // exit sequence.
    const int exitCode = runProgram(kQuiet, "\"" + first + "\" \"" + second + "\"",
                                    {waitUntil([] { return mdiDocumentCount() == 2; }),
                                     once([] { SendMessageA(mdiFrameWindow(), WM_SYSCOMMAND, SC_CLOSE, 0); })});
    EXPECT_EQ(failure, "");
    EXPECT_EQ(exitCode, 0);
    // Window order: the active (last opened) document first.
    EXPECT_EQ(iniValue("OpenFiles", "1"), second);
    EXPECT_EQ(iniValue("OpenFiles", "2"), first);

    // Next start: both come back; a deleted one is skipped without a message.
    std::string settings =
        std::string(kQuiet) + "[OpenFiles]\n1=" + second + "\n2=" + folder() + "\\deleted.kvr\n3=" + first + "\n";
    int reopened = -1;
    bool dialogSeen = false;
    runProgram(settings, "", {waitUntil([] { return mdiDocumentCount() == 2; }), once([&] {
                                  reopened = mdiDocumentCount();
                                  // The dialog check is taken at the moment both documents are
                                  // open, which is when a report about the deleted file would be
                                  // showing.
                                  dialogSeen = findDialog() != nullptr;
                              })});
    EXPECT_EQ(reopened, 2);
    EXPECT_FALSE(dialogSeen);
}

TEST(ExplorerWindow, CancelAtTheSavePromptKeepsTheProgramRunning) {
    const std::string path = makeDatabase("cancel.kvr", 1);
    std::string question;
    bool stillOpen = false;
    runProgram(kQuiet, "\"" + path + "\"",
               {waitUntil([] { return activeDocument() != nullptr; }), once([] {
                    activeDocument()->modified = true;
                    // The close is posted rather than sent. A sent close would keep this step
                    // inside the save prompt's modal loop, and runSteps' guard against re-entry
                    // would then skip every tick, so no step could ever answer the prompt.
                    PostMessageA(mdiFrameWindow(), WM_SYSCOMMAND, SC_CLOSE, 0);
                }),
                answerMessageBox(&question, IDCANCEL), waitUntil([&] { return findDialog() == nullptr; }), once([&] {
                    stillOpen = IsWindow(mdiFrameWindow()) && mdiDocumentCount() == 1;
                    activeDocument()->modified = false;  // let the test end without the prompt
                })});
    EXPECT_EQ(failure, "");
    EXPECT_NE(question.find("has changed. Do you want to save the changes before closing?"), std::string::npos);
    EXPECT_TRUE(stillOpen);
    // The run still ends with runSteps destroying the frame after modified was reset, and
    // OpenFiles is expected to hold the path at that point.
    EXPECT_EQ(iniValue("OpenFiles", "1"), path);
}

// The program's folder (where the build places kvrexplore.exe, this test and the help files).
std::string programFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string text = path;
    // Everything before the last backslash or slash of this executable's path.
    return text.substr(0, text.find_last_of("\\/"));
}

// Moves a file aside for the life of the object.
struct HiddenFile {
    std::string path;
    // hidden records whether the move succeeded, so the destructor only moves the file back when
    // it really was moved aside.
    bool hidden;
    explicit HiddenFile(std::string file)
        : path(std::move(file)),
          hidden(MoveFileExA(path.c_str(), (path + ".hidden").c_str(), MOVEFILE_REPLACE_EXISTING) != 0) {}
    ~HiddenFile() {
        if (hidden) MoveFileExA((path + ".hidden").c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
};

TEST(ExplorerWindow, MissingHelpFileIsReportedAndDocumentCommandsNeedADocument) {
    // The help file stays moved aside until the end of the test's scope, which covers the whole
    // run.
    HiddenFile help(programFolder() + "\\kvrexplore.chm");
    std::string text, caption;
    bool dialogAfterPack = true;
    runProgram(kQuiet, "",
               {once([&] {
                    // Without a document these do nothing, whoever sends them.
                    for (int id : {102, 103, 104, 108, 133, 136, 143, 173, 202}) {
                        // Each command is sent, so it finishes before the dialog check below. No
                        // dialog may appear for any of them without a document.
                        SendMessageA(mdiFrameWindow(), WM_COMMAND, id, 0);
                    }
                    dialogAfterPack = findDialog() != nullptr;
                    // 190 is posted, not sent, because its error box is modal. The next step has
                    // to be free to find and answer it.
                    PostMessageA(mdiFrameWindow(), WM_COMMAND, 190, 0);
                }),
                [&] {
                    HWND box = findDialog();
                    if (!box) return false;
                    caption = windowText(box);
                    text = messageBoxText(box);
                    PostMessageA(box, WM_COMMAND, IDOK, 0);
                    return true;
                }});
    EXPECT_EQ(failure, "");
    EXPECT_FALSE(dialogAfterPack);
    EXPECT_EQ(caption, "Help Error");
    EXPECT_EQ(text,
              "The help file \"kvrexplore.chm\" could not be found. Please check this program is installed "
              "correctly and/or reinstall it.");
}

// ---- Help commands: what reaches the HTML help viewer --------------------------------------

namespace {

// The record HtmlHelpA receives with HH_DISPLAY_TOC (the HH_AKLINK layout).
struct AklinkSeen {
    // The fields follow the HH_AKLINK layout. recordSize is compared with sizeof this struct to
    // check that the program fills in cbStruct for that layout.
    int cbStruct;
    BOOL fReserved;
    LPCSTR pszKeywords;
    LPCSTR pszUrl;
    LPCSTR pszMsgText;
    LPCSTR pszMsgTitle;
    LPCSTR pszWindow;
    BOOL fIndexOnFail;
};

struct HelpCall {
    HWND owner;
    std::string file;
    UINT command;
    int recordSize;
    bool keywords;
    BOOL indexOnFail;
};
std::vector<HelpCall> helpCalls;

HWND WINAPI recordHtmlHelp(HWND owner, LPCSTR file, UINT command, DWORD_PTR data) {
    HelpCall call{owner, file ? file : "", command, 0, false, FALSE};
    // For command 28 the data points at a DWORD, and a cookie is written there. For any other
    // command with data, the data is read as the link record. The procedure returns nullptr, so no
    // viewer window ever opens.
    if (command == 28) {
        *reinterpret_cast<DWORD*>(data) = 1;  // the cookie
    } else if (data) {
        const auto* link = reinterpret_cast<const AklinkSeen*>(data);
        call.recordSize = link->cbStruct;
        call.keywords = link->pszKeywords != nullptr;
        call.indexOnFail = link->fIndexOnFail;
    }
    helpCalls.push_back(call);
    return nullptr;
}

// The first visible file dialog: its file-name box (the combo box of an explorer-style dialog,
// or the plain edit box) gets the path, then OK; without a path, Cancel.
Step answerFileDialog(std::string path) {
    return [path] {
        HWND dialog = findDialog();
        if (!dialog) return false;
        if (path.empty()) {
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
            return true;
        }
        // The step returns false until one of the two boxes exists, so it retries on later ticks
        // while the dialog is still being built.
        HWND box = GetDlgItem(dialog, 0x47C);
        if (!box) box = GetDlgItem(dialog, 0x480);
        if (!box) return false;
        SetWindowTextA(box, path.c_str());
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        return true;
    };
}

bool isCompiledHelpFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    char magic[4] = {};
    file.read(magic, 4);
    // The stream is false when the file is missing or shorter than four bytes. Otherwise the first
    // four bytes must be the compiled-help signature "ITSF".
    return file && std::string(magic, 4) == "ITSF";
}

}  // namespace

// Save As copies the database to the chosen name and the document follows it there: its window
// is on the copy, and the copy's layout file holds the layout state the document had (unsaved
// changes included, after the save question's Yes); the original stays as it was.
TEST(ExplorerWindow, SaveAsWritesTheLayoutToTheNewNameAndTheDocumentFollows) {
    const std::string path = makeDatabase("save_as_source.kvr", 3);
    const std::string target = folder() + "\\save_as_copy.kvr";
    DeleteFileA(target.c_str());
    DeleteFileA(layoutFilePathFor(target).c_str());
    LayoutState state;
    state.layouts.push_back({"Rows", {{"STRING", "Text", "", 1, 6, 80, 0}}});
    state.activeLayout = 1;
    state.keys = "gamma";
    std::string question, documentPath;
    int documents = -1, columns = 0;
    runProgram(kQuiet, "\"" + path + "\"",
               {waitUntil([] { return activeDocument() != nullptr; }), once([&] {
                    activeDocument()->layout = state;
                    activeDocument()->modified = true;
                    // Posted because the file dialog and the save question that follow are modal
                    // and must be answered by the next steps.
                    PostMessageA(mdiFrameWindow(), WM_COMMAND, kCmdSaveAs, 0);
                }),
                answerFileDialog(target), answerMessageBox(&question, IDYES), waitUntil([&] {
                    Document* document = activeDocument();
                    // The wait ends once the active document's path is the copy's path, compared
                    // without regard to case.
                    return document && lstrcmpiA(document->path.c_str(), target.c_str()) == 0;
                }),
                once([&] {
                    Document* document = activeDocument();
                    documentPath = document->path;
                    documents = mdiDocumentCount();
                    HWND header = reinterpret_cast<HWND>(SendMessageA(document->recordList, LVM_GETHEADER, 0, 0));
                    columns = static_cast<int>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0));
                })});
    EXPECT_EQ(failure, "");
    EXPECT_FALSE(question.empty());
    EXPECT_EQ(documents, 1);
    EXPECT_EQ(columns, 1);  // the layout's one field
    auto bytesOf = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    };
    EXPECT_EQ(bytesOf(layoutFilePathFor(target)), encodeLayoutFile(state));
    // The source's own layout file was written by the save question's Yes, before the copy.
    EXPECT_EQ(bytesOf(layoutFilePathFor(path)), encodeLayoutFile(state));
    dbfClearError();
    // The copy is opened directly through the engine to count its records. It must hold all three
    // records of the source.
    DBFHANDLE copy = dbfOpenEx(target.c_str(), 1, 1, 0, 0, 0);
    int64_t records = 0;
    dbfProperty(copy, DBFPROP_RECORDS, &records);
    dbfClose(copy);
    EXPECT_EQ(records, 3);
}

TEST(ExplorerWindow, HelpCommandsHandTheHelpFilesToHtmlHelp) {
    // GTEST_SKIP returns from the test, so nothing below runs when the help files are not part of
    // the build.
    if (!TARN_HELP_FILES_BUILT) GTEST_SKIP() << "this tree is configured without the help files";
    const std::string program = programFolder();
    // The build places both help files beside the program.
    EXPECT_TRUE(isCompiledHelpFile(program + "\\kvrexplore.chm"));
    EXPECT_TRUE(isCompiledHelpFile(program + "\\tarn32.chm"));
    const std::string library = program + "\\tarn32.chm";
    // The recording procedure replaces the real HtmlHelp for this run only and is reset at 850, so
    // later tests use the real one again.
    setHtmlHelpProcedure(recordHtmlHelp);
    helpCalls.clear();
    HWND frame = nullptr;
    runProgram(std::string(kQuiet) + "TarnHelp=" + library + "\n", "", {once([&] {
                   frame = mdiFrameWindow();
                   SendMessageA(frame, WM_COMMAND, 190, 0);
                   // Both commands are sent inside one step, so all three calls are recorded
                   // before the run ends. Item 190 is expected to show the program's own help file
                   // and 191 the file named by TarnHelp.
                   SendMessageA(frame, WM_COMMAND, 191, 0);
               })});
    setHtmlHelpProcedure(nullptr);
    EXPECT_EQ(failure, "");
    ASSERT_EQ(helpCalls.size(), 3u);
    EXPECT_EQ(helpCalls[0].command, 28u);  // HH_INITIALIZE, once
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(helpCalls[i].owner, frame);
        EXPECT_EQ(helpCalls[i].command, 1u);  // HH_DISPLAY_TOC
        EXPECT_EQ(helpCalls[i].recordSize, static_cast<int>(sizeof(AklinkSeen)));
        EXPECT_FALSE(helpCalls[i].keywords);
        EXPECT_TRUE(helpCalls[i].indexOnFail);
    }
    EXPECT_EQ(helpCalls[1].file, program + "\\kvrexplore.chm");
    EXPECT_EQ(helpCalls[2].file, library);
}

TEST(ExplorerWindow, LibraryHelpAsksForTheFileWhenTheSettingDoesNotNameOne) {
    if (!TARN_HELP_FILES_BUILT) GTEST_SKIP() << "this tree is configured without the help files";
    const std::string library = programFolder() + "\\tarn32.chm";
    // The setting names a file in a folder that was never created, so 191 has to ask for the
    // library help file.
    const std::string moved = folder() + "\\gone\\tarn32.chm";
    setHtmlHelpProcedure(recordHtmlHelp);
    helpCalls.clear();
    std::string afterCancel;
    runProgram(std::string(kQuiet) + "TarnHelp=" + moved + "\n", "",
               {once([] { PostMessageA(mdiFrameWindow(), WM_COMMAND, 191, 0); }), answerFileDialog(""),
                waitUntil([] { return findDialog() == nullptr; }), once([&] {
                    afterCancel = iniValue("Settings", "TarnHelp");
                    PostMessageA(mdiFrameWindow(), WM_COMMAND, 191, 0);
                }),
                answerFileDialog(library), waitUntil([] { return !helpCalls.empty(); })});
    setHtmlHelpProcedure(nullptr);
    EXPECT_EQ(failure, "");
    // Cancelled: nothing shown, the setting as it was. Chosen: shown and remembered.
    EXPECT_EQ(afterCancel, moved);
    // Two calls in all are expected, the second showing the chosen file. Choosing it also writes
    // the new path to TarnHelp.
    ASSERT_EQ(helpCalls.size(), 2u);
    EXPECT_EQ(helpCalls[1].command, 1u);
    EXPECT_EQ(helpCalls[1].file, library);
    EXPECT_EQ(iniValue("Settings", "TarnHelp"), library);
}

TEST(ExplorerWindow, UpdateCheckTakesTheServerButNeverTheKeyFromTheSettings) {
    // A modulus of the right form that is not the publisher's: were it taken, a server signing
    // with its private half would be trusted.
    const std::string userKey(768, 'C');
    // A loopback address. Cancelling the question below means no connection is ever made, yet the
    // server setting must already be in use.
    const std::string server = "http://127.0.0.1/private-mirror/updater.txt";
    std::string question;
    runProgram(std::string(kQuiet) + "UpdateServer=" + server + "\nUpdateKey=" + userKey + "\n", "",
               {once([] { PostMessageA(mdiFrameWindow(), WM_COMMAND, kCmdUpdate, 0); }),
                answerMessageBox(&question, IDCANCEL)});
    EXPECT_EQ(failure, "");
    EXPECT_EQ(question, "Do you want to connect to the internet and check for TarnDB Explorer updates?");
    EXPECT_EQ(updater::updateServerInUse(), server);
    // The key from the settings must be ignored, and the key compiled into the updater must stay
    // in use.
    EXPECT_NE(updater::publisherKeyInUse(), userKey);
    EXPECT_EQ(updater::publisherKeyInUse(), updater::kPublisherKey);
}

TEST(ExplorerWindow, ReadOnlyProgramFolderKeepsTheSettingsInTheUsersFolder) {
    char appData[MAX_PATH] = {};
    // CSIDL_FLAG_CREATE creates the application data folder if it is missing, so the path can be
    // built even on a fresh profile.
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, appData)));
    // Only the file name of the settings file is kept. The program is expected to use the same
    // name under the TarnDB folder.
    const std::string besideName = settingsFile().substr(settingsFile().find_last_of('\\') + 1);
    const std::string userFile = std::string(appData) + "\\TarnDB\\" + besideName;
    const auto userValue = [&](const char* key) {
        char value[256] = {};
        GetPrivateProfileStringA("Settings", key, "", value, sizeof value, userFile.c_str());
        return std::string(value);
    };
    DeleteFileA(userFile.c_str());
    // A probe that always answers false makes the program folder count as not writable for the
    // following runs.
    setFolderWritableProbe([](const std::string&) { return false; });

    // First run: the file beside the program seeds the user's file, and writes go there.
    std::string used;
    runProgram(std::string(kQuiet) + "TimeDateFormat=seeded\n", "", {once([&] {
                   used = settingsPath();
                   writeSetting("Settings", "Written", "by the program");
               })});
    EXPECT_EQ(failure, "");
    EXPECT_EQ(used, userFile);
    EXPECT_EQ(userValue("TimeDateFormat"), "seeded");
    EXPECT_EQ(userValue("Written"), "by the program");
    // Writes go only to the user's file. The settings file beside the program keeps just what
    // runProgram wrote.
    EXPECT_EQ(iniValue("Settings", "Written"), "");  // the file beside the program is untouched

    // Later runs keep the user's file: it is not seeded again from beside the program.
    runProgram(std::string(kQuiet) + "TimeDateFormat=changed beside\n", "", {once([&] { used = settingsPath(); })});
    EXPECT_EQ(failure, "");
    EXPECT_EQ(used, userFile);
    // The second run changed the value beside the program, but the user's file keeps its first
    // value, so seeding happens only when that file is missing.
    EXPECT_EQ(userValue("TimeDateFormat"), "seeded");

    // A writable folder (as everywhere else in these tests): beside the program.
    setFolderWritableProbe(nullptr);
    runProgram(kQuiet, "", {once([&] { used = settingsPath(); })});
    EXPECT_EQ(used, settingsFile());
    // The user's file is deleted so that no later run starts with a seeded copy.
    DeleteFileA(userFile.c_str());
}
