// The document window's rules that need neither engine nor windows.
#include "explorer/logic/document_rules.h"

#include "explorer/logic/document_record.h"
#include "explorer/logic/messages.h"

namespace explorer {

// The two index tabs follow indexSubTab: item 0 is the index list and item 1 the key list. View
// numbers without a page, and unknown ones, get no tabs.
std::vector<std::string> viewTabTexts(int view) {
    switch (view) {
        case kViewRecords:
            return {"Record Viewer"};
        case kViewIndexes:
            return {"Indexes", "Keys"};
        case kViewUsers:
            return {"Connected Users"};
        case kViewLog:
            return {"Log Information"};
        case kViewUserData:
            return {"User Data Area"};
        case kViewSearchResults:
            return {"Search Results"};
        default:
            return {};
    }
}

// Views without a page, and unknown numbers, give 0.
int viewControlId(int view, int indexSubTab) {
    switch (view) {
        case kViewRecords:
            return kRecordListId;
        case kViewIndexes:
            return indexSubTab == 1 ? kKeyListId : kIndexListId;
        case kViewUsers:
            return kUserListId;
        case kViewLog:
            return kLogListId;
        case kViewUserData:
            return kUserDataTextId;
        case kViewSearchResults:
            return kSearchListId;
        default:
            return 0;
    }
}

// Several tree parameters lead to the same view, for example 6, 8 and 16 all to the users view.
// Any unlisted parameter gives a default-constructed TreeActivation.
TreeActivation treeActivation(int parameter) {
    auto view = [](int v) { return TreeActivation{TreeActivation::SwitchView, v}; };
    switch (parameter) {
        case 15:
            return {TreeActivation::OpenFolder, 0};
        case 1:
            return {TreeActivation::FileProperties, 0};
        case 3:
        case 4:
            return view(kViewRecords);
        case 5:
            return view(kViewIndexes);
        case 6:
        case 8:
        case 16:
            return view(kViewUsers);
        case 11:
            return view(kViewLog);
        case 13:
            return view(kViewUserData);
        case 18:
            return view(kViewSearchResults);
        default:
            return {};
    }
}

// The key list and the user-data text box get -1, as does any other control.
int contextMenuPopup(int controlId) {
    switch (controlId) {
        case kRecordListId:
            return 1;  // Records
        case kIndexListId:
            return 2;  // Indexes
        case kUserListId:
            return 3;  // Users
        case kLogListId:
            return 4;  // Log
        case kSearchListId:
            return 5;  // Search
        default:
            return -1;
    }
}

// s scales 96-dpi pixels to dpi and rounds to the nearest, since 48 is half of 96: at 120 dpi,
// s(250) = (30000 + 48) / 96 = 313. A dpi of 0 or less leaves pixels unscaled, and sizes never go
// below 0 in a small window.
DocumentPlacement documentPlacement(int width, int height, int dpi) {
    auto atLeastZero = [](int value) { return value < 0 ? 0 : value; };
    auto s = [dpi](int pixels) { return dpi > 0 ? (pixels * dpi + 48) / 96 : pixels; };
    DocumentPlacement placement;
    placement.tree = {s(10), s(10), s(250), atLeastZero(height - s(20))};
    placement.tabs = {s(270), s(10), atLeastZero(width - s(280)), atLeastZero(height - s(20))};
    placement.page = {s(280), s(40), atLeastZero(width - s(300)), atLeastZero(height - s(60))};
    // The control is placed inside the page, 5 pixels in, and is 10 pixels narrower and shorter
    // than it.
    placement.control = {s(5), s(5), atLeastZero(width - s(310)), atLeastZero(height - s(70))};
    return placement;
}

// An unmodified document ignores the answer. Only Yes on a modified document gives true as the
// first value. Cancel, or any other answer, gives false, false and 2, the only outcome with a
// different second or third value.
CloseOutcome closeOutcome(bool modified, int questionAnswer) {
    if (!modified) return {false, true, 6};
    switch (questionAnswer) {
        case 6:  // Yes
            return {true, true, 6};
        case 7:  // No
            return {false, true, 6};
        default:  // Cancel, or the box could not be shown
            return {false, false, 2};
    }
}

std::string closeQuestion(std::string_view path) {
    return "The database '" + std::string(path) + "' has changed. Do you want to save the changes before closing?";
}

std::string documentCaption(std::string_view path, int32_t userSlot) {
    return lastPathComponent(path) + " (User #" + std::to_string(userSlot) + ")";
}

// The tick count separates instances started at different moments, for example a count of 12345
// ends the name with "(12345)".
std::string explorerUserName(uint32_t tickCount) { return "TarnDB Explorer (" + std::to_string(tickCount) + ")"; }

}  // namespace explorer
