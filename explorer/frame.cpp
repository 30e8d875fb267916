// The frame hook of kvrexplore: frame creation (images, colours, reopening the last run's
// documents, the splash dialog), menu-popup enabling, the commands that need no document (the
// others go to document_commands) and the exit sequence. The commands' texts and rules come
// from logic/commands.
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include "explorer/dialogs/dialogs.h"
#include "explorer/document.h"
#include "explorer/document_commands.h"
#include "explorer/explorer.h"
#include "explorer/logic/commands.h"
#include "explorer/logic/messages.h"
#include "explorer/logic/settings.h"
#include "updater/update_check.h"
#include "winkit/mdi.h"

namespace explorer {
namespace {

// Posted to open the waiting paths in explorerState().commandLinePaths once the current message
// has been handled.
constexpr UINT kMsgOpenCommandLine = WM_APP + 1;
// Timer id for the 250 ms toolbar refresh that is set in WM_CREATE and killed in WM_DESTROY.
constexpr UINT_PTR kToolbarTimer = 1;
// The strip's key colour, made transparent by ImageList_AddMasked.
constexpr COLORREF kImageKey = RGB(255, 66, 255);
// How many standard images the toolbar buttons count before the strip begins.
constexpr int kStandardToolbarImages = 15;

// The image strip is loaded twice: once into the shared 16x16 list for the documents' tree views,
// and once appended to the toolbar's own list. Each loaded bitmap is deleted after adding, since
// an image list keeps its own copy.
void createImages() {
    HINSTANCE self = GetModuleHandleA(nullptr);
    ExplorerState& state = explorerState();
    state.images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 25, 0);
    if (HBITMAP strip = static_cast<HBITMAP>(
            LoadImageA(self, MAKEINTRESOURCEA(COOLMENU_IMAGE_STRIP_ID), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION))) {
        ImageList_AddMasked(state.images, strip, kImageKey);
        DeleteObject(strip);
    }
    // The toolbar's own image list holds the 15 standard images; the strip follows them, with
    // its key colour transparent.
    HWND toolbar = mdiToolbarWindow();
    HIMAGELIST toolbarImages = reinterpret_cast<HIMAGELIST>(SendMessageA(toolbar, TB_GETIMAGELIST, 0, 0));
    if (!toolbarImages) return;
    const int first = ImageList_GetImageCount(toolbarImages);
    if (HBITMAP strip = static_cast<HBITMAP>(
            LoadImageA(self, MAKEINTRESOURCEA(COOLMENU_IMAGE_STRIP_ID), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION))) {
        ImageList_AddMasked(toolbarImages, strip, kImageKey);
        DeleteObject(strip);
    }
    // The buttons count the strip from image 15, after the standard images; where the system's
    // standard bitmap holds another number of images, the buttons are pointed at the strip.
    if (first != kStandardToolbarImages) {
        const int count = static_cast<int>(SendMessageA(toolbar, TB_BUTTONCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            TBBUTTON button{};
            if (!SendMessageA(toolbar, TB_GETBUTTON, i, reinterpret_cast<LPARAM>(&button)) ||
                (button.fsStyle & BTNS_SEP) || button.iBitmap < kStandardToolbarImages) {
                continue;
            }
            SendMessageA(toolbar, TB_CHANGEBITMAP, button.idCommand, first + button.iBitmap - kStandardToolbarImages);
        }
    }
    // Repaints the toolbar so that any changed button bitmaps show.
    InvalidateRect(toolbar, nullptr, TRUE);
}

// Read once at frame creation; each setting falls back to its default constant when absent.
void readDisplaySettings() {
    ExplorerState& state = explorerState();
    state.backColor = static_cast<COLORREF>(readSettingInt(kSectionSettings, kKeyBackColor, kDefaultBackColor));
    state.textColor = static_cast<COLORREF>(readSettingInt(kSectionSettings, kKeyTextColor, kDefaultTextColor));
    state.pictures = splitTimeDateFormat(
        readSetting(kSectionSettings, kKeyTimeDateFormat, kDefaultTimeDateFormat, kTimeDateBufferSize));
}

// Reads the numbered keys 1, 2, 3 and so on of the open-files section, stopping at the first empty
// one, so a gap ends the list. filesToReopen, given fileExists, picks the paths to open.
void reopenPreviousDocuments() {
    if (!readSettingInt(kSectionSettings, kKeyReloadFile, kDefaultReloadFile)) return;
    std::vector<std::string> keys;
    for (int n = 1;; ++n) {
        std::string path = readSetting(kSectionOpenFiles, std::to_string(n).c_str());
        if (path.empty()) break;
        keys.push_back(path);
    }
    for (const std::string& path : filesToReopen(keys, fileExists)) openDatabase(path);
}

// ---- Menu popups ------------------------------------------------------------------------------

void rebuildRecentMenu(HMENU popup) {
    // Deletes from position 0 up to four times, removing the previous entries. Then one item is
    // appended per shown entry, with id kCmdRecentMenu + n and empty text. With no entries, a
    // single greyed placeholder is added instead.
    for (int i = 0; i < 4 && GetMenuItemCount(popup) > 0; ++i) DeleteMenu(popup, 0, MF_BYPOSITION);
    const auto shown = recentMenuEntries(readNumberedKeys(kSectionRecent, kRecentMenuCount), fileExists);
    for (int n : shown) AppendMenuA(popup, MF_STRING, kCmdRecentMenu + n, "");
    if (shown.empty()) AppendMenuA(popup, MF_STRING | MF_GRAYED, kCmdNoRecentFiles, "");
    CoolMenu_InitOwnerDraw(popup, FALSE, FALSE);
}

// The submenu of the File popup that carries the given id, or NULL.
HMENU fileSubmenu(int id) {
    // While an MDI child is maximised the menu bar's positions shift, so the File popup's position
    // depends on activeDocumentMaximised.
    HMENU bar = GetMenu(mdiFrameWindow());
    if (!bar) return nullptr;
    HMENU file = GetSubMenu(bar, menuBarPositionOf(0, activeDocumentMaximised()));
    for (int i = 0; file && i < GetMenuItemCount(file); ++i) {
        MENUITEMINFOA info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_ID | MIIM_SUBMENU;
        // The submenu is found by the id of the item that carries it, not by its position.
        if (GetMenuItemInfoA(file, i, TRUE, &info) && info.hSubMenu && static_cast<int>(info.wID) == id) {
            return info.hSubMenu;
        }
    }
    return nullptr;
}

void enablePopup(HMENU popup) {
    // The recent submenu is rebuilt instead of enabled, since its items change with the settings.
    if (popup == fileSubmenu(kCmdRecentMenu)) {
        rebuildRecentMenu(popup);
        return;
    }
    const DocumentFacts facts = documentFacts(activeDocument());
    for (int i = 0; i < GetMenuItemCount(popup); ++i) {
        MENUITEMINFOA info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_ID | MIIM_FTYPE;
        if (!GetMenuItemInfoA(popup, i, TRUE, &info) || (info.fType & MFT_SEPARATOR)) continue;
        const int id = static_cast<int>(info.wID);
        // Separators, foreign ids and the no-recent placeholder are skipped, so the placeholder
        // stays greyed.
        if (!isExplorerCommand(id) || id == kCmdNoRecentFiles) continue;
        EnableMenuItem(popup, i, MF_BYPOSITION | (commandEnabled(id, facts) ? MF_ENABLED : MF_GRAYED));
    }
}

// Toolbar buttons follow the same rules as their menu items.
void updateToolbar() {
    HWND toolbar = mdiToolbarWindow();
    if (!toolbar) return;
    const DocumentFacts facts = documentFacts(activeDocument());
    for (int id : {kCmdNewDatabase, kCmdOpen, kCmdSave, kCmdViewRecords, kCmdViewIndexes, kCmdViewUsers, kCmdViewLog,
                   kCmdSettings, kCmdHelpContents, kCmdLibraryHelp}) {
        const bool enabled = commandEnabled(id, facts);
        // A button is changed only when its state differs, so the 250 ms timer does not redraw
        // unchanged buttons.
        if ((SendMessageA(toolbar, TB_ISBUTTONENABLED, id, 0) != 0) != enabled) {
            SendMessageA(toolbar, TB_ENABLEBUTTON, id, MAKELPARAM(enabled ? TRUE : FALSE, 0));
        }
    }
}

// ---- Commands ---------------------------------------------------------------------------------

void createDatabase(HWND frame) {
    const std::string path = mdiFileDialog(
        frame, "", "Create", kDatabaseFilter,
        OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_CREATEPROMPT | OFN_HIDEREADONLY | OFN_NOREADONLYRETURN, TRUE);
    if (path.empty()) return;
    // The open dialog does not warn about an existing file: replacing one loses all it holds.
    if (fileExists(path) && !confirm(replaceDatabaseQuestion(path))) return;
    // Removes the existing file only after consent; the result is ignored because the file may
    // simply be absent. Opening the missing path then makes the new database.
    DeleteFileA(path.c_str());
    openDatabase(path);
}

void openWithDialog(HWND frame) {
    const std::string path =
        mdiFileDialog(frame, "", "", kDatabaseFilter, OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, TRUE);
    if (!path.empty()) openDatabase(path);
}

void libraryHelp(HWND frame) {
    // When the stored library help file is gone, the user picks it and the choice is saved for
    // later runs.
    std::string path = readSetting(kSectionSettings, kKeyTarnHelp);
    if (!fileExists(path)) {
        path = mdiFileDialog(frame, "", "", "TarnDB Help File|tarn32.chm",
                             OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, TRUE);
        if (path.empty()) return;
        writeSetting(kSectionSettings, kKeyTarnHelp, path);
    }
    showHelp(frame, path, "", 0);
}

// The exit sequence: note the open documents, then ask every document to close.
void exitSequence(HWND frame) {
    // A null key deletes the whole open-files section, so windows closed since the last run do not
    // linger. The open documents are then numbered from 1 in child order. The GetParent check
    // keeps only direct children of the MDI client.
    WritePrivateProfileStringA(kSectionOpenFiles, nullptr, nullptr, settingsPath().c_str());
    HWND client = mdiClientWindow();
    int n = 0;
    for (HWND child = GetWindow(client, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const Document* document = documentOf(child);
        if (GetParent(child) == client && document) {
            writeSetting(kSectionOpenFiles, std::to_string(++n).c_str(), document->path);
        }
    }
    // WM_CLOSE is sent only when mdiCloseAll reports success. The open-files section has already
    // been rewritten, even when a document cancels.
    if (mdiCloseAll()) SendMessageA(frame, WM_CLOSE, 0, 0);
}

void command(HWND frame, int id) {
    Document* document = activeDocument();
    // Commands that act on a document do nothing without one, whatever sent them.
    if (!commandEnabled(id, documentFacts(document))) return;
    switch (id) {
        case kCmdNewDatabase:
            createDatabase(frame);
            return;
        case kCmdOpen:
            openWithDialog(frame);
            return;
        case kCmdExit:
            exitSequence(frame);
            return;
        case kCmdSettings:
            runToolDialog(id, nullptr);
            return;
        case kCmdHelpContents:
            showHelp(frame, mdiSettings().appDirectory + "\\kvrexplore.chm", "", 0);
            return;
        case kCmdLibraryHelp:
            libraryHelp(frame);
            return;
        case kCmdRepair: {
            // The repair dialog starts from the active document's path when there is one; true
            // makes repairDatabase ask before it copies.
            const std::string path = mdiFileDialog(frame, document ? document->path : "", "", kDatabaseFilter,
                                                   OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, TRUE);
            if (!path.empty()) repairDatabase(path, true);
            return;
        }
        case kCmdAbout:
            mdiAboutBox(frame, kProductName, kProductVersion, "Creates and explores TarnDB database files",
                        "Copyright (C) the TarnDB developers.", "APP");
            return;
        case kCmdUpdate:
            // Only the address comes from the settings; the key that checks what it serves does not.
            updater::setUpdateServer(readSetting(kSectionSettings, kKeyUpdateServer, "", kUpdateSettingSize));
            if (updater::checkForUpdates(frame, kProductName, kProductVersion) == 2)
                SendMessageA(frame, WM_CLOSE, 0, 0);
            return;
        default:
            break;
    }
    // The key number is the id minus kCmdRecentMenu, which matches rebuildRecentMenu:
    // kCmdRecentMenu + 3 reads key "3" of the recent section.
    if (id >= kCmdRecentFirst && id <= kCmdRecentLast) {
        const std::string path = readSetting(kSectionRecent, std::to_string(id - kCmdRecentMenu).c_str());
        if (!path.empty()) openDatabase(path);
        return;
    }
    // The rest act on the active document, beside its window.
    if (document) documentCommand(frame, *document, id);
}

}  // namespace

LRESULT CALLBACK frameHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND client = mdiClientWindow();
    switch (message) {
        // The images are made before reopening documents because the documents' tree views use
        // them. The splash and command-line opening are posted, so they run after creation has
        // finished, the splash first.
        case WM_CREATE:
            createImages();
            readDisplaySettings();
            reopenPreviousDocuments();
            if (readSettingInt(kSectionSettings, kKeyShowSplash, kDefaultShowSplash)) {
                PostMessageA(window, kMsgShowSplash, 0, 0);
            }
            PostMessageA(window, kMsgOpenCommandLine, 0, 0);
            updateToolbar();
            // The toolbar follows the active document through this timer, with no notice of
            // document changes.
            SetTimer(window, kToolbarTimer, 250, nullptr);
            break;
        case WM_TIMER:
            if (wParam == kToolbarTimer) {
                updateToolbar();
                return 0;
            }
            break;
        case kMsgShowSplash: {
            const int choice = runSplashDialog(window);
            if (choice == 1) SendMessageA(window, WM_COMMAND, kCmdNewDatabase, 0);
            if (choice == 2) SendMessageA(window, WM_COMMAND, kCmdOpen, 0);
            return 0;
        }
        case WM_COPYDATA: {
            // Paths from a second start of the explorer: opened once this message has returned,
            // so that the sender does not wait for them (or for a box one of them may show).
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            // Data with the wrong tag, no data, or more than kMostHandedBytes is refused; FALSE
            // tells the sender the paths were not taken.
            if (!data || data->dwData != kHandedPathsTag || !data->lpData || data->cbData > kMostHandedBytes)
                return FALSE;
            const auto paths = handedPaths(std::string_view(static_cast<const char*>(data->lpData), data->cbData));
            auto& waiting = explorerState().commandLinePaths;
            waiting.insert(waiting.end(), paths.begin(), paths.end());
            PostMessageA(window, kMsgOpenCommandLine, 0, 0);
            return TRUE;
        }
        case kMsgOpenCommandLine: {
            // The list is copied and cleared before opening, so paths handed over while a box is
            // up are kept for the next posted message rather than lost.
            const auto paths = explorerState().commandLinePaths;
            explorerState().commandLinePaths.clear();
            for (const std::string& path : paths) {
                // A mistyped name would silently become a new database (New makes one without asking).
                if (!fileExists(path) && messageBox(createMissingQuestion(path), MB_ICONQUESTION | MB_YESNO) != IDYES)
                    continue;
                openDatabase(path);
            }
            return 0;
        }
        case WM_INITMENUPOPUP:
            // A nonzero HIWORD marks the window menu, which is left to the system.
            if (!HIWORD(lParam)) enablePopup(reinterpret_cast<HMENU>(wParam));
            break;
        case WM_COMMAND:
            // Menu items send notification code 0 and accelerators send lParam 0; control
            // notifications with a nonzero code pass through to DefFrameProcA.
            if (lParam == 0 || HIWORD(wParam) == 0) {
                const int id = LOWORD(wParam);
                if (isExplorerCommand(id)) {
                    command(window, id);
                    return 0;
                }
            }
            break;
        case WM_LBUTTONDBLCLK:
            // Double-clicking the frame goes through command, so Open keeps its enabling rule.
            command(window, kCmdOpen);
            return 0;
        case WM_SYSCOMMAND:
            // The low four bits of wParam are used by the system and are masked off. Returning 1
            // keeps DefFrameProcA from closing the frame outside the exit sequence.
            if ((wParam & 0xFFF0) == SC_CLOSE) {
                exitSequence(window);
                return 1;
            }
            break;
        case WM_DESTROY:
            // Stops the toolbar timer and frees the tree views' image list as the frame goes away.
            KillTimer(window, kToolbarTimer);
            if (explorerState().images) ImageList_Destroy(explorerState().images);
            explorerState().images = nullptr;
            break;
        default:
            break;
    }
    return DefFrameProcA(window, client, message, wParam, lParam);
}

}  // namespace explorer
