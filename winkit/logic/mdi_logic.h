// Plain logic of the MDI frame kit: spec parsing, status-bar arithmetic, tab and menu texts,
// the remembered frame position, window-menu enabling, the close protocol and file-dialog set-up.
// No window-system types here, so this builds and is tested natively as well as under wine.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logic/dpi_scale.h"

namespace winkit {

// Ids of the frame's windows and window-menu commands.
inline constexpr int kMdiDockBarId = 10000;
inline constexpr int kMdiToolbarId = 10003;
inline constexpr int kMdiStatusBarId = 10004;
inline constexpr int kMdiTabStripId = 10005;
inline constexpr int kMdiClientId = 3244;
inline constexpr int kMdiFirstChildId = 12000;
inline constexpr int kMdiCascade = 11000;
inline constexpr int kMdiTileHorizontally = 11001;
inline constexpr int kMdiTileVertically = 11002;
inline constexpr int kMdiClose = 11003;
inline constexpr int kMdiCloseAll = 11004;
inline constexpr int kMdiNext = 11005;
inline constexpr int kMdiPrevious = 11006;
inline constexpr int kMdiMinimize = 11007;
inline constexpr int kMdiSeparator1 = 11008;
inline constexpr int kMdiSeparator2 = 11009;
inline constexpr int kMdiMoreWindows = 12009;
inline constexpr int kMdiMaxDocuments = 100;

inline constexpr const char* kMdiDefaultHelp = "For Help, press F1";

// Splits one item of a descriptive text at commas with CSV rules: blanks before a field are
// skipped, double quotes group (a doubled quote inside quotes is one quote character).
std::vector<std::string> mdiSplitFields(std::string_view item);

// Splits a descriptive text at "|" into its items (an empty text has no items).
std::vector<std::string> mdiSplitItems(std::string_view text);

// Reads a whole number the way the specs do: leading blanks and sign, digits up to the first
// other character; no digits reads as 0.
int mdiNumber(std::string_view text);

// One toolbar button as its text describes it (the fields of the common-controls record).
struct MdiToolbarButton {
    int image = 0;    // zero-based image number
    int command = 0;  // command id
    int state = 0;    // button state, 4 (enabled) when the text gives 0
    int style = 0;    // button style, 1 (separator) for an empty item
};
inline constexpr int kToolbarStateEnabled = 4;
inline constexpr int kToolbarStyleSeparator = 1;

// The buttons of a toolbar spec, separators included, one per item.
std::vector<MdiToolbarButton> mdiToolbarButtons(std::string_view spec);

// One status-bar part: its text, its width as written ("50%", "100", "-1") and its tooltip.
struct MdiStatusPart {
    std::string text;
    std::string width;
    std::string tooltip;
};

// The parts of a status-bar spec, up to (not including) its first empty item.
std::vector<MdiStatusPart> mdiStatusParts(std::string_view spec);

// Right edges of the parts on a frame whose client area is clientWidth pixels wide:
// running sums rounded after each addition; a part whose width is -1 reaches the border (-1).
// Widths in pixels are meant at 96 DPI and grow with `dpi`; shares ("n%") follow the client.
std::vector<int> mdiStatusPartEdges(const std::vector<MdiStatusPart>& parts, int clientWidth, int dpi = kBaseDpi);

// The text shown in part 0 for a help text: empty becomes "For Help, press F1".
std::string mdiStatusHelp(std::string_view help);

// A document tab's text: the caption after its last "\" or "/", cut to 30 characters + "...".
std::string mdiTabText(std::string_view caption);

// Menu text of a window-menu id; the numbered list entries need the window's caption.
// Ids outside the window menu give an empty text.
std::string mdiWindowMenuTextFor(int id, std::string_view caption);

// The fixed status help of a window-menu id, or nothing for ids that are not the kit's own
// (their help comes from the application's callback).
std::optional<std::string> mdiWindowHelpText(int id);

// Whether a window-menu command is enabled with the given number of open documents.
bool mdiWindowCommandEnabled(int id, int documentCount);

// The commands appended to the window submenu, in menu order.
std::vector<int> mdiWindowMenuCommands();

// The remembered frame position: the normal rectangle and the show command.
struct MdiPlacement {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int showCommand = 5;
};

// Reads a "MainWindow" value: five whole numbers separated by single spaces. A show command of
// 0 becomes 5 (SW_SHOW). A value that does not hold five numbers, or whose rectangle is empty,
// reads as nothing, so that the caller falls back to the work area.
std::optional<MdiPlacement> mdiParsePlacement(std::string_view value);
std::string mdiFormatPlacement(const MdiPlacement& placement);

// The frame's rectangle when nothing is remembered: the work area shrunk by 50 on every side.
MdiPlacement mdiDefaultPlacement(int workLeft, int workTop, int workRight, int workBottom);

// The settings file beside the program (everything after the last "." replaced by "ini") and
// the program's folder (up to, not including, its last "\" or "/").
std::string mdiSettingsPathFor(std::string_view programPath);
std::string mdiAppDirectoryFor(std::string_view programPath);

// What the frame does with a document's answer to the query-close message.
enum class MdiCloseAnswer { Stop, Destroy, KeepOpen };
MdiCloseAnswer mdiCloseAnswer(long answer);

// Set-up of the common file dialog.
struct MdiFileDialogSetup {
    std::string filters;           // pairs of description and pattern, each ended by a NUL
    std::string defaultExtension;  // without the dot; empty when the first pattern has none
    std::string initialDirectory;  // ends with one "\"
    std::string initialFile;       // what the file box starts with
};
MdiFileDialogSetup mdiFileDialogSetup(std::string_view initialPath, std::string_view filter,
                                      std::string_view currentDirectory);

// About box: the number of lines of the notice (lines separated by CR LF) and the text shown.
int mdiNoticeLines(std::string_view notice);
std::string mdiAboutText(std::string_view product, std::string_view version, std::string_view description,
                         std::string_view notice);

}  // namespace winkit
