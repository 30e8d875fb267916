// The MDI frame in real windows under wine: each test runs mdiRun, drives the frame from a
// thread timer inside its message loop (messages, clicks, mouse moves) and reads back what the
// windows report; the frame is destroyed at the end of the timer body, which ends mdiRun.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <dlgs.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "winkit/dockbar.h"
#include "winkit/mdi.h"

namespace {

// ---- Fixture: one frame run ---------------------------------------------------------------

std::function<void(HWND)> frameBody;
// A document that has no entry here answers IDYES in documentProc. run() clears the map before
// each frame, so answers never carry over between runs.
std::map<HWND, LRESULT> closeAnswers;  // answer of each document to MDIM_QUERYCLOSE
// documentProc appends each document it is asked about, in the order asked. run() empties the list
// before each frame, and a test may clear it partway through to count a second walk on its own.
std::vector<HWND> closeQueries;        // documents asked, in order
// Filled only by frameHook. run() clears it, so every entry comes from the current frame.
std::vector<POINT> doubleClicks;       // WM_LBUTTONDBLCLK points the hook saw
// Set by runBody just before the test body runs and read by the test after mdiRun has returned.
bool frameWasVisibleAtStart = false;
// run() never resets this, so a test must create a document before it reads the value.
LPARAM lastCreationParameter = 0;  // what the last document found in its MDI creation record

// Window procedure of every document the kit creates. It captures the MDI creation parameter and
// answers close queries from closeAnswers. All other messages go to DefMDIChildProcA.
LRESULT CALLBACK documentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // For an MDI child, lpCreateParams of the CREATESTRUCT points to the MDICREATESTRUCT the
    // client was given. Its lParam is the value passed as the third argument of mdiCreateChild.
    if (message == WM_CREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        lastCreationParameter = reinterpret_cast<MDICREATESTRUCTA*>(create->lpCreateParams)->lParam;
    }
    // The close tests expect IDNO and IDYES to close the document and IDCANCEL to stop a close-all
    // walk. They expect IDOK to leave the document open while the walk goes on.
    if (message == MDIM_QUERYCLOSE) {
        closeQueries.push_back(window);
        auto answer = closeAnswers.find(window);
        return answer == closeAnswers.end() ? IDYES : answer->second;
    }
    return DefMDIChildProcA(window, message, wParam, lParam);
}

// Frame procedure handed to mdiRun. It records double clicks and hands every message on to
// DefFrameProcA with the kit's MDI client, so default frame behaviour is kept.
LRESULT CALLBACK frameHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_LBUTTONDBLCLK) {
        // The coordinates are cast through short so negative values keep their sign. For example,
        // an lParam of 0xFFFF0005 gives x 5 and y -1 rather than 65535.
        doubleClicks.push_back(POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
    }
    return DefFrameProcA(window, mdiClientWindow(), message, wParam, lParam);
}

// Menu-text callback. Ids 100 and 120 get fixed pipe-separated texts, matching the items
// buildMenuBar puts in the File menu. Every other id is answered by the kit's own window-menu
// text.
const char* CALLBACK menuText(int id) {
    switch (id) {
        case 100:
            return "&New|Ctrl+N|1";
        case 120:
            return "&Open|Ctrl+O|2";
        default:
            break;
    }
    // The string is static so the returned pointer outlives the call. Each fallback call
    // overwrites it, so a caller must use one text before asking for the next.
    static std::string text;
    text = mdiWindowMenuText(id);
    return text.c_str();
}

// Help-text callback for the status bar and tooltips. Ids 120 to 122 are the toolbar commands in
// FrameRun's toolbar spec. Every other id gets an empty text, and for id 130 the status-bar test
// then expects the default help line.
const char* CALLBACK helpText(int id) {
    switch (id) {
        case 120:
            return "Opens a database";
        case 121:
            return "Saves the layout";
        case 122:
            return "Refreshes the view";
        default:
            return "";
    }
}

// Thread timer callback that runs inside mdiRun's message loop once the frame exists. It runs the
// body and then destroys the frame, which is what makes mdiRun return.
VOID CALLBACK runBody(HWND, UINT, UINT_PTR timer, DWORD) {
    // The timer is killed first so it fires only once. Otherwise a body that pumps messages, for
    // instance by sending WM_CLOSE, would let the 1 ms timer enter runBody again.
    KillTimer(nullptr, timer);
    HWND frame = mdiFrameWindow();
    frameWasVisibleAtStart = frame && IsWindowVisible(frame);
    if (frame && frameBody) frameBody(frame);
    // Clearing the body releases whatever its lambda captured before the frame goes away, and
    // keeps it from running in a later run.
    frameBody = nullptr;
    // A body may already have closed the frame with WM_CLOSE, so the frame is only destroyed if it
    // still exists.
    if (IsWindow(frame)) DestroyWindow(frame);
}

// The menu bar of a small program: the window submenu at position 7, as the kit expects.
HMENU buildMenuBar() {
    // The bar has eight popups, and the Window popup is the eighth, at index 7. Only File gets
    // items: 100 and 120, the ids menuText and helpText answer. The other popups stay empty.
    HMENU bar = CreateMenu();
    const char* titles[] = {"&File", "&Records", "&Indexes", "&Users", "&Log", "&Search", "&Tools", "&Window"};
    for (const char* title : titles) {
        HMENU popup = CreatePopupMenu();
        // The title is compared as a std::string because comparing the const char* directly would
        // compare pointers.
        if (std::string(title) == "&File") {
            AppendMenuA(popup, MF_STRING, 100, "&New");
            AppendMenuA(popup, MF_STRING, 120, "&Open");
        }
        // The popup is attached to the bar, so it is destroyed together with the bar.
        AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), title);
    }
    return bar;
}

// GetTempPathA returns the folder with a trailing backslash, so the name is appended directly. An
// empty name gives the folder itself.
std::string tempPath(const char* name) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + name;
}

// Names of this process's own, so that test runs in other processes do not meet them (a frame
// of the same class elsewhere on the desktop would count as a running instance).
std::string ownName(const char* base) { return base + std::to_string(GetCurrentProcessId()); }

// Settings for one frame run. A test changes the fields it needs and then calls run, possibly
// several times with the same object.
struct FrameRun {
    // Four toolbar entries. The empty entry between "||" becomes a separator at index 2, so
    // command 121 sits at index 1 and command 122 at index 3.
    std::string toolbar = "5,120|1,121||2,122";
    // Three status parts, sized as half the client width, then 100 pixels, then the rest. For a
    // client 600 pixels wide the part edges are 300, 400 and -1.
    std::string status = "Ready,50%|,100|,-1";
    // The process id in the name keeps concurrent test processes from sharing one settings file.
    std::string settingsPath = tempPath((ownName("winkit_frame_test") + ".ini").c_str());
    WNDPROC hook = frameHook;
    CoolMenuTextProc menu = menuText;
    bool menuBar = true;
    bool menuImages = true;

    // Resets the shared records and installs the body, then fills the kit's settings after
    // mdiInitDefaults. It arms a 1 ms thread timer and blocks in mdiRun. mdiRun returns its exit
    // code once runBody has destroyed the frame.
    int run(std::function<void(HWND)> body) {
        closeAnswers.clear();
        closeQueries.clear();
        doubleClicks.clear();
        frameBody = std::move(body);
        mdiInitDefaults();
        mdiSettings().settingsPath = settingsPath;
        // A window destroys its menu when it is destroyed, so every run builds a new bar instead
        // of reusing the last one.
        mdiSettings().menu = menuBar ? buildMenuBar() : nullptr;
        mdiSettings().menuImages = menuImages;
        // With no window, SetTimer chooses the timer id itself and passes it to runBody, which
        // uses it to kill the timer.
        SetTimer(nullptr, 0, 1, runBody);
        // The second-instance test passes TRUE as this last argument to allow several frames. Here
        // FALSE is passed.
        return mdiRun(ownName("WinkitFrameTest"), "Frame test", toolbar, status, hook, documentProc, menu, helpText,
                      FALSE);
    }
};

// Reads a part's text with SB_GETTEXTA into a buffer zeroed beforehand, so a failed read gives an
// empty string.
std::string statusText(int part) {
    char text[256] = {};
    SendMessageA(mdiStatusBarWindow(), SB_GETTEXTA, part, reinterpret_cast<LPARAM>(text));
    return text;
}

// TCIF_TEXT asks for the text only, copied into the 256-byte buffer whose size is given in
// cchTextMax.
std::string tabText(int index) {
    char text[256] = {};
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(mdiTabStripWindow(), TCM_GETITEMA, index, reinterpret_cast<LPARAM>(&item));
    return text;
}

// The kit stores each document's window handle in its tab's lParam. This reads it back so a test
// can match tabs to documents.
HWND tabWindow(int index) {
    TCITEMA item{};
    item.mask = TCIF_PARAM;
    SendMessageA(mdiTabStripWindow(), TCM_GETITEMA, index, reinterpret_cast<LPARAM>(&item));
    return reinterpret_cast<HWND>(item.lParam);
}

// TCM_GETITEMCOUNT gives the number of tabs, so 0 means no documents are shown.
int tabCount() { return static_cast<int>(SendMessageA(mdiTabStripWindow(), TCM_GETITEMCOUNT, 0, 0)); }

// WM_MDIGETACTIVE returns the active document, or null when there is none.
HWND activeDocument() { return reinterpret_cast<HWND>(SendMessageA(mdiClientWindow(), WM_MDIGETACTIVE, 0, 0)); }

// GetWindowRect gives screen coordinates. MapWindowPoints from the desktop (null) treats the RECT
// as two POINTs and converts both corners into the parent's client coordinates.
RECT windowRectIn(HWND window, HWND parent) {
    RECT rect;
    GetWindowRect(window, &rect);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Sizes the frame so that its client area is exactly width pixels wide.
void setClientWidth(HWND frame, int width) {
    RECT window, client;
    GetWindowRect(frame, &window);
    GetClientRect(frame, &client);
    // outer is the frame's border and scroll overhead, the window width minus the client width.
    // For example, a 616-pixel window with a 600-pixel client gives 16, so asking for 800 sets the
    // window to 816.
    int outer = (window.right - window.left) - client.right;
    // The height is always set to 500 and the position is kept, so only the width is under the
    // test's control.
    SetWindowPos(frame, nullptr, 0, 0, width + outer, 500, SWP_NOZORDER | SWP_NOMOVE);
}

// The file is deleted first so each case starts with only the one key written. A null value leaves
// no file at all.
void writeSettings(const std::string& path, const char* value) {
    DeleteFileA(path.c_str());
    if (value) WritePrivateProfileStringA("Position", "MainWindow", value, path.c_str());
}

// The default is empty, so a missing file or key reads back as an empty string.
std::string readSetting(const std::string& path) {
    char value[256] = {};
    GetPrivateProfileStringA("Position", "MainWindow", "", value, sizeof value, path.c_str());
    return value;
}

}  // namespace

// ---- Start-up and layout ----------------------------------------------------------------------

TEST(MdiFrame, BuildsDockBarToolbarTabsAndStatusBarAroundTheClient) {
    // Checks the window tree mdiRun builds: control ids, the dock bar's two bands, toolbar
    // buttons, and the client's place between the dock bar and the status bar.
    FrameRun run;
    int exitCode = run.run([](HWND frame) {
        // The test looks up the frame's children by fixed control ids: 10000 for the dock bar,
        // 3244 for the MDI client, 10004 for the status bar.
        HWND bar = GetDlgItem(frame, 10000);
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar, mdiDockBarWindow());
        char name[64] = {};
        GetClassNameA(bar, name, sizeof name);
        EXPECT_STREQ(name, "DockBar32");
        EXPECT_TRUE(GetWindowLongA(bar, GWL_STYLE) & DCKS_LOCKED);
        EXPECT_EQ(GetDlgItem(frame, 3244), mdiClientWindow());
        EXPECT_EQ(GetDlgItem(frame, 10004), mdiStatusBarWindow());

        // Two bands: the toolbar, then the tabs on a row of their own across the whole bar.
        ASSERT_EQ(SendMessageA(bar, DCKM_GETCOUNT, 0, 0), 2);
        DCKBAND toolbarBand{}, tabsBand{};
        SendMessageA(bar, DCKM_GETBAND, 0, reinterpret_cast<LPARAM>(&toolbarBand));
        SendMessageA(bar, DCKM_GETBAND, 1, reinterpret_cast<LPARAM>(&tabsBand));
        EXPECT_EQ(toolbarBand.id, 10003u);
        EXPECT_STREQ(toolbarBand.caption, "&ToolBar");
        // Only the low ten bits of the band flags are compared.
        EXPECT_EQ(toolbarBand.flags & 0x3ff, 401u);
        DWORD buttonSize = static_cast<DWORD>(SendMessageA(mdiToolbarWindow(), TB_GETBUTTONSIZE, 0, 0));
        // Four entries from the toolbar spec times the button width.
        EXPECT_EQ(toolbarBand.width, 4 * LOWORD(buttonSize));  // separators count
        EXPECT_EQ(toolbarBand.height, HIWORD(buttonSize));
        EXPECT_EQ(tabsBand.id, 10005u);
        EXPECT_STREQ(tabsBand.caption, "&Documents");
        EXPECT_EQ(tabsBand.flags & 0x3ff, 409u);
        EXPECT_EQ(tabsBand.width, -1);
        EXPECT_EQ(tabsBand.height, 30);
        EXPECT_EQ(GetParent(mdiToolbarWindow()), bar);
        EXPECT_EQ(GetParent(mdiTabStripWindow()), bar);

        // Toolbar buttons from the toolbar text: "5,120" is image 4, command 120, enabled, style 0.
        ASSERT_EQ(SendMessageA(mdiToolbarWindow(), TB_BUTTONCOUNT, 0, 0), 4);
        TBBUTTON button{};
        SendMessageA(mdiToolbarWindow(), TB_GETBUTTON, 0, reinterpret_cast<LPARAM>(&button));
        EXPECT_EQ(button.iBitmap, 4);
        EXPECT_EQ(button.idCommand, 120);
        EXPECT_EQ(button.fsState, TBSTATE_ENABLED);
        EXPECT_EQ(button.fsStyle, 0);
        SendMessageA(mdiToolbarWindow(), TB_GETBUTTON, 2, reinterpret_cast<LPARAM>(&button));
        EXPECT_EQ(button.fsStyle, BTNS_SEP);

        // The MDI client fills the space between the dock bar and the status bar.
        RECT client, dock = windowRectIn(bar, frame), status = windowRectIn(mdiStatusBarWindow(), frame);
        GetClientRect(frame, &client);
        RECT mdi = windowRectIn(mdiClientWindow(), frame);
        // The tabs band alone is 30 pixels high, so a bottom edge below 30 shows the toolbar row
        // sits above the tabs.
        EXPECT_GT(dock.bottom, 30);
        EXPECT_EQ(mdi.top, dock.bottom);
        EXPECT_EQ(mdi.bottom, status.top);
        EXPECT_EQ(mdi.left, 0);
        EXPECT_EQ(mdi.right, client.right);
        EXPECT_EQ(status.bottom, client.bottom);
    });
    // Read after mdiRun has returned; runBody recorded it before the body ran.
    EXPECT_TRUE(frameWasVisibleAtStart);
    // The exit code comes from mdiRun after runBody destroyed the frame.
    EXPECT_EQ(exitCode, 0);
}

TEST(MdiFrame, StatusPartsFollowTheClientWidth) {
    FrameRun run;
    run.run([](HWND frame) {
        // With FrameRun's status spec "Ready,50%|,100|,-1", the first edge is half the client
        // width and the second is 100 pixels further on.
        setClientWidth(frame, 600);
        int edges[8] = {};
        // SB_GETPARTS with a count of 8 fills at most eight edges and returns the real number of
        // parts.
        ASSERT_EQ(SendMessageA(mdiStatusBarWindow(), SB_GETPARTS, 8, reinterpret_cast<LPARAM>(edges)), 3);
        EXPECT_EQ(edges[0], 300);
        EXPECT_EQ(edges[1], 400);
        EXPECT_EQ(edges[2], -1);
        // Resizing the frame recomputes the edges: 800 gives 400 and 500.
        setClientWidth(frame, 800);
        SendMessageA(mdiStatusBarWindow(), SB_GETPARTS, 8, reinterpret_cast<LPARAM>(edges));
        EXPECT_EQ(edges[0], 400);
        EXPECT_EQ(edges[1], 500);
        // Part 0 starts with the help line of the empty menu selection.
        EXPECT_EQ(statusText(0), "For Help, press F1");
    });

    // The settings change applies only to the next call of run on the same FrameRun.
    run.status = "|-1";  // the explorer's spec: the status bar keeps one part
    // With a part count of 0, SB_GETPARTS returns only the number of parts.
    run.run([](HWND) { EXPECT_EQ(SendMessageA(mdiStatusBarWindow(), SB_GETPARTS, 0, 0), 1); });
}

// What the frame's sizes are at the DPI of the moment.
struct FrameMetrics {
    // As the dock bar reports it through DCKM_GETDPI.
    int dockDpi = 0;
    int buttonWidth = 0, buttonHeight = 0;  // toolbar buttons
    int imageSize = 0;                      // toolbar images
    int tabsX = 0;                          // margin + gripper before the tab strip
    // Height of band 1, the document tabs.
    int tabsBandHeight = 0;
    // Outer height of the status bar window in the frame's client area.
    int statusHeight = 0;
    int secondPartWidth = 0;  // 100 pixels at 96 DPI
    int fontHeight = 0;       // of the kit's font, in pixels
    int menuItemHeight = 0;   // an owner-drawn menu item with an image
    // Font of a control inside a document, as WM_GETFONT returns it.
    HFONT documentFont = nullptr;
};

// Collects the sizes the DPI test compares: it queries the dock bar, toolbar, tab strip and status
// bar, measures the kit's font, and asks the frame to measure an owner-drawn menu item.
FrameMetrics frameMetrics(HWND frame, HWND documentList) {
    FrameMetrics m;
    m.dockDpi = static_cast<int>(SendMessageA(mdiDockBarWindow(), DCKM_GETDPI, 0, 0));
    DWORD buttonSize = static_cast<DWORD>(SendMessageA(mdiToolbarWindow(), TB_GETBUTTONSIZE, 0, 0));
    m.buttonWidth = LOWORD(buttonSize);
    m.buttonHeight = HIWORD(buttonSize);
    auto images = reinterpret_cast<HIMAGELIST>(SendMessageA(mdiToolbarWindow(), TB_GETIMAGELIST, 0, 0));
    // width only receives the icon width that ImageList_GetIconSize also returns. If the toolbar
    // has no image list, imageSize stays 0.
    int width = 0;
    if (images) ImageList_GetIconSize(images, &width, &m.imageSize);
    // Taken in the dock bar's client coordinates, so it is the space before the strip inside the
    // bar.
    m.tabsX = windowRectIn(mdiTabStripWindow(), mdiDockBarWindow()).left;
    DCKBAND tabs{};
    SendMessageA(mdiDockBarWindow(), DCKM_GETBAND, 1, reinterpret_cast<LPARAM>(&tabs));
    m.tabsBandHeight = tabs.height;
    RECT status = windowRectIn(mdiStatusBarWindow(), frame);
    m.statusHeight = status.bottom - status.top;
    int edges[8] = {};
    SendMessageA(mdiStatusBarWindow(), SB_GETPARTS, 8, reinterpret_cast<LPARAM>(edges));
    // The width of the 100-pixel status part, from the difference of its two edges.
    m.secondPartWidth = edges[1] - edges[0];
    HDC screen = GetDC(nullptr);
    // The font is selected into a screen DC to read its metrics. The previous object is put back
    // before the DC is released.
    HGDIOBJ old = SelectObject(screen, mdiSettings().font);
    TEXTMETRICA text{};
    GetTextMetricsA(screen, &text);
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
    m.fontHeight = text.tmHeight;
    // Sends the frame the message a menu would send for owner-drawn item 100, which has an image
    // in menuText.
    MEASUREITEMSTRUCT item{};
    item.CtlType = ODT_MENU;
    item.itemID = 100;
    SendMessageA(frame, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&item));
    m.menuItemHeight = static_cast<int>(item.itemHeight);
    m.documentFont = reinterpret_cast<HFONT>(SendMessageA(documentList, WM_GETFONT, 0, 0));
    return m;
}

// The DPI-changed message that the system sends a per-monitor aware frame moved to a screen of
// another DPI: the new DPI and the rectangle it suggests.
void changeDpi(HWND frame, int dpi, const RECT& suggested) {
    // WM_DPICHANGED carries the new DPI in both words of wParam and a pointer to the suggested
    // window rectangle in lParam. SendMessageA is synchronous, so the caller's rectangle stays
    // valid during the call.
    SendMessageA(frame, 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
}

// Creates a document containing a list box that uses the kit's font. It then moves the frame
// through 144 and 192 DPI and back to 96, comparing metrics against the starting values each time.
TEST(MdiFrame, FollowsTheWindowDpiWhenItChanges) {
    FrameRun run;
    run.run([](HWND frame) {
        HWND document = mdiCreateChild("Document", "", 0, 0);
        ASSERT_TRUE(document);
        HWND list = CreateWindowExA(0, "LISTBOX", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, document, nullptr,
                                    GetModuleHandleA(nullptr), nullptr);
        SendMessageA(list, WM_SETFONT, reinterpret_cast<WPARAM>(mdiSettings().font), 0);
        const FrameMetrics at96 = frameMetrics(frame, list);
        EXPECT_EQ(at96.dockDpi, 96);
        EXPECT_EQ(at96.imageSize, 16);
        // At 96 DPI, 4 pixels of margin plus 10 of gripper.
        EXPECT_EQ(at96.tabsX, 4 + 10);
        EXPECT_EQ(at96.tabsBandHeight, 30);

        for (int dpi : {144, 192}) {
            SCOPED_TRACE(dpi);
            // 4 by 3 inches at the new DPI: 576 by 432 pixels at 144 and 768 by 576 at 192, both
            // placed at 40, 30.
            const RECT suggested{40, 30, 40 + 4 * dpi, 30 + 3 * dpi};  // within the 1280 x 1024 screen
            changeDpi(frame, dpi, suggested);
            RECT placed;
            GetWindowRect(frame, &placed);
            // The frame is expected to take exactly the rectangle the message suggested.
            EXPECT_TRUE(EqualRect(&placed, &suggested));
            const FrameMetrics now = frameMetrics(frame, list);
            // Scales with half-up rounding. For example, at 144 DPI scaled(1) is (144 + 48) / 96 =
            // 2 and scaled(16) is 24. At 192 DPI scaled(30) is 60.
            auto scaled = [dpi](int pixels) { return (pixels * dpi + 48) / 96; };
            EXPECT_EQ(now.dockDpi, dpi);
            EXPECT_EQ(now.imageSize, scaled(16));
            // Buttons must grow at least as much as their images: at 144 DPI, by 8 pixels over the
            // 96-DPI width.
            EXPECT_GE(now.buttonWidth, at96.buttonWidth + scaled(16) - 16);
            EXPECT_GE(now.buttonHeight, at96.buttonHeight + scaled(16) - 16);
            EXPECT_EQ(now.tabsX, scaled(4) + scaled(10));
            EXPECT_EQ(now.tabsBandHeight, scaled(30));
            EXPECT_EQ(now.secondPartWidth, scaled(100));
            EXPECT_GT(now.fontHeight, at96.fontHeight);
            EXPECT_GT(now.statusHeight, at96.statusHeight);
            // A menu item with an image is at least as tall as the scaled 16-pixel image.
            EXPECT_GE(now.menuItemHeight, scaled(16));
            EXPECT_GT(now.menuItemHeight, at96.menuItemHeight);
            // The document's list used the kit's font and got the scaled one with the frame.
            EXPECT_EQ(now.documentFont, mdiSettings().font);
        }

        // Back at 96 DPI everything is as it was at the start.
        const RECT suggested{40, 30, 900, 700};
        changeDpi(frame, 96, suggested);
        const FrameMetrics back = frameMetrics(frame, list);
        EXPECT_EQ(back.dockDpi, 96);
        EXPECT_EQ(back.buttonWidth, at96.buttonWidth);
        EXPECT_EQ(back.buttonHeight, at96.buttonHeight);
        EXPECT_EQ(back.imageSize, 16);
        EXPECT_EQ(back.tabsX, at96.tabsX);
        EXPECT_EQ(back.statusHeight, at96.statusHeight);
        EXPECT_EQ(back.fontHeight, at96.fontHeight);
        EXPECT_EQ(back.menuItemHeight, at96.menuItemHeight);
        // The handle must match the one the list had at the start.
        EXPECT_EQ(back.documentFont, at96.documentFont);
    });
}

// Each case writes a stored position, starts a frame, checks the resulting placement, then closes
// the frame with WM_CLOSE and reads back what was written.
TEST(MdiFrame, RestoresAndRemembersThePosition) {
    struct Case {
        const char* stored;
        bool maximized;
        RECT normal;
    };
    const Case cases[] = {
        {"10 20 810 620 3", true, {10, 20, 810, 620}},
        {"30 40 630 540 0", false, {30, 40, 630, 540}},
        {"30 40 630", false, {0, 0, 0, 0}},  // unreadable: the work area less 50 pixels
    };
    FrameRun run;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        writeSettings(run.settingsPath, c.stored);
        run.run([&](HWND frame) {
            EXPECT_EQ(IsZoomed(frame) != FALSE, c.maximized);
            EXPECT_TRUE(IsWindowVisible(frame));
            WINDOWPLACEMENT placement{};
            placement.length = sizeof placement;
            GetWindowPlacement(frame, &placement);
            RECT expected = c.normal;
            // For the unreadable case the expected rectangle is the work area shrunk by 50 pixels
            // on each side.
            if (expected.right == 0) {
                SystemParametersInfoA(SPI_GETWORKAREA, 0, &expected, 0);
                InflateRect(&expected, -50, -50);
            }
            EXPECT_EQ(placement.rcNormalPosition.left, expected.left);
            EXPECT_EQ(placement.rcNormalPosition.top, expected.top);
            EXPECT_EQ(placement.rcNormalPosition.right, expected.right);
            EXPECT_EQ(placement.rcNormalPosition.bottom, expected.bottom);
            // Moves the frame to 15, 25 with a size of 500 by 400, which must be stored as 15 25
            // 515 425. The maximised case is left alone, so its stored normal rectangle is
            // unchanged.
            if (!c.maximized) SetWindowPos(frame, nullptr, 15, 25, 500, 400, SWP_NOZORDER);
            SendMessageA(frame, WM_CLOSE, 0, 0);  // writes the position, then the frame ends
        });
        // The maximised frame writes back its original value, and a moved normal frame writes its
        // new rectangle with 1 as the fifth number.
        EXPECT_EQ(readSetting(run.settingsPath), c.maximized ? "10 20 810 620 3" : "15 25 515 425 1");
    }

    // Without a settings file nothing is written: the frame never creates it.
    writeSettings(run.settingsPath, nullptr);
    run.run([](HWND frame) { SendMessageA(frame, WM_CLOSE, 0, 0); });
    // After the frame has closed, the settings file must still not exist.
    EXPECT_EQ(GetFileAttributesA(run.settingsPath.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(MdiFrame, SecondInstanceIsBroughtForwardInsteadOfStarting) {
    FrameRun run;
    run.run([](HWND frame) {
        // A nested mdiRun with the same class, from inside the running frame's message loop, must
        // return 0 at once.
        EXPECT_EQ(mdiRun(ownName("WinkitFrameTest"), "Second", "", "", nullptr, nullptr, nullptr, nullptr, FALSE), 0);
        // Nor does a second frame start in the same process, even when several are allowed.
        EXPECT_EQ(mdiRun("WinkitOtherFrame", "Other", "", "", nullptr, nullptr, nullptr, nullptr, TRUE), 0);
        // The nested calls leave the kit's frame handle and window in place.
        EXPECT_EQ(mdiFrameWindow(), frame);
        EXPECT_TRUE(IsWindow(frame));
    });
}

// Runs with empty toolbar and status specs and no menu bar, and checks that documents and tabs
// still work.
TEST(MdiFrame, RunsWithoutMenuToolbarOrStatusSpec) {
    FrameRun run;
    run.toolbar = "";
    run.status = "";
    run.menuBar = false;  // and the program has no "APP" menu resource
    run.run([](HWND frame) {
        EXPECT_EQ(GetMenu(frame), nullptr);
        EXPECT_EQ(mdiToolbarWindow(), nullptr);
        // With no toolbar, the tabs band is the only band left.
        EXPECT_EQ(SendMessageA(mdiDockBarWindow(), DCKM_GETCOUNT, 0, 0), 1);  // the tabs alone
        // An empty status spec still gives one part.
        EXPECT_EQ(SendMessageA(mdiStatusBarWindow(), SB_GETPARTS, 0, 0), 1);
        EXPECT_TRUE(mdiCreateChild("doc", "", 0, 0));
        EXPECT_EQ(tabCount(), 1);
    });
}

// Creates two popups owned by the frame, one with WS_EX_TOOLWINDOW, and checks how each follows
// EnableWindow on the frame.
TEST(MdiFrame, ToolWindowsFollowTheFrameEnabling) {
    FrameRun run;
    run.run([](HWND frame) {
        // Giving a popup the frame as its parent makes the frame its owner.
        HWND palette = CreateWindowExA(WS_EX_TOOLWINDOW, "STATIC", "palette", WS_POPUP | WS_CAPTION, 10, 10, 100, 60,
                                       frame, nullptr, nullptr, nullptr);
        HWND other = CreateWindowExA(0, "STATIC", "other", WS_POPUP, 10, 10, 100, 60, frame, nullptr, nullptr, nullptr);
        EnableWindow(frame, FALSE);
        // Disabling the frame disables the owned tool window, but not the plain popup.
        EXPECT_FALSE(IsWindowEnabled(palette));
        EXPECT_TRUE(IsWindowEnabled(other));
        EnableWindow(frame, TRUE);
        EXPECT_TRUE(IsWindowEnabled(palette));
        DestroyWindow(palette);
        DestroyWindow(other);
    });
}

// ---- Documents, tabs and the window menu ------------------------------------------------------

TEST(MdiFrame, DocumentTabsFollowCreationActivationAndDestruction) {
    FrameRun run;
    run.run([](HWND frame) {
        // The tab shows only the file name. A name longer than 30 characters is cut to 30 plus
        // "...", while "two.kvr" is shown whole.
        std::string longName = "abcdefghijklmnopqrstuvwxyz0123456789ABCDE.kvr";  // 45 characters
        HWND first = mdiCreateChild("C:\\data\\sub\\" + longName, "", 0, 0);
        HWND second = mdiCreateChild("C:\\data\\two.kvr", "", 0, 0);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(mdiDocumentCount(), 2);
        ASSERT_EQ(tabCount(), 2);
        EXPECT_EQ(tabText(0), longName.substr(0, 30) + "...");
        EXPECT_EQ(tabText(1), "two.kvr");
        EXPECT_EQ(tabWindow(0), first);
        EXPECT_EQ(tabWindow(1), second);
        // The document created last is the active one, so its tab at index 1 is selected.
        EXPECT_EQ(SendMessageA(mdiTabStripWindow(), TCM_GETCURSEL, 0, 0), 1);
        // Window-menu id 12000 is the first document's entry: a mnemonic number and its full path.
        EXPECT_EQ(mdiWindowMenuText(12000), "&1 C:\\data\\sub\\" + longName);

        // Clicking the first tab activates its document.
        RECT item;
        SendMessageA(mdiTabStripWindow(), TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item));
        // The centre of the first tab, in the strip's client coordinates. A down and up message
        // pair sent there acts as a click.
        LPARAM at = MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
        SendMessageA(mdiTabStripWindow(), WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageA(mdiTabStripWindow(), WM_LBUTTONUP, 0, at);
        EXPECT_EQ(activeDocument(), first);

        // The focus moving into a document selects its tab.
        SetFocus(mdiClientWindow());
        SetFocus(second);
        EXPECT_EQ(SendMessageA(mdiTabStripWindow(), TCM_GETCURSEL, 0, 0), 1);

        // A destroy request for a window that is no document changes nothing.
        HWND stranger = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        SendMessageA(mdiClientWindow(), WM_MDIDESTROY, reinterpret_cast<WPARAM>(stranger), 0);
        EXPECT_EQ(mdiDocumentCount(), 2);
        DestroyWindow(stranger);

        // Destroying a document removes its tab.
        SendMessageA(mdiClientWindow(), WM_MDIDESTROY, reinterpret_cast<WPARAM>(first), 0);
        EXPECT_EQ(mdiDocumentCount(), 1);
        ASSERT_EQ(tabCount(), 1);
        EXPECT_EQ(tabWindow(0), second);

        // A double click on the empty client area reaches the frame in frame coordinates.
        RECT client = windowRectIn(mdiClientWindow(), frame);
        // (5, 7) in the client's coordinates. The hook must see the point mapped into frame
        // coordinates, below the client's top edge.
        SendMessageA(mdiClientWindow(), WM_LBUTTONDBLCLK, 0, MAKELPARAM(5, 7));
        ASSERT_EQ(doubleClicks.size(), 1u);
        POINT expected{5, 7};
        MapWindowPoints(mdiClientWindow(), frame, &expected, 1);
        EXPECT_EQ(doubleClicks[0].x, expected.x);
        EXPECT_EQ(doubleClicks[0].y, expected.y);
        EXPECT_GE(doubleClicks[0].y, client.top);
    });
}

// Checks that mdiCreateChild passes its third argument through the MDI creation record, and that a
// new document follows an already maximised one.
TEST(MdiFrame, NewDocumentsPassTheirParameterAndFollowAMaximisedOne) {
    FrameRun run;
    run.run([](HWND frame) {
        HWND first = mdiCreateChild("first", "", 1234, WS_MAXIMIZE);
        // documentProc stored this value from WM_CREATE of the document just created.
        EXPECT_EQ(lastCreationParameter, 1234);
        ASSERT_TRUE(first);
        EXPECT_TRUE(IsZoomed(first));
        // A maximised document puts its system menu first in the menu bar: the window menu
        // moves one further and is still the one the frame prepares.
        HMENU windowMenu = GetSubMenu(GetMenu(frame), 8);
        ASSERT_TRUE(windowMenu);
        EXPECT_FALSE(GetMenuState(windowMenu, 11005, MF_BYCOMMAND) & MF_GRAYED);
        // The lParam of WM_INITMENUPOPUP is the popup's position in the bar, here 8 because the
        // maximised document's menu comes first.
        SendMessageA(frame, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(windowMenu), 8);
        // With one document, 11005 becomes grayed once the frame prepares the menu; the
        // window-menu test also grays it below two documents.
        EXPECT_TRUE(GetMenuState(windowMenu, 11005, MF_BYCOMMAND) & MF_GRAYED);
        EXPECT_FALSE(GetMenuState(windowMenu, 11004, MF_BYCOMMAND) & MF_GRAYED);
        HWND second = mdiCreateChild("second", "", 5678, 0);
        EXPECT_EQ(lastCreationParameter, 5678);
        // This document was created without WS_MAXIMIZE but opens maximised because the active one
        // is.
        EXPECT_TRUE(IsZoomed(second));
    });
}

// Fills the frame with 100 documents, checks that one more is refused, then closes them all and
// checks there is room again.
TEST(MdiFrame, RefusesTheHundredAndFirstDocument) {
    FrameRun run;
    run.run([](HWND) {
        for (int i = 0; i < 100; ++i) ASSERT_TRUE(mdiCreateChild("doc" + std::to_string(i), "", 0, 0)) << i;
        // The 101st request returns null and adds neither a document nor a tab.
        EXPECT_EQ(mdiCreateChild("one too many", "", 0, 0), nullptr);
        EXPECT_EQ(mdiDocumentCount(), 100);
        EXPECT_EQ(tabCount(), 100);
        // No document has an entry in closeAnswers, so each answers IDYES. All of them close and
        // mdiCloseAll returns 1.
        EXPECT_EQ(mdiCloseAll(), 1);
        EXPECT_EQ(mdiDocumentCount(), 0);
        EXPECT_EQ(tabCount(), 0);
        EXPECT_TRUE(mdiCreateChild("room again", "", 0, 0));
    });
}

// Checks the order of the Window popup's first ten items, their graying for 0, 1 and 2 documents,
// owner drawing, mnemonics, and the Next and Minimize commands.
TEST(MdiFrame, WindowMenuCommandsAndTheirEnabling) {
    FrameRun run;
    run.run([](HWND frame) {
        HMENU windowMenu = GetSubMenu(GetMenu(frame), 7);
        ASSERT_TRUE(windowMenu);
        // Expected ids of the first ten items in menu order. The test requires at least ten items,
        // so more may follow them.
        const UINT order[] = {11003, 11004, 11008, 11005, 11006, 11009, 11000, 11001, 11002, 11007};
        ASSERT_GE(GetMenuItemCount(windowMenu), 10);
        for (int i = 0; i < 10; ++i) EXPECT_EQ(GetMenuItemID(windowMenu, i), order[i]) << i;

        auto grayed = [&](UINT id) { return (GetMenuState(windowMenu, id, MF_BYCOMMAND) & MF_GRAYED) != 0; };
        const UINT commands[] = {11000, 11001, 11002, 11003, 11004, 11007};
        // The frame is asked to prepare the menu again after each new document, because the
        // graying is only set when the popup is prepared.
        for (int documents = 0; documents <= 2; ++documents) {
            SCOPED_TRACE(documents);
            if (documents > 0) mdiCreateChild("doc", "", 0, 0);
            SendMessageA(frame, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(windowMenu), 7);
            for (UINT id : commands) EXPECT_EQ(grayed(id), documents == 0) << id;
            // 11005 and 11006 need at least two documents; the other commands need at least one.
            EXPECT_EQ(grayed(11005), documents < 2);
            EXPECT_EQ(grayed(11006), documents < 2);
        }

        // The popup is owner-drawn from then on, its texts coming from the menu-text callback.
        MENUITEMINFOA info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE;
        GetMenuItemInfoA(windowMenu, 11004, FALSE, &info);
        EXPECT_TRUE(info.fType & MFT_OWNERDRAW);
        // Mnemonics are answered from the callback's texts: "Close &All" is at position 1.
        EXPECT_EQ(SendMessageA(frame, WM_MENUCHAR, MAKEWPARAM('a', MF_POPUP), reinterpret_cast<LPARAM>(windowMenu)),
                  MAKELRESULT(1, MNC_EXECUTE));
        // The fields in order are CtlType, CtlID, itemID, itemWidth, itemHeight and itemData. Only
        // the type and id are set.
        MEASUREITEMSTRUCT measure{ODT_MENU, 0, 11004, 0, 0, 0};
        // The frame returns 1 for a menu item it measures itself and fills in a width.
        EXPECT_EQ(SendMessageA(frame, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measure)), 1);
        EXPECT_GT(measure.itemWidth, 0u);

        // Next activates another document; Minimize minimises every document.
        HWND before = activeDocument();
        // 11005 is the command that must change the active document.
        SendMessageA(frame, WM_COMMAND, 11005, 0);
        EXPECT_NE(activeDocument(), before);
        SendMessageA(frame, WM_COMMAND, 11007, 0);
        for (HWND d = GetWindow(mdiClientWindow(), GW_CHILD); d; d = GetWindow(d, GW_HWNDNEXT)) {
            // Only visible documents are checked for being minimised.
            if (GetParent(d) == mdiClientWindow() && IsWindowVisible(d)) {
                EXPECT_TRUE(IsIconic(d));
            }
        }
    });
}

namespace {

// Draws menu item 100 ("&New|Ctrl+N|1") through the frame and returns its image column.
std::vector<COLORREF> drawnImageColumn(HWND frame) {
    // The item is drawn into a 160 by 24 memory bitmap compatible with the screen. Only the left
    // 24 by 24 pixels, 576 values, are read back row by row.
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 160, 24);
    HGDIOBJ old = SelectObject(memory, bitmap);
    DRAWITEMSTRUCT draw{};
    draw.CtlType = ODT_MENU;
    draw.itemID = 100;
    draw.itemAction = ODA_DRAWENTIRE;
    // For ODT_MENU, hwndItem carries the handle of the menu holding the item, here the File popup.
    draw.hwndItem = reinterpret_cast<HWND>(GetSubMenu(GetMenu(frame), 0));
    draw.hDC = memory;
    draw.rcItem = RECT{0, 0, 160, 24};
    // The frame returns 1 when it has drawn the item itself.
    EXPECT_EQ(SendMessageA(frame, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&draw)), 1);
    std::vector<COLORREF> pixels;
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 24; ++x) pixels.push_back(GetPixel(memory, x, y));
    }
    // The old bitmap is selected back before the bitmap is deleted.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pixels;
}

}  // namespace

// Draws the same menu item with menuImages on and then off, and compares the two image columns
// pixel by pixel.
TEST(MdiFrame, MenuItemsShowImagesOnlyWhenMenuImagesAreOn) {
    FrameRun run;
    std::vector<COLORREF> withImages, without;
    run.run([&](HWND frame) { withImages = drawnImageColumn(frame); });
    run.menuImages = false;
    run.run([&](HWND frame) { without = drawnImageColumn(frame); });
    ASSERT_EQ(withImages.size(), without.size());
    // Without images the column is one plain colour; with them the picture differs from it.
    for (COLORREF pixel : without) EXPECT_EQ(pixel, without[0]);
    size_t differing = 0;
    for (size_t i = 0; i < withImages.size(); ++i) differing += withImages[i] != without[i];
    // More than 40 of the 576 pixels must differ, so an image was drawn and not just a few stray
    // pixels.
    EXPECT_GT(differing, 40u);
}

// ---- Closing --------------------------------------------------------------------------------

TEST(MdiFrame, CloseAllStopsAtTheDocumentThatCancels) {
    // Three documents are closed by mdiCloseAll with a cancel from the second one asked. A second
    // walk then checks that an IDOK answer keeps a document open.
    FrameRun run;
    run.run([](HWND) {
        HWND docs[3];
        for (int i = 0; i < 3; ++i) docs[i] = mdiCreateChild("doc" + std::to_string(i), "", 0, 0);
        // The walk asks in window order; let the second document asked cancel.
        std::vector<HWND> order;
        for (HWND d = GetWindow(mdiClientWindow(), GW_CHILD); d; d = GetWindow(d, GW_HWNDNEXT)) {
            if (GetParent(d) == mdiClientWindow()) order.push_back(d);
        }
        ASSERT_EQ(order.size(), 3u);
        // The first document asked answers IDNO and closes. The second answers IDCANCEL, which
        // ends the walk, so the third is never asked.
        closeAnswers[order[0]] = IDNO;
        closeAnswers[order[1]] = IDCANCEL;
        // A cancelled walk returns 0.
        EXPECT_EQ(mdiCloseAll(), 0);
        EXPECT_EQ(closeQueries, (std::vector<HWND>{order[0], order[1]}));
        EXPECT_FALSE(IsWindow(order[0]));
        EXPECT_TRUE(IsWindow(order[1]));
        EXPECT_TRUE(IsWindow(order[2]));
        EXPECT_EQ(mdiDocumentCount(), 2);
        EXPECT_EQ(tabCount(), 2);

        // Any other answer keeps a document open and the walk goes on.
        closeQueries.clear();
        // IDOK keeps order[1] open, IDYES closes order[2], and the walk still reports success.
        closeAnswers[order[1]] = IDOK;
        closeAnswers[order[2]] = IDYES;
        EXPECT_EQ(mdiCloseAll(), 1);
        EXPECT_EQ(closeQueries.size(), 2u);
        EXPECT_TRUE(IsWindow(order[1]));
        EXPECT_FALSE(IsWindow(order[2]));
        (void)docs;
    });
}

// Checks that command 11003 asks the active document first: IDCANCEL keeps it, and IDNO lets it
// close.
TEST(MdiFrame, CloseCommandAsksTheActiveDocument) {
    FrameRun run;
    run.run([](HWND frame) {
        HWND doc = mdiCreateChild("doc", "", 0, 0);
        closeAnswers[doc] = IDCANCEL;
        // With one document open, 11003 goes to the active one, which answers IDCANCEL and stays.
        SendMessageA(frame, WM_COMMAND, 11003, 0);
        EXPECT_TRUE(IsWindow(doc));
        closeAnswers[doc] = IDNO;
        SendMessageA(frame, WM_COMMAND, 11003, 0);
        EXPECT_FALSE(IsWindow(doc));
        EXPECT_EQ(tabCount(), 0);
        // One query for each of the two commands.
        EXPECT_EQ(closeQueries.size(), 2u);
    });
}

// ---- Status-bar help ----------------------------------------------------------------------------

TEST(MdiFrame, StatusBarShowsMenuToolbarAndDragHelp) {
    // Drives menu selection, toolbar hovering, tooltip requests and dock-bar drag notifications,
    // and reads the help line in status part 0 after each.
    FrameRun run;
    run.run([](HWND frame) {
        struct Case {
            UINT id;
            const char* shown;
        };
        const Case menuCases[] = {
            {11004, "Closes all open windows"},
            {12002, "Activates this window"},
            {120, "Opens a database"},    // from the application's callback
            {130, "For Help, press F1"},  // the callback has nothing
        };
        for (const Case& c : menuCases) {
            // MF_HILITE is passed in the high word of wParam as the flags, with the item id in the
            // low word.
            SendMessageA(frame, WM_MENUSELECT, MAKEWPARAM(c.id, MF_HILITE), 0);
            EXPECT_EQ(statusText(0), c.shown) << c.id;
        }

        // Hovering toolbar buttons: an enabled one shows its help, a disabled one and leaving
        // the toolbar show the default line.
        HWND toolbar = mdiToolbarWindow();
        // Button index 1 holds command 121. Disabling it makes hovering there show the default
        // line.
        SendMessageA(toolbar, TB_ENABLEBUTTON, 121, FALSE);
        auto hover = [&](int index) {
            RECT r;
            SendMessageA(toolbar, TB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&r));
            SendMessageA(toolbar, WM_MOUSEMOVE, 0, MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        };
        // The centre of each button is hovered. Index 3 holds command 122 because index 2 is the
        // separator.
        hover(0);
        EXPECT_EQ(statusText(0), "Opens a database");
        hover(1);
        EXPECT_EQ(statusText(0), "For Help, press F1");
        hover(3);
        EXPECT_EQ(statusText(0), "Refreshes the view");
        SendMessageA(toolbar, WM_MOUSELEAVE, 0, 0);
        EXPECT_EQ(statusText(0), "For Help, press F1");

        // Tooltips ask the frame, which answers with the help text.
        HWND tips = reinterpret_cast<HWND>(SendMessageA(toolbar, TB_GETTOOLTIPS, 0, 0));
        ASSERT_TRUE(tips);
        NMTTDISPINFOA info{};
        // idFrom carries the command id, which the frame looks up in the help callback.
        info.hdr = NMHDR{tips, 122, TTN_NEEDTEXTA};
        SendMessageA(frame, WM_NOTIFY, 122, reinterpret_cast<LPARAM>(&info));
        ASSERT_TRUE(info.lpszText);
        EXPECT_STREQ(info.lpszText, "Refreshes the view");

        // A band drag on the floating-capable bar tells the user about Ctrl.
        NMHDR drag{mdiDockBarWindow(), 10000, DCKN_DRAGSTART};
        EXPECT_EQ(SendMessageA(frame, WM_NOTIFY, 10000, reinterpret_cast<LPARAM>(&drag)), 0);
        EXPECT_EQ(statusText(0), "Press the Ctrl key to prevent docking.");
        drag.code = DCKN_DRAGEND;
        SendMessageA(frame, WM_NOTIFY, 10000, reinterpret_cast<LPARAM>(&drag));
        EXPECT_EQ(statusText(0), "For Help, press F1");
    });
}

// ---- Services -----------------------------------------------------------------------------------

namespace {

// Set by a test before it opens a dialog. onDialog calls it with that dialog.
std::function<void(HWND)> dialogBody;

// Enumeration callback. It stops at the first visible window of the standard dialog class "#32770"
// and stores it through the LPARAM.
BOOL CALLBACK findDialog(HWND window, LPARAM found) {
    char name[32] = {};
    GetClassNameA(window, name, sizeof name);
    if (std::string(name) == "#32770" && IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

// Runs dialogBody on the first visible dialog of this thread, trying again until one shows.
VOID CALLBACK onDialog(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), findDialog, reinterpret_cast<LPARAM>(&dialog));
    if (!dialog) return;
    // The timer is killed before the body runs, so the body's posted commands cannot meet a second
    // run of it.
    KillTimer(nullptr, timer);
    dialogBody(dialog);
}

}  // namespace

// A save dialog opened with one filter must list it plus one more and add the filter's extension
// to a bare name. A cancelled open must return an empty string.
TEST(MdiServices, FileDialogOffersTheFilterAndAllFilesAndAddsTheExtension) {
    std::string folder = tempPath("");
    int filters = -1, selected = -1;
    dialogBody = [&](HWND dialog) {
        // cmb1 is the file type combo box of the common dialog.
        HWND types = GetDlgItem(dialog, cmb1);
        filters = static_cast<int>(SendMessageA(types, CB_GETCOUNT, 0, 0));
        selected = static_cast<int>(SendMessageA(types, CB_GETCURSEL, 0, 0));
        SetDlgItemTextA(dialog, edt1, "chosen");
        // If the dialog has no edt1 edit box, the name goes into cmb13, the name combo box of the
        // explorer-style dialog.
        if (!GetDlgItem(dialog, edt1)) SetDlgItemTextA(dialog, cmb13, "chosen");
        // The command is posted so it is handled by the dialog's own loop after the body returns.
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    };
    // The timer must be set before the call because mdiFileDialog blocks until the dialog ends.
    SetTimer(nullptr, 0, 20, onDialog);
    std::string path = mdiFileDialog(nullptr, folder, "Save a database", "TarnDB database (*.kvr)|*.kvr",
                                     OFN_EXPLORER | OFN_HIDEREADONLY, FALSE);
    EXPECT_EQ(filters, 2);
    EXPECT_EQ(selected, 0);
    ASSERT_GT(path.size(), 11u);
    // The user typed "chosen" and the dialog returned it in the temp folder with ".kvr" added.
    EXPECT_EQ(path.substr(path.size() - 11), "\\chosen.kvr");

    dialogBody = [](HWND dialog) { PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0); };
    SetTimer(nullptr, 0, 20, onDialog);
    // A dialog cancelled at once returns an empty path.
    EXPECT_EQ(mdiFileDialog(nullptr, folder, "", "", OFN_EXPLORER, TRUE), "");
}

// Reads the about box's caption, its static text, its icon and its client size. Size is checked
// against 160 by 90 dialog units, which fits the two notice lines.
TEST(MdiServices, AboutBoxShowsTheTextsAndGrowsWithTheNotice) {
    std::string caption, text;
    RECT size{}, expected{0, 0, 160, 90};
    bool hasIcon = false;
    dialogBody = [&](HWND dialog) {
        char buffer[512] = {};
        GetWindowTextA(dialog, buffer, sizeof buffer);
        caption = buffer;
        for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            // 0xFFFF is the 16-bit form of IDC_STATIC (-1), the id of the text control.
            if (GetDlgCtrlID(child) == 0xFFFF) {
                GetWindowTextA(child, buffer, sizeof buffer);
                text = buffer;
            }
        }
        hasIcon = SendDlgItemMessageA(dialog, 100, STM_GETICON, 0, 0) != 0;
        GetClientRect(dialog, &size);
        // MapDialogRect turns the expected dialog units into pixels with the box's own font.
        MapDialogRect(dialog, &expected);
        // The Close button (id 2) ends the box.
        SendMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
    };
    SetTimer(nullptr, 0, 20, onDialog);
    mdiAboutBox(nullptr, "TarnDB Explorer", "1.05", "Explores TarnDB databases", "Line one\r\nLine two", "");
    EXPECT_EQ(caption, "About");
    // The name and version are joined with " v", followed by a blank line, the description, and
    // the notice lines as given.
    EXPECT_EQ(text, "TarnDB Explorer v1.05\r\n\r\nExplores TarnDB databases\r\nLine one\r\nLine two");
    EXPECT_TRUE(hasIcon);  // "#100" from the kit's resources
    EXPECT_EQ(size.right, expected.right);
    EXPECT_EQ(size.bottom, expected.bottom);  // 70 + 10 x 2 lines
}
