// kvrexplore's process-wide state and the services its parts share: the settings file, the
// error box, message boxes, help display, the frame hook and the program entry. The commands'
// texts and rules are in logic/; this is the thin Win32 layer that applies them.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <string>
#include <vector>

#include "explorer/logic/settings.h"

namespace explorer {

// What the explorer keeps for the life of the process.
struct ExplorerState {
    HIMAGELIST images = nullptr;  // the strip's 25 images for the documents' tree views
    COLORREF textColor = 0;
    COLORREF backColor = 0xFFFFFF;
    TimeDatePictures pictures;                  // for every time shown
    std::vector<std::string> commandLinePaths;  // opened once the frame stands
};
ExplorerState& explorerState();

// ---- Settings file (beside the program or in the user's folder: settingsLocation) ------------
std::string settingsPath();
// Whether the program's folder counts as writable; setFolderWritableProbe replaces the real
// check (the window tests show the read-only case through it; nullptr restores it).
using FolderWritableProbe = bool (*)(const std::string& folder);
void setFolderWritableProbe(FolderWritableProbe probe);
std::string readSetting(const char* section, const char* key, const char* fallback = "", int bufferSize = 260);
int readSettingInt(const char* section, const char* key, int fallback);
void writeSetting(const char* section, const char* key, const std::string& value);
// Values of keys 1..count of a section.
std::vector<std::string> readNumberedKeys(const char* section, int count);
bool fileExists(const std::string& path);  // an existing file, not a folder
// The path made absolute against the current folder (unchanged when the system cannot).
std::string absolutePath(const std::string& path);

// The recent-files update after a successful open.
void updateRecentFiles(const std::string& path);

// ---- Boxes --------------------------------------------------------------------------------------
// Reports and clears the engine's pending error; nothing when none is pending. owner NULL: the
// frame. Result: true when an error was reported.
bool errorBox(HWND owner = nullptr);
// A message box with the caption "TarnDB Explorer" (owner NULL: the frame).
int messageBox(const std::string& text, UINT flags = MB_ICONINFORMATION, HWND owner = nullptr);
bool confirm(const std::string& text, HWND owner = nullptr);
// The system's description of an error code (GetLastError), without trailing line breaks.
std::string systemErrorText(DWORD code);

// Help display (owner, path, topic, command). HTML help files go to HtmlHelpA of hhctrl.ocx.
void showHelp(HWND owner, const std::string& path, const std::string& topic, UINT command);
// The HtmlHelpA signature. setHtmlHelpProcedure replaces the entry point looked up in
// hhctrl.ocx (the window tests record what the help commands hand to the viewer through it);
// the program itself never calls it.
using HtmlHelpProcedure = HWND(WINAPI*)(HWND owner, LPCSTR file, UINT command, DWORD_PTR data);
void setHtmlHelpProcedure(HtmlHelpProcedure procedure);

// ---- Frame --------------------------------------------------------------------------------------
LRESULT CALLBACK frameHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
const char* CALLBACK menuTextCallback(int id);
const char* CALLBACK helpTextCallback(int id);
HMENU buildMenuBar();
HACCEL buildAccelerators();
// The splash dialog; result 0 (cancel), 1 (create) or 2 (open).
int runSplashDialog(HWND owner);

inline constexpr UINT kMsgShowSplash = 1225;
inline constexpr UINT kMsgActivateTreeItem = 1226;
inline constexpr UINT kMsgRebuildColumns = 1227;

// The program entry: settings, menu bar, accelerators, frame. commandLine: paths to open.
int explorerMain(const char* commandLine);

}  // namespace explorer
