// The explorer's document window at scale: opens generated databases of growing size in the
// real window (kvrexplore's own code, in this process) and reports the time from the open to
// the first painted record list, and per page of scrolling at the start and at the end of the
// list. Beside each size runs the control: a list view of the same class, styles, font, colours,
// columns and size with as many virtual rows, whose texts are constants (those of the explorer's
// first row), scrolled the same way. Windows only (run under wine on the build machine).
//   explorer_scale_bench [FOLDER] [RECORDS...]     default: 1000 100000; with
//   TARN_BENCH_LARGE=1 also 1000000; TARN_BENCH_ROUNDS=N rounds (default 3). Generated files are
//   kept in FOLDER and reused.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "explorer/document.h"
#include "explorer/explorer.h"
#include "include/tarn32.h"
#include "winkit/mdi.h"

using namespace explorer;

namespace {

constexpr int kPages = 20;
// Rounds through every size; TARN_BENCH_ROUNDS sets more (1 to 50) where the machine is busy.
int roundCount() {
    const char* text = std::getenv("TARN_BENCH_ROUNDS");
    const int rounds = text ? std::atoi(text) : 0;
    return rounds >= 1 && rounds <= 50 ? rounds : 3;
}

double now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// A database of `count` records of 100 bytes with one index, made once and kept.
std::string database(const std::string& folder, int64_t count) {
    const std::string path = folder + "\\scale_" + std::to_string(count) + ".kvr";
    dbfClearError();
    if (DBFHANDLE existing = dbfOpenEx(path.c_str(), 1, 1, 0, 0, 0)) {
        int64_t records = 0;
        dbfProperty(existing, DBFPROP_RECORDS, &records);
        dbfClose(existing);
        if (records == count) return path;
    }
    dbfClearError();
    DeleteFileA(path.c_str());
    const double start = now();
    DBFHANDLE db = dbfOpenEx(path.c_str(), 0, 0, 0, count, 0);
    char record[101] = {};
    for (int64_t n = 1; n <= count; ++n) {
        snprintf(record, sizeof record,
                 "%010lld customer record with some text to show in the list, padded to 100 bytes",
                 static_cast<long long>(n));
        dbfSetRecord(db, 0, record, 100, nullptr);
    }
    dbfIndexCreate(db, "NUMBER", 1, 10, DBFIDX_INTEGER, 1, 0, nullptr);
    dbfClose(db);
    std::fprintf(stderr, "  generated %lld records in %.1f s\n", static_cast<long long>(count), now() - start);
    dbfClearError();
    return path;
}

struct Figures {
    double firstPaintMs = 0;
    double pageStartMs = 0;
    double pageEndMs = 0;
    int rowsPerPage = 0;
    int64_t rows = 0;
    // What one page asks of the engine: record reads, and the other calls (each of them a whole
    // operation on the shared file; reads made inside one do not take their own).
    double readsPerPage = 0;
    double otherCallsPerPage = 0;
    // Of as many pages before them, without the access log (it writes its file for every call):
    // the whole time, and the time the explorer spent answering the list's notifications (cache
    // hints, cell texts, changes of state); the rest is the list's own.
    double countedPageMs = 0;
    double answeringMs = 0;
    // The control list at the same size.
    double controlPaintMs = 0;
    double controlPageStartMs = 0;
    double controlPageEndMs = 0;
};

// ---- The control: the same list view with nothing behind its rows --------------------------

std::vector<std::string> controlTexts;  // per column: the explorer's first row

LRESULT CALLBACK controlHostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->code == LVN_GETDISPINFOA) {
        auto* info = reinterpret_cast<NMLVDISPINFOA*>(lParam);
        const size_t column = static_cast<size_t>(info->item.iSubItem);
        if ((info->item.mask & LVIF_TEXT) && info->item.pszText && info->item.cchTextMax > 0)
            lstrcpynA(info->item.pszText, column < controlTexts.size() ? controlTexts[column].c_str() : "",
                      info->item.cchTextMax);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// A window at the model list's place on the screen holding a list view made like it.
HWND createControl(HWND model, int64_t rows, HWND* host) {
    static bool registered = false;
    if (!registered) {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = controlHostProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "ScaleBenchControl";
        registered = RegisterClassA(&windowClass) != 0;
    }
    RECT place{};
    GetWindowRect(model, &place);
    *host = CreateWindowExA(WS_EX_TOOLWINDOW, "ScaleBenchControl", "", WS_POPUP | WS_VISIBLE, place.left, place.top,
                            place.right - place.left, place.bottom - place.top, nullptr, nullptr,
                            GetModuleHandleA(nullptr), nullptr);
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrA(model, GWL_STYLE)) | WS_VISIBLE;
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrA(model, GWL_EXSTYLE));
    HWND list =
        CreateWindowExA(exStyle, WC_LISTVIEWA, "", style, 0, 0, place.right - place.left, place.bottom - place.top,
                        *host, reinterpret_cast<HMENU>(1), GetModuleHandleA(nullptr), nullptr);
    SendMessageA(list, WM_SETFONT, SendMessageA(model, WM_GETFONT, 0, 0), 0);
    SendMessageA(list, LVM_SETBKCOLOR, 0, SendMessageA(model, LVM_GETBKCOLOR, 0, 0));
    SendMessageA(list, LVM_SETTEXTBKCOLOR, 0, SendMessageA(model, LVM_GETTEXTBKCOLOR, 0, 0));
    SendMessageA(list, LVM_SETTEXTCOLOR, 0, SendMessageA(model, LVM_GETTEXTCOLOR, 0, 0));
    SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, SendMessageA(model, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
    HWND header = reinterpret_cast<HWND>(SendMessageA(model, LVM_GETHEADER, 0, 0));
    const int columns = static_cast<int>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0));
    controlTexts.clear();
    for (int i = 0; i < columns; ++i) {
        char text[256] = {};
        LVCOLUMNA column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = text;
        column.cchTextMax = sizeof text;
        SendMessageA(model, LVM_GETCOLUMNA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
        SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
        char cell[1024] = {};
        LVITEMA item{};
        item.iSubItem = i;
        item.pszText = cell;
        item.cchTextMax = sizeof cell;
        SendMessageA(model, LVM_GETITEMTEXTA, 0, reinterpret_cast<LPARAM>(&item));
        controlTexts.emplace_back(cell);
    }
    SendMessageA(list, LVM_SETITEMCOUNT, static_cast<WPARAM>(rows), LVSICF_NOSCROLL);
    return list;
}

void paint(HWND list) { RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN); }

// Mean milliseconds of one page key (with the paint it causes) over `pages` pages.
double pageTime(HWND list, WPARAM key, int pages = kPages) {
    const double start = now();
    for (int i = 0; i < pages; ++i) {
        SendMessageA(list, WM_KEYDOWN, key, 0);
        SendMessageA(list, WM_KEYUP, key, 0);
        UpdateWindow(list);
    }
    return (now() - start) * 1000.0 / pages;
}

// The explorer's handling of what its record list notifies, timed by a window procedure put in
// front of the page's (the list's parent).
WNDPROC pageProcedure = nullptr;
double answeringSeconds = 0;

LRESULT CALLBACK timedPageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_NOTIFY) return CallWindowProcA(pageProcedure, window, message, wParam, lParam);
    const double start = now();
    const LRESULT result = CallWindowProcA(pageProcedure, window, message, wParam, lParam);
    answeringSeconds += now() - start;
    return result;
}

// A few more pages: first the time spent answering the list, then, on as many further pages, the
// engine calls through the access log (a line per call).
void countEngineCalls(Document* document, const std::string& path, Figures* figures) {
    constexpr int kCountedPages = 5;
    const std::string log = path + ".calls.log";
    DeleteFileA(log.c_str());
    // From the first row the first Page Down only moves the focus to the page's last row.
    SendMessageA(document->recordList, WM_KEYDOWN, VK_HOME, 0);
    pageTime(document->recordList, VK_NEXT, 1);
    HWND page = GetParent(document->recordList);
    pageProcedure =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrA(page, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(timedPageProc)));
    answeringSeconds = 0;
    figures->countedPageMs = pageTime(document->recordList, VK_NEXT, kCountedPages);
    figures->answeringMs = answeringSeconds * 1000.0 / kCountedPages;
    SetWindowLongPtrA(page, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(pageProcedure));
    dbfClearError();
    if (!dbfLogging(document->handle, DBFLOG_READ, log.c_str(), 1)) {
        dbfClearError();
        return;
    }
    pageTime(document->recordList, VK_NEXT, kCountedPages);
    dbfLogging(document->handle, DBFLOG_DISABLE, "", 0);
    dbfClearError();
    int reads = 0, others = 0;
    std::ifstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(",dbfGetRecordEx,") != std::string::npos)
            ++reads;
        else if (line.find(",dbf") != std::string::npos)
            ++others;
    }
    figures->readsPerPage = static_cast<double>(reads) / kCountedPages;
    figures->otherCallsPerPage = static_cast<double>(others) / kCountedPages;
    DeleteFileA(log.c_str());
}

Figures measure(const std::string& path) {
    Figures figures;
    const double start = now();
    HWND window = openDatabase(path);
    Document* document = documentOf(window);
    if (!document) return figures;
    paint(document->recordList);
    figures.firstPaintMs = (now() - start) * 1000.0;
    figures.rows = SendMessageA(document->recordList, LVM_GETITEMCOUNT, 0, 0);
    figures.rowsPerPage = static_cast<int>(SendMessageA(document->recordList, LVM_GETCOUNTPERPAGE, 0, 0));
    SetFocus(document->recordList);
    figures.pageStartMs = pageTime(document->recordList, VK_NEXT);
    SendMessageA(document->recordList, WM_KEYDOWN, VK_END, 0);
    paint(document->recordList);
    figures.pageEndMs = pageTime(document->recordList, VK_PRIOR);
    countEngineCalls(document, path, &figures);

    // The control, over the explorer's list, scrolled the same way.
    HWND host = nullptr;
    const double controlStart = now();
    HWND control = createControl(document->recordList, figures.rows, &host);
    paint(control);
    figures.controlPaintMs = (now() - controlStart) * 1000.0;
    SetFocus(control);
    figures.controlPageStartMs = pageTime(control, VK_NEXT);
    SendMessageA(control, WM_KEYDOWN, VK_END, 0);
    paint(control);
    figures.controlPageEndMs = pageTime(control, VK_PRIOR);
    DestroyWindow(host);
    closeDocumentWindow(window);
    return figures;
}

std::string benchFolder;
std::vector<int64_t> counts;

VOID CALLBACK run(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    std::vector<std::string> paths;
    for (int64_t count : counts) paths.push_back(database(benchFolder, count));
    // Rounds go through every size in turn, so that a busy moment of the machine falls on all
    // of them alike; each figure is the best of its rounds.
    std::vector<Figures> best(counts.size());
    const int rounds = roundCount();
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < counts.size(); ++i) {
            const Figures f = measure(paths[i]);
            std::fprintf(stderr,
                         "  round %d, %lld records: open+paint %.1f ms, page %.1f / %.1f ms; control page %.1f / "
                         "%.1f ms\n",
                         round + 1, static_cast<long long>(f.rows), f.firstPaintMs, f.pageStartMs, f.pageEndMs,
                         f.controlPageStartMs, f.controlPageEndMs);
            Figures& b = best[i];
            if (round == 0 || f.firstPaintMs < b.firstPaintMs) b.firstPaintMs = f.firstPaintMs;
            if (round == 0 || f.pageStartMs < b.pageStartMs) b.pageStartMs = f.pageStartMs;
            if (round == 0 || f.pageEndMs < b.pageEndMs) b.pageEndMs = f.pageEndMs;
            if (round == 0 || f.controlPaintMs < b.controlPaintMs) b.controlPaintMs = f.controlPaintMs;
            if (round == 0 || f.controlPageStartMs < b.controlPageStartMs) b.controlPageStartMs = f.controlPageStartMs;
            if (round == 0 || f.controlPageEndMs < b.controlPageEndMs) b.controlPageEndMs = f.controlPageEndMs;
            b.rows = f.rows;
            b.readsPerPage = f.readsPerPage;
            if (round == 0 || f.countedPageMs < b.countedPageMs) {
                b.countedPageMs = f.countedPageMs;
                b.answeringMs = f.answeringMs;
            }
            b.otherCallsPerPage = f.otherCallsPerPage;
            b.rowsPerPage = f.rowsPerPage;
        }
    }
    // Explorer and control side by side; "x" columns are explorer / control.
    std::printf("%10s | %9s %9s | %9s %9s %6s | %9s %9s %6s | %5s | %s\n", "records", "open ms", "control", "page st",
                "control", "x", "page end", "control", "x", "rows", "engine calls per page; answering the list");
    for (const Figures& b : best) {
        std::printf(
            "%10lld | %9.1f %9.1f | %9.1f %9.1f %6.2f | %9.1f %9.1f %6.2f | %5d | %.1f reads, %.1f other; %.1f of %.1f "
            "ms\n",
            static_cast<long long>(b.rows), b.firstPaintMs, b.controlPaintMs, b.pageStartMs, b.controlPageStartMs,
            b.controlPageStartMs > 0 ? b.pageStartMs / b.controlPageStartMs : 0.0, b.pageEndMs, b.controlPageEndMs,
            b.controlPageEndMs > 0 ? b.pageEndMs / b.controlPageEndMs : 0.0, b.rowsPerPage, b.readsPerPage,
            b.otherCallsPerPage, b.answeringMs, b.countedPageMs);
    }
    if (best.size() > 1 && best.front().pageStartMs > 0 && best.front().pageEndMs > 0) {
        const Figures& small = best.front();
        const Figures& large = best.back();
        std::printf("largest / smallest size: page (start) %.2f, page (end) %.2f; control %.2f, %.2f\n",
                    large.pageStartMs / small.pageStartMs, large.pageEndMs / small.pageEndMs,
                    small.controlPageStartMs > 0 ? large.controlPageStartMs / small.controlPageStartMs : 0.0,
                    small.controlPageEndMs > 0 ? large.controlPageEndMs / small.controlPageEndMs : 0.0);
    }
    std::fflush(stdout);
    DestroyWindow(mdiFrameWindow());
}

}  // namespace

int main(int argc, char** argv) {
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    benchFolder = argc > 1 ? argv[1] : std::string(temp) + "tarn_explorer_bench";
    CreateDirectoryA(benchFolder.c_str(), nullptr);
    for (int i = 2; i < argc; ++i) counts.push_back(std::atoll(argv[i]));
    if (counts.empty()) {
        counts = {1000, 100000};
        const char* large = std::getenv("TARN_BENCH_LARGE");
        if (large && *large && std::string(large) != "0") counts.push_back(1000000);
    }
    // The explorer's settings beside this program: no splash, documents maximised.
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string settings = self;
    settings = settings.substr(0, settings.rfind('.')) + ".ini";
    WritePrivateProfileStringA("Settings", "ShowSplash", "0", settings.c_str());
    WritePrivateProfileStringA("Settings", "MaxChild", "1", settings.c_str());
    WritePrivateProfileStringA("Settings", "ReloadFile", "0", settings.c_str());
    SetTimer(nullptr, 0, 200, run);
    return explorerMain("");
}
