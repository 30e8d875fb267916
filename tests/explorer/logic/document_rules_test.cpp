// The document window's rules without engine or windows: tabs, tree activation, context menus,
// placement, the close sequence's answers and the caption.
#include <gtest/gtest.h>

#include "explorer/logic/commands.h"
#include "explorer/logic/document_record.h"
#include "explorer/logic/document_rules.h"

using namespace explorer;

// Views 1 to 5 and 7 have tabs; views 0, 6, 8 and 9 have none. viewControlId picks the control by
// view and tab, so view 2's second tab shows the key list.
TEST(DocumentRules, EachViewHasItsTabsAndItsControl) {
    EXPECT_EQ(viewTabTexts(1), (std::vector<std::string>{"Record Viewer"}));
    EXPECT_EQ(viewTabTexts(2), (std::vector<std::string>{"Indexes", "Keys"}));
    EXPECT_EQ(viewTabTexts(3), (std::vector<std::string>{"Connected Users"}));
    EXPECT_EQ(viewTabTexts(4), (std::vector<std::string>{"Log Information"}));
    EXPECT_EQ(viewTabTexts(5), (std::vector<std::string>{"User Data Area"}));
    EXPECT_EQ(viewTabTexts(7), (std::vector<std::string>{"Search Results"}));
    for (int pageless : {0, 6, 8, 9}) EXPECT_TRUE(viewTabTexts(pageless).empty()) << pageless;
    EXPECT_EQ(viewControlId(2, 0), kIndexListId);
    EXPECT_EQ(viewControlId(2, 1), kKeyListId);
    EXPECT_EQ(viewControlId(5, 0), kUserDataTextId);
}

// Several tree items can switch to the same view: 3 and 4 to view 1, and 6, 8 and 16 to view 3.
// Items 0, 2 and 14 do nothing.
TEST(DocumentRules, TreeItemsActivateTheirViews) {
    struct Case {
        int parameter;
        TreeActivation::Kind kind;
        int view;
    };
    const Case cases[] = {
        {15, TreeActivation::OpenFolder, 0}, {1, TreeActivation::FileProperties, 0},
        {3, TreeActivation::SwitchView, 1},  {4, TreeActivation::SwitchView, 1},
        {5, TreeActivation::SwitchView, 2},  {6, TreeActivation::SwitchView, 3},
        {8, TreeActivation::SwitchView, 3},  {16, TreeActivation::SwitchView, 3},
        {11, TreeActivation::SwitchView, 4}, {13, TreeActivation::SwitchView, 5},
        {18, TreeActivation::SwitchView, 7}, {0, TreeActivation::Nothing, 0},
        {2, TreeActivation::Nothing, 0},     {14, TreeActivation::Nothing, 0},
    };
    for (const Case& c : cases) {
        const TreeActivation action = treeActivation(c.parameter);
        EXPECT_EQ(action.kind, c.kind) << c.parameter;
        EXPECT_EQ(action.view, c.view) << c.parameter;
    }
}

TEST(DocumentRules, ContextMenusOpenTheMatchingPopup) {
    const std::pair<int, const char*> cases[] = {
        {kRecordListId, "&Records"}, {kIndexListId, "&Indexes"}, {kUserListId, "&Users"},
        {kLogListId, "&Log"},        {kSearchListId, "&Search"},
    };
    for (const auto& [id, title] : cases) {
        // The popup is an index into menuBar(). Controls without a popup, the key list and the
        // user-data text, give -1.
        const int popup = contextMenuPopup(id);
        ASSERT_GE(popup, 0) << id;
        EXPECT_EQ(menuBar()[static_cast<size_t>(popup)].title, title);
    }
    EXPECT_EQ(contextMenuPopup(kKeyListId), -1);
    EXPECT_EQ(contextMenuPopup(kUserDataTextId), -1);
}

TEST(DocumentRules, PlacementFollowsTheClientArea) {
    // At 800 by 600 with margin 10, the tree is 250 wide and 600 - 20 = 580 high. The tabs start
    // at 10 + 250 + 10 = 270 and are 800 - 270 - 10 = 520 wide. The page sits inside the tabs with
    // 10 at the sides, 30 at the top and 10 at the bottom. The control sits 5 inside the page, so
    // it is 500 - 10 = 490 wide.
    const DocumentPlacement p = documentPlacement(800, 600);
    EXPECT_EQ((std::vector<int>{p.tree.x, p.tree.y, p.tree.width, p.tree.height}),
              (std::vector<int>{10, 10, 250, 580}));
    EXPECT_EQ((std::vector<int>{p.tabs.x, p.tabs.y, p.tabs.width, p.tabs.height}),
              (std::vector<int>{270, 10, 520, 580}));
    EXPECT_EQ((std::vector<int>{p.page.x, p.page.y, p.page.width, p.page.height}),
              (std::vector<int>{280, 40, 500, 540}));
    EXPECT_EQ((std::vector<int>{p.control.x, p.control.y, p.control.width, p.control.height}),
              (std::vector<int>{5, 5, 490, 530}));
    const DocumentPlacement tiny = documentPlacement(100, 30);  // never negative sizes
    EXPECT_EQ(tiny.control.width, 0);
    EXPECT_EQ(tiny.page.height, 0);
    // At 200 % the margins and the tree double; the rest still follows the client area.
    const DocumentPlacement large = documentPlacement(1600, 1200, 192);
    EXPECT_EQ((std::vector<int>{large.tree.x, large.tree.y, large.tree.width, large.tree.height}),
              (std::vector<int>{20, 20, 500, 1160}));
    EXPECT_EQ((std::vector<int>{large.control.x, large.control.y, large.control.width, large.control.height}),
              (std::vector<int>{10, 10, 980, 1060}));
}

TEST(DocumentRules, CloseSequenceAnswers) {
    struct Case {
        bool modified;
        int answer;
        bool save, close;
        int result;
    };
    const Case cases[] = {
        {false, 0, false, true, 6},  // nothing to ask
        {true, 6, true, true, 6},    // Yes: save, then close
        {true, 7, false, true, 6},   // No: close without saving
        {true, 2, false, false, 2},  // Cancel: keep everything
        {true, 0, false, false, 2},  // the question could not be asked: keep everything
    };
    for (const Case& c : cases) {
        // An unmodified document closes without asking and reports 6. Answer 6 saves then closes,
        // and 7 closes without saving. Any other answer keeps the window and reports 2.
        const CloseOutcome outcome = closeOutcome(c.modified, c.answer);
        EXPECT_EQ(outcome.save, c.save) << c.answer;
        EXPECT_EQ(outcome.close, c.close) << c.answer;
        EXPECT_EQ(outcome.answer, c.result) << c.answer;
    }
    EXPECT_EQ(closeQuestion("C:\\a.kvr"),
              "The database 'C:\\a.kvr' has changed. Do you want to save the changes before closing?");
}

TEST(DocumentRules, CaptionAndUserName) {
    // The caption keeps the name after the last separator, either backslash or slash, followed by
    // the user number.
    EXPECT_EQ(documentCaption("C:\\Data\\Stock.KVR", 3), "Stock.KVR (User #3)");
    EXPECT_EQ(documentCaption("/tmp/a.kvr", 12), "a.kvr (User #12)");
    EXPECT_EQ(explorerUserName(4711), "TarnDB Explorer (4711)");
}
