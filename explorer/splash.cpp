// The splash dialog shown after start-up: built in memory, white on blue, offering to create
// or open a database, with a check box that switches it off for later starts.
#include <windows.h>

#include <string>

#include "explorer/explorer.h"
#include "winkit/dialog_template.h"

namespace explorer {
namespace {

// These are control IDs of the in-memory template built in runSplashDialog.
constexpr int kListId = 250;
constexpr int kCheckId = 251;
constexpr int kPictureId = 252;
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// The GDI objects are made by runSplashDialog and deleted after the modal dialog returns. The
// dialog receives a pointer to this state as its init parameter.
struct SplashState {
    HBRUSH background = nullptr;
    HFONT listFont = nullptr;
    HFONT titleFont = nullptr;
};

// Fills the owner-drawn picture blue, draws a 48-pixel icon from resource 100 if it loads, then
// the title and a subtitle in white. The device context's original font is restored at the end.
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
    // The subtitle uses the stock GUI font. The title font only has to stay selected for the title
    // line.
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    RECT line{area.left + 66, area.top + 50, area.right, area.bottom};
    DrawTextA(dc, "Creates and explores TarnDB database files", -1, &line, DT_LEFT | DT_SINGLELINE | DT_TOP);
    SelectObject(dc, old);
}

// An itemID of -1 means there is no item to draw. A selected row is inverted, white fill with blue
// text, against blue rows with white text.
void drawListItem(const DRAWITEMSTRUCT& draw, const SplashState& state) {
    if (draw.itemID == static_cast<UINT>(-1)) return;
    HDC dc = draw.hDC;
    const bool selected = (draw.itemState & ODS_SELECTED) != 0;
    HBRUSH fill = CreateSolidBrush(selected ? kWhite : kBlue);
    FillRect(dc, &draw.rcItem, fill);
    DeleteObject(fill);
    // 128 characters holds both list strings added in WM_INITDIALOG.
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
    // The pointer is null until WM_INITDIALOG stores it, so messages arriving earlier must not use
    // it. WM_MEASUREITEM, which a fixed owner-draw list box sends before WM_INITDIALOG, needs no
    // state for that reason.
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
            // The dialog centres on the owner, or on the desktop when the owner is missing,
            // minimised or hidden. For example, a 1920-wide area and a 600-wide dialog give left +
            // 660.
            if (!owner || IsIconic(owner) || !IsWindowVisible(owner)) owner = GetDesktopWindow();
            GetWindowRect(owner, &area);
            SetWindowPos(dialog, nullptr, area.left + (area.right - area.left - (frame.right - frame.left)) / 2,
                         area.top + (area.bottom - area.top - (frame.bottom - frame.top)) / 2, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER);
            SetFocus(list);
            // Returns FALSE because focus has already been put on the list.
            return FALSE;
        }
        case WM_MEASUREITEM: {
            auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
            // Every list row is 25 pixels high.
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
            // The dialog, statics, list box and buttons all get white text on the blue brush.
            // Before the state exists, default colours apply.
            if (!state) return FALSE;
            SetTextColor(reinterpret_cast<HDC>(wParam), kWhite);
            SetBkColor(reinterpret_cast<HDC>(wParam), kBlue);
            return reinterpret_cast<INT_PTR>(state->background);
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDOK: {
                    // The result is the selection plus one: 1 for create, 2 for open. It is 0 when
                    // nothing is selected (LB_ERR) or on Cancel.
                    const LRESULT selected = SendDlgItemMessageA(dialog, kListId, LB_GETCURSEL, 0, 0);
                    EndDialog(dialog, selected == LB_ERR ? 0 : selected + 1);
                    return TRUE;
                }
                case IDCANCEL:
                    EndDialog(dialog, 0);
                    return TRUE;
                case kListId:
                    // A double-click on a row acts as OK for the row under it.
                    if (HIWORD(wParam) == LBN_DBLCLK) SendMessageA(dialog, WM_COMMAND, IDOK, 0);
                    return TRUE;
                default:
                    break;
            }
            break;
        case WM_DESTROY:
            // The setting is written however the dialog closes: a checked box stores "0",
            // otherwise "1".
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
    // The layout is in dialog units: a 380 by 200 borderless popup with a modal frame and no
    // caption.
    winkit::DialogTemplate dialog(WS_POPUP | DS_MODALFRAME | WS_VISIBLE, 0, 380, 200, "", {8, "MS Shell Dlg"});
    dialog.item(WS_VISIBLE | SS_OWNERDRAW, 0, 12, 6, 200, 75, kPictureId, winkit::kDialogStaticClass, "");
    dialog.item(WS_VISIBLE | WS_TABSTOP | LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT, 0,
                70, 80, 280, 90, kListId, winkit::kDialogListBoxClass, "");
    dialog.item(WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 200, 170, 70, 20, IDOK, winkit::kDialogButtonClass,
                "OK");
    dialog.item(WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 280, 170, 70, 20, IDCANCEL, winkit::kDialogButtonClass,
                "Cancel");
    dialog.item(WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 10, 178, 130, 12, kCheckId, winkit::kDialogButtonClass,
                "&Do not show this window again");

    // The state lives on this stack frame for the whole modal run, so the pointer the dialog keeps
    // stays valid.
    SplashState state;
    state.background = CreateSolidBrush(kBlue);
    state.listFont = CreateFontA(-18, 0, 0, 0, FW_BOLD, TRUE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                                 CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "Arial");
    state.titleFont = CreateFontA(-30, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "Arial");
    const INT_PTR result = DialogBoxIndirectParamA(GetModuleHandleA(nullptr), dialog.get(), owner, splashProc,
                                                   reinterpret_cast<LPARAM>(&state));
    DeleteObject(state.background);
    DeleteObject(state.listFont);
    DeleteObject(state.titleFont);
    // A failed DialogBoxIndirectParamA returns -1; it is mapped to 0, the same as Cancel.
    return result > 0 ? static_cast<int>(result) : 0;
}

}  // namespace explorer
