// "Data Search", "Index Seek" and "Jump to Record": the record sought is found through the
// engine and selected in the document's lists. Checks and keys come from logic/dialog_checks.
#include <windows.h>

#include <commctrl.h>

#include "explorer/dialogs/document_bridge.h"
#include "explorer/dialogs/property_sheet.h"
#include "explorer/dialogs/tool_dialogs.h"
#include "explorer/explorer.h"
#include "explorer/logic/data_search.h"
#include "explorer/logic/dialog_checks.h"
#include "explorer/logic/keys.h"

namespace explorer {
namespace {

constexpr const char* kExtendedCharactersText = "Enable e&xtended characters (ie. <0> is ASCII code 0)";

bool showMessage(const std::string& text, const Sheet& sheet) {
    messageBox(text, MB_ICONINFORMATION, sheet.dialog);
    return false;
}

// Lets pending window messages through between two slices of a long search. The dialog is
// disabled meanwhile, so no input reaches it and its OK cannot run twice; the progress window
// gets its keys as a dialog does (Escape is its Cancel). False when the program is quitting.
bool letMessagesThrough(HWND progress) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return false;
        }
        if (progress && IsDialogMessageA(progress, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return true;
}

// ---- The search's progress window: what it has read and found, and its Cancel ----------------

constexpr const char* kSearchProgressClass = "KvrSearchProgress";
constexpr int kProgressTextId = 100;
constexpr int kProgressBarId = 101;
// A slice takes hits for this long before the window thread looks at its messages again.
constexpr DWORD kSliceMilliseconds = 50;

struct SearchProgress {
    HWND window = nullptr;
    bool cancelled = false;
};

LRESULT CALLBACK searchProgressProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
    }
    auto* progress = reinterpret_cast<SearchProgress*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if ((message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) || message == WM_CLOSE) {
        if (progress) progress->cancelled = true;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// A small window over the dialog: a line of text, a progress bar and Cancel.
void showSearchProgress(HWND owner, SearchProgress& progress) {
    static bool registered = false;
    if (!registered) {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&controls);
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = searchProgressProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = kSearchProgressClass;
        registered = RegisterClassA(&windowClass) != 0;
    }
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    auto px = [dpi](int value) { return MulDiv(value, dpi, 96); };
    RECT client{0, 0, px(360), px(100)};
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    AdjustWindowRectEx(&client, style, FALSE, WS_EX_DLGMODALFRAME);
    const int width = client.right - client.left, height = client.bottom - client.top;
    RECT ownerRect{};
    GetWindowRect(owner, &ownerRect);
    const int x = (ownerRect.left + ownerRect.right - width) / 2, y = (ownerRect.top + ownerRect.bottom - height) / 2;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    progress.window = CreateWindowExA(WS_EX_DLGMODALFRAME, kSearchProgressClass, "Data Search", style, x, y, width,
                                      height, owner, nullptr, instance, &progress);
    if (!progress.window) return;
    HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    auto child = [&](const char* className, const char* text, DWORD childStyle, int id, int cx, int cy, int cw,
                     int ch) {
        HWND control =
            CreateWindowExA(0, className, text, WS_CHILD | WS_VISIBLE | childStyle, px(cx), px(cy), px(cw), px(ch),
                            progress.window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
        SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        return control;
    };
    child("STATIC", "", SS_LEFT | SS_NOPREFIX, kProgressTextId, 12, 12, 336, 18);
    HWND bar = child(PROGRESS_CLASSA, "", PBS_SMOOTH, kProgressBarId, 12, 34, 336, 16);
    SendMessageA(bar, PBM_SETRANGE32, 0, 1000);
    HWND cancel = child("BUTTON", "Cancel", WS_TABSTOP | BS_DEFPUSHBUTTON, IDCANCEL, 268, 64, 80, 24);
    ShowWindow(progress.window, SW_SHOW);
    SetFocus(cancel);
    UpdateWindow(progress.window);
}

void showSearchState(const SearchProgress& progress, const DataSearch& search) {
    if (!progress.window) return;
    SetDlgItemTextA(progress.window, kProgressTextId, searchProgressText(search).c_str());
    SendDlgItemMessageA(progress.window, kProgressBarId, PBM_SETPOS, searchProgressPerMille(search), 0);
}

}  // namespace

void runDataSearch(Document& document) {
    bridge::showView(document, bridge::View::SearchResults);
    DBFHANDLE handle = bridge::handleOf(document);
    HWND documentWindow = bridge::windowOf(document);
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
        const std::string keys = effectiveKeys(bridge::layoutOf(document));
        bridge::setSearchResults(document, {});
        // Slices of a few dozen milliseconds: each engine search takes its hits through the
        // callback until the slice's time is up, then the window thread lists them, shows the
        // progress and lets its messages through (Cancel among them). A stretch without hits is
        // one engine call, which scans records far faster than the list shows them.
        DataSearch search = startDataSearch(std::get<SearchRequest>(checked), input.recordCount);
        EnableWindow(s.dialog, FALSE);
        SearchProgress progress;
        showSearchProgress(s.dialog, progress);
        size_t listed = 0;
        bool documentOpen = true;
        while (!search.finished && !progress.cancelled) {
            const DWORD sliceStart = GetTickCount();
            continueDataSearch(search, handle, keys, [&] { return GetTickCount() - sliceStart < kSliceMilliseconds; });
            if (search.found.size() > listed) {
                bridge::addSearchResults(
                    document,
                    std::vector<int64_t>(search.found.begin() + static_cast<ptrdiff_t>(listed), search.found.end()));
                listed = search.found.size();
                bridge::redrawTree(document);
            }
            showSearchState(progress, search);
            if (!letMessagesThrough(progress.window)) progress.cancelled = true;
            documentOpen = bridge::stillOpen(documentWindow, &document);
            if (!documentOpen) break;
        }
        if (progress.window) DestroyWindow(progress.window);
        if (!documentOpen) return true;
        EnableWindow(s.dialog, TRUE);
        bridge::redrawTree(document);
        if (search.error != 0) errorBox(s.dialog);
        return true;  // the dialog closes, also after a failure or Cancel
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
