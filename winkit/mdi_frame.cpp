// The MDI frame: mdiRun with its frame procedure and creation step, the MDI client subclass
// (document count, tabs, double clicks), documents and the close protocol. The texts, specs and
// arithmetic come from logic/mdi_logic; bands and menus from dockbar.h and coolmenu.h.
#include "mdi.h"

#include <commctrl.h>

#include <vector>

#include "coolmenu_internal.h"
#include "dockbar.h"
#include "dpi.h"
#include "logic/mdi_logic.h"

using namespace winkit;

namespace {

// Run-time state of the one frame of the process.
struct FrameState {
    // Handles of the frame and of the parts that createFrameContents makes; layoutFrame, the
    // notifications and the public accessors read them, and a null handle means that part does not
    // exist.
    HWND frame = nullptr;
    HWND client = nullptr;
    HWND dockBar = nullptr;
    HWND toolbar = nullptr;
    HWND tabs = nullptr;
    HWND status = nullptr;
    // The application's frame procedure, if one was given; defaultProc and WM_MENUSELECT hand
    // messages to it instead of DefFrameProcA.
    WNDPROC hook = nullptr;
    // Stored from mdiRun's argument; the MDIChild class is registered with it, or with
    // DefMDIChildProcA when it is null.
    WNDPROC childProc = nullptr;
    WNDPROC clientProc = nullptr;  // the MDI client's own procedure, replaced by the subclass
    // Callbacks that map a command id to text: menuText feeds the owner-drawn menu calls, helpText
    // the status line and toolbar tooltips; either may be null.
    CoolMenuTextProc menuText = nullptr;
    CoolMenuTextProc helpText = nullptr;
    // Specs parsed by mdi_logic: toolbarSpec into buttons by createToolbar, statusSpec into status
    // parts by createStatusBar and setStatusParts.
    std::string toolbarSpec;
    std::string statusSpec;
    // Number of live documents, raised and lowered only by the client subclass on WM_MDICREATE and
    // WM_MDIDESTROY; it is capped at kMdiMaxDocuments and enables or greys window-menu commands.
    int32_t documents = 0;
    HICON childIcon = nullptr;
    // Show command taken from the saved or default placement in createFrameContents and used by
    // mdiRun for the first ShowWindow.
    int showCommand = SW_SHOW;

    // DPI: sizes are designed at 96 DPI and scaled to `dpi`, the frame window's own. The
    // application's font is made for fontDpi; at another DPI the kit uses a copy scaled from
    // it, which it owns, and keeps settings.font pointing at the one in use.
    int dpi = winkit::kBaseDpi;
    // The application's font as it was when mdiRun started; it is never the scaled copy, so the
    // copy can be told apart and deleted.
    HFONT baseFont = nullptr;
    int fontDpi = winkit::kBaseDpi;
    HIMAGELIST toolbarImages = nullptr;  // the toolbar's images at their own size, copied once
    HIMAGELIST scaledImages = nullptr;   // the toolbar's images at `dpi`, owned by the kit
};

// The single frame's state and the settings the application fills in before mdiRun; mdiRun resets
// the state before it creates the frame and again when it returns.
FrameState state;
MdiSettings settings;
// Height of the Documents band; applyDpi scales it to the frame's DPI.
constexpr int kTabStripHeight = 30;  // at 96 DPI
// Tooltip answers point here, so it lives as long as the program.
char tipText[128];

// The executable's module handle; windows and classes here are created with it, and resources are
// loaded from it.
HINSTANCE instance() { return GetModuleHandleA(nullptr); }

HFONT ansiFont() { return static_cast<HFONT>(GetStockObject(ANSI_VAR_FONT)); }

// Reads at most `limit` characters; the buffer is one larger and starts zeroed, so the text is
// terminated even when it is cut.
std::string windowText(HWND window, int limit) {
    std::vector<char> text(static_cast<size_t>(limit) + 1, '\0');
    GetWindowTextA(window, text.data(), limit + 1);
    return text.data();
}

// Returns an empty string for a missing callback or a null answer, so callers never build a string
// from a null pointer.
std::string callText(CoolMenuTextProc callback, int id) {
    if (!callback) return {};
    const char* text = callback(id);
    return text ? text : "";
}

// Sets a status-bar part's text unless it is already showing it; part 0 shows the default help
// line for an empty text.
void setStatusText(int part, const std::string& text) {
    // With no status bar this returns at once. For part 0, mdiStatusHelp supplies the default help
    // line when the text is empty; an empty result for any other part leaves that part as it is.
    if (!state.status) return;
    std::string shown = part == 0 ? mdiStatusHelp(text) : text;
    if (shown.empty()) return;
    // SB_GETTEXTLENGTH gives the length in its low word, so the buffer is sized from LOWORD plus
    // one for the terminator.
    LRESULT length = SendMessageA(state.status, SB_GETTEXTLENGTHA, part, 0);
    std::vector<char> current(LOWORD(length) + 1, '\0');
    SendMessageA(state.status, SB_GETTEXTA, part, reinterpret_cast<LPARAM>(current.data()));
    // Equal text is not set again, which spares the redraw on each repeated WM_MENUSELECT or
    // hot-item change.
    if (shown == current.data()) return;
    SendMessageA(state.status, SB_SETTEXTA, part | SBT_NOBORDERS, reinterpret_cast<LPARAM>(shown.c_str()));
}

// Help line of a command id: the kit's own for window-menu ids, else the application's.
std::string helpTextFor(int id) {
    // Window-menu ids get the kit's text from mdiWindowHelpText; any other id goes to the
    // application's helpText, or gives an empty string when there is none.
    if (std::optional<std::string> own = mdiWindowHelpText(id)) return *own;
    return callText(state.helpText, id);
}

// The spec is parsed again on each call. mdiStatusPartEdges turns the parts, the frame's client
// width and the DPI into right edges for SB_SETPARTS, so the parts follow the frame width.
void setStatusParts() {
    std::vector<MdiStatusPart> parts = mdiStatusParts(state.statusSpec);
    if (!state.status || parts.empty()) return;
    RECT client;
    GetClientRect(state.frame, &client);
    std::vector<int> edges = mdiStatusPartEdges(parts, client.right - client.left, state.dpi);
    SendMessageA(state.status, SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
}

// When a hook is set, every message the frame does not finish itself goes to the hook instead of
// DefFrameProcA.
LRESULT defaultProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (state.hook) return CallWindowProcA(state.hook, window, message, wParam, lParam);
    return DefFrameProcA(window, state.client, message, wParam, lParam);
}

// Each tab's lParam holds its document's handle (set in mdiCreateChild). The tabs are searched one
// by one; -1 means there are no tabs, no document or no match.
int tabIndexOf(HWND document) {
    if (!state.tabs || !document) return -1;
    int count = static_cast<int>(SendMessageA(state.tabs, TCM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        TCITEMA item{};
        item.mask = TCIF_PARAM;
        if (SendMessageA(state.tabs, TCM_GETITEMA, i, reinterpret_cast<LPARAM>(&item)) &&
            reinterpret_cast<HWND>(item.lParam) == document) {
            return i;
        }
    }
    return -1;
}

// WM_MDIGETACTIVE writes the active child's maximized flag through lParam; this is false when
// there is no client.
bool activeIsMaximized() {
    BOOL maximized = FALSE;
    if (state.client) {
        SendMessageA(state.client, WM_MDIGETACTIVE, 0, reinterpret_cast<LPARAM>(&maximized));
    }
    return maximized != FALSE;
}

// EnumChildWindows visits every descendant, controls inside documents included, so only direct
// children of the MDI client are collected.
BOOL CALLBACK collectDocument(HWND window, LPARAM list) {
    if (GetParent(window) == state.client) reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

// The document windows, collected first so that closing some does not disturb the walk.
std::vector<HWND> documentWindows() {
    std::vector<HWND> windows;
    if (!state.client) return windows;
    EnumChildWindows(state.client, collectDocument, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

// Asks one document; destroys it when it agrees. Returns false when it answered cancel.
bool queryClose(HWND document) {
    // The document answers MDIM_QUERYCLOSE, and mdiCloseAnswer maps the raw result to one of three
    // outcomes.
    LRESULT answer = SendMessageA(document, MDIM_QUERYCLOSE, 0, 0);
    switch (mdiCloseAnswer(static_cast<long>(answer))) {
        case MdiCloseAnswer::Stop:
            return false;
        case MdiCloseAnswer::Destroy:
            // The document may already have destroyed itself while answering, so it is destroyed
            // through the client only if it still exists. The client subclass then lowers the
            // count and removes its tab.
            if (IsWindow(document)) {
                SendMessageA(state.client, WM_MDIDESTROY, reinterpret_cast<WPARAM>(document), 0);
            }
            return true;
        // A document that stays open without cancelling still returns true, so mdiCloseAll goes on
        // to the next document.
        case MdiCloseAnswer::KeepOpen:
            return true;
    }
    return true;
}

// ---- Creation ---------------------------------------------------------------------------------

void addBand(HWND window, int id, UINT flags, const char* caption, int width, int height) {
    // Does nothing without a window, a dock bar or a nonzero id. An id already present in the dock
    // bar is not added a second time.
    if (!window || !state.dockBar || id == 0) return;
    if (SendMessageA(state.dockBar, DCKM_INDEXFROMID, id, 0) >= 0) return;
    DCKBAND band{};
    band.hwnd = window;
    band.id = static_cast<UINT>(id);
    // Zero flags are replaced by the same value createToolbar passes.
    band.flags = flags ? flags : 401;
    // lstrcpynA cuts the caption to fit the band's caption field and keeps it terminated.
    lstrcpynA(band.caption, caption, sizeof band.caption);
    band.width = width;
    band.height = height;
    SendMessageA(state.dockBar, DCKM_ADD, 0, reinterpret_cast<LPARAM>(&band));
}

void createToolbar() {
    // Each spec entry becomes one TBBUTTON with image index, command, state and style. State and
    // style are cut to the byte fields the structure has.
    std::vector<MdiToolbarButton> spec = mdiToolbarButtons(state.toolbarSpec);
    std::vector<TBBUTTON> buttons(spec.size());
    for (size_t i = 0; i < spec.size(); ++i) {
        buttons[i] = TBBUTTON{};
        buttons[i].iBitmap = spec[i].image;
        buttons[i].idCommand = spec[i].command;
        buttons[i].fsState = static_cast<BYTE>(spec[i].state);
        buttons[i].fsStyle = static_cast<BYTE>(spec[i].style);
    }
    DWORD style = WS_CHILD | TBSTYLE_WRAPABLE | TBSTYLE_TRANSPARENT | CCS_NODIVIDER | CCS_NORESIZE;
    if (settings.tooltips) style |= TBSTYLE_TOOLTIPS;
    if (settings.flatToolbar) style |= TBSTYLE_FLAT;
    // The same value is passed for the bitmap and button width and height, so buttons start square
    // at settings.buttonSize, which is designed for 96 DPI.
    int size = settings.buttonSize;
    state.toolbar = CreateToolbarEx(state.frame, style, kMdiToolbarId, 0, nullptr, 0, buttons.data(),
                                    static_cast<int>(buttons.size()), size, size, size, size, sizeof(TBBUTTON));
    if (!state.toolbar) return;
    SendMessageA(state.toolbar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    if (HWND tips = reinterpret_cast<HWND>(SendMessageA(state.toolbar, TB_GETTOOLTIPS, 0, 0))) {
        SendMessageA(tips, WM_SETFONT, reinterpret_cast<WPARAM>(ansiFont()), 0);
    }
    // The common-controls standard bitmap is added: the large set when the button size is over 22,
    // otherwise the small set.
    TBADDBITMAP standard{HINST_COMMCTRL, static_cast<UINT_PTR>(size > 22 ? IDB_STD_LARGE_COLOR : IDB_STD_SMALL_COLOR)};
    SendMessageA(state.toolbar, TB_ADDBITMAP, 15, reinterpret_cast<LPARAM>(&standard));
    SendMessageA(state.toolbar, TB_SETBUTTONSIZE, 0, MAKELPARAM(size, size));
    SendMessageA(state.toolbar, TB_AUTOSIZE, 0, 0);
    ShowWindow(state.toolbar, SW_SHOW);

    // The band is sized from the button size the toolbar reports: for example, 8 spec entries with
    // 24-pixel-wide buttons give a 192-pixel band. A non-flat toolbar gets 6 more pixels of
    // height.
    DWORD buttonSize = static_cast<DWORD>(SendMessageA(state.toolbar, TB_GETBUTTONSIZE, 0, 0));
    int width = static_cast<int>(spec.size()) * LOWORD(buttonSize);
    int height = HIWORD(buttonSize) + (settings.flatToolbar ? 0 : 6);
    addBand(state.toolbar, kMdiToolbarId, 401, "&ToolBar", width, height);
}

void createStatusBar() {
    // CCS_BOTTOM keeps the bar on the frame's bottom edge. layoutFrame measures its height and
    // fits the MDI client above it.
    state.status = CreateWindowExA(0, STATUSCLASSNAMEA, nullptr, WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP | CCS_BOTTOM, 0,
                                   0, 0, 0, state.frame, reinterpret_cast<HMENU>(kMdiStatusBarId), instance(), nullptr);
    if (!state.status) return;
    SendMessageA(state.status, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 0);
    std::vector<MdiStatusPart> parts = mdiStatusParts(state.statusSpec);
    // Without parts the bar stays a single simple part, and no texts or tips are set.
    if (parts.empty()) return;
    setStatusParts();
    for (size_t i = 0; i < parts.size(); ++i) {
        // Only parts with text or a tooltip in the spec get one set here. Tooltips are set only
        // when settings.tooltips is on.
        if (!parts[i].text.empty()) {
            SendMessageA(state.status, SB_SETTEXTA, i | SBT_NOBORDERS, reinterpret_cast<LPARAM>(parts[i].text.c_str()));
        }
        if (!parts[i].tooltip.empty() && settings.tooltips) {
            SendMessageA(state.status, SB_SETTIPTEXTA, i, reinterpret_cast<LPARAM>(parts[i].tooltip.c_str()));
        }
    }
}

LRESULT CALLBACK clientProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

void createFrameContents(HWND frame) {
    // The state.frame handle is needed by every create step below: the parts are its children, and
    // setStatusParts measures it.
    state.frame = frame;

    // Where the frame was last time, or the work area less 50 pixels on every side.
    std::optional<MdiPlacement> placement;
    // The saved value is read from the settings file; mdiParsePlacement returns nothing for an
    // empty or unreadable value, and the code falls back to the default.
    if (!settings.settingsPath.empty()) {
        std::vector<char> value(1025, '\0');
        GetPrivateProfileStringA("Position", "MainWindow", "", value.data(), 1024, settings.settingsPath.c_str());
        placement = mdiParsePlacement(value.data());
    }
    if (!placement) {
        // The screen size is the start value, and SPI_GETWORKAREA replaces it with the area not
        // covered by taskbars when it succeeds.
        RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
        placement = mdiDefaultPlacement(work.left, work.top, work.right, work.bottom);
    }
    state.showCommand = placement->showCommand;
    SetWindowPos(frame, nullptr, placement->left, placement->top, placement->right - placement->left,
                 placement->bottom - placement->top, SWP_NOZORDER);

    HMENU windowMenu = nullptr;
    // The Window menu is the submenu at settings.windowMenuPosition; the kit appends its own
    // commands there, with texts from mdiWindowMenuText.
    if (HMENU bar = GetMenu(frame)) windowMenu = GetSubMenu(bar, settings.windowMenuPosition);
    if (windowMenu) {
        for (int id : mdiWindowMenuCommands()) {
            std::string text = mdiWindowMenuText(id);
            AppendMenuA(windowMenu, MF_STRING, static_cast<UINT_PTR>(id), text.c_str());
        }
    }

    // The MDI client gets this menu for its list of open documents and numbers documents from
    // kMdiFirstChildId. mdiWindowMenuText looks them up by those ids.
    CLIENTCREATESTRUCT clientCreate{windowMenu, static_cast<UINT>(kMdiFirstChildId)};
    state.client =
        CreateWindowExA(WS_EX_CLIENTEDGE, "MDICLIENT", nullptr,
                        WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_VSCROLL | WS_HSCROLL | MDIS_ALLCHILDSTYLES, 0, 0,
                        0, 0, frame, reinterpret_cast<HMENU>(kMdiClientId), instance(), &clientCreate);
    if (state.client) {
        // The subclass is installed right after creation so that it sees every WM_MDICREATE. The
        // old procedure is kept for forwarding and for the restore on WM_NCDESTROY.
        state.clientProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(state.client, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&clientProc)));
        // Changing the class style affects every MDICLIENT window of the process. Without
        // CS_DBLCLKS the client would never get WM_LBUTTONDBLCLK to forward to the frame.
        SetClassLongPtrA(state.client, GCL_STYLE, GetClassLongPtrA(state.client, GCL_STYLE) | CS_DBLCLKS);
    }

    // The dock bar is created before the toolbar and tab strip, because addBand does nothing while
    // state.dockBar is null.
    state.dockBar = CreateWindowExA(0, "DockBar32", nullptr,
                                    WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP |
                                        DCKS_FLOAT | DCKS_LOCKED | DCKS_ETCHED | DCKS_EXCHANGE | DCKS_TOP,
                                    0, 0, 0, 0, frame, reinterpret_cast<HMENU>(kMdiDockBarId), instance(), nullptr);
    if (state.dockBar) {
        SendMessageA(state.dockBar, WM_SETFONT, reinterpret_cast<WPARAM>(settings.font), 0);
    }

    if (!state.toolbarSpec.empty()) createToolbar();

    state.tabs = CreateWindowExA(0, WC_TABCONTROLA, nullptr, WS_CHILD | WS_VISIBLE | TCS_HOTTRACK, 0, 0, 0, 0, frame,
                                 reinterpret_cast<HMENU>(kMdiTabStripId), instance(), nullptr);
    if (state.tabs) {
        SendMessageA(state.tabs, WM_SETFONT, reinterpret_cast<WPARAM>(settings.font), 0);
        addBand(state.tabs, kMdiTabStripId, 409, "&Documents", -1, kTabStripHeight);
    }

    createStatusBar();
    if (state.status) {
        SendMessageA(state.status, WM_SETFONT, reinterpret_cast<WPARAM>(settings.font), 0);
    }
    // Shows the help line for id 0 in part 0, the same path a menu selection takes, so the status
    // bar starts with its default text.
    SendMessageA(frame, WM_MENUSELECT, 0, 0);
}

// Places the MDI client between the dock bar and the status bar.
void layoutFrame() {
    // Nothing to place until the client exists; this also covers DCKN_LAYOUT or WM_SIZE arriving
    // during creation.
    if (!state.frame || !state.client) return;
    RECT client;
    GetClientRect(state.frame, &client);
    int dockHeight = 0;
    if (state.dockBar) {
        RECT bar;
        GetWindowRect(state.dockBar, &bar);
        dockHeight = bar.bottom - bar.top;
    }
    int statusHeight = 0;
    // A hidden status bar takes no space. A visible one first repositions itself at the frame's
    // bottom through WM_SIZE, and its parts are recomputed for the new width.
    if (state.status && IsWindowVisible(state.status)) {
        SendMessageA(state.status, WM_SIZE, 0, 0);
        setStatusParts();
        RECT bar;
        GetWindowRect(state.status, &bar);
        statusHeight = bar.bottom - bar.top;
    }
    // Example: a 600-pixel-high client area with a 60-pixel dock bar and a 22-pixel status bar
    // puts the MDI client at y 60 with a height of 518. A negative height is clamped to 0.
    int height = client.bottom - dockHeight - statusHeight;
    SetWindowPos(state.client, nullptr, 0, dockHeight, client.right, height > 0 ? height : 0, SWP_NOZORDER);
}

// ---- DPI --------------------------------------------------------------------------------------

// The toolbar's images grown to `size` pixels square: every image is drawn on a key colour,
// the row stretched (each pixel a block) and added back with the key colour transparent.
HIMAGELIST scaleImages(HIMAGELIST source, int size) {
    // Returns nullptr for an empty list, an unreadable icon size or a failed list. Example: 3
    // images of 16x16 grown to 24 draw on a 48x16 row, which is stretched to 72x24.
    int width = 0, height = 0;
    const int count = ImageList_GetImageCount(source);
    if (count <= 0 || !ImageList_GetIconSize(source, &width, &height) || width <= 0 || height <= 0) return nullptr;
    constexpr COLORREF kKey = RGB(255, 0, 254);
    HIMAGELIST scaled = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, count, 0);
    if (!scaled) return nullptr;
    HDC screen = GetDC(nullptr);
    HDC from = CreateCompatibleDC(screen);
    HDC to = CreateCompatibleDC(screen);
    HBITMAP row = CreateCompatibleBitmap(screen, width * count, height);
    HBITMAP grown = CreateCompatibleBitmap(screen, size * count, size);
    // When any DC or bitmap failed, the new list is returned empty, and the caller still installs
    // it as the toolbar's images.
    if (from && to && row && grown) {
        HGDIOBJ oldFrom = SelectObject(from, row);
        HGDIOBJ oldTo = SelectObject(to, grown);
        RECT area{0, 0, width * count, height};
        HBRUSH key = CreateSolidBrush(kKey);
        FillRect(from, &area, key);
        DeleteObject(key);
        for (int i = 0; i < count; ++i) ImageList_Draw(source, i, from, i * width, 0, ILD_NORMAL);
        // COLORONCOLOR drops pixels instead of blending them, so each source pixel becomes a solid
        // block. Edges are not blended into the key colour, which would leave fringes that are not
        // transparent.
        SetStretchBltMode(to, COLORONCOLOR);
        StretchBlt(to, 0, 0, size * count, size, from, 0, 0, width * count, height, SRCCOPY);
        // The bitmaps are selected out of their DCs before ImageList_AddMasked uses `grown` and
        // before they are deleted.
        SelectObject(from, oldFrom);
        SelectObject(to, oldTo);
        // The grown strip is split into size-wide images, and pixels of the key colour become
        // transparent in the mask.
        ImageList_AddMasked(scaled, grown, kKey);
    }
    if (grown) DeleteObject(grown);
    if (row) DeleteObject(row);
    if (to) DeleteDC(to);
    if (from) DeleteDC(from);
    ReleaseDC(nullptr, screen);
    return scaled;
}

// The toolbar at the frame's DPI: buttons and images grown from their 96-DPI size, and its band
// sized to the buttons again.
void scaleToolbar() {
    if (!state.toolbar) return;
    // The button size is always scaled from the 96-DPI settings value, never from the current
    // toolbar, so repeated DPI changes do not build up rounding.
    const int size = winkit::dpiScale(settings.buttonSize, state.dpi);
    // The toolbar's original images are copied once, on the first call, and every later scale
    // starts from that copy rather than from an already scaled list.
    if (!state.toolbarImages) {
        auto own = reinterpret_cast<HIMAGELIST>(SendMessageA(state.toolbar, TB_GETIMAGELIST, 0, 0));
        if (own) state.toolbarImages = ImageList_Duplicate(own);
    }
    if (state.toolbarImages) {
        int width = 0, height = 0;
        ImageList_GetIconSize(state.toolbarImages, &width, &height);
        HIMAGELIST images =
            size == height ? ImageList_Duplicate(state.toolbarImages) : scaleImages(state.toolbarImages, size);
        if (images) {
            SendMessageA(state.toolbar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));
            // The new list is installed before the previous kit-owned list is destroyed, so the
            // toolbar never holds a destroyed list.
            if (state.scaledImages) ImageList_Destroy(state.scaledImages);
            state.scaledImages = images;
        }
    }
    SendMessageA(state.toolbar, TB_SETBITMAPSIZE, 0, MAKELPARAM(size, size));
    SendMessageA(state.toolbar, TB_SETBUTTONSIZE, 0, MAKELPARAM(size, size));
    SendMessageA(state.toolbar, TB_AUTOSIZE, 0, 0);
    InvalidateRect(state.toolbar, nullptr, TRUE);

    // The toolbar band is resized the same way createToolbar sized it, with the non-flat padding
    // scaled too. A missing band leaves the dock bar as it is.
    const int index = static_cast<int>(SendMessageA(state.dockBar, DCKM_INDEXFROMID, kMdiToolbarId, 0));
    DCKBAND band{};
    if (index < 0 || !SendMessageA(state.dockBar, DCKM_GETBAND, index, reinterpret_cast<LPARAM>(&band))) return;
    DWORD buttonSize = static_cast<DWORD>(SendMessageA(state.toolbar, TB_GETBUTTONSIZE, 0, 0));
    const int buttons = static_cast<int>(SendMessageA(state.toolbar, TB_BUTTONCOUNT, 0, 0));
    band.width = buttons * LOWORD(buttonSize);
    band.height = HIWORD(buttonSize) + (settings.flatToolbar ? 0 : winkit::dpiScale(6, state.dpi));
    SendMessageA(state.dockBar, DCKM_SETBAND, index, reinterpret_cast<LPARAM>(&band));
}

// The application's font at `dpi`: the font itself at the DPI it was made for, otherwise a copy
// with its height scaled (nullptr when it cannot be made).
HFONT fontAt(int dpi) {
    // With no base font the stock ANSI font is scaled. At fontDpi the base font itself is
    // returned, not a copy.
    HFONT base = state.baseFont ? state.baseFont : ansiFont();
    if (dpi == state.fontDpi) return base;
    LOGFONTA font{};
    if (!GetObjectA(base, sizeof font, &font)) return nullptr;
    // Example: lfHeight -12 made for 96 DPI becomes MulDiv(-12, 144, 96) = -18 at 144 DPI. A zero
    // lfWidth stays zero.
    font.lfHeight = MulDiv(font.lfHeight, dpi, state.fontDpi);
    font.lfWidth = MulDiv(font.lfWidth, dpi, state.fontDpi);
    return CreateFontIndirectA(&font);
}

struct FontSwap {
    HFONT from;
    HFONT to;
};

// Only windows whose current font is the old one get the new one, so controls with a font of their
// own keep it. Returning TRUE continues the walk.
BOOL CALLBACK swapFont(HWND window, LPARAM swap) {
    const auto* fonts = reinterpret_cast<const FontSwap*>(swap);
    if (reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0)) == fonts->from) {
        SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(fonts->to), TRUE);
    }
    return TRUE;
}

// Moves the frame to another DPI: the kit's font (and every window of the frame that uses it,
// the application's document windows too), menu images, toolbar, tab strip, dock-bar metrics and
// status bar follow, and the frame is laid out again.
void applyDpi(int dpi) {
    // Out-of-range DPIs and calls before the frame exists are ignored.
    if (dpi <= 0 || dpi > kMaxDpi || !state.frame) return;
    state.dpi = dpi;
    coolmenu::setMenuDpi(dpi);
    HFONT previous = settings.font;
    HFONT next = fontAt(dpi);
    // When the font cannot be made, or is the same one, windows keep their font. The previous font
    // is deleted only when it is a kit-made copy, never the application's base font or the stock
    // font.
    if (next && next != previous) {
        settings.font = next;
        FontSwap swap{previous, next};
        EnumChildWindows(state.frame, swapFont, reinterpret_cast<LPARAM>(&swap));
        if (previous && previous != state.baseFont && previous != ansiFont()) DeleteObject(previous);
    }
    scaleToolbar();
    // The toolbar's tooltip window gets the new font as well.
    if (HWND tips = state.toolbar ? reinterpret_cast<HWND>(SendMessageA(state.toolbar, TB_GETTOOLTIPS, 0, 0)) : nullptr)
        SendMessageA(tips, WM_SETFONT, reinterpret_cast<WPARAM>(settings.font), 0);
    if (state.tabs && state.dockBar) {
        const int index = static_cast<int>(SendMessageA(state.dockBar, DCKM_INDEXFROMID, kMdiTabStripId, 0));
        DCKBAND band{};
        if (index >= 0 && SendMessageA(state.dockBar, DCKM_GETBAND, index, reinterpret_cast<LPARAM>(&band))) {
            band.height = winkit::dpiScale(kTabStripHeight, dpi);
            SendMessageA(state.dockBar, DCKM_SETBAND, index, reinterpret_cast<LPARAM>(&band));
        }
    }
    // The dock bar learns the new DPI after its bands were resized, then lays itself out, and the
    // client is laid out after that.
    if (state.dockBar) SendMessageA(state.dockBar, DCKM_SETDPI, static_cast<WPARAM>(dpi), 0);
    if (state.dockBar) SendMessageA(state.dockBar, DCKM_LAYOUT, 1, 0);
    layoutFrame();
    DrawMenuBar(state.frame);
    RedrawWindow(state.frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
}

// ---- Frame procedure ------------------------------------------------------------------------

void windowCommand(int id) {
    switch (id) {
        case kMdiCascade:
            SendMessageA(state.client, WM_MDICASCADE, 0, 0);
            break;
        case kMdiTileHorizontally:
            SendMessageA(state.client, WM_MDITILE, MDITILE_HORIZONTAL, 0);
            break;
        case kMdiTileVertically:
            SendMessageA(state.client, WM_MDITILE, MDITILE_VERTICAL, 0);
            break;
        case kMdiClose:
            // Only the active document is asked; a cancel answer has no further effect here.
            if (HWND active = reinterpret_cast<HWND>(SendMessageA(state.client, WM_MDIGETACTIVE, 0, 0))) {
                queryClose(active);
            }
            break;
        case kMdiCloseAll:
            mdiCloseAll();
            break;
        case kMdiNext:
            SendMessageA(state.client, WM_MDINEXT, 0, 0);
            break;
        case kMdiPrevious:
            SendMessageA(state.client, WM_MDINEXT, 0, 1);
            break;
        case kMdiMinimize:
            // Documents are gathered before any is minimized, so the walk is not disturbed by the
            // changes.
            for (HWND document : documentWindows()) ShowWindow(document, SW_MINIMIZE);
            break;
        default:
            break;
    }
}

// Dock-bar, tab-strip and toolbar notifications. Returns true with *result when finished here.
bool frameNotify(const NMHDR* header, LRESULT* result) {
    // Notifications with ids from kMdiDockBarId to kMdiDockBarId + 2 from a direct child of the
    // frame count as dock-bar notifications, and all of them are finished here with 0.
    if (header->idFrom >= static_cast<UINT_PTR>(kMdiDockBarId) &&
        header->idFrom <= static_cast<UINT_PTR>(kMdiDockBarId + 2) && GetParent(header->hwndFrom) == state.frame) {
        // The drag hint is shown only for dock bars with the DCKS_FLOAT style.
        bool floats = (GetWindowLongA(header->hwndFrom, GWL_STYLE) & DCKS_FLOAT) != 0;
        if (header->code == DCKN_LAYOUT) {
            layoutFrame();
        } else if (header->code == DCKN_DRAGSTART && floats) {
            setStatusText(0, "Press the Ctrl key to prevent docking.");
        } else if (header->code == DCKN_DRAGEND && floats) {
            setStatusText(0, kMdiDefaultHelp);
        }
        *result = 0;
        return true;
    }
    // Choosing a tab activates the document whose handle the tab holds in its lParam.
    if (header->hwndFrom == state.tabs && state.tabs && header->code == TCN_SELCHANGE) {
        int selected = static_cast<int>(SendMessageA(state.tabs, TCM_GETCURSEL, 0, 0));
        TCITEMA item{};
        item.mask = TCIF_PARAM;
        if (selected >= 0 && SendMessageA(state.tabs, TCM_GETITEMA, selected, reinterpret_cast<LPARAM>(&item))) {
            SendMessageA(state.client, WM_MDIACTIVATE, static_cast<WPARAM>(item.lParam), 0);
        }
        *result = 0;
        return true;
    }
    // The tooltip handler and the hot-item handler below return false, so the notification still
    // goes on to default processing after the text is set.
    if (state.toolbar && header->code == TTN_NEEDTEXTA &&
        header->hwndFrom == reinterpret_cast<HWND>(SendMessageA(state.toolbar, TB_GETTOOLTIPS, 0, 0))) {
        if (settings.tooltips && state.helpText) {
            std::string help = callText(state.helpText, static_cast<int>(header->idFrom));
            // The text must outlive this call, so it is copied into the static tipText and cut to
            // 127 characters.
            lstrcpynA(tipText, help.c_str(), sizeof tipText);
            auto* info = reinterpret_cast<NMTTDISPINFOA*>(const_cast<NMHDR*>(header));
            info->lpszText = tipText;
        }
    }
    if (state.toolbar && header->hwndFrom == state.toolbar && header->code == TBN_HOTITEMCHANGE) {
        const auto* hot = reinterpret_cast<const NMTBHOTITEM*>(header);
        std::string help;
        // Leaving a button or hovering a disabled one gives an empty text, and setStatusText then
        // shows the default help line.
        bool leaving = (hot->dwFlags & HICF_LEAVING) != 0;
        if (!leaving && state.helpText && SendMessageA(state.toolbar, TB_ISBUTTONENABLED, hot->idNew, 0)) {
            help = callText(state.helpText, hot->idNew);
        }
        setStatusText(0, help);
    }
    return false;
}

void initWindowMenu(HMENU popup) {
    HMENU bar = GetMenu(state.frame);
    if (!bar) return;
    // While the active document is maximized, its system menu takes the first place on the menu
    // bar, so the Window menu moves one place to the right.
    int position = settings.windowMenuPosition + (activeIsMaximized() ? 1 : 0);
    if (popup != GetSubMenu(bar, position)) return;
    const int commands[] = {kMdiClose,          kMdiCloseAll, kMdiCascade, kMdiTileHorizontally,
                            kMdiTileVertically, kMdiMinimize, kMdiNext,    kMdiPrevious};
    for (int id : commands) {
        // Each kit command is enabled or greyed by mdiWindowCommandEnabled from the current
        // document count.
        bool enabled = mdiWindowCommandEnabled(id, state.documents);
        EnableMenuItem(popup, static_cast<UINT>(id), MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
    }
    CoolMenu_InitOwnerDraw(popup, FALSE, FALSE);
}

BOOL CALLBACK enableToolWindow(HWND window, LPARAM enable) {
    // Tool windows of this thread are enabled or disabled together with the frame, for example
    // while a modal dialog has disabled it.
    if (GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) EnableWindow(window, enable != 0);
    return TRUE;
}

BOOL CALLBACK redrawToolWindow(HWND window, LPARAM) {
    if (GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) {
        RedrawWindow(window, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
    }
    return TRUE;
}

void writePosition() {
    // Writes only into a settings file that already exists, so a missing path or file means the
    // position is never saved.
    if (settings.settingsPath.empty() || GetFileAttributesA(settings.settingsPath.c_str()) == INVALID_FILE_ATTRIBUTES) {
        return;  // the frame never creates the settings file
    }
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (!GetWindowPlacement(state.frame, &placement)) return;
    // rcNormalPosition is the restored rectangle, so a maximized frame saves its normal size
    // together with the show command. createFrameContents reads both back.
    const RECT& r = placement.rcNormalPosition;
    std::string value =
        mdiFormatPlacement(MdiPlacement{r.left, r.top, r.right, r.bottom, static_cast<int>(placement.showCmd)});
    WritePrivateProfileStringA("Position", "MainWindow", value.c_str(), settings.settingsPath.c_str());
}

LRESULT CALLBACK frameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        // The frame's parts are created before the hook sees WM_CREATE, so the application can use
        // the handles and add its toolbar images in its own WM_CREATE.
        case WM_CREATE: {
            createFrameContents(window);
            // The application adds its toolbar images as it creates its own parts; then the
            // frame grows everything to the DPI of its window.
            LRESULT result = defaultProc(window, message, wParam, lParam);
            // A result of -1 means creation failed; applyDpi is then skipped.
            if (result != -1) {
                const int dpi = kitWindowDpi(window);
                if (dpi != winkit::kBaseDpi) applyDpi(dpi);
            }
            return result;
        }
        case kWmDpiChanged: {
            // Another screen, or the DPI changed: scale, then take the window rectangle the
            // system suggests for the new DPI.
            applyDpi(HIWORD(wParam));
            if (const auto* suggested = reinterpret_cast<const RECT*>(lParam)) {
                SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                             suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            }
            defaultProc(window, message, wParam, lParam);
            return 0;
        }
        case WM_COMMAND:
            // Only ids in the kit's window-command range reach windowCommand. The command then
            // still goes on to default processing.
            if (LOWORD(wParam) >= kMdiCascade && LOWORD(wParam) <= kMdiMinimize) windowCommand(LOWORD(wParam));
            break;
        case WM_NOTIFY: {
            LRESULT result = 0;
            if (lParam && frameNotify(reinterpret_cast<const NMHDR*>(lParam), &result)) return result;
            break;
        }
        case WM_MENUSELECT:
            // The hook gets the first say. A nonzero answer leaves the message to default
            // processing; otherwise the status line shows the selected item's help and the message
            // is finished.
            if (state.hook && CallWindowProcA(state.hook, window, message, wParam, lParam)) break;
            setStatusText(0, helpTextFor(LOWORD(wParam)));
            return 0;
        case WM_INITMENUPOPUP:
            // A nonzero high word means the window's system menu, which is left alone.
            if (!HIWORD(lParam)) initWindowMenu(reinterpret_cast<HMENU>(wParam));
            break;
        case WM_MEASUREITEM:
            // A wParam of 0 marks a menu item rather than a control. Owner drawing applies only
            // when a menuText callback was given.
            if (wParam == 0 && state.menuText) {
                CoolMenu_MeasureItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam), state.menuText, nullptr,
                                     settings.font);
                return 1;
            }
            break;
        case WM_DRAWITEM:
            if (wParam == 0 && state.menuText) {
                CoolMenu_DrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam),
                                  settings.menuImages ? COOLMENU_IMAGE_STRIP_ID : 0, nullptr, state.menuText,
                                  settings.font);
                return 1;
            }
            break;
        case WM_MENUCHAR:
            if (state.menuText) {
                return CoolMenu_MenuChar(reinterpret_cast<HMENU>(lParam), LOWORD(wParam), state.menuText);
            }
            break;
        case WM_ENABLE:
            // wParam carries the new enabled state, TRUE or FALSE, straight into each tool
            // window's EnableWindow.
            EnumThreadWindows(GetCurrentThreadId(), enableToolWindow, wParam);
            break;
        case WM_ACTIVATE:
            // Tool windows' frames are redrawn so their captions follow the frame's activation.
            EnumThreadWindows(GetCurrentThreadId(), redrawToolWindow, 0);
            break;
        case WM_SIZE:
            // When minimized there is nothing to lay out. Otherwise the dock bar lays itself out,
            // and the client follows through the DCKN_LAYOUT notification.
            if (wParam == SIZE_MINIMIZED) return 0;
            if (state.dockBar) {
                SendMessageA(state.dockBar, DCKM_LAYOUT, 1, 0);
            } else {
                layoutFrame();  // no dock bar to ask: lay out the client directly
            }
            return 0;
        case WM_CLOSE:
            // The position is saved while the window still exists; default processing then
            // destroys the frame.
            writePosition();
            break;
        case WM_DESTROY:
            // Ends the message loop in mdiRun.
            PostQuitMessage(0);
            break;
        default:
            break;
    }
    return defaultProc(window, message, wParam, lParam);
}

// ---- MDI client subclass ----------------------------------------------------------------------

LRESULT CALLBACK clientProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Read once at entry, so the WM_NCDESTROY restore and the final forward both use the procedure
    // that was replaced.
    WNDPROC original = state.clientProc;
    switch (message) {
        case WM_MDICREATE: {
            // At the limit, creation is refused with 0, the same result as a failed creation, and
            // mdiCreateChild returns nullptr.
            if (state.documents >= kMdiMaxDocuments) return 0;
            // The count rises before the real client creates the document, so code run during the
            // document's creation already sees the new count.
            ++state.documents;
            LRESULT created = CallWindowProcA(original, window, message, wParam, lParam);
            if (!created) --state.documents;  // nothing was created: nothing to count
            return created;
        }
        case WM_MDIDESTROY: {
            HWND document = reinterpret_cast<HWND>(wParam);
            // Stale handles and windows that are not documents of this client leave the count
            // alone, so a second destroy of the same window cannot lower it twice.
            if (IsWindow(document) && GetParent(document) == window) {
                --state.documents;
                int tab = tabIndexOf(document);
                if (tab >= 0) SendMessageA(state.tabs, TCM_DELETEITEM, tab, 0);
            }
            break;
        }
        case WM_KILLFOCUS: {
            // The tab of the document that now has the focus (or holds the focused control).
            HWND gaining = reinterpret_cast<HWND>(wParam);
            while (gaining && GetParent(gaining) != window) gaining = GetParent(gaining);
            if (state.tabs) SendMessageA(state.tabs, TCM_SETCURSEL, tabIndexOf(gaining), 0);
            break;
        }
        case WM_LBUTTONDBLCLK: {
            // Coordinates are read as signed shorts, so positions left of or above the origin stay
            // negative. They are then mapped into the frame's client coordinates for the frame's
            // own handler.
            POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            MapWindowPoints(window, state.frame, &point, 1);
            SendMessageA(state.frame, WM_LBUTTONDBLCLK, wParam, MAKELPARAM(point.x, point.y));
            return 0;
        }
        case WM_NCDESTROY:
            // The original procedure is put back before the last message reaches it.
            SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
            break;
        default:
            break;
    }
    return CallWindowProcA(original, window, message, wParam, lParam);
}

}  // namespace

// ---- Public operations --------------------------------------------------------------------------

MdiSettings& mdiSettings() { return settings; }

// The settings path and application directory are derived from the executable's path. Flat
// toolbar, tooltips, window-menu position and menu images are always overwritten, while the font
// and button size are set only when unset.
void mdiInitDefaults() {
    char program[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    settings.settingsPath = mdiSettingsPathFor(program);
    settings.appDirectory = mdiAppDirectoryFor(program);
    if (!settings.font) {
        settings.font = ansiFont();
        // A fontDpi of 0 is outside the accepted range, so mdiRun treats the stock font as made
        // for the base DPI.
        settings.fontDpi = 0;
    }
    if (settings.buttonSize == 0) settings.buttonSize = 16;
    settings.flatToolbar = true;
    settings.tooltips = true;
    settings.windowMenuPosition = 7;
    settings.menuImages = true;
    CoolMenu_Defaults();
    settings.defaultsDone = true;
}

int mdiRun(std::string className, std::string caption, std::string toolbarSpec, std::string statusSpec,
           WNDPROC frameHook, WNDPROC childProc, CoolMenuTextProc menuText, CoolMenuTextProc helpText,
           BOOL allowMultiple) {
    // With multiple instances disallowed, an existing window of this class is restored or brought
    // forward, and 0 is returned without creating a frame.
    if (!allowMultiple) {
        if (HWND running = FindWindowA(className.c_str(), nullptr)) {
            if (IsIconic(running)) {
                OpenIcon(running);
            } else if (IsWindowEnabled(running)) {
                SetForegroundWindow(running);
            }
            return 0;
        }
    }
    // One frame per process: a second one would take over the state of the running frame.
    if (state.frame && IsWindow(state.frame)) return 0;
    if (!settings.defaultsDone) mdiInitDefaults();
    // All state from a previous run is cleared before the new frame's callbacks and fonts are
    // stored.
    state = FrameState{};
    state.hook = frameHook;
    state.childProc = childProc;
    state.menuText = menuText;
    state.helpText = helpText;
    state.baseFont = settings.font;
    // An out-of-range fontDpi, zero included, falls back to kBaseDpi.
    state.fontDpi = settings.fontDpi > 0 && settings.fontDpi <= kMaxDpi ? settings.fontDpi : winkit::kBaseDpi;

    HINSTANCE self = instance();
    // The document icon is loaded without LR_SHARED, so the kit must destroy it, which
    // releaseChildIcon does on every exit path. The frame's icons below are shared and are not
    // destroyed.
    state.childIcon = static_cast<HICON>(LoadImageA(self, "ZCHILD", IMAGE_ICON, 16, 16, 0));
    if (!state.childIcon) {
        state.childIcon = static_cast<HICON>(LoadImageA(self, "APP", IMAGE_ICON, 16, 16, 0));
    }
    auto releaseChildIcon = [] {
        if (state.childIcon) DestroyIcon(state.childIcon);
        state.childIcon = nullptr;
    };

    WNDCLASSEXA frameClass{};
    frameClass.cbSize = sizeof frameClass;
    frameClass.style = CS_DBLCLKS;
    frameClass.lpfnWndProc = frameProc;
    frameClass.hInstance = self;
    frameClass.hIcon = static_cast<HICON>(LoadImageA(self, "APP", IMAGE_ICON, 32, 32, LR_SHARED));
    frameClass.hIconSm = static_cast<HICON>(LoadImageA(self, "APP", IMAGE_ICON, 16, 16, LR_SHARED));
    frameClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    frameClass.lpszClassName = className.c_str();
    // A failed registration undoes what was done so far: the child icon, and for the second class
    // the first class too.
    if (!RegisterClassExA(&frameClass)) {
        releaseChildIcon();
        return 0;
    }
    WNDCLASSEXA childClass{};
    childClass.cbSize = sizeof childClass;
    childClass.style = CS_DBLCLKS;
    childClass.lpfnWndProc = childProc ? childProc : DefMDIChildProcA;
    childClass.hInstance = self;
    childClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    childClass.hIcon = state.childIcon;
    childClass.hIconSm = state.childIcon;
    childClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    childClass.lpszClassName = "MDIChild";
    if (!RegisterClassExA(&childClass)) {
        UnregisterClassA(className.c_str(), self);
        releaseChildIcon();
        return 0;
    }

    // The menu comes from settings or the APP resource. It is handed to the frame and destroyed
    // after the loop.
    if (!settings.menu) settings.menu = LoadMenuA(self, "APP");
    if (settings.menu) CoolMenu_InitOwnerDraw(settings.menu, FALSE, FALSE);

    state.toolbarSpec = std::move(toolbarSpec);
    state.statusSpec = std::move(statusSpec);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_TAB_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    // The dock bar class is set up before the frame, because WM_CREATE creates a DockBar32 window;
    // dckInitialize(1) at the end undoes it.
    dckInitialize(0);

    // The zero size is replaced during WM_CREATE by the saved or default placement.
    HWND frame =
        CreateWindowExA(0, className.c_str(), caption.c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                        0, 0, 0, 0, nullptr, settings.menu, self, nullptr);
    int exitCode = 0;
    if (frame) {
        if (!settings.accelerators) settings.accelerators = LoadAcceleratorsA(self, "APP");
        ShowWindow(frame, state.showCommand);
        UpdateWindow(frame);

        MSG message;
        // GetMessageA returns -1 on error, and the > 0 test ends the loop then too. MDI system
        // keys are translated first, then the application's accelerators.
        while (GetMessageA(&message, nullptr, 0, 0) > 0) {
            if (state.client && TranslateMDISysAccel(state.client, &message)) continue;
            if (settings.accelerators && IsWindow(state.frame) &&
                TranslateAcceleratorA(state.frame, settings.accelerators, &message)) {
                continue;
            }
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        if (message.message == WM_QUIT) exitCode = static_cast<int>(message.wParam);
    }

    // A window still alive here means the loop ended for another reason, such as an error or a
    // quit posted by someone else.
    if (frame && IsWindow(frame)) {
        // The loop ended without the frame's own WM_DESTROY: destroy it now and drop the quit
        // message that its destruction posts, so that it cannot end a later loop.
        DestroyWindow(frame);
        MSG quit;
        PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    }
    // Menu, accelerators, icon and image lists are released and the fields cleared, so a later
    // mdiRun loads them afresh.
    if (settings.menu && IsMenu(settings.menu)) DestroyMenu(settings.menu);
    settings.menu = nullptr;
    if (settings.accelerators) DestroyAcceleratorTable(settings.accelerators);
    settings.accelerators = nullptr;
    releaseChildIcon();
    if (state.scaledImages) ImageList_Destroy(state.scaledImages);
    if (state.toolbarImages) ImageList_Destroy(state.toolbarImages);
    coolmenu::setMenuDpi(0);
    // The scaled copy in use is deleted first. Then the application's base font is deleted too
    // unless it is the stock font, so the kit ends up owning the font it was given.
    if (settings.font && settings.font != state.baseFont && settings.font != ansiFont()) DeleteObject(settings.font);
    settings.font = state.baseFont;
    if (settings.font && settings.font != ansiFont()) DeleteObject(settings.font);
    settings.font = nullptr;
    dckInitialize(1);
    UnregisterClassA("MDIChild", self);
    UnregisterClassA(className.c_str(), self);
    // The state is cleared last, so mdiFrameWindow and the other accessors return null after the
    // run.
    state = FrameState{};
    return exitCode;
}

HWND mdiCreateChild(std::string title, std::string className, LPARAM parameter, DWORD extraStyle) {
    // There can be no documents before the frame's client exists.
    if (!state.client) return nullptr;
    MDICREATESTRUCTA create{};
    create.szClass = className.empty() ? "MDIChild" : className.c_str();
    // An empty title is passed as null, and the class defaults to the kit's MDIChild.
    create.szTitle = title.empty() ? nullptr : title.c_str();
    create.hOwner = instance();
    create.x = create.y = create.cx = create.cy = CW_USEDEFAULT;
    create.style = WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_OVERLAPPEDWINDOW | extraStyle;
    // A new document opens maximized while the active one is maximized, keeping the maximized
    // view.
    if (activeIsMaximized()) create.style |= WS_MAXIMIZE;
    create.lParam = parameter;
    HWND document =
        reinterpret_cast<HWND>(SendMessageA(state.client, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&create)));
    if (!document) return nullptr;
    // Created maximised over a maximised document, the new window is sized before it becomes
    // the active one, and wine composes the frame's caption at that moment from the previous
    // document. Setting the window's text again has the caption composed from it, now active.
    if (IsZoomed(document)) {
        const std::string caption = windowText(document, 512);
        SetWindowTextA(document, caption.c_str());
    }
    // The new tab goes last and is selected, its lParam holding the document's handle for
    // tabIndexOf and TCN_SELCHANGE.
    if (state.tabs) {
        std::string text = mdiTabText(windowText(document, 500));
        TCITEMA item{};
        item.mask = TCIF_TEXT | TCIF_PARAM;
        item.pszText = text.data();
        item.lParam = reinterpret_cast<LPARAM>(document);
        int count = static_cast<int>(SendMessageA(state.tabs, TCM_GETITEMCOUNT, 0, 0));
        int index = static_cast<int>(SendMessageA(state.tabs, TCM_INSERTITEMA, count, reinterpret_cast<LPARAM>(&item)));
        SendMessageA(state.tabs, TCM_SETCURSEL, index, 0);
    }
    return document;
}

int mdiCloseAll() {
    // Returns 1 when every document was closed or kept open, and 0 as soon as one answers cancel;
    // the documents after it are not asked.
    int result = 1;
    for (HWND document : documentWindows()) {
        if (!IsWindow(document) || GetParent(document) != state.client) continue;
        MSG pending;
        // One pending message is handled per document, so the interface can update between
        // questions. A WM_QUIT is posted again so the main loop still sees it.
        if (PeekMessageA(&pending, nullptr, 0, 0, PM_REMOVE)) {
            if (pending.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(pending.wParam));  // keep it for the loop
            } else {
                TranslateMessage(&pending);
                DispatchMessageA(&pending);
            }
        }
        // The dispatched message may have destroyed this document.
        if (!IsWindow(document)) continue;
        if (!queryClose(document)) {
            result = 0;
            break;
        }
    }
    return result;
}

std::string mdiWindowMenuText(int id) {
    std::string caption;
    // Only the first nine document ids, kMdiFirstChildId to kMdiFirstChildId + 8, get a caption.
    // The MDI client gives documents those ids, so GetDlgItem finds them; any other id is
    // formatted with an empty caption.
    if (id >= kMdiFirstChildId && id < kMdiFirstChildId + 9 && state.client) {
        if (HWND document = GetDlgItem(state.client, id)) caption = windowText(document, 512);
    }
    return mdiWindowMenuTextFor(id, caption);
}

HWND mdiFrameWindow() { return state.frame; }
HWND mdiClientWindow() { return state.client; }
HWND mdiDockBarWindow() { return state.dockBar; }
HWND mdiStatusBarWindow() { return state.status; }
HWND mdiTabStripWindow() { return state.tabs; }
HWND mdiToolbarWindow() { return state.toolbar; }
// Read from the count kept by the client subclass, not counted from the windows.
int mdiDocumentCount() { return state.documents; }
