// The one harness of the explorer's window tests (main window, documents, dialogs): each test
// writes the settings file, runs the program's entry (explorerMain) and drives it from a thread
// timer inside its message loops through a list of steps (messages, key input, message boxes and
// dialogs found and answered), then reads back what the windows and the files show.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "explorer/document.h"
#include "explorer/explorer.h"
#include "explorer/logic/commands.h"
#include "explorer/logic/client_names.h"
#include "include/tarn32.h"
#include "winkit/mdi.h"

namespace explorer_test {

using namespace explorer;

// ---- Fixture: one program run driven by steps -------------------------------------------------

using Step = std::function<bool()>;  // true: done, go on with the next step
inline std::vector<Step> steps;
inline size_t nextStep = 0;
inline int ticksInStep = 0;
inline int ticksAllowed = 0;  // per step, set by runProgram
inline std::string failure;

inline constexpr int kTickMilliseconds = 100;
inline constexpr int kDefaultStepSeconds = 10;
// For runs whose steps wait on a second process: starting one under wine on a busy machine
// takes seconds before its own script even begins.
inline constexpr int kPeerStepSeconds = 15;

inline VOID CALLBACK runSteps(HWND, UINT, UINT_PTR timer, DWORD) {
    static bool running = false;
    if (running) return;  // a step that opens a modal loop must not be re-entered
    running = true;
    HWND frame = mdiFrameWindow();
    if (frame && nextStep < steps.size()) {
        if (steps[nextStep]()) {
            ++nextStep;
            ticksInStep = 0;
        } else if (++ticksInStep > ticksAllowed) {
            failure = "step " + std::to_string(nextStep) + " did not finish";
            nextStep = steps.size();
        }
    }
    if (frame && nextStep >= steps.size()) {
        KillTimer(nullptr, timer);
        if (IsWindow(frame)) DestroyWindow(frame);
    }
    running = false;
}

inline std::string settingsFile() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string text = path;
    return text.substr(0, text.rfind('.')) + ".ini";
}

inline std::string iniValue(const char* section, const char* key) {
    char value[512] = {};
    GetPrivateProfileStringA(section, key, "", value, sizeof value, settingsFile().c_str());
    return value;
}

inline std::string folder() {
    static std::string path;
    if (path.empty()) {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        path = std::string(temp) + "kvrexplore_tests_" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(path.c_str(), nullptr);
    }
    return path;
}

// A fresh database in the test folder holding the given records, without an index and without a
// layout file left from an earlier run.
inline std::string makeDatabase(const char* name, const std::vector<std::string>& records) {
    const std::string path = folder() + "\\" + name;
    DeleteFileA(path.c_str());
    DeleteFileA(layoutFilePathFor(path).c_str());
    dbfClearError();
    DBFHANDLE db = dbfOpenEx(path.c_str(), 0, 0, 0, 0, 0);
    for (const std::string& record : records)
        dbfSetRecord(db, 0, record.data(), static_cast<int64_t>(record.size()), nullptr);
    dbfClose(db);
    return path;
}

// Records "record 00001", "record 00002", ... of 12 bytes.
inline std::vector<std::string> numberedRecords(int count) {
    std::vector<std::string> records;
    for (int i = 1; i <= count; ++i) {
        char record[13];
        snprintf(record, sizeof record, "record %05d", i);
        records.emplace_back(record, 12);
    }
    return records;
}

inline std::string makeDatabase(const char* name, int records) { return makeDatabase(name, numberedRecords(records)); }

// Runs the program with a settings file holding `settings` and the command line; a step that has
// not finished after stepSeconds fails the run (failure names it) and the frame is closed.
inline int runProgram(const std::string& settings, const std::string& commandLine, std::vector<Step> body,
                      int stepSeconds = kDefaultStepSeconds) {
    DeleteFileA(settingsFile().c_str());
    std::ofstream(settingsFile()) << settings;
    steps = std::move(body);
    nextStep = 0;
    ticksInStep = 0;
    ticksAllowed = stepSeconds * 1000 / kTickMilliseconds;
    failure.clear();
    SetTimer(nullptr, 0, kTickMilliseconds, runSteps);
    return explorerMain(commandLine.c_str());
}

inline BOOL CALLBACK findVisibleDialog(HWND window, LPARAM found) {
    char className[64] = {};
    GetClassNameA(window, className, sizeof className);
    if (std::string(className) == "#32770" && IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

// A visible message box or dialog of this thread.
inline HWND findDialog() {
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), findVisibleDialog, reinterpret_cast<LPARAM>(&found));
    return found;
}

inline std::string windowText(HWND window) {
    char text[2048] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// The text of one cell of a list view (row and column from 0).
inline std::string listCell(HWND list, int row, int column) {
    char text[1024] = {};
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(list, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
    return text;
}

// The text of a message box (its static text control).
inline std::string messageBoxText(HWND box) { return windowText(GetDlgItem(box, 0xFFFF)); }

inline Step answerMessageBox(std::string* textSeen, int button) {
    return [textSeen, button] {
        HWND box = findDialog();
        if (!box) return false;
        if (textSeen) *textSeen = messageBoxText(box);
        PostMessageA(box, WM_COMMAND, button, 0);
        return true;
    };
}

inline Step waitUntil(std::function<bool()> condition) { return condition; }

inline Step once(std::function<void()> action) {
    return [action] {
        action();
        return true;
    };
}

inline HMENU popupOf(int index) {
    return GetSubMenu(GetMenu(mdiFrameWindow()), menuBarPositionOf(index, activeDocumentMaximised()));
}

// Item states after the frame prepared the popup as it does before showing it.
inline bool itemEnabled(HMENU popup, int command) {
    SendMessageA(mdiFrameWindow(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), 0);
    const UINT state = GetMenuState(popup, command, MF_BYCOMMAND);
    return state != static_cast<UINT>(-1) && !(state & (MF_GRAYED | MF_DISABLED));
}

inline bool toolbarEnabled(int command) {
    return SendMessageA(mdiToolbarWindow(), TB_ISBUTTONENABLED, command, 0) != 0;
}

inline std::string statusText() {
    char text[256] = {};
    SendMessageA(mdiStatusBarWindow(), SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(text));
    return text;
}

inline void pressKey(WORD key, bool control) {
    std::vector<INPUT> inputs;
    auto add = [&](WORD vk, bool up) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        if (vk == VK_HOME || vk == VK_END || vk == VK_INSERT || vk == VK_DELETE)
            input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
        inputs.push_back(input);
    };
    if (control) add(VK_CONTROL, false);
    add(key, false);
    add(key, true);
    if (control) add(VK_CONTROL, true);
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

inline int selectedRecordRow() {
    Document* document = activeDocument();
    if (!document) return -2;
    return static_cast<int>(SendMessageA(document->recordList, LVM_GETNEXTITEM, -1, LVNI_SELECTED));
}

inline constexpr const char* kQuiet = "[Settings]\nShowSplash=0\n";

}  // namespace explorer_test
