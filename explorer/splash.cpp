// The splash dialog shown after start-up: built in memory, white on blue, offering to create
// or open a database, with a check box that switches it off for later starts.
#include <windows.h>

#include <string>
#include <vector>

#include "explorer/explorer.h"

namespace explorer {
namespace {

constexpr int kListId = 250;
constexpr int kCheckId = 251;
constexpr int kPictureId = 252;
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);

struct SplashState {
    HBRUSH background = nullptr;
    HFONT listFont = nullptr;
    HFONT titleFont = nullptr;
};

// An in-memory dialog template: DLGTEMPLATE and DLGITEMTEMPLATE records, WORD-aligned texts.
class TemplateWriter {
public:
    void header(DWORD style, short cx, short cy, WORD count) {
        add32(style);
        add32(0);
        words_.push_back(count);
        words_.push_back(0);
        words_.push_back(0);
        words_.push_back(static_cast<WORD>(cx));
        words_.push_back(static_cast<WORD>(cy));
        words_.push_back(0);  // no menu
        words_.push_back(0);  // default class
        text("");             // no caption
        words_.push_back(8);  // DS_SETFONT point size
        text("MS Shell Dlg");
    }
    void item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD classAtom, const char* caption) {
        if (words_.size() % 2) words_.push_back(0);  // DWORD alignment
        add32(style | WS_CHILD | WS_VISIBLE);
        add32(0);
        for (short v : {x, y, cx, cy}) words_.push_back(static_cast<WORD>(v));
        words_.push_back(id);
        words_.push_back(0xFFFF);
        words_.push_back(classAtom);
        text(caption);
        words_.push_back(0);  // no creation data
    }
    const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

private:
    void add32(DWORD value) {
        words_.push_back(LOWORD(value));
        words_.push_back(HIWORD(value));
    }
    void text(const char* value) {
        for (const char* c = value; *c; ++c) words_.push_back(static_cast<unsigned char>(*c));
        words_.push_back(0);
    }
    std::vector<WORD> words_;
};

constexpr WORD kButtonAtom = 0x0080;
constexpr WORD kStaticAtom = 0x0082;
constexpr WORD kListBoxAtom = 0x0083;

void drawPicture(const DRAWITEMSTRUCT& draw, const SplashState& state) {
    HDC dc = draw.hDC;
    RECT area = draw.rcItem;
    HBRUSH blue = CreateSolidBrush(kBlue);
    FillRect(dc, &area, blue);
    DeleteObject(blue);
    if (HICON icon =
            static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(100), IMAGE_ICON, 48, 48, 0))) {
        DrawIconEx(dc, area.left + 4, area.top + 8, icon, 48, 48, 0, nullptr, DI_NORMAL);
        DestroyIcon(icon);
    }
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kWhite);
    HGDIOBJ old = SelectObject(dc, state.titleFont);
    RECT title{area.left + 64, area.top + 6, area.right, area.top + 50};
    DrawTextA(dc, "TarnDB Explorer", -1, &title, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    RECT line{area.left + 66, area.top + 50, area.right, area.bottom};
    DrawTextA(dc, "Creates and explores TarnDB database files", -1, &line, DT_LEFT | DT_SINGLELINE | DT_TOP);
    SelectObject(dc, old);
}

void drawListItem(const DRAWITEMSTRUCT& draw, const SplashState& state) {
    if (draw.itemID == static_cast<UINT>(-1)) return;
    HDC dc = draw.hDC;
    const bool selected = (draw.itemState & ODS_SELECTED) != 0;
    HBRUSH fill = CreateSolidBrush(selected ? kWhite : kBlue);
    FillRect(dc, &draw.rcItem, fill);
    DeleteObject(fill);
    char text[128] = {};
    SendMessageA(draw.hwndItem, LB_GETTEXT, draw.itemID, reinterpret_cast<LPARAM>(text));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, selected ? kBlue : kWhite);
    HGDIOBJ old = SelectObject(dc, state.listFont);
    RECT area = draw.rcItem;
    area.left += 8;
    DrawTextA(dc, text, -1, &area, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
    SelectObject(dc, old);
    if (draw.itemState & ODS_FOCUS) DrawFocusRect(dc, &draw.rcItem);
}

INT_PTR CALLBACK splashProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = reinterpret_cast<SplashState*>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG: {
            SetWindowLongPtrA(dialog, DWLP_USER, lParam);
            HWND list = GetDlgItem(dialog, kListId);
            SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Create a new TarnDB database"));
            SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Open an existing TarnDB database"));
            SendMessageA(list, LB_SETCURSEL, 0, 0);
            RECT frame, area;
            GetWindowRect(dialog, &frame);
            HWND owner = GetWindow(dialog, GW_OWNER);
            if (!owner || IsIconic(owner) || !IsWindowVisible(owner)) owner = GetDesktopWindow();
            GetWindowRect(owner, &area);
            SetWindowPos(dialog, nullptr, area.left + (area.right - area.left - (frame.right - frame.left)) / 2,
                         area.top + (area.bottom - area.top - (frame.bottom - frame.top)) / 2, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER);
            SetFocus(list);
            return FALSE;
        }
        case WM_MEASUREITEM: {
            auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
            if (measure->CtlID == kListId) measure->itemHeight = 25;
            return TRUE;
        }
        case WM_DRAWITEM: {
            const auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (!state) return FALSE;
            if (draw->CtlID == kListId) drawListItem(*draw, *state);
            if (draw->CtlID == kPictureId) drawPicture(*draw, *state);
            return TRUE;
        }
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
            if (!state) return FALSE;
            SetTextColor(reinterpret_cast<HDC>(wParam), kWhite);
            SetBkColor(reinterpret_cast<HDC>(wParam), kBlue);
            return reinterpret_cast<INT_PTR>(state->background);
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDOK: {
                    const LRESULT selected = SendDlgItemMessageA(dialog, kListId, LB_GETCURSEL, 0, 0);
                    EndDialog(dialog, selected == LB_ERR ? 0 : selected + 1);
                    return TRUE;
                }
                case IDCANCEL:
                    EndDialog(dialog, 0);
                    return TRUE;
                case kListId:
                    if (HIWORD(wParam) == LBN_DBLCLK) SendMessageA(dialog, WM_COMMAND, IDOK, 0);
                    return TRUE;
                default:
                    break;
            }
            break;
        case WM_DESTROY:
            writeSetting(kSectionSettings, kKeyShowSplash,
                         IsDlgButtonChecked(dialog, kCheckId) == BST_CHECKED ? "0" : "1");
            break;
        default:
            break;
    }
    return FALSE;
}

}  // namespace

int runSplashDialog(HWND owner) {
    TemplateWriter writer;
    writer.header(WS_POPUP | DS_MODALFRAME | DS_SETFONT | WS_VISIBLE, 380, 200, 5);
    writer.item(SS_OWNERDRAW, 12, 6, 200, 75, kPictureId, kStaticAtom, "");
    writer.item(WS_TABSTOP | LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT, 70, 80, 280, 90,
                kListId, kListBoxAtom, "");
    writer.item(WS_TABSTOP | BS_DEFPUSHBUTTON, 200, 170, 70, 20, IDOK, kButtonAtom, "OK");
    writer.item(WS_TABSTOP | BS_PUSHBUTTON, 280, 170, 70, 20, IDCANCEL, kButtonAtom, "Cancel");
    writer.item(WS_TABSTOP | BS_AUTOCHECKBOX, 10, 178, 130, 12, kCheckId, kButtonAtom,
                "&Do not show this window again");

    SplashState state;
    state.background = CreateSolidBrush(kBlue);
    state.listFont = CreateFontA(-18, 0, 0, 0, FW_BOLD, TRUE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                                 CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "Arial");
    state.titleFont = CreateFontA(-30, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "Arial");
    const INT_PTR result = DialogBoxIndirectParamA(GetModuleHandleA(nullptr), writer.get(), owner, splashProc,
                                                   reinterpret_cast<LPARAM>(&state));
    DeleteObject(state.background);
    DeleteObject(state.listFont);
    DeleteObject(state.titleFont);
    return result > 0 ? static_cast<int>(result) : 0;
}

}  // namespace explorer
