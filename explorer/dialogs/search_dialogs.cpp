// "Data Search", "Index Seek" and "Jump to Record": the record sought is found through the
// engine and selected in the document's lists. Checks and keys come from logic/dialog_checks.
#include <windows.h>

#include "explorer/dialogs/document_bridge.h"
#include "explorer/dialogs/property_sheet.h"
#include "explorer/dialogs/tool_dialogs.h"
#include "explorer/explorer.h"
#include "explorer/logic/dialog_checks.h"
#include "explorer/logic/keys.h"

namespace explorer {
namespace {

constexpr const char* kExtendedCharactersText = "Enable e&xtended characters (ie. <0> is ASCII code 0)";

bool showMessage(const std::string& text, const Sheet& sheet) {
    messageBox(text, MB_ICONINFORMATION, sheet.dialog);
    return false;
}

// Lets pending window messages through between two engine calls of a long search. The dialog
// is disabled meanwhile, so no input reaches it and its OK cannot run twice.
void letMessagesThrough() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

}  // namespace

void runDataSearch(Document& document) {
    bridge::showView(document, bridge::View::SearchResults);
    DBFHANDLE handle = bridge::handleOf(document);
    Sheet sheet;
    sheet.document = &document;
    sheet.ok = [&](Sheet& s) {
        SearchInput input;
        input.query = controlText(s.page, 100);
        input.extendedCharacters = isChecked(s.page, 104);
        input.startText = controlText(s.page, 101);
        input.positionText = controlText(s.page, 102);
        input.lengthText = controlText(s.page, 103);
        input.recordCount = bridge::recordCount(document);
        const auto checked = searchRequestFor(input);
        if (const auto* message = std::get_if<std::string>(&checked)) return showMessage(*message, s);
        const SearchRequest& request = std::get<SearchRequest>(checked);
        const std::string keys = effectiveKeys(bridge::layoutOf(document));
        bridge::setSearchResults(document, {});
        int32_t failure = 0;
        EnableWindow(s.dialog, FALSE);
        const SearchOutcome outcome = runSearch(
            request.start, input.recordCount,
            [&](int64_t start) -> int64_t {
                int64_t found = 0;
                dbfClearError();
                const int32_t result = dbfSearch(
                    handle, start, request.query.data(), static_cast<int64_t>(request.query.size()), request.position,
                    request.length, keys.empty() ? nullptr : keys.c_str(), 0, nullptr, 0, &found);
                if (dbfGetError() != 0) {
                    failure = dbfGetError();
                    return -1;
                }
                return result ? found : 0;
            },
            letMessagesThrough);
        EnableWindow(s.dialog, TRUE);
        bridge::setSearchResults(document, outcome.found);
        bridge::redrawTree(document);
        if (outcome.failed && failure != 0) errorBox(s.dialog);
        return true;  // the dialog closes, also after a failure
    };
    const std::vector<Control> page = {
        {ControlKind::Label, "Search &query:", -1, 1, 1, 212, 12},
        {ControlKind::MultiLineBox, "", 100, 1, 15, 212, 80},
        {ControlKind::CheckBox, kExtendedCharactersText, 104, 1, 98, 212, 12},
        {ControlKind::Label, "&Record to start searching from:", -1, 1, 114, 130, 12},
        {ControlKind::TextBox, "1", 101, 135, 114, 40, 12},
        {ControlKind::Label, "&Position in data (enter 0 for beginning):", -1, 1, 130, 130, 12},
        {ControlKind::TextBox, "0", 102, 135, 130, 40, 12},
        {ControlKind::Label, "&Length of data (enter 0 for entire record):", -1, 1, 146, 130, 12},
        {ControlKind::TextBox, "0", 103, 135, 146, 40, 12},
    };
    runPropertySheet(nullptr, "Data Search", 220, page, sheet);
}

void runIndexSeek(Document& document) {
    DBFHANDLE handle = bridge::handleOf(document);
    Sheet sheet;
    sheet.document = &document;
    sheet.init = [&](Sheet& s) {
        for (const std::string& name : bridge::indexNames(document)) addComboItem(s.page, 100, name);
        setComboSelection(s.page, 100, 0);
    };
    sheet.ok = [&](Sheet& s) {
        SeekInput input;
        input.data = controlText(s.page, 101);
        input.startText = controlText(s.page, 102);
        input.recordCount = bridge::recordCount(document);
        const std::string index = comboItemText(s.page, 100, comboSelection(s.page, 100));
        if (!input.data.empty()) {
            int64_t type = 0, length = 0, translate = 0;
            dbfClearError();
            if (!dbfIndexProperty(handle, index.c_str(), DBFIDXPROP_TYPE, &type) ||
                !dbfIndexProperty(handle, index.c_str(), DBFIDXPROP_LENGTH, &length) ||
                !dbfIndexProperty(handle, index.c_str(), DBFIDXPROP_TRANSLATE, &translate) || dbfGetError() != 0) {
                errorBox(s.dialog);
                return false;
            }
            input.indexType = static_cast<int32_t>(type);
            input.indexLength = length;
            input.translated = translate != 0;
        }
        const auto checked = seekRequestFor(input);
        if (const auto* message = std::get_if<std::string>(&checked)) return showMessage(*message, s);
        if (std::holds_alternative<SeekRefused>(checked)) {
            messageBox(kSeekDateRefusedText, MB_ICONINFORMATION, s.dialog);
            return true;
        }
        const SeekRequest& request = std::get<SeekRequest>(checked);
        int64_t position = 0;
        dbfClearError();
        const int32_t found = dbfSeek(handle, index.c_str(), request.key.data(), 0, request.start, &position);
        if (dbfGetError() != 0) {
            errorBox(s.dialog);
            return false;
        }
        int64_t record = 0;
        if (found && dbfKeyToRecord(handle, index.c_str(), position, &record) && dbfGetError() == 0 && record >= 1) {
            bridge::showView(document, bridge::View::Records);
            bridge::selectRecordRow(document, record - 1);
        } else {
            dbfClearError();
            messageBox(kNoMatchText, MB_ICONINFORMATION, s.dialog);
        }
        return true;
    };
    const std::vector<Control> page = {
        {ControlKind::Label, "&Index to perform seek:", -1, 1, 4, 80, 12},
        {ControlKind::DropDownList, "", 100, 80, 1, 130, 120},
        {ControlKind::Label, "&Data to seek:", -1, 1, 22, 50, 12},
        {ControlKind::TextBox, "", 101, 55, 22, 155, 12},
        {ControlKind::Label, "&Key position to seek from (enter 0 to search all keys):", -1, 1, 40, 170, 12},
        {ControlKind::TextBox, "0", 102, 170, 40, 40, 12},
    };
    runPropertySheet(nullptr, "Index Seek", 120, page, sheet);
}

void runJumpToRecord(Document& document) {
    const int64_t count = bridge::recordCount(document);
    Sheet sheet;
    sheet.document = &document;
    sheet.ok = [&](Sheet& s) {
        const auto checked = jumpRowFor(controlText(s.page, 100), count);
        if (const auto* message = std::get_if<std::string>(&checked)) return showMessage(*message, s);
        bridge::selectRecordRow(document, std::get<int64_t>(checked));
        return true;
    };
    const std::vector<Control> page = {
        {ControlKind::Label, jumpLabelText(count), -1, 10, 12, 140, 12},
        {ControlKind::TextBox, "1", 100, 155, 10, 30, 12},
    };
    runPropertySheet(nullptr, "Jump to Record", 90, page, sheet);
}

}  // namespace explorer
