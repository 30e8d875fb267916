// The update check's windows and files: the question, the description file and its signature,
// the wizard dialog (built in memory), the worker thread that downloads and checks the setup
// program and the archive, and the pending setup started at exit. The texts and rules live in
// logic/update_texts; the downloads in webpull; the checks in verify.
#include "updater/update_check.h"

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <new>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "updater/logic/publisher_key.h"
#include "updater/logic/update_texts.h"
#include "updater/verify.h"
#include "updater/webpull.h"
#include "updater/work_folder.h"
#include "winkit/dialog_template.h"

namespace updater {
namespace {

constexpr int kHeaderId = 100;
constexpr int kBodyId = 101;
constexpr int kVersionId = 102;
constexpr int kRestartId = 103;
constexpr int kProgressId = 104;
// The description and its signature are small: a server that cannot deliver both (name lookup
// included) in this time is treated as unreachable.
constexpr int kDescriptionDeadlineMilliseconds = 60 * 1000;

std::mutex gLock;  // guards gServer and gPending
std::string gServer = kDefaultUpdateServer;
struct Pending {
    std::string path;
    Sha256 digest{};  // the setup program as prepared: the verified bytes and the trailer
    std::string archivePath;
    Sha256 archiveDigest{};  // as published in the signed description
    WorkFolder work;         // where the archive waits for it
} gPending;

// What the dialog and the worker share. The dialog thread waits for the worker before this
// goes away.
struct Wizard {
    HWND dialog = nullptr;
    std::string product;
    std::string runningVersion;
    std::string programPath;
    std::string appDirectory;
    UpdateDescription description;
    std::string archiveUrl;
    std::string localArchivePath;
    std::string setupUrl;
    std::string localSetupPath;
    WorkFolder work;
    std::string remoteVersion;
    std::string remoteDate;
    bool newer = false;
    std::atomic<int> result{0};
    std::atomic<bool> workerStarted{false};
    std::atomic<bool> cancelled{false};  // set when the wizard closes: the worker's transfers end
    WebpullStop stop() const { return {&cancelled, 0}; }
    HANDLE worker = nullptr;
    HFONT headerFont = nullptr;
    HFONT versionFont = nullptr;
    HBRUSH white = nullptr;
};

void message(HWND owner, const std::string& text, UINT icon = MB_ICONINFORMATION) {
    MessageBoxA(owner, text.c_str(), kUpdateCaption, MB_OK | icon);
}

void deleteFile(const std::string& path) {
    if (path.empty()) return;
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
}

void hideFile(const std::string& path) { SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN); }

std::string programPath() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

// Today as YYYYMMDD in UTC, the way expiry dates are written.
std::string utcToday() {
    SYSTEMTIME now;
    GetSystemTime(&now);
    char text[16];
    std::snprintf(text, sizeof text, "%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
    return text;
}

// A serial kept in the registry: whether anything stands there, and its value when usable.
struct StoredSerial {
    bool present = false;
    bool isQword = false;
    std::optional<uint64_t> value;
};

StoredSerial readStoredSerial(HKEY root) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, kSerialRegistryKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return {};
    char bytes[32] = {};  // an over-long value does not fit and reads as unusable
    DWORD size = sizeof bytes, type = 0;
    const LSTATUS status =
        RegQueryValueExA(key, kSerialRegistryValue, nullptr, &type, reinterpret_cast<BYTE*>(bytes), &size);
    RegCloseKey(key);
    if (status == ERROR_FILE_NOT_FOUND) return {};
    if (status != ERROR_SUCCESS) return {true, false, std::nullopt};
    return {true, type == REG_QWORD, storedSerial(type, std::string_view(bytes, std::min<DWORD>(size, sizeof bytes)))};
}

// Stores this user's highest accepted serial as a 64-bit value.
void rememberAcceptedSerial(uint64_t serial) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kSerialRegistryKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    RegSetValueExA(key, kSerialRegistryValue, 0, REG_QWORD, reinterpret_cast<const BYTE*>(&serial), sizeof serial);
    RegCloseKey(key);
}

// The serial below which no description is accepted: the largest of this build's own, the
// machine-wide mark and this user's. A missing or unreadable value counts as the build's; a
// user's value that is unusable (corrupted, or too large to have come from any description) is
// repaired to the floor, never obeyed. A corrupted machine-wide value is ignored: only an
// administrator can mend it.
uint64_t highestAcceptedSerial() {
    uint64_t floor = kBuildSerialFloor;
    if (const StoredSerial machine = readStoredSerial(HKEY_LOCAL_MACHINE); machine.value)
        floor = std::max(floor, *machine.value);
    const StoredSerial user = readStoredSerial(HKEY_CURRENT_USER);
    if (user.value && user.isQword) return std::max(floor, *user.value);
    if (user.value) {
        // The text form of earlier versions: kept as the 64-bit value from now on.
        floor = std::max(floor, *user.value);
        rememberAcceptedSerial(floor);
    } else if (user.present) {
        rememberAcceptedSerial(floor);
    }
    return floor;
}

std::string directoryOf(const std::string& path) {
    const size_t at = path.find_last_of("\\/");
    return at == std::string::npos ? std::string(".") : path.substr(0, at);
}

void setText(HWND dialog, int id, const std::string& text) { SetDlgItemTextA(dialog, id, text.c_str()); }

// ---- The worker --------------------------------------------------------------------------

int progressDisplay(const std::string& url, uint64_t received, uint64_t expected, void* value) {
    Wizard* wizard = static_cast<Wizard*>(value);
    HWND dialog = wizard->dialog;
    if (!IsWindow(dialog)) return 0;
    SendDlgItemMessageA(dialog, kProgressId, PBM_SETPOS, static_cast<WPARAM>(received), 0);
    setText(dialog, kVersionId, progressText(url, received, expected));
    HWND label = GetDlgItem(dialog, kVersionId);
    InvalidateRect(label, nullptr, TRUE);
    UpdateWindow(label);
    Sleep(50);
    return IsWindow(dialog) ? 1 : 0;
}

// A file being written by this process alone: nobody else may open it meanwhile.
struct WrittenFile {
    HANDLE handle = INVALID_HANDLE_VALUE;
    WrittenFile() = default;
    WrittenFile(const WrittenFile&) = delete;
    WrittenFile& operator=(const WrittenFile&) = delete;
    ~WrittenFile() { close(); }
    bool write(const std::string& bytes) {
        DWORD written = 0;
        return WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
               written == bytes.size();
    }
    void close() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }
};

// Streams one file to disk, hashing the bytes as they are received, and keeps it only when
// their digest is the published one; an error text, empty on success. `trailer`, when not
// empty, is written after the checked bytes through the same handle, and `prepared` is fed
// both: the digest of exactly what was written, never of the file read back.
std::string fetchVerified(Wizard& wizard, const std::string& url, const std::string& path, uint64_t size,
                          const Sha256& published, const char* downloadError, const char* digestError,
                          const std::string& trailer = {}, Sha256Hasher* prepared = nullptr) {
    ResponseProblem refusal = ResponseProblem::None;
    WebpullStop stop = wizard.stop();
    stop.refusal = &refusal;
    SendDlgItemMessageA(wizard.dialog, kProgressId, PBM_SETPOS, 0, 0);
    SendDlgItemMessageA(wizard.dialog, kProgressId, PBM_SETRANGE32, 0, static_cast<LPARAM>(size));
    deleteFile(path);
    WrittenFile file;
    // A file in the work folder gets the folder's private access list itself, whether or not the
    // file system passes it on.
    file.handle = isInWorkFolder(wizard.work, path) ? createPrivateFile(path)
                                                    : CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file.handle == INVALID_HANDLE_VALUE) return downloadError;
    Sha256Hasher received;
    const bool complete = webpullStream(
        url,
        [&](const std::string& piece) {
            received.add(piece.data(), piece.size());
            if (prepared) prepared->add(piece.data(), piece.size());
            return file.write(piece);
        },
        progressDisplay, &wizard, stop);
    if (!complete && refusal != ResponseProblem::None) {
        file.close();
        deleteFile(path);
        return std::string("Error: ") + responseProblemText(refusal);
    }
    Sha256 digest;
    const char* error = !complete                                          ? downloadError
                        : !received.finish(&digest) || digest != published ? digestError
                        : !trailer.empty() && !file.write(trailer)         ? downloadError
                                                                           : nullptr;
    file.close();
    if (error) {
        deleteFile(path);
        return error;
    }
    if (prepared) prepared->add(trailer.data(), trailer.size());
    hideFile(path);
    return {};
}

std::string runDownloads(Wizard& wizard, bool restart) {
    ResponseProblem refusal = ResponseProblem::None;
    WebpullStop headerStop = wizard.stop();
    headerStop.refusal = &refusal;
    const uint64_t archiveSize = announcedSize(webpullHeader(wizard.archiveUrl, "Content-Length", headerStop));
    if (archiveSize == 0)
        return refusal == ResponseProblem::None ? kErrorNoArchive : "Error: " + responseProblemText(refusal);
    const std::string archiveName = fileNameOfUrl(wizard.archiveUrl);
    const std::string setupName = fileNameOfUrl(wizard.setupUrl);
    if (!isStorableFileName(archiveName) || !isStorableFileName(setupName)) return kErrorBadFileName;
    // The archive waits in a folder made for it alone, which only this user, administrators and
    // SYSTEM can open, until the setup program has read it.
    if (!makeWorkFolder(&wizard.work)) return kErrorWorkFolder;
    wizard.localArchivePath = wizard.work.path + "\\" + archiveName;
    wizard.localSetupPath = wizard.appDirectory + "\\" + setupName;

    const uint64_t setupSize = announcedSize(webpullHeader(wizard.setupUrl, "Content-Length", wizard.stop()));
    const std::string trailer = scriptTrailer(installScript(wizard.description.updateLines, wizard.work.path,
                                                            wizard.appDirectory, restart, wizard.programPath));
    Sha256Hasher preparedHasher;
    std::string error =
        fetchVerified(wizard, wizard.setupUrl, wizard.localSetupPath, setupSize, wizard.description.stubDigest,
                      kErrorNoSetup, kErrorSetupDigest, trailer, &preparedHasher);
    if (!error.empty()) return error;
    error = fetchVerified(wizard, wizard.archiveUrl, wizard.localArchivePath, archiveSize,
                          wizard.description.locationDigest, kErrorNoArchiveDownload, kErrorArchiveDigest);
    if (!error.empty()) return error;
    Sha256 prepared;
    if (!preparedHasher.finish(&prepared)) return kErrorNoSetup;
    {
        std::lock_guard<std::mutex> hold(gLock);
        gPending.path = wizard.localSetupPath;
        gPending.digest = prepared;
        gPending.archivePath = wizard.localArchivePath;
        gPending.archiveDigest = wizard.description.locationDigest;
        gPending.work = std::move(wizard.work);
    }
    wizard.result = restart ? 2 : 1;
    return {};
}

DWORD WINAPI updateWorker(LPVOID parameter) {
    Wizard& wizard = *static_cast<Wizard*>(parameter);
    HWND dialog = wizard.dialog;
    CoInitialize(nullptr);
    wizard.result = 0;
    EnableWindow(GetDlgItem(dialog, kRestartId), FALSE);
    ShowWindow(GetDlgItem(dialog, IDOK), SW_HIDE);
    ShowWindow(GetDlgItem(dialog, kProgressId), SW_SHOW);
    setText(dialog, kBodyId, kConnectingText);
    setText(dialog, kVersionId, kInitializingText);
    const bool restart = IsDlgButtonChecked(dialog, kRestartId) == BST_CHECKED;

    std::string error;
    try {
        error = runDownloads(wizard, restart);
    } catch (const std::bad_alloc&) {
        error = kErrorNoSetup;  // memory ran out: the download failed, the program goes on
    }
    ShowWindow(GetDlgItem(dialog, kProgressId), SW_HIDE);
    if (error.empty()) {
        setText(dialog, kBodyId, completedText(restart));
    } else {
        setText(dialog, kBodyId, failedText());
        deleteFile(wizard.localArchivePath);
        removeWorkFolder(&wizard.work);
        wizard.result = 0;
    }
    setText(dialog, kVersionId, error);
    setText(dialog, IDCANCEL, "&Close");
    SendMessageA(dialog, DM_SETDEFID, IDCANCEL, 0);
    SendMessageA(GetDlgItem(dialog, IDOK), BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    SendMessageA(GetDlgItem(dialog, IDCANCEL), BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    PostMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDCANCEL)), TRUE);
    CoUninitialize();
    return 0;
}

// ---- The wizard dialog -------------------------------------------------------------------

void centreOnOwner(HWND dialog) {
    HWND owner = GetWindow(dialog, GW_OWNER);
    RECT area, box;
    if (!owner || !GetWindowRect(owner, &area)) SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    GetWindowRect(dialog, &box);
    const int width = box.right - box.left, height = box.bottom - box.top;
    SetWindowPos(dialog, nullptr, area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

HFONT makeFont(int height, const char* face) {
    return CreateFontA(-height, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face);
}

INT_PTR CALLBACK wizardProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    Wizard* wizard = reinterpret_cast<Wizard*>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG: {
            wizard = reinterpret_cast<Wizard*>(lParam);
            SetWindowLongPtrA(dialog, DWLP_USER, lParam);
            wizard->dialog = dialog;
            wizard->headerFont = makeFont(20, "Times New Roman");
            wizard->versionFont = makeFont(12, "Arial");
            wizard->white = CreateSolidBrush(RGB(255, 255, 255));
            SendDlgItemMessageA(dialog, kHeaderId, WM_SETFONT, reinterpret_cast<WPARAM>(wizard->headerFont), FALSE);
            SendDlgItemMessageA(dialog, kVersionId, WM_SETFONT, reinterpret_cast<WPARAM>(wizard->versionFont), FALSE);
            setText(dialog, kHeaderId, headerText(wizard->product));
            setText(dialog, kBodyId, welcomeText(wizard->product, wizard->newer, wizard->description.critical != 0));
            CheckDlgButton(dialog, kRestartId, BST_CHECKED);
            if (wizard->newer) {
                setText(
                    dialog, kVersionId,
                    versionLine(wizard->product, wizard->remoteVersion, wizard->remoteDate, wizard->description.size));
            } else {
                EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
                ShowWindow(GetDlgItem(dialog, IDOK), SW_HIDE);
                ShowWindow(GetDlgItem(dialog, kRestartId), SW_HIDE);
                ShowWindow(GetDlgItem(dialog, kVersionId), SW_HIDE);
                setText(dialog, IDCANCEL, "Close");
            }
            centreOnOwner(dialog);
            return TRUE;
        }
        case WM_CTLCOLORSTATIC:
            if (wizard && GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == kHeaderId) {
                SetBkColor(reinterpret_cast<HDC>(wParam), RGB(255, 255, 255));
                return reinterpret_cast<INT_PTR>(wizard->white);
            }
            return FALSE;
        case WM_COMMAND:
            if (!wizard) return FALSE;
            if (LOWORD(wParam) == IDOK && wizard->newer && !wizard->workerStarted) {
                wizard->workerStarted = true;
                wizard->worker = CreateThread(nullptr, 0, updateWorker, wizard, 0, nullptr);
                if (!wizard->worker) wizard->workerStarted = false;
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                wizard->cancelled = true;  // a running download ends at once
                EndDialog(dialog, 0);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

void showWizard(HWND owner, Wizard& wizard) {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    winkit::DialogTemplate t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 280, 155, kUpdateCaption,
                             {8, "MS Shell Dlg"});
    t.item(WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE, 0, 0, 0, 280, 25, kHeaderId, winkit::kDialogStaticClass, "");
    t.item(WS_VISIBLE | SS_ETCHEDHORZ, 0, 0, 25, 285, 3, -1, winkit::kDialogStaticClass, "");
    t.item(WS_VISIBLE | SS_LEFT, 0, 7, 35, 260, 57, kBodyId, winkit::kDialogStaticClass, "");
    t.item(PBS_SMOOTH, 0, 7, 92, 266, 10, kProgressId, PROGRESS_CLASSA, "");
    t.item(WS_VISIBLE | SS_LEFT, 0, 7, 105, 280, 15, kVersionId, winkit::kDialogStaticClass, "");
    t.item(WS_VISIBLE | SS_ETCHEDHORZ, 0, 7, 128, 266, 2, -1, winkit::kDialogStaticClass, "");
    t.item(WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 7, 140, 120, 10, kRestartId, winkit::kDialogButtonClass,
           "&Restart program after completion");
    t.item(WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 170, 135, 50, 15, IDOK, winkit::kDialogButtonClass,
           "&Next >");
    t.item(WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 223, 135, 50, 15, IDCANCEL, winkit::kDialogButtonClass,
           "Cancel");
    DialogBoxIndirectParamA(GetModuleHandleA(nullptr), t.get(), owner, wizardProc, reinterpret_cast<LPARAM>(&wizard));
    // The worker may still be downloading: its transfer ends on the cancel flag within a moment.
    // Wait for it, answering the messages it may still send meanwhile.
    wizard.cancelled = true;
    if (wizard.worker) {
        while (MsgWaitForMultipleObjects(1, &wizard.worker, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
            MSG ignored;
            PeekMessageA(&ignored, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
        CloseHandle(wizard.worker);
        wizard.worker = nullptr;
    }
    if (wizard.headerFont) DeleteObject(wizard.headerFont);
    if (wizard.versionFont) DeleteObject(wizard.versionFont);
    if (wizard.white) DeleteObject(wizard.white);
}

// Runs `work` on a thread of its own while this (window) thread goes on answering messages, with
// the owner disabled as under a modal dialog; returns once the work is done.
DWORD WINAPI runWork(LPVOID parameter) {
    (*static_cast<const std::function<void()>*>(parameter))();
    return 0;
}

constexpr UINT_PTR kShowConnectingTimer = 1;
constexpr UINT kShowConnectingDelay = 300;  // a quick fetch ends before the window would flash

// The window beside running work: a line of text and Cancel, which sets the work's cancel flag
// (the work's transfers look at it every 100 ms) and then waits, disabled, for the work to end.
INT_PTR CALLBACK connectingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrA(dialog, DWLP_USER, lParam);
            centreOnOwner(dialog);
            SetTimer(dialog, kShowConnectingTimer, kShowConnectingDelay, nullptr);
            return TRUE;
        case WM_TIMER:
            KillTimer(dialog, kShowConnectingTimer);
            ShowWindow(dialog, SW_SHOW);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) != IDCANCEL) return FALSE;
            [[fallthrough]];
        case WM_CLOSE: {
            auto* cancelled = reinterpret_cast<std::atomic<bool>*>(GetWindowLongPtrA(dialog, DWLP_USER));
            if (cancelled) *cancelled = true;
            EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
            return TRUE;
        }
        default:
            return FALSE;
    }
}

HWND createConnectingWindow(HWND owner, std::atomic<bool>* cancelled) {
    winkit::DialogTemplate t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 200, 52, kUpdateCaption,
                             {8, "MS Shell Dlg"});
    t.item(WS_VISIBLE | SS_LEFT, 0, 7, 9, 186, 10, -1, winkit::kDialogStaticClass, kFetchingDescriptionText);
    t.item(WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 75, 30, 50, 15, IDCANCEL, winkit::kDialogButtonClass,
           "Cancel");
    return CreateDialogIndirectParamA(GetModuleHandleA(nullptr), t.get(), owner, connectingProc,
                                      reinterpret_cast<LPARAM>(cancelled));
}

// With `cancelled`, a window with Cancel stands beside the work while it runs.
void runOffWindowThread(HWND owner, const std::function<void()>& work, std::atomic<bool>* cancelled = nullptr) {
    HANDLE thread = CreateThread(nullptr, 0, runWork, const_cast<std::function<void()>*>(&work), 0, nullptr);
    if (!thread) {
        work();
        return;
    }
    const bool wasEnabled = owner && IsWindowEnabled(owner);
    if (wasEnabled) EnableWindow(owner, FALSE);
    HWND connecting = cancelled ? createConnectingWindow(owner, cancelled) : nullptr;
    bool quit = false;
    int quitCode = 0;
    while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = true;
                quitCode = static_cast<int>(msg.wParam);
                continue;
            }
            if (connecting && IsDialogMessageA(connecting, &msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    CloseHandle(thread);
    if (wasEnabled) EnableWindow(owner, TRUE);
    if (connecting) DestroyWindow(connecting);
    if (quit) PostQuitMessage(quitCode);  // for the message loop that was meant to see it
}

// Fetches the description file and its signature into memory, off the window thread and within
// one kDescriptionDeadlineMilliseconds for both, each capped at the size it can have, with a
// Cancel beside it; true once the bytes are verified. They are read from memory afterwards:
// nothing on disk is ever read back as the description. On false the user has been told why,
// or pressed Cancel.
bool fetchDescription(HWND owner, const std::string& server, std::string* bytes) {
    std::string signature;
    std::atomic<bool> cancelled{false};
    ResponseProblem refusal = ResponseProblem::None;
    const auto key = parseModulus(publisherKeyInUse());
    runOffWindowThread(
        owner,
        [&] {
            const DWORD start = GetTickCount();
            WebpullStop stop{&cancelled, kDescriptionDeadlineMilliseconds, kMaxDescriptionBytes, &refusal};
            *bytes = webpullGet(server, nullptr, nullptr, stop);
            const DWORD used = GetTickCount() - start;
            if (bytes->empty() || used >= static_cast<DWORD>(kDescriptionDeadlineMilliseconds)) return;
            // What is left of the same deadline; a signature is exactly as long as the key.
            stop.deadlineMilliseconds = kDescriptionDeadlineMilliseconds - static_cast<int>(used);
            stop.maxBodyBytes = key ? key->size() : 1;
            signature = webpullGet(server + kSignatureSuffix, nullptr, nullptr, stop);
        },
        &cancelled);
    if (cancelled) return false;
    if (refusal != ResponseProblem::None) {
        message(owner, kRefusedDescription + responseProblemText(refusal), MB_ICONWARNING);
        return false;
    }
    if (bytes->empty()) {
        message(owner, kNoDescription);
        return false;
    }
    if (!key || !verifySignature(*bytes, signature, *key)) {
        message(owner, kUnverifiedDescription, MB_ICONWARNING);
        return false;
    }
    return true;
}

}  // namespace

void setUpdateServer(const std::string& descriptionUrl) {
    std::lock_guard<std::mutex> hold(gLock);
    gServer = descriptionUrl.empty() ? kDefaultUpdateServer : descriptionUrl;
}

std::string updateServerInUse() {
    std::lock_guard<std::mutex> hold(gLock);
    return gServer;
}

std::string publisherKeyInUse() {
    // Read each time: an administrator's change applies to the next check. A value that is
    // present but unusable is used as it is, so that its checks fail rather than fall back.
    HKEY policy = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPolicyRegistryKey, 0, KEY_QUERY_VALUE, &policy) != ERROR_SUCCESS)
        return kPublisherKey;
    std::vector<char> text(kPolicyKeyTextSize + 1, '\0');
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(kPolicyKeyTextSize);
    const LSTATUS status =
        RegQueryValueExA(policy, kPolicyUpdateKeyValue, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
    RegCloseKey(policy);
    if (status == ERROR_FILE_NOT_FOUND) return kPublisherKey;
    if (status != ERROR_SUCCESS || type != REG_SZ) return "unusable";
    return std::string(text.data(), strnlen(text.data(), size));
}

std::string pendingSetupPath() {
    std::lock_guard<std::mutex> hold(gLock);
    return gPending.path;
}

int checkForUpdates(HWND owner, const std::string& product, const std::string& runningVersion) {
    if (!pendingSetupPath().empty()) {
        message(owner, kAlreadyDownloaded);
        return 0;
    }
    removeUpdateLeftovers();
    const std::string question = "Do you want to connect to the internet and check for " + product + " updates?";
    if (MessageBoxA(owner, question.c_str(), kUpdateCaption, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return 0;

    const std::string server = updateServerInUse();
    Wizard wizard;
    wizard.product = product;
    wizard.runningVersion = runningVersion;
    wizard.programPath = programPath();
    wizard.appDirectory = directoryOf(wizard.programPath);
    std::string descriptionBytes;
    if (!fetchDescription(owner, server, &descriptionBytes)) return 0;

    const DescriptionProblem problem = readDescription(profileReaderOf(descriptionBytes), product, &wizard.description);
    if (problem != DescriptionProblem::None) {
        message(owner, descriptionProblemText(problem),
                problem == DescriptionProblem::NoDigests ? MB_ICONWARNING : MB_ICONINFORMATION);
        return 0;
    }
    const uint64_t highest = highestAcceptedSerial();
    switch (descriptionFreshness(wizard.description, highest, utcToday())) {
        case Freshness::Fresh:
            break;
        case Freshness::Older:
            message(owner, kStaleDescription, MB_ICONWARNING);
            return 0;
        case Freshness::Expired:
            message(owner, kExpiredDescription, MB_ICONWARNING);
            return 0;
    }
    if (wizard.description.serial > highest) rememberAcceptedSerial(wizard.description.serial);
    wizard.setupUrl = wizard.description.stub;
    wizard.archiveUrl = wizard.description.location;
    wizard.remoteVersion = wizard.description.version;
    wizard.remoteDate = dateText(wizard.description.modified);
    wizard.newer = isNewerVersion(wizard.remoteVersion, runningVersion);

    showWizard(owner, wizard);

    const int result = wizard.result;
    if (result == 0) {
        deleteFile(wizard.localSetupPath);
        deleteFile(wizard.localArchivePath);
        removeWorkFolder(&wizard.work);
    }
    return result;
}

void runPendingSetup() {
    Pending pending;
    {
        std::lock_guard<std::mutex> hold(gLock);
        pending = std::move(gPending);
        gPending = Pending();
    }
    if (pending.path.empty()) return;
    // Both files waited on disk since they were checked: check them again, each through a handle
    // that denies writing and deleting to everyone else and stays open until the setup program
    // has been started, so that what starts (and the archive it reads) is what was checked.
    SetFileAttributesA(pending.path.c_str(), FILE_ATTRIBUTE_NORMAL);
    HeldFile setup, archive;
    Sha256 setupDigest, archiveDigest;
    if (!holdAndHash(pending.path, &setup, &setupDigest) || setupDigest != pending.digest ||
        !holdAndHash(pending.archivePath, &archive, &archiveDigest) || archiveDigest != pending.archiveDigest) {
        setup.close();
        archive.close();
        deleteFile(pending.path);
        removeWorkFolder(&pending.work);
        message(nullptr, kTamperedSetup, MB_ICONWARNING);
        return;
    }
    handOverWorkFolder(&pending.work);
    SHELLEXECUTEINFOA start = {};
    start.cbSize = sizeof start;
    start.fMask = SEE_MASK_NOASYNC;
    start.lpVerb = "open";
    start.lpFile = pending.path.c_str();
    start.nShow = SW_SHOWNORMAL;
    ShellExecuteExA(&start);
}

}  // namespace updater
