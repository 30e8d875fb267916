// "Data Search", "Index Seek" and "Jump to Record": the record sought is found through the
// engine and selected in the document's lists. Checks and keys come from logic/dialog_checks;
// the data search's record walk, run here on a worker thread, from logic/data_search.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "explorer/dialogs/document_bridge.h"
#include "explorer/dialogs/property_sheet.h"
#include "explorer/dialogs/tool_dialogs.h"
#include "explorer/explorer.h"
#include "explorer/logic/data_search.h"
#include "explorer/logic/dialog_checks.h"
#include "explorer/logic/messages.h"
#include "explorer/logic/client_names.h"

namespace explorer {
namespace {

constexpr const char* kExtendedCharactersText = "Enable e&xtended characters (ie. <0> is ASCII code 0)";

bool showMessage(const std::string& text, const Sheet& sheet) {
    messageBox(text, MB_ICONINFORMATION, sheet.dialog);
    return false;
}

// ---- The data search's worker ----------------------------------------------------------------
// The search runs on a worker thread that reads one record at a time (each read takes the engine
// lock only briefly, so the window thread's own engine calls, painting among them, come
// between), while the dialog stays responsive: a timer lists the hits found so far and shows
// the progress under the page; Cancel stops the worker after the record it is reading.

constexpr int kProgressTextId = 105;
constexpr int kProgressBarId = 106;
constexpr UINT_PTR kSearchTimer = 2;  // the sheet's own timer is 1
constexpr UINT kSearchTimerMilliseconds = 100;
constexpr int kProgressRange = 1000;
constexpr DWORD kPauseMilliseconds = 25;
constexpr DWORD kWorkStretchMilliseconds = 10;
constexpr const char* kSearchRunProperty = "KvrDataSearchRun";

struct SearchRun {
    Document* document = nullptr;
    HWND documentWindow = nullptr;  // to tell whether the document is still there
    DBFHANDLE handle = nullptr;
    SearchRequest request;
    int64_t recordCount = 0;
    std::string keys;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> workerDone{false};
    std::thread worker;
    std::mutex lock;
    // Guarded by lock: what the worker has done so far.
    std::vector<int64_t> found;
    int64_t searched = 0;  // the last record searched, 0 before the first
    bool finished = false;
    int32_t error = 0;
    // The window thread's own: how many hits are listed already.
    size_t listed = 0;
};

void searchWorker(SearchRun* run) {
    DataSearchCalls calls;
    calls.keepGoing = [run] { return !run->cancelled.load(); };
    calls.found = [run](int64_t record) {
        std::lock_guard<std::mutex> guard(run->lock);
        run->found.push_back(record);
    };
    // The engine lock is not handed over in turn: a worker that takes it again at once could
    // keep the window thread waiting for it. The worker steps aside after every record, and
    // sleeps a moment after each stretch of work.
    DWORD stretchStart = GetTickCount();
    calls.searched = [run, &stretchStart](int64_t record) {
        {
            std::lock_guard<std::mutex> guard(run->lock);
            run->searched = record;
        }
        if (GetTickCount() - stretchStart >= kWorkStretchMilliseconds) {
            Sleep(1);
            stretchStart = GetTickCount();
        } else {
            SwitchToThread();
        }
    };
    calls.pause = [] { Sleep(kPauseMilliseconds); };
    // Nothing may leave the thread: a record too large for the memory left ends the search as
    // the engine's own out-of-memory failure does.
    int32_t error = 0;
    try {
        error = walkDataSearch(run->handle, run->request, run->recordCount, run->keys, calls);
    } catch (const std::bad_alloc&) {
        error = DBFERR_NOMEMORY;
    }
    {
        std::lock_guard<std::mutex> guard(run->lock);
        run->error = error;
        run->finished = true;
    }
    run->workerDone = true;
}

// Waits for the worker to end. A failed read raises the engine's error notification, which the
// engine sends to the document window from the worker: messages sent to this thread are
// handled meanwhile, so the worker is never left waiting on us.
void joinWorker(SearchRun& run) {
    if (!run.worker.joinable()) return;
    while (!run.workerDone.load()) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_SENDMESSAGE);
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    run.worker.join();
}

// Lists the hits found since the last call and shows how far the search is. True when the
// worker has finished; *error is then its read failure (0: none).
bool showSearchState(SearchRun& run, HWND dialog, int32_t* error) {
    std::vector<int64_t> fresh;
    int64_t searched = 0, found = 0;
    bool finished = false;
    {
        std::lock_guard<std::mutex> guard(run.lock);
        fresh.assign(run.found.begin() + static_cast<ptrdiff_t>(run.listed), run.found.end());
        run.listed = run.found.size();
        found = static_cast<int64_t>(run.found.size());
        searched = run.searched;
        finished = run.finished;
        *error = run.error;
    }
    if (!fresh.empty()) {
        bridge::addSearchResults(*run.document, fresh);
        bridge::redrawTree(*run.document);
    }
    const int64_t first = run.request.start;
    const int64_t total = run.recordCount - first + 1;
    const int64_t done = searched >= first ? searched - first + 1 : 0;
    const int64_t shown = std::max(searched, first - 1);
    setControlText(dialog, kProgressTextId, searchProgressText(shown, run.recordCount, found));
    const int64_t perMille = total > 0 ? std::clamp<int64_t>(done * kProgressRange / total, 0, kProgressRange) : 0;
    SendDlgItemMessageA(dialog, kProgressBarId, PBM_SETPOS, static_cast<WPARAM>(perMille), 0);
    return finished;
}

void reportSearchError(int32_t code, HWND owner) {
    char text[256] = {};
    dbfErrorText(code, text);
    dbfClearError();
    messageBox(errorBoxText(text), MB_ICONINFORMATION, owner);
}

void CALLBACK searchTimer(HWND dialog, UINT, UINT_PTR, DWORD) {
    auto* run = static_cast<SearchRun*>(GetPropA(dialog, kSearchRunProperty));
    if (!run || !bridge::stillOpen(run->documentWindow, run->document)) return;
    int32_t error = 0;
    if (!showSearchState(*run, dialog, &error)) return;
    KillTimer(dialog, kSearchTimer);
    joinWorker(*run);
    if (error != 0) reportSearchError(error, dialog);
    // The dialog closes when the search has ended, also after a failure.
    EndDialog(dialog, IDOK);
}

// Cancel (the button, Escape or the close box) stops the worker at once: the dialog itself may
// take a while to go away.
LRESULT CALLBACK watchForCancel(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
    if ((message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) || message == WM_CLOSE)
        reinterpret_cast<SearchRun*>(data)->cancelled = true;
    return DefSubclassProc(dialog, message, wParam, lParam);
}

// The progress line and bar under the tab, left of OK, in dialog units as the sheet's own
// controls are.
void createProgressControls(HWND dialog) {
    RECT text{5, 198, 5 + 120, 198 + 9};
    RECT bar{5, 208, 5 + 120, 208 + 7};
    MapDialogRect(dialog, &text);
    MapDialogRect(dialog, &bar);
    HINSTANCE instance = GetModuleHandleA(nullptr);
    HWND label = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, text.left, text.top,
                                 text.right - text.left, text.bottom - text.top, dialog,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(kProgressTextId)), instance, nullptr);
    SendMessageA(label, WM_SETFONT, SendMessageA(dialog, WM_GETFONT, 0, 0), FALSE);
    HWND progress = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, bar.left, bar.top,
                                    bar.right - bar.left, bar.bottom - bar.top, dialog,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kProgressBarId)), instance, nullptr);
    SendMessageA(progress, PBM_SETRANGE32, 0, kProgressRange);
}

// ---- The query box's keys ----------------------------------------------------------------------

constexpr int kQueryId = 100;
constexpr UINT_PTR kQueryKeysId = 3;

// The query of the last search, offered again in the next one.
std::string lastDataSearchQuery;

// Enter runs the search (a line break there would become part of the query, finding nothing);
// Ctrl+Enter types a line break.
LRESULT CALLBACK queryKeys(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
    const bool control = GetKeyState(VK_CONTROL) < 0;
    if (message == WM_KEYDOWN && wParam == VK_RETURN) {
        if (control) {
            SendMessageA(box, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>("\r\n"));
        } else {
            PostMessageA(reinterpret_cast<HWND>(data), WM_COMMAND, IDOK, 0);
        }
        return 0;
    }
    if (message == WM_CHAR && (wParam == '\r' || wParam == '\n')) return 0;  // handled above
    if (message == WM_NCDESTROY) RemoveWindowSubclass(box, queryKeys, kQueryKeysId);
    return DefSubclassProc(box, message, wParam, lParam);
}

}  // namespace

void runDataSearch(Document& document) {
    bridge::showView(document, bridge::View::SearchResults);
    DBFHANDLE handle = bridge::handleOf(document);
    SearchRun run;
    Sheet sheet;
    sheet.document = &document;
    sheet.init = [&](Sheet& s) {
        setControlText(s.page, kQueryId, lastDataSearchQuery);
        SendDlgItemMessageA(s.page, kQueryId, EM_SETSEL, 0, -1);
        SetWindowSubclass(GetDlgItem(s.page, kQueryId), queryKeys, kQueryKeysId, reinterpret_cast<DWORD_PTR>(s.dialog));
    };
    sheet.ok = [&](Sheet& s) {
        if (run.worker.joinable()) return false;  // searching: the timer ends the dialog
        SearchInput input;
        input.query = controlText(s.page, kQueryId);
        lastDataSearchQuery = input.query;
        input.extendedCharacters = isChecked(s.page, 104);
        input.startText = controlText(s.page, 101);
        input.positionText = controlText(s.page, 102);
        input.lengthText = controlText(s.page, 103);
        input.recordCount = bridge::recordCount(document);
        const auto checked = searchRequestFor(input);
        if (const auto* message = std::get_if<std::string>(&checked)) return showMessage(*message, s);
        bridge::setSearchResults(document, {});
        bridge::redrawTree(document);
        run.document = &document;
        run.documentWindow = s.documentWindow;
        run.handle = handle;
        run.request = std::get<SearchRequest>(checked);
        run.recordCount = input.recordCount;
        run.keys = effectiveKeys(bridge::layoutOf(document));
        // The query and numbers can no longer change, nor OK start a second search; Cancel
        // stays to stop this one.
        EnableWindow(s.page, FALSE);
        EnableWindow(GetDlgItem(s.dialog, IDOK), FALSE);
        SetFocus(GetDlgItem(s.dialog, IDCANCEL));
        createProgressControls(s.dialog);
        SetPropA(s.dialog, kSearchRunProperty, &run);
        SetWindowSubclass(s.dialog, watchForCancel, kSearchTimer, reinterpret_cast<DWORD_PTR>(&run));
        run.worker = std::thread(searchWorker, &run);
        SetTimer(s.dialog, kSearchTimer, kSearchTimerMilliseconds, searchTimer);
        int32_t error = 0;
        showSearchState(run, s.dialog, &error);
        return false;  // the timer closes the dialog when the search has ended
    };
    // Cancel, the close box, the document going away or the end of the search: the worker is
    // stopped and joined before the dialog goes; the hits found so far stay listed.
    sheet.destroy = [&](Sheet& s) {
        KillTimer(s.dialog, kSearchTimer);
        RemovePropA(s.dialog, kSearchRunProperty);
        RemoveWindowSubclass(s.dialog, watchForCancel, kSearchTimer);
        if (!run.worker.joinable()) return;
        run.cancelled = true;
        joinWorker(run);
        if (!bridge::stillOpen(s.documentWindow, &document)) return;
        int32_t error = 0;
        showSearchState(run, s.dialog, &error);
        bridge::redrawTree(document);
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
