// The explorer's command set: texts, menu bar, accelerators, toolbar and enabling rules.
#include <gtest/gtest.h>

#include <set>

#include "explorer/logic/commands.h"

using namespace explorer;

TEST(ExplorerCommands, MenuAndHelpTextsOfRepresentativeCommands) {
    struct Case {
        int id;
        const char* menu;
        const char* help;
    } cases[] = {
        {100, "Create a &new database...|Ctrl+N|21", "Creates a new TarnDB database on disk"},
        {109, "Save &As...|Ctrl+A", "Saves the active database and it's .lyt file at a different location on disk"},
        {120, "Recent &files", ""},
        {125, "(No recent files)", ""},
        {171, "&Index seek...||25", "Performs an index seek for a particular index in the active database"},
        {195, "&Update TarnDB Explorer...",
         "Connects to the the internet and checks for new updates to TarnDB Explorer"},
        {202, "", ""},
        {999, "", ""},
        {11000, "", ""},  // the window menu's texts come from the frame kit
    };
    for (const Case& c : cases) {
        EXPECT_EQ(commandMenuText(c.id), c.menu) << c.id;
        EXPECT_EQ(commandHelpText(c.id), c.help) << c.id;
    }
    // For command 122 the label is the given path, with no shortcut and image 18.
    EXPECT_EQ(commandMenuText(122, "C:\\data\\orders.kvr"), "C:\\data\\orders.kvr||18");
    EXPECT_EQ(commandHelpText(124), "Loads this database into TarnDB Explorer");
    EXPECT_TRUE(isExplorerCommand(121));
    EXPECT_FALSE(isExplorerCommand(11000));
}

TEST(ExplorerCommands, MenuBarHoldsEveryCommandOnceInItsPopup) {
    const auto& bar = menuBar();
    // Nine popups are expected, in the order of titles.
    ASSERT_EQ(bar.size(), 9u);
    const char* titles[] = {"&File", "&Records", "&Indexes", "&Users", "&Log", "&Search", "&Tools", "&Window", "&Help"};
    for (size_t i = 0; i < bar.size(); ++i) EXPECT_EQ(bar[i].title, titles[i]);
    EXPECT_EQ(bar[kWindowMenuPosition].title, "&Window");
    // The window popup is built with no items.
    EXPECT_TRUE(bar[kWindowMenuPosition].items.empty());

    std::set<int> seen;
    for (const MenuPopup& popup : bar) {
        for (const MenuItem& item : popup.items) {
            // Items with command 0 are skipped.
            if (item.command == 0) continue;
            // Each command, including each submenu child, must appear only once across the whole
            // bar.
            EXPECT_TRUE(seen.insert(item.command).second) << item.command;
            EXPECT_FALSE(commandMenuText(item.command).empty()) << item.command;
            for (int child : item.children) EXPECT_TRUE(seen.insert(child).second) << child;
        }
    }
    // The Users popup lists messaging before editing; the File popup's two submenus.
    EXPECT_EQ(bar[3].items[2].command, 152);
    EXPECT_EQ(bar[3].items[3].command, 151);
    const auto& file = bar[0].items;
    // The File popup has 18 items; item 12 is submenu 107 with children 105 and 106, and item 15
    // is command 120.
    ASSERT_EQ(file.size(), 18u);
    EXPECT_TRUE(file[12].isSubmenu);
    EXPECT_EQ(file[12].command, 107);
    EXPECT_EQ(file[12].image, 11);
    EXPECT_EQ(file[12].children, (std::vector<int>{105, 106}));
    EXPECT_EQ(file[15].command, 120);
    EXPECT_EQ(file[15].image, 15);
}

TEST(ExplorerCommands, AcceleratorTableHasNineteenVirtualKeyEntries) {
    const auto& table = acceleratorTable();
    ASSERT_EQ(table.size(), 19u);
    // Returns the command for a key with or without Ctrl, or 0 when none matches.
    auto find = [&](bool control, int key) {
        for (const Accelerator& a : table)
            if (a.control == control && a.virtualKey == key) return a.command;
        return 0;
    };
    EXPECT_EQ(find(false, kVkF1), 190);
    EXPECT_EQ(find(true, kVkHome), 173);
    EXPECT_EQ(find(true, kVkEnd), 174);
    EXPECT_EQ(find(false, kVkReturn), 202);
    EXPECT_EQ(find(true, 'A'), 109);
    EXPECT_EQ(find(true, kVkInsert), 131);
    EXPECT_EQ(find(true, kVkDelete), 133);
    EXPECT_EQ(find(false, kVkF12), 185);
    EXPECT_EQ(find(false, kVkF5), 111);
    EXPECT_EQ(find(true, 'L'), 160);
    EXPECT_EQ(find(true, 'E'), kCmdEditRecord);
    EXPECT_EQ(commandMenuText(kCmdEditRecord), "E&dit record...|Ctrl+E");
    EXPECT_EQ(find(false, kVkHome), 0);  // Home alone is the list's own key
}

TEST(ExplorerCommands, ToolbarSpecCountsStandardImagesFirst) {
    // Image 36 of the toolbar (15 standard images first) is image 21 of the strip, the one the
    // menu shows for the same command.
    EXPECT_EQ(toolbarSpec(),
              "36,100,0,0|33,101,0,0|32,108,0,0||19,130,0,0|21,140,0,0|22,150,0,0|27,160,0,0||39,185,0,0||34,190,0,0|"
              "16,191,0,0");
    // The image field of command 100's menu text is 21: toolbar image 36 minus the 15 standard
    // images.
    EXPECT_EQ(commandMenuText(100).substr(commandMenuText(100).rfind('|') + 1), "21");
}

TEST(ExplorerCommands, EnablingRulesFollowTheActiveDocument) {
    // With no document open, only the listed commands and the Help popup's items are enabled.
    const DocumentFacts none{};
    for (const MenuPopup& popup : menuBar()) {
        for (const MenuItem& item : popup.items) {
            if (item.command == 0) continue;
            const bool alwaysOn = item.command == 100 || item.command == 101 || item.command == 112 ||
                                  item.command == 120 || item.command == 185 || item.command == kCmdRepair ||
                                  popup.title == "&Help";
            EXPECT_EQ(commandEnabled(item.command, none), alwaysOn) << item.command;
        }
    }
    DocumentFacts open{true, false, 1, 0, 0, false};
    EXPECT_FALSE(commandEnabled(108, open));
    EXPECT_TRUE(commandEnabled(109, open));
    EXPECT_FALSE(commandEnabled(152, open));  // only this user connected
    EXPECT_FALSE(commandEnabled(162, open));
    EXPECT_TRUE(commandEnabled(175, open));
    EXPECT_FALSE(commandEnabled(170, open));
    open.modified = true;
    open.connectedUsers = 2;
    open.recordCount = 3;
    open.logFileExists = true;
    EXPECT_TRUE(commandEnabled(108, open));
    EXPECT_TRUE(commandEnabled(153, open));
    EXPECT_TRUE(commandEnabled(162, open));
    EXPECT_TRUE(commandEnabled(173, open));
    EXPECT_FALSE(commandEnabled(171, open));  // no index to seek in
    // A file open read-only: views yes, changes no.
    DocumentFacts readOnly = open;
    readOnly.readOnly = true;
    // Each changing command is on for the writable document and off when it is read-only.
    for (int change :
         {kCmdPack, kCmdReset, kCmdAddRecord, kCmdEditRecord, kCmdDeleteRecord, kCmdClearRecords, kCmdAddIndex,
          kCmdDeleteIndex, kCmdClearIndexes, kCmdEditUser, kCmdDisconnectUsers, kCmdEditUserData}) {
        EXPECT_TRUE(commandEnabled(change, open)) << change;
        EXPECT_FALSE(commandEnabled(change, readOnly)) << change;
    }
    EXPECT_TRUE(commandEnabled(kCmdViewRecords, readOnly));
    EXPECT_TRUE(commandEnabled(kCmdDataSearch, readOnly));
    open.indexCount = 1;
    EXPECT_TRUE(commandEnabled(171, open));
}

TEST(ExplorerCommands, MaximisedDocumentShiftsThePopups) {
    // A maximised document puts its system menu at bar position 0 (-1), so each popup moves one
    // place right. Position 9 has no popup unless the document is maximised.
    EXPECT_EQ(menuBarPopupAt(0, false), 0);
    EXPECT_EQ(menuBarPopupAt(0, true), -1);  // the document's system menu
    EXPECT_EQ(menuBarPopupAt(1, true), 0);
    EXPECT_EQ(menuBarPopupAt(9, true), 8);
    EXPECT_EQ(menuBarPopupAt(9, false), -1);
    EXPECT_EQ(menuBarPositionOf(5, true), 6);
}
