// dbfAbout: the modal "About TarnDB" dialog, built in memory (no dialog resource).
#include <windows.h>

#include "engine_state.h"
#include "exports_operations.h"
#include "tarn_version.h"
#include "winkit/dialog_template.h"

namespace {

// These IDs tie the template items built in showAboutBox to the SendDlgItemMessageA calls in
// aboutProc, so each item's ID must match its constant here.
constexpr WORD kIconControl = 100;
constexpr WORD kTextControl = 101;
constexpr WORD kNoticeControl = 102;
const char kNotice[] = "Copyright (c) the TarnDB developers. All rights reserved.";

// WM_INITDIALOG gives the icon control its icon and the notice control a bold font. The font
// handle is kept as a window property so that WM_DESTROY can find it and delete it.
INT_PTR CALLBACK aboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG: {
            auto instance = static_cast<HINSTANCE>(tarn::engine().moduleInstance);
            HANDLE icon = LoadImageA(instance, MAKEINTRESOURCEA(100), IMAGE_ICON, 32, 32, 0);
            if (icon) SendDlgItemMessageA(dialog, kIconControl, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
            HDC screen = GetDC(nullptr);
            // A negative height asks for the character height in pixels of an 8-point font at the
            // screen's vertical DPI; at 96 DPI, MulDiv(8, 96, 72) gives 11, so the height is -11.
            int height = -MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72);
            ReleaseDC(nullptr, screen);
            HFONT bold = CreateFontA(height, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
            SetPropA(dialog, "TarnAboutFont", bold);
            SendDlgItemMessageA(dialog, kNoticeControl, WM_SETFONT, reinterpret_cast<WPARAM>(bold), FALSE);
            return TRUE;
        }
        case WM_COMMAND:
            // OK and Escape both end the dialog, and WM_COMMAND always reports itself handled.
            if (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == IDOK) EndDialog(dialog, IDCANCEL);
            return TRUE;
        case WM_DESTROY:
            // The property is removed before the font is deleted, and nothing is deleted when
            // CreateFontA failed and stored null.
            if (HANDLE font = RemovePropA(dialog, "TarnAboutFont")) DeleteObject(font);
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace

void tarn::showAboutBox(void* parentWindow) {
    // Sizes and positions are in dialog units; the 8-point font named here is the one the dialog
    // and its controls use.
    winkit::DialogTemplate t(DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 175, 90, "About TarnDB",
                             {8, "MS Sans Serif"});
    t.item(WS_VISIBLE | SS_ICON, 0, 10, 10, 21, 20, kIconControl, winkit::kDialogStaticClass, "");
    t.item(WS_VISIBLE | SS_LEFT, 0, 40, 10, 125, 34, kTextControl, winkit::kDialogStaticClass,
           "Tarn Database Manager v" TARN_VERSION_TEXT "\r\n\r\nCompact custom database manager");
    t.item(WS_VISIBLE | SS_LEFT, 0, 10, 48, 155, 18, kNoticeControl, winkit::kDialogStaticClass, kNotice);
    // The button carries IDCANCEL, so clicking it and pressing Escape reach aboutProc as the same
    // command.
    t.item(WS_VISIBLE | BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 62, 70, 50, 14, IDCANCEL, winkit::kDialogButtonClass, "OK");
    // This call blocks until EndDialog. The instance is the module instance that LoadImageA in
    // aboutProc also searches for the icon.
    DialogBoxIndirectParamA(static_cast<HINSTANCE>(tarn::engine().moduleInstance), t.get(),
                            static_cast<HWND>(parentWindow), aboutProc, 0);
}
