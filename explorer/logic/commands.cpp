// Texts, menu bar, accelerators, toolbar and enabling rules of the explorer's commands.
#include "explorer/logic/commands.h"

#include <array>

namespace explorer {
namespace {

// One row of the command table: the id, the menu text in the "caption|shortcut|image" form that
// commandMenuText returns (either of the last two parts may be empty, as in "&Index seek...||25"),
// and the status-bar help line.
struct CommandTexts {
    int id;
    const char* menu;
    const char* help;
};

// Each id appears once, so findTexts finds at most one row. Every id listed here counts as an
// explorer command, even 202 whose texts are empty; no menu item carries 202, and only the Return
// accelerator reaches it. The recent-file ids 121..124 have no rows: they get their texts from the
// isRecentEntry branches.
constexpr std::array kCommandTexts{
    CommandTexts{100, "Create a &new database...|Ctrl+N|21", "Creates a new TarnDB database on disk"},
    CommandTexts{101, "&Open...|Ctrl+O|18", "Loads an existing TarnDB database into the explorer"},
    CommandTexts{102, "Pac&k", "Performs a dbfPack operation on the active database, clearing unused space"},
    CommandTexts{103, "&Reset",
                 "Performs a dbfReset operation on the active database, deleting all database information"},
    CommandTexts{104, "&Delete", "Closes and permanently deletes the active database"},
    CommandTexts{105, "&Active database", "Closes (unloads) the active database"},
    CommandTexts{106, "All databases of current &type", "Closes (unloads) all instances of the active database"},
    CommandTexts{107, "Close", "Close options"},
    CommandTexts{108, "&Save|Ctrl+S|17", "Saves the active database layout information to disk as a .lyt file"},
    CommandTexts{109, "Save &As...|Ctrl+A",
                 "Saves the active database and it's .lyt file at a different location on disk"},
    CommandTexts{110, "&Properties...|Ctrl+P|2",
                 "Displays the Windows' file properties dialog for the active database"},
    CommandTexts{111, "Re&fresh|F5", "Updates the display for the active database"},
    CommandTexts{112, "E&xit|Alt+F4|23", "Exits TarnDB Explorer"},
    CommandTexts{120, "Recent &files", ""},
    CommandTexts{125, "(No recent files)", ""},
    CommandTexts{130, "&View records|Ctrl+R|4", "Displays the list of records present in the active database"},
    CommandTexts{131, "&Add record...|Ctrl+Ins", "Adds a new record to the active database"},
    CommandTexts{132, "E&dit record...|Ctrl+E", "Edits an existing record in the active database"},
    CommandTexts{133, "&Delete record|Ctrl+Del", "Deletes an existing record in the active database"},
    CommandTexts{136, "&Clear all records...", "Permanently deletes all records from the active database"},
    CommandTexts{140, "&View indexes|Ctrl+I|6", "Displays the list of indexes present in the active database"},
    CommandTexts{141, "&Add index...", "Adds a new index to the active database"},
    CommandTexts{142, "&Delete index", "Deletes an existing index from the active database"},
    CommandTexts{143, "&Clear all indexes...", "Deletes all indexes from the active database"},
    CommandTexts{150, "&View users|Ctrl+U|7", "Displays a list of users currently connected to the active database"},
    CommandTexts{151, "&Edit user details...", "Edits details (user name and computer name) for the current user"},
    CommandTexts{152, "&Message another user...",
                 "Sends a message to another user that is connected to the active database"},
    CommandTexts{153, "&Disconnect users...",
                 "Disconnects users that have not accessed the active database in the specified amount of time"},
    CommandTexts{160, "&View log|Ctrl+L|12", "Displays log entries for the active database if logging is enabled"},
    CommandTexts{161, "&Edit log config...", "Edits the logging configuration for the active database"},
    CommandTexts{162, "&Delete log file...", "Deletes the log file for the active database if logging is enabled"},
    CommandTexts{170, "Data &search...", "Performs a data search across all records of the active database"},
    CommandTexts{171, "&Index seek...||25", "Performs an index seek for a particular index in the active database"},
    CommandTexts{172, "&Jump to record...|Ctrl+J",
                 "Jumps to (selects) a particular record number in the active database"},
    CommandTexts{173, "&First record|Ctrl+Home", "Selects the first record in the active database"},
    CommandTexts{174, "&Last record|Ctrl+End", "Selects the last record in the active database"},
    CommandTexts{175, "&View results||22", "Displays the list of records found in the last search"},
    CommandTexts{180, "Edit record &layouts...",
                 "Displays a dialog where you can edit layout information for displaying records for the active "
                 "database"},
    CommandTexts{182, "Edit decryption &keys...",
                 "Displays a dialog where you can edit the keys data used to decrypt records in the active database"},
    CommandTexts{183, "Edit user-&data...||14",
                 "Displays a dialog where you can edit the user-data area of the active database"},
    CommandTexts{185, "&Settings...|F12|24",
                 "Displays the settings dialog, which allows you to change default settings for TarnDB Explorer"},
    CommandTexts{kCmdRepair, "&Repair a database...",
                 "Copies every record that can still be read from a damaged database into a new file"},
    CommandTexts{190, "&Contents...|F1|19", "Displays the TarnDB Explorer help file"},
    CommandTexts{191, "&TarnDB Documentation...||19", "Displays the TarnDB Library help file"},
    CommandTexts{192, "&About TarnDB Explorer...", "Displays version information about TarnDB Explorer"},
    CommandTexts{195, "&Update TarnDB Explorer...",
                 "Connects to the the internet and checks for new updates to TarnDB Explorer"},
    CommandTexts{202, "", ""},
};

// Linear scan of the table. An id outside it gives nullptr, which the callers below turn into
// empty texts.
const CommandTexts* findTexts(int id) {
    for (const CommandTexts& texts : kCommandTexts) {
        if (texts.id == id) return &texts;
    }
    return nullptr;
}

// Inclusive range, so 121, 122, 123 and 124 are all recent-file entries.
bool isRecentEntry(int id) { return id >= kCmdRecentFirst && id <= kCmdRecentLast; }

}  // namespace

// True for the recent-file ids and for every row of kCommandTexts, including the text-less 202.
bool isExplorerCommand(int id) { return isRecentEntry(id) || findTexts(id) != nullptr; }

std::string commandMenuText(int id, std::string_view recentPath) {
    // A recent entry's caption is the stored path itself, with an empty shortcut part and image
    // 18, the same image as Open; a path "a.tdb" gives "a.tdb||18".
    if (isRecentEntry(id)) return std::string(recentPath) + "||18";
    const CommandTexts* texts = findTexts(id);
    return texts ? texts->menu : "";
}

std::string commandHelpText(int id) {
    // Every recent entry shares one help line, whatever its path.
    if (isRecentEntry(id)) return "Loads this database into TarnDB Explorer";
    const CommandTexts* texts = findTexts(id);
    return texts ? texts->help : "";
}

const std::vector<MenuPopup>& menuBar() {
    // command() builds a plain item with no image and no children. A default MenuItem, whose
    // command is 0, is a separator.
    auto command = [](int id) { return MenuItem{id, false, 0, {}}; };
    const MenuItem separator{};
    // Built on the first call only; later calls return the same vector. "&Window" must stay at
    // index 7 to match kWindowMenuPosition, and its item list is empty. The File popup's
    // popupCommand 0 falls to commandEnabled's default, so it is always enabled. Each other popup
    // reuses the id of its own first command, so it turns off exactly when that command does. The
    // Close submenu (107, image 11) holds 105 and 106, and Recent files (120, image 15) holds only
    // 121.
    static const std::vector<MenuPopup> bar{
        {"&File",
         0,
         {command(100), command(101), separator, command(102), command(103), command(110), separator, command(111),
          separator, command(108), command(109), separator, MenuItem{107, true, 11, {105, 106}}, command(104),
          separator, MenuItem{120, true, 15, {121}}, separator, command(112)}},
        {"&Records", 130, {command(130), separator, command(131), command(132), command(133), separator, command(136)}},
        {"&Indexes", 140, {command(140), separator, command(141), command(142), separator, command(143)}},
        {"&Users", 150, {command(150), separator, command(152), command(151), separator, command(153)}},
        {"&Log", 160, {command(160), separator, command(161), separator, command(162)}},
        {"&Search",
         175,
         {command(175), separator, command(170), command(171), separator, command(173), command(174), separator,
          command(172)}},
        {"&Tools",
         180,
         {command(180), command(182), command(183), separator, command(kCmdRepair), separator, command(185)}},
        {"&Window", 0, {}},
        {"&Help", 190, {command(190), command(191), separator, command(195), command(192)}},
    };
    return bar;
}

const std::vector<Accelerator>& acceleratorTable() {
    // Nineteen entries, all virtual keys; control true means Ctrl is held. Return alone maps to
    // 202, and Ctrl+E is given by name as kCmdEditRecord, 132. The table is built once.
    static const std::vector<Accelerator> table{
        {false, kVkF1, 190},
        {true, kVkHome, 173},
        {true, kVkEnd, 174},
        {true, 'J', 172},
        {false, kVkReturn, 202},
        {true, 'A', 109},
        {true, 'S', 108},
        {true, 'N', 100},
        {true, kVkInsert, 131},
        {true, 'O', 101},
        {true, 'P', 110},
        {true, 'R', 130},
        {true, 'I', 140},
        {true, 'U', 150},
        {true, 'L', 160},
        {false, kVkF12, 185},
        {false, kVkF5, 111},
        {true, kVkDelete, 133},
        {true, 'E', kCmdEditRecord},
    };
    return table;
}

std::string toolbarSpec() {
    // (image: the strip's image n is toolbar image n + 15, counted from 1; command); 0,0 separates.
    static const int buttons[][2] = {{36, 100}, {33, 101}, {32, 108}, {0, 0}, {19, 130}, {21, 140}, {22, 150},
                                     {27, 160}, {0, 0},    {39, 185}, {0, 0}, {34, 190}, {16, 191}};
    std::string spec;
    // Each pair adds "|" first unless the spec is still empty, and a separator adds only that "|".
    // The first entries therefore give "36,100,0,0|33,101,0,0|32,108,0,0||19,130,0,0", where the
    // empty field between the two bars is the separator. State and style are always written as 0.
    for (const auto& button : buttons) {
        if (!spec.empty()) spec += "|";
        if (button[1] != 0) spec += std::to_string(button[0]) + "," + std::to_string(button[1]) + ",0,0";
    }
    return spec;
}

// Rules read only the facts passed in. Any command without a case, such as 100, 101, 112, 185, the
// recent entries and popup id 0, is enabled even with no active document.
bool commandEnabled(int command, const DocumentFacts& facts) {
    switch (command) {
        case 108:
            // Save is on only when the active document's layout state changed since it was loaded
            // or saved.
            return facts.active && facts.modified;
        // The commands that change the file: none on a file opened read-only.
        case kCmdPack:
        case kCmdReset:
        case kCmdAddRecord:
        case kCmdEditRecord:
        case kCmdDeleteRecord:
        case kCmdClearRecords:
        case kCmdAddIndex:
        case kCmdDeleteIndex:
        case kCmdClearIndexes:
        case kCmdEditUser:
        case kCmdDisconnectUsers:
        case kCmdEditUserData:
            // A read-only file turns all twelve commands above off. Disconnect users also needs
            // more than one connected user, so with connectedUsers at 1 it stays off even on a
            // writable file.
            return facts.active && !facts.readOnly && (command != kCmdDisconnectUsers || facts.connectedUsers > 1);
        case 104:
        case 105:
        case 106:
        case 107:
        case 109:
        case 110:
        case 111:
        case 130:
        case 140:
        case 150:
        case 160:
        case 161:
        case 175:
        case 180:
        case 182:
            // These need only an active document, whatever its counts or read-only state. This
            // list includes the popup ids 130, 140, 150, 160, 175 and 180.
            return facts.active;
        case 152:
            // Messaging needs a connected user count of 2 or more.
            return facts.active && facts.connectedUsers > 1;
        case 162:
            return facts.active && facts.logFileExists;
        case 170:
        case 172:
        case 173:
        case 174:
            // Data search and record navigation are off on a database with no records.
            return facts.active && facts.recordCount > 0;
        case 171:
            // Index seek needs at least one record and at least one index.
            return facts.active && facts.recordCount > 0 && facts.indexCount > 0;
        default:
            return true;
    }
}

int menuBarPopupAt(int position, bool documentMaximised) {
    // Maximised: position 0 is the document's system menu and gives -1, position 1 gives 0 (File),
    // 9 gives 8 (Help) and 10 gives -1. Not maximised, position 9 is already past the nine popups.
    int index = documentMaximised ? position - 1 : position;
    if (index < 0 || index >= static_cast<int>(menuBar().size())) return -1;
    return index;
}

// Inverse of menuBarPopupAt for valid indexes: the Window popup, index 7, sits at position 8 while
// a document is maximised. No range check is made here.
int menuBarPositionOf(int index, bool documentMaximised) { return documentMaximised ? index + 1 : index; }

}  // namespace explorer
