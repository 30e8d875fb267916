// Program entry, the settings file, the error box and message boxes, help display and the
// menu-text and help-text callbacks of kvrexplore.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include "explorer/document.h"
#include "explorer/explorer.h"
#include "explorer/logic/commands.h"
#include "explorer/logic/messages.h"
#include "include/tarn32.h"
#include "updater/update_check.h"
#include "winkit/dpi.h"
#include "winkit/mdi.h"

namespace explorer {

// A function-local static, built on first call and shared by every caller in the process.
ExplorerState& explorerState() {
    static ExplorerState state;
    return state;
}

// ---- Settings file -----------------------------------------------------------------------------

std::string settingsPath() { return mdiSettings().settingsPath; }

namespace {

// When set, this replaces the real writable-folder test, so tests can choose the answer without
// touching the disk.
FolderWritableProbe gFolderWritableProbe = nullptr;

// Writable when a file can be made there: a program folder under Program Files is not (no
// virtualisation: the program carries a manifest), a copy unpacked by the user is.
bool canWriteFolder(const std::string& folder) {
    char probe[MAX_PATH + 1] = {};
    // The 0 passed for uUnique makes the call actually create a uniquely named file. Success
    // therefore proves the folder is writable, and the probe file is removed straight after.
    if (!GetTempFileNameA(folder.c_str(), "kvr", 0, probe)) return false;
    DeleteFileA(probe);
    return true;
}

// Points the settings at their place (settingsLocation), seeding the user's file when it moves.
void placeSettingsFile(MdiSettings& settings) {
    const std::string beside = settings.settingsPath;
    const size_t slash = beside.find_last_of("\\/");
    // The folder of the settings path, or "." when the path holds no slash. For example,
    // "C:\App\kvr.ini" gives "C:\App".
    const std::string folder = slash == std::string::npos ? std::string(".") : beside.substr(0, slash);
    const bool writable = gFolderWritableProbe ? gFolderWritableProbe(folder) : canWriteFolder(folder);
    char appData[MAX_PATH + 1] = {};
    // The application-data folder is looked up only when the program folder is not writable. If
    // the lookup fails, appData stays empty.
    if (!writable && FAILED(SHGetFolderPathA(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, appData)))
        appData[0] = '\0';
    const SettingsLocation location = settingsLocation(beside, writable, appData, fileExists);
    // When the settings stay beside the program, nothing is created or copied.
    if (location.path == beside) return;
    // The folder may already exist; the result is ignored either way.
    CreateDirectoryA((std::string(appData) + "\\" + kUserSettingsFolder).c_str(), nullptr);
    // TRUE makes the copy fail when the target exists, so a user's existing settings are never
    // replaced by the seed.
    if (location.seedFromBeside) CopyFileA(beside.c_str(), location.path.c_str(), TRUE);
    settings.settingsPath = location.path;
}

}  // namespace

void setFolderWritableProbe(FolderWritableProbe probe) { gFolderWritableProbe = probe; }

std::string readSetting(const char* section, const char* key, const char* fallback, int bufferSize) {
    // The text is cut to bufferSize - 1 characters, because the buffer must also hold the
    // terminating zero. The returned string ends at the first zero.
    std::vector<char> buffer(static_cast<size_t>(bufferSize), '\0');
    GetPrivateProfileStringA(section, key, fallback, buffer.data(), static_cast<DWORD>(buffer.size()),
                             settingsPath().c_str());
    return buffer.data();
}

int readSettingInt(const char* section, const char* key, int fallback) {
    return static_cast<int>(GetPrivateProfileIntA(section, key, fallback, settingsPath().c_str()));
}

void writeSetting(const char* section, const char* key, const std::string& value) {
    WritePrivateProfileStringA(section, key, value.c_str(), settingsPath().c_str());
}

std::vector<std::string> readNumberedKeys(const char* section, int count) {
    std::vector<std::string> values;
    // Reads keys "1" through "count" in order. A count of 0 gives an empty list.
    for (int n = 1; n <= count; ++n) values.push_back(readSetting(section, std::to_string(n).c_str()));
    return values;
}

bool fileExists(const std::string& path) {
    if (path.empty()) return false;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // A directory counts as not existing, as does any path whose attributes cannot be read.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string absolutePath(const std::string& path) {
    if (path.empty()) return path;
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        // On success the call returns the length without the terminator. When the buffer is too
        // small it returns the size it needs instead. For example, a 300-character result first
        // returns 301, the buffer grows to 301, and the retry returns 300. A return of 0 means
        // failure, and the input path is returned unchanged.
        const DWORD length = GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (length == 0) return path;
        if (length < buffer.size()) return std::string(buffer.data(), length);
        buffer.resize(length);  // the length it needs, terminating zero included
    }
}

void updateRecentFiles(const std::string& path) {
    const auto list = updatedRecentFiles(readNumberedKeys(kSectionRecent, kRecentFileCount), path, fileExists);
    // A null key deletes the whole section before the new list is written. This way, keys past the
    // end of a shorter list do not survive.
    WritePrivateProfileStringA(kSectionRecent, nullptr, nullptr, settingsPath().c_str());
    const auto values = recentKeyValues(list);
    for (size_t i = 0; i < values.size(); ++i) writeSetting(kSectionRecent, std::to_string(i + 1).c_str(), values[i]);
}

// ---- Boxes ---------------------------------------------------------------------------------------

int messageBox(const std::string& text, UINT flags, HWND owner) {
    // With no owner given, the box belongs to the frame window.
    return MessageBoxA(owner ? owner : mdiFrameWindow(), text.c_str(), kMessageCaption, flags);
}

bool confirm(const std::string& text, HWND owner) {
    return messageBox(text, MB_ICONQUESTION | MB_OKCANCEL, owner) == IDOK;
}

bool errorBox(HWND owner) {
    const int32_t code = dbfGetError();
    // With no error pending, no box is shown and false tells the caller nothing was reported.
    if (code == 0) return false;
    char text[256] = {};
    dbfErrorText(code, text);
    // The error is cleared before the box appears, so the next failure is reported on its own.
    dbfClearError();
    messageBox(errorBoxText(text), MB_ICONINFORMATION, owner);
    return true;
}

std::string systemErrorText(DWORD code) {
    char* buffer = nullptr;
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    // If the system has no text for the code, the result is "error N". Trailing CR, LF and spaces
    // are then stripped, since system messages end with a line break.
    std::string text = length && buffer ? std::string(buffer, length) : "error " + std::to_string(code);
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// ---- Help display --------------------------------------------------------------------------------

namespace {

// Laid out field by field to match HH_AKLINK. In the 32-bit build that is eight 4-byte fields, and
// the assert checks the total of 32.
struct HhAklink {
    int cbStruct;
    BOOL fReserved;
    LPCSTR pszKeywords;
    LPCSTR pszUrl;
    LPCSTR pszMsgText;
    LPCSTR pszMsgTitle;
    LPCSTR pszWindow;
    BOOL fIndexOnFail;
};
#if !defined(_WIN64)
static_assert(sizeof(HhAklink) == 32, "HH_AKLINK is 32 bytes in the 32-bit build");
#endif
constexpr UINT kHhInitialize = 28;
constexpr UINT kHhDisplayToc = 1;

// The HTML help entry point: looked up once in hhctrl.ocx, or the one a test handed over. The
// first call through a procedure initialises it.
struct HtmlHelpState {
    // Set once the lookup has been tried, whether or not it succeeded, so a missing hhctrl.ocx is
    // not searched for again.
    bool looked = false;
    HtmlHelpProcedure procedure = nullptr;
    // The initialise command is sent once per procedure, and the cookie receives what that call
    // writes back.
    bool initialised = false;
    DWORD cookie = 0;
};
HtmlHelpState& htmlHelpState() {
    static HtmlHelpState state;
    return state;
}

// The library is loaded at most once and never freed. The result is null when either the library
// or its HtmlHelpA export is missing.
HtmlHelpProcedure htmlHelp() {
    HtmlHelpState& state = htmlHelpState();
    if (!state.looked) {
        state.looked = true;
        if (HMODULE library = LoadLibraryA("hhctrl.ocx")) {
            state.procedure =
                reinterpret_cast<HtmlHelpProcedure>(reinterpret_cast<void*>(GetProcAddress(library, "HtmlHelpA")));
        }
    }
    return state.procedure;
}

}  // namespace

void setHtmlHelpProcedure(HtmlHelpProcedure procedure) {
    HtmlHelpState& state = htmlHelpState();
    // The state is reset first, so a procedure handed over by a test is initialised again on first
    // use. Setting `looked` keeps the real library from being loaded.
    state = HtmlHelpState{};
    state.looked = true;
    state.procedure = procedure;
}

void showHelp(HWND owner, const std::string& path, const std::string& topic, UINT command) {
    if (!fileExists(path)) {
        // A missing file gets a box naming the path instead of an attempt to open it.
        MessageBoxA(owner, helpMissingText(path).c_str(), "Help Error", MB_ICONINFORMATION);
        return;
    }
    switch (helpKindFor(path)) {
        case HelpKind::HtmlHelp: {
            HtmlHelpProcedure procedure = htmlHelp();
            if (!procedure) {
                if (MessageBoxA(owner, kHtmlHelpMissingText, "HTML Help Error", MB_ICONINFORMATION | MB_OKCANCEL) ==
                    IDOK) {
                    ShellExecuteA(owner, "open", "https://www.microsoft.com/windows/internet-explorer/", nullptr,
                                  nullptr, SW_SHOWNORMAL);
                }
                return;
            }
            HtmlHelpState& state = htmlHelpState();
            if (!state.initialised) {
                state.initialised = true;
                procedure(nullptr, nullptr, kHhInitialize, reinterpret_cast<DWORD_PTR>(&state.cookie));
            }
            HhAklink link{};
            link.cbStruct = sizeof link;
            link.pszKeywords = topic.empty() ? nullptr : topic.c_str();
            link.fIndexOnFail = TRUE;
            // Command 0 means "show the contents". Any other command is passed on with the link,
            // whose fIndexOnFail opens the index when the keyword is not found.
            procedure(owner, path.c_str(), command == 0 ? kHhDisplayToc : command, reinterpret_cast<DWORD_PTR>(&link));
            return;
        }
        case HelpKind::WinHelp:
            // The topic's text pointer is passed as the command data. It stays valid because
            // `topic` outlives the call.
            WinHelpA(owner, path.c_str(), command, reinterpret_cast<ULONG_PTR>(topic.c_str()));
            return;
        case HelpKind::Shell:
            ShellExecuteA(owner, "open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
            return;
    }
}

// ---- Menu bar, accelerators and text callbacks ------------------------------------------------

const char* CALLBACK menuTextCallback(int id) {
    // The returned pointer refers to this static string, so it is valid only until the next call.
    static std::string text;
    if (id >= kCmdRecentFirst && id <= kCmdRecentLast) {
        // Recent-file ids read the setting whose key is the id's offset from kCmdRecentMenu, so
        // each menu entry shows its stored path.
        text = commandMenuText(id, readSetting(kSectionRecent, std::to_string(id - kCmdRecentMenu).c_str()));
    } else if (isExplorerCommand(id)) {
        text = commandMenuText(id);
    } else {
        text = mdiWindowMenuText(id);
    }
    return text.c_str();
}

const char* CALLBACK helpTextCallback(int id) {
    static std::string text;
    text = commandHelpText(id);
    return text.c_str();
}

HMENU buildMenuBar() {
    HMENU bar = CreateMenu();
    for (const MenuPopup& popup : menuBar()) {
        HMENU menu = CreatePopupMenu();
        for (const MenuItem& item : popup.items) {
            // A command of 0 marks a separator. Every other item is added with empty text; its
            // label comes by id from menuTextCallback.
            if (item.command == 0) {
                AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
            } else if (item.isSubmenu) {
                HMENU submenu = CreatePopupMenu();
                for (int child : item.children) AppendMenuA(submenu, MF_STRING, child, "");
                CoolMenu_AddSubMenu(menu, submenu, -1, item.command, 0);
            } else {
                AppendMenuA(menu, MF_STRING, item.command, "");
            }
        }
        AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(menu), popup.title.c_str());
    }
    return bar;
}

HACCEL buildAccelerators() {
    std::vector<ACCEL> entries;
    for (const Accelerator& a : acceleratorTable()) {
        ACCEL entry{};
        // Every entry is a virtual-key accelerator, and Ctrl is added only when the table asks for
        // it.
        entry.fVirt = static_cast<BYTE>(FVIRTKEY | (a.control ? FCONTROL : 0));
        entry.key = static_cast<WORD>(a.virtualKey);
        entry.cmd = static_cast<WORD>(a.command);
        entries.push_back(entry);
    }
    return CreateAcceleratorTableA(entries.data(), static_cast<int>(entries.size()));
}

// ---- Program entry -----------------------------------------------------------------------------

namespace {

// True when an explorer already runs and took the paths.
bool handOverToRunningExplorer(const std::vector<std::string>& paths) {
    HWND running = FindWindowA(kFrameClassName, nullptr);
    if (!running) return false;
    const std::string bytes = handedPathBytes(paths);
    // Payloads over kMostHandedBytes are not sent, and this start then runs on its own.
    if (bytes.size() > kMostHandedBytes) return false;
    COPYDATASTRUCT data{};
    data.dwData = kHandedPathsTag;
    data.cbData = static_cast<DWORD>(bytes.size());
    data.lpData = const_cast<char*>(bytes.data());
    DWORD_PTR taken = 0;
    // Counts as handed over only when the message got through within 10 seconds and the running
    // explorer answered TRUE. A hung or refusing explorer leaves the paths with this start.
    return SendMessageTimeoutA(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 10000,
                               &taken) != 0 &&
           taken == TRUE;
}

}  // namespace

int explorerMain(const char* commandLine) {
    updater::removeUpdateLeftovers();  // an earlier run's update folders, after an abnormal exit
    mdiInitDefaults();
    MdiSettings& settings = mdiSettings();
    // Must run before anything below reads settingsPath, because it may move the settings to the
    // user's folder.
    placeSettingsFile(settings);
    LOGFONTA font{};
    // If the stored font cannot be read or created, the default font in the settings stays.
    if (GetPrivateProfileStructA(kSectionSettings, kKeyInterfaceFont, &font, sizeof font,
                                 settings.settingsPath.c_str())) {
        if (HFONT created = CreateFontIndirectA(&font)) {
            settings.font = created;
            settings.fontDpi = kitSystemDpi();  // chosen in the font dialog, at the screen's DPI
        }
    }
    settings.menu = buildMenuBar();
    settings.accelerators = buildAccelerators();
    settings.windowMenuPosition = kWindowMenuPosition;
    // Made absolute now: opening a database makes its folder the current one, and a relative
    // path after it on the same command line must still mean what it meant at the start.
    for (const std::string& path : commandLinePaths(commandLine ? commandLine : ""))
        explorerState().commandLinePaths.push_back(absolutePath(path));
    // A second start (a .kvr opened from the shell while the explorer runs) hands its paths to
    // the running explorer, which opens them as if from its File menu; mdiRun then brings that
    // one forward and this one ends.
    if (!explorerState().commandLinePaths.empty() && handOverToRunningExplorer(explorerState().commandLinePaths))
        explorerState().commandLinePaths.clear();

    const int exitCode = mdiRun(kFrameClassName, kProductName, toolbarSpec(), kStatusBarSpec, frameHook,
                                documentWindowProc, menuTextCallback, helpTextCallback, FALSE);
    // Runs only after mdiRun has returned.
    updater::runPendingSetup();
    return exitCode;
}

}  // namespace explorer
