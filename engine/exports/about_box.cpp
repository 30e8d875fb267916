// dbfAbout: the modal "About TarnDB" dialog, built in memory (no dialog resource).
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine_state.h"
#include "exports_operations.h"
#include "tarn_version.h"

namespace {

constexpr WORD kIconControl = 100;
constexpr WORD kTextControl = 101;
constexpr WORD kNoticeControl = 102;
const char kNotice[] = "Copyright (c) the TarnDB developers. All rights reserved.";

// Appends DLGTEMPLATE pieces: words, strings as UTF-16, DWORD alignment.
struct TemplateWriter {
    std::vector<WORD> words;
    void word(WORD w) { words.push_back(w); }
    void dword(DWORD d) {
        word(LOWORD(d));
        word(HIWORD(d));
    }
    void text(const char* s) {
        while (*s) word(static_cast<unsigned char>(*s++));
        word(0);
    }
    void align() {
        if (words.size() % 2) word(0);
    }
    void item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD classAtom, const char* title) {
        align();
        dword(style | WS_CHILD | WS_VISIBLE);
        dword(0);
        word(static_cast<WORD>(x));
        word(static_cast<WORD>(y));
        word(static_cast<WORD>(cx));
        word(static_cast<WORD>(cy));
        word(id);
        word(0xFFFF);
        word(classAtom);
        text(title);
        word(0);  // no creation data
    }
};

INT_PTR CALLBACK aboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG: {
            auto instance = static_cast<HINSTANCE>(tarn::engine().moduleInstance);
            HANDLE icon = LoadImageA(instance, MAKEINTRESOURCEA(100), IMAGE_ICON, 32, 32, 0);
            if (icon) SendDlgItemMessageA(dialog, kIconControl, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
            HDC screen = GetDC(nullptr);
            int height = -MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72);
            ReleaseDC(nullptr, screen);
            HFONT bold = CreateFontA(height, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
            SetPropA(dialog, "TarnAboutFont", bold);
            SendDlgItemMessageA(dialog, kNoticeControl, WM_SETFONT, reinterpret_cast<WPARAM>(bold), FALSE);
            return TRUE;
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == IDOK) EndDialog(dialog, IDCANCEL);
            return TRUE;
        case WM_DESTROY:
            if (HANDLE font = RemovePropA(dialog, "TarnAboutFont")) DeleteObject(font);
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace

void tarn::showAboutBox(void* parentWindow) {
    TemplateWriter t;
    t.dword(DS_MODALFRAME | DS_CENTER | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU);
    t.dword(0);
    t.word(4);  // controls
    t.word(0);
    t.word(0);
    t.word(175);
    t.word(90);
    t.word(0);  // no menu
    t.word(0);  // standard class
    t.text("About TarnDB");
    t.word(8);
    t.text("MS Sans Serif");
    t.item(SS_ICON, 10, 10, 21, 20, kIconControl, 0x0082, "");
    t.item(SS_LEFT, 40, 10, 125, 34, kTextControl, 0x0082,
           "Tarn Database Manager v" TARN_VERSION_TEXT "\r\n\r\nCompact custom database manager");
    t.item(SS_LEFT, 10, 48, 155, 18, kNoticeControl, 0x0082, kNotice);
    t.item(BS_DEFPUSHBUTTON | WS_TABSTOP, 62, 70, 50, 14, IDCANCEL, 0x0080, "OK");
    DialogBoxIndirectParamA(static_cast<HINSTANCE>(tarn::engine().moduleInstance),
                            reinterpret_cast<LPCDLGTEMPLATEA>(t.words.data()), static_cast<HWND>(parentWindow),
                            aboutProc, 0);
}
