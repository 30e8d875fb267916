// The frame kit's small services: the about box (a dialog built in memory), the common file
// dialog and the dialog theme texture. Texts and the dialog set-up come from logic/mdi_logic.
#include <windows.h>

#include <commdlg.h>

#include <vector>

#include "dialog_template.h"
#include "logic/mdi_logic.h"
#include "mdi.h"

using namespace winkit;

namespace {

// Control id shared by the icon static in the template and the STM_SETICON message that fills it.
constexpr WORD kAboutIconId = 100;

// Lives on mdiAboutBox's stack for the whole modal dialog and reaches aboutProc through the init
// lParam; the loaded icon is owned here until WM_DESTROY releases it.
struct AboutState {
    std::string iconName;
    HICON icon = nullptr;
};

INT_PTR CALLBACK aboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            auto* about = reinterpret_cast<AboutState*>(lParam);
            // Kept in DWLP_USER so WM_DESTROY can find the state again and destroy the icon.
            SetWindowLongPtrA(dialog, DWLP_USER, lParam);
            // A name of the form "#100" is read by LoadImageA as integer resource id 100; if
            // loading fails, the icon static just stays empty.
            about->icon = static_cast<HICON>(
                LoadImageA(GetModuleHandleA(nullptr), about->iconName.c_str(), IMAGE_ICON, 32, 32, 0));
            if (about->icon) {
                SendDlgItemMessageA(dialog, kAboutIconId, STM_SETICON, reinterpret_cast<WPARAM>(about->icon), 0);
            }
            // The dialog's own font is the bold system font; its texts read better in the GUI font.
            for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
                SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 0);
            }
            // TRUE lets the dialog manager give focus to the first tab stop, the Close button.
            return TRUE;
        }
        case WM_COMMAND:
            // The Close button carries id IDCANCEL, and Escape also arrives as IDCANCEL, so both
            // end the dialog.
            if (LOWORD(wParam) == IDCANCEL) EndDialog(dialog, IDCANCEL);
            return TRUE;
        case WM_CLOSE:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        case WM_DESTROY: {
            auto* about = reinterpret_cast<AboutState*>(GetWindowLongPtrA(dialog, DWLP_USER));
            if (about && about->icon) DestroyIcon(about->icon);
            // Clearing the handle keeps a later pass from destroying the same icon twice.
            if (about) about->icon = nullptr;
            return FALSE;
        }
        default:
            return FALSE;
    }
}

}  // namespace

void mdiAboutBox(HWND owner, std::string product, std::string version, std::string description, std::string notice,
                 std::string iconName) {
    // Dialog height grows 10 dialog units per notice line, e.g. 3 lines give 70 + 30 = 100 and a
    // text box 27 + 30 = 57 high.
    int lines = mdiNoticeLines(notice);
    DialogTemplate dialog(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER, 0, 160,
                          static_cast<short>(70 + 10 * lines), "About");
    dialog.item(WS_VISIBLE | SS_ICON, 0, 5, 5, 32, 32, kAboutIconId, kDialogStaticClass, "");
    dialog.item(WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 5, 33, 150, static_cast<short>(27 + 10 * lines), 0xFFFF,
                kDialogStaticClass, mdiAboutText(product, version, description, notice));
    dialog.item(WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 120, 7, 30, 15, IDCANCEL, kDialogButtonClass, "Close");

    AboutState about;
    // With no icon name given, resource id 100 of the running module is used.
    about.iconName = iconName.empty() ? "#100" : iconName;
    // Blocks until EndDialog, so the address of the local state stays valid for every message
    // aboutProc handles.
    DialogBoxIndirectParamA(GetModuleHandleA(nullptr), dialog.get(), owner, aboutProc,
                            reinterpret_cast<LPARAM>(&about));
}

std::string mdiFileDialog(HWND owner, std::string initialPath, std::string title, std::string filter, DWORD flags,
                          BOOL open) {
    char current[MAX_PATH + 1] = {};
    // The current directory is passed to the setup logic alongside the initial path and filter.
    GetCurrentDirectoryA(MAX_PATH, current);
    MdiFileDialogSetup setup = mdiFileDialogSetup(initialPath, filter, current);

    std::vector<char> file(5200, '\0');
    // lstrcpynA truncates an over-long initial name to the buffer and always terminates it.
    lstrcpynA(file.data(), setup.initialFile.c_str(), static_cast<int>(file.size()));
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.hInstance = GetModuleHandleA(nullptr);
    dialog.lpstrFilter = setup.filters.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    // Buffer size and nMaxFile must match so the dialog never writes past the vector.
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrInitialDir = setup.initialDirectory.c_str();
    // An empty title becomes null, so the dialog shows its default caption.
    dialog.lpstrTitle = title.empty() ? nullptr : title.c_str();
    dialog.Flags = flags | OFN_ENABLESIZING;
    dialog.lpstrDefExt = setup.defaultExtension.empty() ? nullptr : setup.defaultExtension.c_str();
    BOOL chosen = open ? GetOpenFileNameA(&dialog) : GetSaveFileNameA(&dialog);
    // Cancel and failure both give an empty string.
    if (!chosen) return {};
    file.back() = '\0';
    return file.data();
}

int mdiEnableThemeDialogTexture(HWND window, DWORD flags) {
    // Loaded at run time; when the library or the function is missing the result is 0, the same
    // value S_OK converts to.
    HMODULE library = LoadLibraryA("UXTHEME.DLL");
    if (!library) return 0;
    using EnableTexture = HRESULT(WINAPI*)(HWND, DWORD);
    int result = 0;
    if (FARPROC function = GetProcAddress(library, "EnableThemeDialogTexture")) {
        result = static_cast<int>(reinterpret_cast<EnableTexture>(reinterpret_cast<void*>(function))(window, flags));
    }
    // The library is released right after the single call.
    FreeLibrary(library);
    return result;
}
