// Dock bars in real windows under wine: bars on a test parent, bands that are plain child
// windows, and the real messages (DCKM_, mouse, keyboard); assertions read back positions,
// parents, states, notifications and settings-file values.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "winkit/dockbar.h"

namespace {

// Every bar is created with these styles plus its DCKS_ edge and option bits; the style-change
// tests rewrite GWL_STYLE from this same base, so that only the DCKS_ part differs.
constexpr DWORD kChildStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
// Most bands are added with this set; a band added through dckAdd without a caption is expected to
// come back with exactly these flags.
constexpr UINT kBandFlags = DCKB_INBAR | DCKB_ETCHED | DCKB_MENU | DCKB_GRIPPER;  // 401

// What the parent saw.
std::vector<UINT> notifications;
// Holds the low word of each WM_COMMAND's wParam, which is the command or control id, so tests can
// compare whole sequences of ids.
std::vector<UINT> commands;
// Counts WM_SIZE messages; under DCKS_SIZEPARENT a layout is expected to reach the parent as one
// WM_SIZE instead of a notification.
int sizeMessages = 0;

// Window procedure of the shared test parent. It records what the bars tell it and returns 0 for
// those messages, leaving all others to the default procedure.
LRESULT CALLBACK parentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NOTIFY:
            // lParam points at the sender's NMHDR. Only its code is kept, so assertions compare
            // ordered lists such as DCKN_DRAGSTART, DCKN_DRAGEND, DCKN_LAYOUT.
            notifications.push_back(reinterpret_cast<NMHDR*>(lParam)->code);
            return 0;
        case WM_COMMAND:
            commands.push_back(LOWORD(wParam));
            return 0;
        case WM_SIZE:
            ++sizeMessages;
            return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Drains the thread's queue without blocking, so posted and deferred messages from creating,
// resizing or destroying windows are handled before the next assertion. Messages sent with
// SendMessageA are handled synchronously, so the tests do not pump after them.
void pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// Returns the window's rectangle in the client coordinates of the reference window, which is how
// the tests state every expected position.
RECT rectIn(HWND window, HWND reference) {
    RECT r;
    GetWindowRect(window, &r);
    // A null source window means screen coordinates; RECT is laid out as two POINTs, hence the
    // count of 2.
    MapWindowPoints(nullptr, reference, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The casts keep only the low 16 bits of each coordinate, so negative values such as -300 in the
// sizing test are packed in two's complement, as MAKELPARAM expects.
LPARAM at(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

// One parent window serves every test (showing and destroying top-level windows is slow
// under wine without a window manager); each test ends by destroying what it put in it.
class DockBarWindow : public ::testing::Test {
protected:
    // Runs once for the whole suite. An ASSERT here returns only from this function, so a failure
    // leaves parent null, and every SetUp then stops at its own ASSERT_TRUE(parent).
    static void SetUpTestSuite() {
        ASSERT_EQ(dckInitialize(0), 1);
        WNDCLASSA wc{};
        wc.lpfnWndProc = parentProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "DockTestParent";
        // Adding 1 to a COLOR_ index is the Win32 convention for using a system colour as a class
        // brush.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
        RegisterClassA(&wc);
        parent = CreateWindowA("DockTestParent", "dock test", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 40, 40, 100, 100,
                               nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_TRUE(parent);
        // The parent must be shown for IsWindowVisible checks on bands and bars to pass, because a
        // child counts as visible only when its ancestors are visible too.
        ShowWindow(parent, SW_SHOWNORMAL);
    }
    static void TearDownTestSuite() {
        // parent is reset to null after destruction so that any later use fails the SetUp
        // assertion instead of touching a dead handle.
        DestroyWindow(parent);
        parent = nullptr;
        pump();
    }
    // Runs before each test and restores the parent's size, because some tests grow it and all
    // tests hard-code the parent's client size.
    void SetUp() override {
        ASSERT_TRUE(parent);
        RECT r{0, 0, 600, 400};
        // AdjustWindowRect turns the wanted 600 x 400 client area into a window size; the expected
        // values 600 and 400 in the tests are this client right and bottom.
        AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
        SetWindowPos(parent, nullptr, 40, 40, r.right - r.left, r.bottom - r.top, SWP_NOZORDER);
        pump();
        // Cleared after the pump, so messages caused by the resize do not show up in the test's
        // own records.
        notifications.clear();
        commands.clear();
        sizeMessages = 0;
    }
    void TearDown() override {
        while (HWND child = GetWindow(parent, GW_CHILD)) DestroyWindow(child);
        pump();
    }

    // Default id 10000; tests that create a second bar pass another id. Returns null when
    // dckCreate refuses the styles, which the creation test relies on.
    HWND bar(DWORD dockStyles, UINT id = 10000) {
        HWND created = dckCreate(parent, id, kChildStyle | dockStyles);
        pump();
        return created;
    }
    // A STATIC window serves as a band. Its id becomes the control id through the HMENU argument,
    // and owner, despite its name, is the window's parent, which defaults to the test parent.
    HWND bandWindow(UINT id, int width = 50, int height = 20, HWND owner = nullptr) {
        return CreateWindowA("STATIC", "", WS_CHILD | WS_VISIBLE, 0, 0, width, height, owner ? owner : parent,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), GetModuleHandleA(nullptr), nullptr);
    }
    // Fills a DCKBAND whose id is the window's control id, so a window with id 0 gives a band id
    // of 0. The result of DCKM_ADD is expected to be the new band count, or 0 when the band is
    // refused.
    int add(HWND dockBar, HWND window, UINT flags, int width, int height, const char* caption = "Band") {
        DCKBAND band{};
        band.hwnd = window;
        band.id = static_cast<UINT>(GetDlgCtrlID(window));
        band.flags = flags;
        // lstrcpynA truncates the caption to the record's buffer and always terminates it.
        lstrcpynA(band.caption, caption, sizeof band.caption);
        band.width = width;
        band.height = height;
        return static_cast<int>(SendMessageA(dockBar, DCKM_ADD, 0, reinterpret_cast<LPARAM>(&band)));
    }
    // Copies band index's record out of the bar. The EXPECT flags a refused index, and a zeroed
    // record is then returned.
    DCKBAND band(HWND dockBar, int index) {
        DCKBAND record{};
        EXPECT_EQ(SendMessageA(dockBar, DCKM_GETBAND, index, reinterpret_cast<LPARAM>(&record)), 1);
        return record;
    }
    int state(HWND dockBar, int index) { return static_cast<int>(SendMessageA(dockBar, DCKM_GETSTATE, index, 0)); }

    // One parent for every test of the suite and of its derived fixtures.
    static HWND parent;
};
HWND DockBarWindow::parent = nullptr;

TEST_F(DockBarWindow, CreationNeedsOneAlignmentNotTakenByAnotherBar) {
    EXPECT_EQ(bar(DCKS_FLOAT), nullptr);  // no alignment
    HWND top = bar(DCKS_TOP);
    ASSERT_TRUE(top);
    // The top edge is already taken by the first bar, so a second top bar is refused.
    EXPECT_EQ(bar(DCKS_TOP, 10001), nullptr);
    EXPECT_TRUE(bar(DCKS_TOP | DCKS_LEFT, 10001));  // left is tested first, and is free
    // Left is now taken as well, by the bar with the combined styles.
    EXPECT_EQ(bar(DCKS_LEFT, 10003), nullptr);
    HWND bottom = bar(DCKS_BOTTOM, 10002);
    ASSERT_TRUE(bottom);
    // A later style change to an edge that is taken destroys the bar.
    SetWindowLongA(bottom, GWL_STYLE, kChildStyle | DCKS_TOP);
    EXPECT_FALSE(IsWindow(bottom));
    EXPECT_TRUE(IsWindow(top));
}

// Two 22-pixel-high windows added with their own sizes are expected to share one row and set the
// bar's height.
TEST_F(DockBarWindow, BandsShareARowAndTheBarTakesTheirHeight) {
    HWND dockBar = bar(DCKS_TOP);
    HWND first = bandWindow(1, 92, 22), second = bandWindow(2, 72, 22);
    EXPECT_EQ(add(dockBar, first, DCKB_INBAR, 0, 0), 1);  // 0: the window's own size
    // Cleared after the first add, so the check at the end sees only the second add's single
    // DCKN_LAYOUT.
    notifications.clear();
    EXPECT_EQ(add(dockBar, second, DCKB_INBAR, 0, 0), 2);
    EXPECT_EQ(GetParent(first), dockBar);
    DCKBAND a = band(dockBar, 0), b = band(dockBar, 1);
    EXPECT_EQ(a.margin, 4);
    EXPECT_EQ(a.oldParent, parent);
    EXPECT_EQ(a.docked.left, 0);
    EXPECT_EQ(b.docked.left, 98);
    EXPECT_EQ(b.docked.top, 0);
    // The window sits inside its docked rectangle by the 4-pixel margin on both axes: 98 + 4 = 102
    // and 0 + 4 = 4.
    RECT second_rect = rectIn(second, dockBar);
    EXPECT_EQ(second_rect.left, 102);
    EXPECT_EQ(second_rect.top, 4);
    // The bar spans the parent's full 600-pixel width, and its height of 30 is the 22-pixel window
    // plus a 4-pixel margin above and below.
    RECT barRect = rectIn(dockBar, parent);
    EXPECT_EQ(barRect.left, 0);
    EXPECT_EQ(barRect.top, 0);
    EXPECT_EQ(barRect.right, 600);
    EXPECT_EQ(barRect.bottom, 30);
    EXPECT_EQ(notifications, std::vector<UINT>{DCKN_LAYOUT});
}

TEST_F(DockBarWindow, WholeRowBandFillsTheParentWidth) {
    HWND dockBar = bar(DCKS_TOP);
    HWND tabs = bandWindow(5);
    // A width of -1 asks for the whole row, and the height of 30 is used as given. The return is
    // the band count, as with DCKM_ADD.
    EXPECT_EQ(dckAdd(dockBar, tabs, "&Documents", -1, 30), 1);
    RECT r = rectIn(tabs, dockBar);
    EXPECT_EQ(r.left, 14);  // margin 4 + gripper 10
    EXPECT_EQ(r.right, 600);
    EXPECT_EQ(r.bottom - r.top, 30);
    // The parent grows: the band follows on the next layout.
    SetWindowPos(parent, nullptr, 0, 0, 700, 400, SWP_NOMOVE | SWP_NOZORDER);
    dckAlign(dockBar);
    RECT client;
    GetClientRect(parent, &client);
    EXPECT_EQ(rectIn(tabs, dockBar).right, client.right);
}

TEST_F(DockBarWindow, RightBarWithSizingEdgeIsSixPixelsWiderThanItsBands) {
    HWND dockBar = bar(DCKS_RIGHT | DCKS_SIZEEDGE);
    HWND tool = bandWindow(7);
    add(dockBar, tool, kBandFlags, 100, 24);
    DCKBAND record = band(dockBar, 0);
    // The first 6 pixels on the bar's inner (left) side belong to the sizing edge, so the band
    // starts at or after them.
    EXPECT_GE(record.docked.left, 6);
    RECT barRect = rectIn(dockBar, parent);
    EXPECT_EQ(barRect.right, 600);
    // Bar width = band's docked right + the 6-pixel edge.
    EXPECT_EQ(barRect.right - barRect.left, record.docked.right + 6);
    EXPECT_EQ(barRect.bottom, 400);
    RECT r = rectIn(tool, dockBar);
    EXPECT_GE(r.left, 6);
    EXPECT_EQ(r.right - r.left, 24);  // the band runs down the bar
    EXPECT_EQ(r.bottom - r.top, 100);
}

// A top bar and a left bar, each holding one 22-pixel-high band, so each is 22 + 4 + 4 = 30
// across.
TEST_F(DockBarWindow, SideBarsAndFreeClientAreaLeaveRoomForEachOther) {
    HWND top = bar(DCKS_TOP, 10000);
    HWND left = bar(DCKS_LEFT, 10001);
    add(top, bandWindow(1, 100, 22), DCKB_INBAR, 0, 0);
    add(left, bandWindow(2, 60, 22), DCKB_INBAR, 0, 0);
    // Aligning the left bar after both adds lets it see the top bar's final height.
    dckAlign(left);
    RECT leftRect = rectIn(left, parent);
    // The left bar starts below the 30-pixel top bar and runs to the parent's bottom; its width is
    // the same 30 that the band gives across the bar.
    EXPECT_EQ(leftRect.top, 30);
    EXPECT_EQ(leftRect.bottom, 400);
    EXPECT_EQ(leftRect.right, 30);
    RECT free{};
    // dckClient reports the part of the parent that no bar covers: here everything right of the
    // left bar and below the top bar.
    dckClient(top, &free);
    EXPECT_EQ(free.left, 30);
    EXPECT_EQ(free.top, 30);
    EXPECT_EQ(free.right, 600);
    EXPECT_EQ(free.bottom, 400);
    // With no RECT pointer in lParam, the message is expected to return 0.
    EXPECT_EQ(SendMessageA(top, DCKM_GETCLIENT, 0, 0), 0);
}

TEST_F(DockBarWindow, StateChangesMoveTheWindowBetweenBarAndPalette) {
    HWND dockBar = bar(DCKS_TOP | DCKS_FLOAT);
    HWND tool = bandWindow(7);
    add(dockBar, tool, kBandFlags, 100, 24, "&ToolBar");
    DCKBAND record = band(dockBar, 0);
    HWND palette = record.palette;
    ASSERT_TRUE(palette);
    // The palette is expected to exist, hidden, from the moment the band is added to a bar with
    // DCKS_FLOAT.
    EXPECT_FALSE(IsWindowVisible(palette));
    char title[64];
    GetWindowTextA(palette, title, sizeof title);
    // The palette title is the caption without its ampersand.
    EXPECT_STREQ(title, "ToolBar");

    EXPECT_EQ(SendMessageA(dockBar, DCKM_SETSTATE, 0, DCK_STATE_FLOATING), 1);
    EXPECT_EQ(state(dockBar, 0), DCK_STATE_FLOATING);
    EXPECT_EQ(GetParent(tool), palette);
    EXPECT_TRUE(IsWindowVisible(palette));
    // Floating clears DCKB_INBAR and sets DCKB_FLOATING.
    EXPECT_EQ(band(dockBar, 0).flags & (DCKB_INBAR | DCKB_FLOATING), UINT(DCKB_FLOATING));
    EXPECT_EQ(rectIn(dockBar, parent).bottom, 0);  // nothing docked: the bar takes no room
    // A band that never floated opens its palette where it was docked.
    RECT paletteRect;
    GetWindowRect(palette, &paletteRect);
    POINT origin{0, 0};
    ClientToScreen(dockBar, &origin);
    // The palette's left edge is the bar's screen origin plus the band's docked left, where the
    // band was docked.
    EXPECT_EQ(paletteRect.left, origin.x + record.docked.left);

    EXPECT_EQ(SendMessageA(dockBar, DCKM_SETSTATE, 0, DCK_STATE_HIDDEN), 1);
    EXPECT_EQ(state(dockBar, 0), DCK_STATE_HIDDEN);
    EXPECT_EQ(GetParent(tool), dockBar);
    EXPECT_FALSE(IsWindowVisible(palette));
    EXPECT_FALSE(IsWindowVisible(tool));
    RECT remembered = band(dockBar, 0).floating;
    // Hiding from the floating state keeps the palette's screen rectangle in the band's floating
    // field.
    EXPECT_TRUE(EqualRect(&remembered, &paletteRect));

    EXPECT_EQ(SendMessageA(dockBar, DCKM_SETSTATE, 0, DCK_STATE_DOCKED), 1);
    EXPECT_EQ(state(dockBar, 0), DCK_STATE_DOCKED);
    EXPECT_TRUE(IsWindowVisible(tool));
    // Docked again, the bar is 32 high: the 24-pixel band height plus a 4-pixel margin above and
    // below.
    EXPECT_EQ(rectIn(dockBar, parent).bottom, 32);

    EXPECT_EQ(SendMessageA(dockBar, DCKM_SETSTATE, 0, 3), 1);  // not a state: nothing happens
    EXPECT_EQ(state(dockBar, 0), DCK_STATE_DOCKED);
    // Index 1 does not exist, so nothing is changed and 0 is returned.
    EXPECT_EQ(SendMessageA(dockBar, DCKM_SETSTATE, 1, DCK_STATE_HIDDEN), 0);
}

TEST_F(DockBarWindow, BandRecordsAreCheckedAndKeptByTheBar) {
    HWND dockBar = bar(DCKS_TOP);
    HWND tool = bandWindow(7), other = bandWindow(8);
    HWND noId = bandWindow(0);
    // A band whose window has control id 0 is refused.
    EXPECT_EQ(add(dockBar, noId, kBandFlags, 10, 10), 0);
    // A handle that is not a window is refused.
    EXPECT_EQ(add(dockBar, reinterpret_cast<HWND>(0x1234), kBandFlags, 10, 10), 0);
    // A null record pointer is refused.
    EXPECT_EQ(SendMessageA(dockBar, DCKM_ADD, 0, 0), 0);
    EXPECT_EQ(add(dockBar, tool, kBandFlags, 100, 24), 1);
    EXPECT_EQ(add(dockBar, tool, kBandFlags, 100, 24), 0);  // already a band
    DCKBAND loop{};
    loop.hwnd = parent;  // the bar's own parent
    loop.id = 77;
    EXPECT_EQ(SendMessageA(dockBar, DCKM_ADD, 0, reinterpret_cast<LPARAM>(&loop)), 0);
    HWND otherBar = bar(DCKS_BOTTOM, 10001);
    EXPECT_EQ(add(otherBar, tool, kBandFlags, 100, 24), 0);  // a band of another bar
    EXPECT_EQ(dckAdd(dockBar, other, nullptr, 80, 24), 2);
    // With no caption, dckAdd gives the band the caption "Palette" and the kBandFlags set.
    EXPECT_STREQ(band(dockBar, 1).caption, "Palette");
    EXPECT_EQ(band(dockBar, 1).flags, UINT(kBandFlags));

    EXPECT_EQ(SendMessageA(dockBar, DCKM_INDEXFROMID, 8, 0), 1);
    // An unknown id and a null bar both give -1.
    EXPECT_EQ(dckIndexFromID(dockBar, 9), -1);
    EXPECT_EQ(dckIndexFromID(nullptr, 8), -1);
    EXPECT_EQ(SendMessageA(dockBar, DCKM_IDFROMINDEX, 1, 0), 8);
    // An index or id that names no band gives 0 from the reverse lookups.
    EXPECT_EQ(SendMessageA(dockBar, DCKM_IDFROMINDEX, 2, 0), 0);
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageA(dockBar, DCKM_HWNDFROMID, 7, 0)), tool);
    EXPECT_EQ(SendMessageA(dockBar, DCKM_HWNDFROMID, 9, 0), 0);
    EXPECT_EQ(SendMessageA(dockBar, DCKM_GETCOUNT, 0, 0), 2);

    DCKBAND record{};
    // An index past the last band, or a null record, makes GETBAND and SETBAND return 0.
    EXPECT_EQ(SendMessageA(dockBar, DCKM_GETBAND, 2, reinterpret_cast<LPARAM>(&record)), 0);
    EXPECT_EQ(SendMessageA(dockBar, DCKM_GETBAND, 0, 0), 0);
    EXPECT_EQ(SendMessageA(dockBar, DCKM_SETBAND, 0, 0), 0);
    // SETBAND takes the caption and sizes but not the window or the state.
    record = band(dockBar, 0);
    lstrcpyA(record.caption, "&Tools");
    record.width = 120;
    record.hwnd = other;
    record.flags |= DCKB_HIDDEN;
    EXPECT_EQ(SendMessageA(dockBar, DCKM_SETBAND, 0, reinterpret_cast<LPARAM>(&record)), 1);
    record = band(dockBar, 0);
    // The window handle in the record is ignored by SETBAND, and so is the DCKB_HIDDEN flag, as
    // the docked state below shows.
    EXPECT_EQ(record.hwnd, tool);
    EXPECT_EQ(record.width, 120);
    EXPECT_EQ(state(dockBar, 0), DCK_STATE_DOCKED);
    char title[64];
    GetWindowTextA(record.palette, title, sizeof title);
    // The palette title follows the new caption, again without the ampersand.
    EXPECT_STREQ(title, "Tools");

    // Removing gives the window back to its former parent and closes the gap.
    HWND palette = record.palette;
    // Index 2 is past the end, so nothing is removed.
    EXPECT_EQ(SendMessageA(dockBar, DCKM_REMOVE, 2, 0), 0);
    EXPECT_EQ(SendMessageA(dockBar, DCKM_REMOVE, 0, 0), 1);
    EXPECT_EQ(GetParent(tool), parent);
    EXPECT_FALSE(IsWindow(palette));
    // With band 0 gone, the band with id 8 moves down to index 0.
    EXPECT_EQ(SendMessageA(dockBar, DCKM_INDEXFROMID, 8, 0), 0);
    // A null bar refuses the add.
    EXPECT_EQ(dckAdd(nullptr, tool, "x", 1, 1), 0);
}

TEST_F(DockBarWindow, DestroyingTheBarGivesItsBandsBack) {
    // An invisible holder gives the band a former parent that differs from the test parent, so the
    // check after destruction can tell which parent the band went back to.
    HWND holder =
        CreateWindowA("STATIC", "", WS_CHILD, 0, 0, 10, 10, parent, nullptr, GetModuleHandleA(nullptr), nullptr);
    HWND dockBar = bar(DCKS_TOP);
    HWND tool = bandWindow(7, 50, 20, holder);
    add(dockBar, tool, kBandFlags, 50, 20);
    // Floating first puts the window inside its palette when the bar goes; the window is still
    // expected to survive and return to the holder.
    SendMessageA(dockBar, DCKM_SETSTATE, 0, DCK_STATE_FLOATING);
    HWND palette = band(dockBar, 0).palette;
    DestroyWindow(dockBar);
    EXPECT_TRUE(IsWindow(tool));
    EXPECT_EQ(GetParent(tool), holder);
    EXPECT_FALSE(IsWindow(palette));
}

TEST_F(DockBarWindow, LayoutTellsTheParentByNotificationOrBySize) {
    HWND dockBar = bar(DCKS_TOP);
    notifications.clear();
    // The two calls differ only in wParam, and together they are expected to produce one
    // DCKN_LAYOUT.
    EXPECT_EQ(SendMessageA(dockBar, DCKM_LAYOUT, 1, 0), 1);
    EXPECT_EQ(SendMessageA(dockBar, DCKM_LAYOUT, 0, 0), 1);
    EXPECT_EQ(notifications, std::vector<UINT>{DCKN_LAYOUT});
    DestroyWindow(dockBar);

    dockBar = bar(DCKS_TOP | DCKS_SIZEPARENT);
    notifications.clear();
    sizeMessages = 0;
    // Under DCKS_SIZEPARENT the same layout reaches the parent as one WM_SIZE and no notification.
    SendMessageA(dockBar, DCKM_LAYOUT, 1, 0);
    EXPECT_EQ(sizeMessages, 1);
    EXPECT_TRUE(notifications.empty());

    // DCKM_SETNOTIFY redirects notifications; a non-window changes nothing.
    HWND sink =
        CreateWindowA("DockTestParent", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    HWND plain = bar(DCKS_BOTTOM, 10001);
    // 0x4321 is not a window, so the target stays the parent, and the current target is returned.
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageA(plain, DCKM_SETNOTIFY, 0x4321, 0)), parent);
    // Each accepted call returns the previous target.
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageA(plain, DCKM_SETNOTIFY, reinterpret_cast<WPARAM>(sink), 0)), parent);
    // The target is set back to the parent before sink is destroyed, so the bar never points at a
    // dead window.
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageA(plain, DCKM_SETNOTIFY, reinterpret_cast<WPARAM>(parent), 0)), sink);
    DestroyWindow(sink);
}

// ---- Saved layouts --------------------------------------------------------------------------

class DockBarLayoutFile : public DockBarWindow {
protected:
    // The layout file in the temp directory is deleted before and after each test, so every test
    // starts without the file.
    void SetUp() override {
        DockBarWindow::SetUp();
        char dir[MAX_PATH];
        GetTempPathA(MAX_PATH, dir);
        path = std::string(dir) + "dockbar_layout_test.ini";
        DeleteFileA(path.c_str());
    }
    void TearDown() override {
        DeleteFileA(path.c_str());
        DockBarWindow::TearDown();
    }
    // Reads a key of the "Bars" section; a missing key gives "".
    std::string value(const char* key) {
        char text[256] = "";
        GetPrivateProfileStringA("Bars", key, "", text, sizeof text, path.c_str());
        return text;
    }
    void write(const char* key, const char* text) { WritePrivateProfileStringA("Bars", key, text, path.c_str()); }
    // The file path travels in wParam and the section name in lParam; the result is expected to be
    // the number of bands written.
    int save(HWND dockBar) {
        return static_cast<int>(SendMessageA(dockBar, DCKM_SAVELAYOUT, reinterpret_cast<WPARAM>(path.c_str()),
                                             reinterpret_cast<LPARAM>("Bars")));
    }
    int load(HWND dockBar) {
        return static_cast<int>(SendMessageA(dockBar, DCKM_LOADLAYOUT, reinterpret_cast<WPARAM>(path.c_str()),
                                             reinterpret_cast<LPARAM>("Bars")));
    }
    std::string path;
};

TEST_F(DockBarLayoutFile, SavesEachBandsStateAndRectangles) {
    HWND dockBar = bar(DCKS_TOP | DCKS_FLOAT);
    add(dockBar, bandWindow(7), kBandFlags, 100, 24);
    add(dockBar, bandWindow(8), kBandFlags, 80, 24);
    add(dockBar, bandWindow(9), kBandFlags, 60, 24);
    write("ID99", "D,1 2 3 4");  // stale entries go: the section is cleared
    SendMessageA(dockBar, DCKM_SETSTATE, 1, DCK_STATE_HIDDEN);
    SendMessageA(dockBar, DCKM_SETSTATE, 2, DCK_STATE_FLOATING);
    // One entry is expected per band, three in all.
    EXPECT_EQ(save(dockBar), 3);
    // The format is a state letter, then the docked rectangle as left top right bottom: 118 = 100
    // + two 4-pixel margins + the 10-pixel gripper, and 32 = 24 + 4 + 4.
    EXPECT_EQ(value("ID7"), "D,0 0 118 32");
    EXPECT_EQ(value("ID8").substr(0, 2), "H,");
    EXPECT_EQ(value("ID8").find(',', 2), std::string::npos);  // never floated: no third field
    RECT palette;
    GetWindowRect(band(dockBar, 2).palette, &palette);
    char expected[128];
    // The third field is the palette's screen rectangle, written in the same space-separated
    // order.
    wsprintfA(expected, ",%d %d %d %d", palette.left, palette.top, palette.right, palette.bottom);
    EXPECT_EQ(value("ID9").substr(0, 2), "F,");
    EXPECT_NE(value("ID9").find(expected), std::string::npos) << value("ID9");
    EXPECT_EQ(value("ID99"), "");
    // Empty path or section: nothing happens.
    EXPECT_EQ(SendMessageA(dockBar, DCKM_SAVELAYOUT, reinterpret_cast<WPARAM>(""), reinterpret_cast<LPARAM>("Bars")),
              0);
    // A null section makes the load return 0.
    EXPECT_EQ(SendMessageA(dockBar, DCKM_LOADLAYOUT, reinterpret_cast<WPARAM>(path.c_str()), 0), 0);
}

TEST_F(DockBarLayoutFile, LoadingRestoresStatesUntilTheFirstMissingBand) {
    HWND dockBar = bar(DCKS_TOP | DCKS_FLOAT);
    // Four bands with ids 7 to 10, at indexes 0 to 3.
    for (UINT id : {7u, 8u, 9u, 10u}) add(dockBar, bandWindow(id), kBandFlags, 60, 24);
    write("ID7", "F,0 0 78 32,200 150 300 210");
    write("ID8", "F,76 0 154 32");                   // floating part missing: docks
    write("ID9", "F,0 0 78 32,99999 10 100100 60");  // palette off the screen: docks
    write("ID10", "H,0 0 78 32");
    // All four bands have entries, so all four are counted even where a rejected palette made the
    // band dock.
    EXPECT_EQ(load(dockBar), 4);
    EXPECT_EQ(state(dockBar, 0), DCK_STATE_FLOATING);
    RECT palette;
    GetWindowRect(band(dockBar, 0).palette, &palette);
    // The palette is placed at the saved left and top, 200 and 150.
    EXPECT_EQ(palette.left, 200);
    EXPECT_EQ(palette.top, 150);
    EXPECT_EQ(state(dockBar, 1), DCK_STATE_DOCKED);
    EXPECT_EQ(state(dockBar, 2), DCK_STATE_DOCKED);
    RECT floating = band(dockBar, 2).floating;
    // A palette rectangle that is rejected is not kept either.
    EXPECT_TRUE(IsRectEmpty(&floating));
    EXPECT_EQ(state(dockBar, 3), DCK_STATE_HIDDEN);

    // The second band has no entry: loading stops there, the others keep their state.
    WritePrivateProfileStringA("Bars", "ID8", nullptr, path.c_str());
    write("ID7", "H,0 0 78 32");
    write("ID10", "D,0 0 78 32");
    // Only band 0 is restored before loading stops at the missing ID8; band 3 keeps its hidden
    // state although its entry now says D.
    EXPECT_EQ(load(dockBar), 1);
    EXPECT_EQ(state(dockBar, 0), DCK_STATE_HIDDEN);
    EXPECT_EQ(state(dockBar, 3), DCK_STATE_HIDDEN);
}

// ---- Mouse and keyboard ---------------------------------------------------------------------

class DockBarMouse : public DockBarWindow {
protected:
    // A top bar with two bands (at 0 and 98); presses go to the gripper area of a band.
    HWND twoBands(DWORD styles) {
        // Adds two bands with gripper and margins and clears the notifications they caused, so
        // each test sees only its own.
        HWND dockBar = bar(DCKS_TOP | styles);
        add(dockBar, bandWindow(1), kBandFlags, 82, 22);  // 100 wide with margins and gripper
        add(dockBar, bandWindow(2), kBandFlags, 62, 22);  // 80 wide
        notifications.clear();
        return dockBar;
    }
    // Mouse messages are sent straight to the bar in its client coordinates; no real cursor
    // movement is involved.
    void press(HWND dockBar, int x, int y) { SendMessageA(dockBar, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y)); }
    void move(HWND dockBar, int x, int y, WPARAM keys = MK_LBUTTON) {
        SendMessageA(dockBar, WM_MOUSEMOVE, keys, at(x, y));
    }
    // keys defaults to 0 because the button is already up when the release is reported.
    void release(HWND dockBar, int x, int y, WPARAM keys = 0) { SendMessageA(dockBar, WM_LBUTTONUP, keys, at(x, y)); }
};

TEST_F(DockBarMouse, DraggingABandToTheRowStartPutsItFirst) {
    HWND dockBar = twoBands(DCKS_FLOAT);
    press(dockBar, 102, 10);  // gripper of the second band
    // A press on a gripper is expected to capture the mouse for the drag.
    EXPECT_EQ(GetCapture(), dockBar);
    move(dockBar, 60, 12);
    // Dropped near the start of the row, the 80-pixel second band goes first at 2, and the first
    // band moves to 80.
    release(dockBar, 6, 12);
    // The bar reports start, end and then the new layout, in that order.
    EXPECT_EQ(notifications, (std::vector<UINT>{DCKN_DRAGSTART, DCKN_DRAGEND, DCKN_LAYOUT}));
    EXPECT_NE(GetCapture(), dockBar);
    EXPECT_EQ(state(dockBar, 1), DCK_STATE_DOCKED);
    EXPECT_EQ(band(dockBar, 1).docked.left, 2);
    EXPECT_EQ(band(dockBar, 0).docked.left, 80);
}

TEST_F(DockBarMouse, CtrlDropOverItsOwnBarFloatsOnlyWhenTheBarFloats) {
    struct Case {
        DWORD styles;
        int expected;
    } cases[] = {{DCKS_FLOAT, DCK_STATE_FLOATING}, {0, DCK_STATE_DOCKED}};
    for (const Case& c : cases) {
        HWND dockBar = twoBands(c.styles);
        press(dockBar, 102, 10);
        // MK_CONTROL in the key state marks a Ctrl drag, both while moving and at the release.
        move(dockBar, 140, 12, MK_LBUTTON | MK_CONTROL);
        release(dockBar, 150, 12, MK_CONTROL);
        EXPECT_EQ(state(dockBar, 1), c.expected) << c.styles;
        if (c.expected == DCK_STATE_FLOATING) {
            // The palette's client area lands where the band was dropped.
            RECT client;
            HWND palette = band(dockBar, 1).palette;
            GetClientRect(palette, &client);
            MapWindowPoints(palette, nullptr, reinterpret_cast<POINT*>(&client), 2);
            POINT origin{0, 0};
            ClientToScreen(dockBar, &origin);
            // Trace: the drop is 150 - 102 = 48 and 12 - 10 = 2 away from the press, and it is
            // added to the band's docked position (98, 0) on the bar.
            EXPECT_EQ(client.left, origin.x + 98 + 48);
            EXPECT_EQ(client.top, origin.y + 2);
        }
        DestroyWindow(dockBar);
    }
}

TEST_F(DockBarMouse, RectangleDropDocksWhenTheDragRectangleMeetsTheBar) {
    // The cursor ends 5 pixels below the bar; the band's rectangle still reaches into it.
    struct Case {
        DWORD styles;
        int expected;
    } cases[] = {{DCKS_FLOAT | DCKS_RECTDROP, DCK_STATE_DOCKED}, {DCKS_FLOAT, DCK_STATE_FLOATING}};
    for (const Case& c : cases) {
        HWND dockBar = twoBands(c.styles);
        press(dockBar, 102, 10);
        // The bar is 30 high, so y 35 puts the cursor 5 pixels below it.
        release(dockBar, 102, 35);
        EXPECT_EQ(state(dockBar, 1), c.expected) << c.styles;
        DestroyWindow(dockBar);
    }
}

TEST_F(DockBarMouse, DropOutsideFloatsAndEscapeOrRightButtonCancel) {
    HWND dockBar = twoBands(DCKS_FLOAT);
    press(dockBar, 102, 10);
    // Escape ends the drag: DCKN_DRAGEND follows DCKN_DRAGSTART with no layout, and the capture is
    // released.
    SendMessageA(dockBar, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(notifications, (std::vector<UINT>{DCKN_DRAGSTART, DCKN_DRAGEND}));
    EXPECT_NE(GetCapture(), dockBar);
    release(dockBar, 300, 200);  // no drag any more: nothing happens
    EXPECT_EQ(state(dockBar, 1), DCK_STATE_DOCKED);

    press(dockBar, 102, 10);
    move(dockBar, 300, 200);
    // A right-button press during a drag also cancels it.
    SendMessageA(dockBar, WM_RBUTTONDOWN, MK_RBUTTON, at(300, 200));
    EXPECT_EQ(state(dockBar, 1), DCK_STATE_DOCKED);

    press(dockBar, 102, 10);
    ReleaseCapture();  // losing the capture cancels too
    release(dockBar, 300, 200);
    EXPECT_EQ(state(dockBar, 1), DCK_STATE_DOCKED);

    notifications.clear();
    press(dockBar, 102, 10);
    release(dockBar, 300, 200);
    // Released at (300, 200), well outside the bar, the band floats. Only the first two
    // notifications are checked.
    EXPECT_EQ(state(dockBar, 1), DCK_STATE_FLOATING);
    EXPECT_EQ(notifications.front(), UINT(DCKN_DRAGSTART));
    EXPECT_EQ(notifications[1], UINT(DCKN_DRAGEND));
}

TEST_F(DockBarMouse, BandMovesToAnotherBarThatExchanges) {
    HWND top = twoBands(DCKS_FLOAT | DCKS_EXCHANGE);
    HWND bottom = bar(DCKS_BOTTOM | DCKS_EXCHANGE, 10001);
    HWND holder = bandWindow(3);
    add(bottom, holder, kBandFlags, 100, 22);
    HWND moving = band(top, 1).hwnd;
    // The bottom bar's rectangle is taken in the top bar's client coordinates, so release
    // coordinates sent to the top bar land over the bottom bar.
    RECT bottomRect = rectIn(bottom, top);
    press(top, 102, 10);
    release(top, 6, bottomRect.top + 10);  // at the start of the bottom bar's row
    EXPECT_EQ(SendMessageA(top, DCKM_GETCOUNT, 0, 0), 1);
    ASSERT_EQ(SendMessageA(bottom, DCKM_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(band(bottom, 1).hwnd, moving);
    EXPECT_EQ(GetParent(moving), bottom);
    // The band keeps its first former parent, not the top bar it came from.
    EXPECT_EQ(band(bottom, 1).oldParent, parent);
    EXPECT_EQ(band(bottom, 1).docked.left, 2);  // where it was dropped: before the other band
    EXPECT_EQ(band(bottom, 0).docked.left, 80);

    // Without DCKS_EXCHANGE on the target the same drop floats the band.
    SetWindowLongA(bottom, GWL_STYLE, kChildStyle | DCKS_BOTTOM);
    // After the move, the top bar's only band sits at 0, so x 10 falls in its gripper.
    press(top, 10, 10);
    release(top, 300, bottomRect.top + 10);
    EXPECT_EQ(state(top, 0), DCK_STATE_FLOATING);
}

TEST_F(DockBarMouse, LockedBarIgnoresTheMouseButForwardsBandMessages) {
    HWND dockBar = twoBands(DCKS_FLOAT | DCKS_LOCKED);
    press(dockBar, 102, 10);
    // A locked bar does not capture the mouse, so the whole drag sequence is ignored.
    EXPECT_NE(GetCapture(), dockBar);
    release(dockBar, 300, 200);
    SendMessageA(dockBar, WM_LBUTTONDBLCLK, MK_LBUTTON, at(102, 10));
    SendMessageA(dockBar, WM_RBUTTONUP, 0, at(102, 10));  // would open a modal menu
    EXPECT_TRUE(notifications.empty());
    EXPECT_EQ(state(dockBar, 1), DCK_STATE_DOCKED);
    EXPECT_EQ(band(dockBar, 1).docked.left, 98);

    HWND tool = band(dockBar, 0).hwnd;
    // WM_COMMAND messages from a band's window are expected to reach the parent unchanged.
    SendMessageA(dockBar, WM_COMMAND, MAKEWPARAM(120, BN_CLICKED), reinterpret_cast<LPARAM>(tool));
    SendMessageA(dockBar, WM_COMMAND, MAKEWPARAM(11, BN_CLICKED), reinterpret_cast<LPARAM>(tool));
    // A notification from the band with an arbitrary code, which the parent should receive as
    // sent.
    NMHDR header{tool, 1, 0x1234};
    SendMessageA(dockBar, WM_NOTIFY, 1, reinterpret_cast<LPARAM>(&header));
    EXPECT_EQ(commands, (std::vector<UINT>{120, 11}));  // a control's id 11 is not a menu command
    EXPECT_EQ(notifications, std::vector<UINT>{0x1234});
    EXPECT_EQ(state(dockBar, 0), DCK_STATE_DOCKED);
}

TEST_F(DockBarMouse, DoubleClickFloatsAndPaletteDocksBack) {
    HWND dockBar = twoBands(DCKS_FLOAT);
    SendMessageA(dockBar, WM_LBUTTONDBLCLK, MK_LBUTTON, at(102, 10));
    ASSERT_EQ(state(dockBar, 1), DCK_STATE_FLOATING);
    HWND palette = band(dockBar, 1).palette;
    // A double click on the palette caption is expected to dock the band.
    SendMessageA(palette, WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
    EXPECT_EQ(state(dockBar, 1), DCK_STATE_DOCKED);

    // Close hides, "&Dock" in the system menu docks.
    SendMessageA(dockBar, DCKM_SETSTATE, 1, DCK_STATE_FLOATING);
    SendMessageA(palette, WM_CLOSE, 0, 0);
    EXPECT_EQ(state(dockBar, 1), DCK_STATE_HIDDEN);
    SendMessageA(dockBar, DCKM_SETSTATE, 1, DCK_STATE_FLOATING);
    SendMessageA(palette, WM_SYSCOMMAND, DCK_CMD_DOCK, 0);
    EXPECT_EQ(state(dockBar, 1), DCK_STATE_DOCKED);

    HMENU menu = GetSystemMenu(palette, FALSE);
    char text[64] = "";
    GetMenuStringA(menu, SC_CLOSE, text, sizeof text, MF_BYCOMMAND);
    EXPECT_STREQ(text, "&Hide\tAlt+F4");
    GetMenuStringA(menu, DCK_CMD_DOCK, text, sizeof text, MF_BYCOMMAND);
    EXPECT_STREQ(text, "&Dock");
    // GetMenuState returns -1 for an item that is absent, so Move and Maximize are expected to be
    // removed from the palette's system menu.
    EXPECT_EQ(GetMenuState(menu, SC_MOVE, MF_BYCOMMAND), UINT(-1));
    EXPECT_EQ(GetMenuState(menu, SC_MAXIMIZE, MF_BYCOMMAND), UINT(-1));
}

TEST_F(DockBarMouse, DraggingAPaletteMovesItOrDocksIt) {
    HWND dockBar = twoBands(DCKS_FLOAT);
    SendMessageA(dockBar, DCKM_SETSTATE, 1, DCK_STATE_FLOATING);
    HWND palette = band(dockBar, 1).palette;
    // Activating the parent leaves the palette inactive for the first press.
    SetActiveWindow(parent);
    RECT before;
    GetWindowRect(palette, &before);
    notifications.clear();
    // The first press on an inactive palette only activates it.
    SendMessageA(palette, WM_NCLBUTTONDOWN, HTCAPTION, at(before.left + 20, before.top + 5));
    EXPECT_NE(GetCapture(), palette);
    ASSERT_EQ(GetActiveWindow(), palette);
    EXPECT_TRUE(notifications.empty());
    // Press on the caption, move 40 right and 30 down (client coordinates of the palette).
    SendMessageA(palette, WM_NCLBUTTONDOWN, HTCAPTION, at(before.left + 20, before.top + 5));
    EXPECT_EQ(GetCapture(), palette);
    POINT to{before.left + 60, before.top + 35};
    // WM_LBUTTONUP carries client coordinates of the window that has the capture, so the screen
    // target is converted into the palette's client coordinates.
    ScreenToClient(palette, &to);
    SendMessageA(palette, WM_LBUTTONUP, 0, at(to.x, to.y));
    RECT after;
    GetWindowRect(palette, &after);
    EXPECT_EQ(after.left - before.left, 40);
    EXPECT_EQ(after.top - before.top, 30);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_EQ(notifications, (std::vector<UINT>{DCKN_DRAGSTART, DCKN_DRAGEND}));
    EXPECT_EQ(state(dockBar, 1), DCK_STATE_FLOATING);

    // Dropped over the bar, the band docks.
    SendMessageA(palette, WM_NCLBUTTONDOWN, HTCAPTION, at(after.left + 20, after.top + 5));
    POINT overBar{150, 10};
    ClientToScreen(dockBar, &overBar);
    // The point is taken over the bar, then converted through screen coordinates into the
    // palette's client coordinates.
    ScreenToClient(palette, &overBar);
    SendMessageA(palette, WM_LBUTTONUP, 0, at(overBar.x, overBar.y));
    EXPECT_EQ(state(dockBar, 1), DCK_STATE_DOCKED);
    EXPECT_EQ(GetParent(band(dockBar, 1).hwnd), dockBar);
}

TEST_F(DockBarMouse, SizingEdgeChangesHowFarTheFirstBandReachesIntoTheParent) {
    // A top bar grows downwards, a left bar to the right: both change the band's height, the
    // side that lies across the bar (a left bar runs its bands down its length).
    struct Case {
        DWORD edge;
        POINT press, release;
    } cases[] = {{DCKS_TOP, {300, 33}, {300, 53}}, {DCKS_LEFT, {33, 300}, {53, 300}}};
    for (const Case& c : cases) {
        HWND dockBar = bar(c.edge | DCKS_SIZEEDGE);
        add(dockBar, bandWindow(1), kBandFlags, 82, 22);
        RECT barRect = rectIn(dockBar, parent);
        // 30 = 22 + 4 + 4 for the band, plus the 6-pixel sizing edge.
        ASSERT_EQ(c.edge == DCKS_TOP ? barRect.bottom : barRect.right, 30 + 6);
        press(dockBar, c.press.x, c.press.y);  // in the edge
        EXPECT_EQ(GetCapture(), dockBar);
        move(dockBar, (c.press.x + c.release.x) / 2, (c.press.y + c.release.y) / 2);
        release(dockBar, c.release.x, c.release.y);
        // The 20-pixel drag adds 20 to the band's height: 22 + 20.
        EXPECT_EQ(band(dockBar, 0).height, 22 + 20);
        barRect = rectIn(dockBar, parent);
        EXPECT_EQ(c.edge == DCKS_TOP ? barRect.bottom : barRect.right, 50 + 6);
        // Dragging far back never makes it negative.
        press(dockBar, c.release.x, c.release.y);
        // -300 sends the edge far past the bar's start; the height is expected to stop at 0.
        release(dockBar, -300, -300);
        EXPECT_EQ(band(dockBar, 0).height, 0);
        DestroyWindow(dockBar);
    }
}

// The context menu runs its own message loop: a timer picks an item by keyboard.
UINT menuKeys[4];
// Kills its own timer first so it fires once, finds the open popup menu by the system's menu
// window class, and posts the keys in menuKeys up to the first 0.
void CALLBACK pickMenuItem(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    HWND menu = FindWindowA("#32768", nullptr);
    for (UINT key : menuKeys) {
        if (!key) break;
        PostMessageA(menu, WM_KEYDOWN, key, 0);
    }
}

TEST_F(DockBarMouse, ContextMenuSwitchesTheBandsState) {
    HWND dockBar = twoBands(DCKS_FLOAT);
    // The parent is brought to the foreground before the menu opens, so the menu is in the
    // foreground window.
    SetForegroundWindow(parent);
    // "&Docked" (checked), "&Hidden", "&Floating": Down three times and Enter picks the last.
    UINT keys[4] = {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN};
    std::copy(keys, keys + 4, menuKeys);
    // WM_RBUTTONUP opens a modal menu whose loop runs inside the SendMessageA below, and that loop
    // dispatches the WM_TIMER, so the callback picks an item before SendMessageA returns.
    SetTimer(nullptr, 0, 50, pickMenuItem);
    SendMessageA(dockBar, WM_RBUTTONUP, 0, at(102, 10));
    EXPECT_EQ(state(dockBar, 1), DCK_STATE_FLOATING);
    // Mnemonic H picks "&Hidden" for the first band.
    UINT hide[4] = {'H', 0, 0, 0};
    std::copy(hide, hide + 4, menuKeys);
    SetTimer(nullptr, 0, 50, pickMenuItem);
    // x 4 lies in the first band's gripper.
    SendMessageA(dockBar, WM_RBUTTONUP, 0, at(4, 10));
    EXPECT_EQ(state(dockBar, 0), DCK_STATE_HIDDEN);
}

// ---- Painting -------------------------------------------------------------------------------

TEST_F(DockBarWindow, PaintsCustomColoursGripperAndBandColours) {
    HWND dockBar = bar(DCKS_TOP);
    HWND tool = bandWindow(7);
    add(dockBar, tool, kBandFlags | DCKB_COLORS, 100, 24);
    DCKBAND record = band(dockBar, 0);
    record.backColor = RGB(10, 200, 30);
    SendMessageA(dockBar, DCKM_SETBAND, 0, reinterpret_cast<LPARAM>(&record));
    // The tests expect SETCOLORS to return 0 while custom colours are off and 1 once
    // DCKM_USECOLORS has turned them on.
    EXPECT_EQ(SendMessageA(dockBar, DCKM_SETCOLORS, RGB(200, 20, 20), RGB(20, 20, 200)), 0);
    EXPECT_EQ(SendMessageA(dockBar, DCKM_USECOLORS, 1, 1), 1);
    EXPECT_EQ(SendMessageA(dockBar, DCKM_USECOLORS, 1, 1), 0);  // already on
    EXPECT_EQ(SendMessageA(dockBar, DCKM_SETCOLORS, RGB(200, 20, 20), RGB(20, 20, 200)), 1);

    RECT client;
    GetClientRect(dockBar, &client);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
    HGDIOBJ old = SelectObject(dc, bitmap);
    // The bar paints its client area into a memory bitmap of its own size, so pixels can be read
    // without drawing on screen.
    SendMessageA(dockBar, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    // x 400 lies past the band, on the bar's own background.
    EXPECT_EQ(GetPixel(dc, 400, 10), RGB(200, 20, 20));  // bar background
    EXPECT_EQ(GetPixel(dc, 60, 16), RGB(10, 200, 30));   // band background
    // Gripper: two raised lines, light on their left and dark on their right side.
    EXPECT_EQ(GetPixel(dc, 3, 16), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(GetPixel(dc, 5, 16), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(GetPixel(dc, 6, 16), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(GetPixel(dc, 8, 16), GetSysColor(COLOR_BTNSHADOW));

    SendMessageA(dockBar, DCKM_USECOLORS, 0, 0);
    SendMessageA(dockBar, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    // With custom colours off, the background falls back to the button-face colour.
    EXPECT_EQ(GetPixel(dc, 400, 10), GetSysColor(COLOR_BTNFACE));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
}

TEST_F(DockBarWindow, BottomBarOffersTheSizeGripCorner) {
    HWND dockBar = bar(DCKS_BOTTOM);
    add(dockBar, bandWindow(7), kBandFlags, -1, 22);
    RECT r;
    GetWindowRect(dockBar, &r);
    // WM_NCHITTEST takes screen coordinates, which is why the window rectangle is used: 4 pixels
    // from the bottom-right corner is the grip, and 40 pixels in is not.
    EXPECT_EQ(SendMessageA(dockBar, WM_NCHITTEST, 0, at(r.right - 4, r.bottom - 4)), HTBOTTOMRIGHT);
    EXPECT_NE(SendMessageA(dockBar, WM_NCHITTEST, 0, at(r.right - 40, r.bottom - 4)), HTBOTTOMRIGHT);
    RECT tool = rectIn(band(dockBar, 0).hwnd, dockBar);
    // The whole-row band stops at least 16 pixels short of the right edge, leaving the grip corner
    // free.
    EXPECT_LE(tool.right, 600 - 16);
}

}  // namespace
