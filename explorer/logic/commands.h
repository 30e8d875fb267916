// The explorer's command set as plain data: command ids, their menu and status-bar texts, the
// menu bar's structure, the accelerator table, the toolbar spec and the enabling rules of the
// menu popups. No window-system types here: built and tested natively as well as under wine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tarn_version.h"

namespace explorer {

enum Command : int {
    kCmdNewDatabase = 100,
    kCmdOpen = 101,
    kCmdPack = 102,
    kCmdReset = 103,
    kCmdDelete = 104,
    kCmdCloseActive = 105,
    kCmdCloseAllOfType = 106,
    kCmdCloseMenu = 107,
    kCmdSave = 108,
    kCmdSaveAs = 109,
    kCmdProperties = 110,
    kCmdRefresh = 111,
    kCmdExit = 112,
    kCmdRecentMenu = 120,
    kCmdRecentFirst = 121,
    kCmdRecentLast = 124,
    kCmdNoRecentFiles = 125,
    kCmdViewRecords = 130,
    kCmdAddRecord = 131,
    kCmdEditRecord = 132,
    kCmdDeleteRecord = 133,
    kCmdClearRecords = 136,
    kCmdViewIndexes = 140,
    kCmdAddIndex = 141,
    kCmdDeleteIndex = 142,
    kCmdClearIndexes = 143,
    kCmdViewUsers = 150,
    kCmdEditUser = 151,
    kCmdMessageUser = 152,
    kCmdDisconnectUsers = 153,
    kCmdViewLog = 160,
    kCmdEditLog = 161,
    kCmdDeleteLog = 162,
    kCmdDataSearch = 170,
    kCmdIndexSeek = 171,
    kCmdJumpToRecord = 172,
    kCmdFirstRecord = 173,
    kCmdLastRecord = 174,
    kCmdViewResults = 175,
    kCmdEditLayouts = 180,
    kCmdEditKeys = 182,
    kCmdEditUserData = 183,
    kCmdSettings = 185,
    kCmdRepair = 186,
    kCmdHelpContents = 190,
    kCmdLibraryHelp = 191,
    kCmdAbout = 192,
    kCmdUpdate = 195,
    kCmdActivateTreeItem = 202,
};

// Whether the id is one of the explorer's own commands (the table of menu and help texts).
bool isExplorerCommand(int id);

// "caption|shortcut|image" of an explorer command; recentPath is the path stored for a
// recent-files entry (121..124). Ids outside the explorer's set give an empty text: the caller
// asks the frame kit's window menu for those.
std::string commandMenuText(int id, std::string_view recentPath = {});

// The status-bar help line of an explorer command; empty for ids without one.
std::string commandHelpText(int id);

// ---- Menu bar --------------------------------------------------------------------------------

// One item of a popup: a command, a separator (command 0) or a submenu (children non-empty or
// isSubmenu set) attached with its own command id and image number.
struct MenuItem {
    int command = 0;
    bool isSubmenu = false;
    int image = 0;
    std::vector<int> children;  // commands of the submenu (0 = separator)
};

struct MenuPopup {
    std::string title;
    int popupCommand = 0;  // what the enabling rules call this popup (the File popup is 0)
    std::vector<MenuItem> items;
};

// The popups of the menu bar, left to right ("&File" .. "&Help"); the "&Window" popup is empty.
const std::vector<MenuPopup>& menuBar();

// Zero-based position of the window popup in the menu bar.
inline constexpr int kWindowMenuPosition = 7;

// ---- Accelerators ----------------------------------------------------------------------------

// One accelerator: a virtual key, with or without Ctrl, and its command. Every entry is a
// virtual-key entry.
struct Accelerator {
    bool control = false;
    int virtualKey = 0;
    int command = 0;
};

// Virtual-key codes the table uses (the window system's values).
inline constexpr int kVkReturn = 0x0D;
inline constexpr int kVkEnd = 0x23;
inline constexpr int kVkHome = 0x24;
inline constexpr int kVkInsert = 0x2D;
inline constexpr int kVkDelete = 0x2E;
inline constexpr int kVkF1 = 0x70;
inline constexpr int kVkF5 = 0x74;
inline constexpr int kVkF12 = 0x7B;

// The 19 accelerators, in table order.
const std::vector<Accelerator>& acceleratorTable();

// ---- Toolbar and status bar ------------------------------------------------------------------

// The toolbar spec for the frame kit ("image,command,state,style|..."; empty item: separator).
// Image numbers count the toolbar's 15 standard images first.
std::string toolbarSpec();

inline constexpr const char* kStatusBarSpec = "|-1";
inline constexpr const char* kFrameClassName = "KVREXPLORE32";
inline constexpr const char* kProductName = "TarnDB Explorer";
// The explorer's version, shown in the about box and compared by the update check.
inline constexpr const char* kProductVersion = TARN_EXPLORER_VERSION_TEXT;

// ---- Enabling rules --------------------------------------------------------------------------

// What the enabling rules need to know of the active document.
struct DocumentFacts {
    bool active = false;      // a document is open and active
    bool modified = false;    // its layout state changed since loading or saving
    int connectedUsers = 0;   // user count last seen
    int64_t recordCount = 0;  // record count last seen
    int indexCount = 0;
    bool logFileExists = false;
    bool readOnly = false;  // the file is open read-only: the commands that change it are off
};

// Whether a command of a popup is enabled. Commands the rules do not name are always enabled.
bool commandEnabled(int command, const DocumentFacts& facts);

// The popup of the menu bar at a position of the window system's menu bar: when the active
// document is maximised its system menu comes first and every popup sits one further. Result:
// index into menuBar(), or -1 for the document's system menu and positions past the end.
int menuBarPopupAt(int position, bool documentMaximised);

// The position in the window system's menu bar of popup `index` of menuBar().
int menuBarPositionOf(int index, bool documentMaximised);

}  // namespace explorer
