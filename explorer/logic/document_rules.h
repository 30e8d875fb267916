// Rules of the document window that need neither the engine nor windows: the tabs of a view,
// what activating a tree item does, which menu-bar popup a list's context menu opens, where the
// window's parts go, the close sequence's answers and the texts of caption and user name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace explorer {

// The tab texts of a view, left to right ("Indexes", "Keys" for view 2); empty for 6, 8 and
// numbers without a page.
std::vector<std::string> viewTabTexts(int view);

// The control shown on a view's page: view 2 by its index sub-tab (0 list 101, 1 list 102).
int viewControlId(int view, int indexSubTab);

// What activating a tree item does.
struct TreeActivation {
    enum Kind { Nothing, OpenFolder, FileProperties, SwitchView } kind = Nothing;
    int view = 0;  // SwitchView
};
TreeActivation treeActivation(int parameter);

// The menu-bar popup (index into menuBar()) that a list's context menu opens; -1 for none.
int contextMenuPopup(int controlId);

// Positions of the document window's parts for a client area of width x height, drawn at `dpi`
// dots per inch (the margins and the tree's width are 96-DPI sizes, scaled).
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};
struct DocumentPlacement {
    Rect tree, tabs, page, control;  // control: a page's list or text box, inside its page
};
DocumentPlacement documentPlacement(int width, int height, int dpi = 96);

// The close sequence: whether to ask about the changed layout, and what follows an answer
// (IDYES 6, IDNO 7, IDCANCEL 2 of the question; 0 when not asked).
struct CloseOutcome {
    bool save = false;   // save the layout file first (its outcome does not stop the closing)
    bool close = false;  // close the database and let the window go
    int answer = 6;      // the answer to the query-close message: 2 refuses, 6 closed
};
CloseOutcome closeOutcome(bool modified, int questionAnswer);
std::string closeQuestion(std::string_view path);

// The document window's caption: the path's last component and the user slot.
std::string documentCaption(std::string_view path, int32_t userSlot);
// The user name this connection shows other users.
std::string explorerUserName(uint32_t tickCount);
inline constexpr const char* kExplorerComputerName = "[None]";

}  // namespace explorer
