// Dock-bar geometry and saved layout values, apart from any window.
#include "logic/dockbar_layout.h"

#include <gtest/gtest.h>

namespace {

// A band whose outer size is width x height with the default margin of 4 and no gripper.
DockLayoutBand band(int outerWidth, int outerHeight, uint32_t flags = kDockBandInBar) {
    DockLayoutBand b;
    b.flags = flags;
    b.margin = 4;
    // The requested size is the window's own, so the margin is taken off both sides: band(100, 30)
    // asks for 92 x 22 and lays out as a 100 x 30 rectangle.
    b.requestedWidth = outerWidth - 8;
    b.requestedHeight = outerHeight - 8;
    return b;
}

// A top bar over a parent of the given size; every other input field keeps its default, so there
// is no sizing edge and the parent is not maximized.
DockLayoutInput topBar(int width, int height = 400) {
    DockLayoutInput input;
    input.edge = DockEdge::Top;
    input.parentWidth = width;
    input.parentHeight = height;
    return input;
}

TEST(DockLayout, SecondBandContinuesTheRowOverlappingByTwoPixels) {
    std::vector<DockLayoutBand> bands{band(100, 30), band(80, 30)};
    bands[1].docked = {0, kDockNewBandDrop, 0, kDockNewBandDrop};  // how a new band arrives
    // The far-down drop rectangle sorts the second band after the first in the same row, and
    // nothing here asks for a new row.
    int thickness = dockLayoutRows(bands, topBar(800));
    EXPECT_EQ(bands[0].docked, (DockRect{0, 0, 100, 30}));
    // Each band after the first starts 2 pixels before the previous one ends: 100 - 2 = 98, and 98
    // + 80 = 178. The window then sits one margin inside, at 98 + 4 = 102 and 0 + 4 = 4.
    EXPECT_EQ(bands[1].docked, (DockRect{98, 0, 178, 30}));
    EXPECT_EQ(bands[1].windowX, 102);
    EXPECT_EQ(bands[1].windowY, 4);
    // With one row, the bar's thickness is the height of its tallest band.
    EXPECT_EQ(thickness, 30);
}

TEST(DockLayout, WholeRowBandFillsTheRowAfterItsGripper) {
    DockLayoutBand tabs = band(0, 30, kDockBandInBar | kDockBandGripper);
    // A width of -1 asks for the rest of the row, so the band runs to the parent's width of 600.
    tabs.requestedWidth = -1;
    std::vector<DockLayoutBand> bands{tabs};
    dockLayoutRows(bands, topBar(600));
    EXPECT_EQ(bands[0].docked, (DockRect{0, 0, 600, 30}));
    EXPECT_EQ(bands[0].windowX, 14);  // margin 4 + gripper 10
    // The window starts after margin and gripper and runs to the row end: 600 - 14 = 586. Its
    // height is 30 - 2 * 4 = 22.
    EXPECT_EQ(bands[0].windowWidth, 600 - 14);
    EXPECT_EQ(bands[0].windowHeight, 22);
}

TEST(DockLayout, NewRowStartsBelowTheTallestBandOfTheRow) {
    std::vector<DockLayoutBand> bands{band(100, 40), band(80, 30), band(200, 30, kDockBandInBar | kDockBandNewRow)};
    // Large tops place these bands after the first one, so the new-row flag alone decides where
    // the row breaks.
    bands[1].docked = {0, 1000, 0, 1000};
    bands[2].docked = {0, 1000, 0, 1000};
    int thickness = dockLayoutRows(bands, topBar(800));
    // Rows overlap by 2 like bands do: the second row starts at the tallest height of the first
    // row minus 2 (40 - 2 = 38) and ends at 38 + 30 = 68, which is also the thickness.
    EXPECT_EQ(bands[2].docked, (DockRect{0, 38, 200, 68}));
    EXPECT_EQ(thickness, 68);
}

TEST(DockLayout, CaptionAndGripperWidenTheBandAndPushTheWindowRight) {
    DockLayoutBand b = band(100, 30, kDockBandInBar | kDockBandCaption | kDockBandDotGripper);
    b.captionWidth = 40;
    std::vector<DockLayoutBand> bands{b};
    dockLayoutRows(bands, topBar(800));
    // The caption adds its measured width plus 6 pixels of padding (46), and the gripper adds 10.
    EXPECT_EQ(bands[0].docked.width(), 100 + 10 + 46);
    // The window follows the margin, the caption with its padding, and the gripper: 4 + 46 + 10 =
    // 60.
    EXPECT_EQ(bands[0].windowX, 4 + 46 + 10);
    b.captionWidth = 0;  // an empty caption takes no room
    // With no caption text only the gripper widens the band: 100 + 10 = 110.
    EXPECT_EQ(dockMeasureBand(b, 800, 400, false).width, 110);
}

TEST(DockLayout, GripperAndCaptionPaddingGrowWithTheDpi) {
    struct Case {
        int dpi;
        int lead;  // gripper + caption padding before the window
    };
    // At 96 DPI the gripper and padding add up to 16, and they scale with the DPI: 16 * 144 / 96 =
    // 24 and 16 * 192 / 96 = 32.
    for (const Case& c : {Case{96, 16}, Case{144, 24}, Case{192, 32}}) {
        SCOPED_TRACE(c.dpi);
        DockLayoutBand b = band(100, 30, kDockBandInBar | kDockBandCaption | kDockBandGripper);
        b.captionWidth = 40;  // measured in the bar's font, which grows by itself
        b.dpi = c.dpi;
        std::vector<DockLayoutBand> bands{b};
        dockLayoutRows(bands, topBar(800));
        // The caption width itself is added unscaled; only the fixed padding and gripper follow
        // the DPI.
        EXPECT_EQ(dockBandLead(b), 40 + c.lead);
        EXPECT_EQ(bands[0].windowX, 4 + 40 + c.lead);
    }
}

TEST(DockLayout, BandPassingTheRowEndIsPulledBack) {
    std::vector<DockLayoutBand> bands{band(100, 30)};
    // Starting at 550, this 100-wide band would end at 650, past the row end of 600.
    bands[0].docked = {550, 0, 650, 30};
    dockLayoutRows(bands, topBar(600));
    // It keeps its width and is moved back so that its right edge is at the row end.
    EXPECT_EQ(bands[0].docked, (DockRect{500, 0, 600, 30}));
    bands[0].requestedWidth = 700;  // longer than the row: starts at 0 and is cut
    dockLayoutRows(bands, topBar(600));
    EXPECT_EQ(bands[0].docked, (DockRect{0, 0, 600, 30}));
}

TEST(DockLayout, DroppedPositionDecidesTheOrderInTheRow) {
    // Bands arrive one at a time, each placed far down by the bar so that it goes last.
    std::vector<DockLayoutBand> bands{band(100, 30)};
    for (int width : {80, 80}) {
        bands.push_back(band(width, 30));
        bands.back().docked = {0, kDockNewBandDrop, 0, kDockNewBandDrop};
        dockLayoutRows(bands, topBar(800));  // 0, 98, 176
    }
    ASSERT_EQ(bands[2].docked.left, 176);
    dockLayoutRows(bands, topBar(800));  // laying out again changes nothing
    ASSERT_EQ(bands[2].docked.left, 176);
    // The band moves 170 to the left and 3 down, so its left becomes 176 - 170 = 6.
    bands[2].docked = dockOffset(bands[2].docked, -170, 3);  // dropped at the row's start
    dockLayoutRows(bands, topBar(800));
    // The dropped band keeps its left of 6 and goes first. The others follow with the usual
    // 2-pixel overlap: 6 + 80 - 2 = 84, then 84 + 100 - 2 = 182.
    EXPECT_EQ(bands[2].docked.left, 6);
    EXPECT_EQ(bands[0].docked.left, 84);
    EXPECT_EQ(bands[1].docked.left, 182);
    // A left of 306 lies past both other bands, so this band goes last again, at 182 + 80 - 2 =
    // 260.
    bands[2].docked = dockOffset(bands[2].docked, 300, 0);  // and back to its end
    dockLayoutRows(bands, topBar(800));
    EXPECT_EQ(bands[0].docked.left, 84);  // the row's first band keeps its left
    EXPECT_EQ(bands[1].docked.left, 182);
    EXPECT_EQ(bands[2].docked.left, 260);
}

TEST(DockLayout, HiddenAndFloatingBandsTakeNoRoom) {
    std::vector<DockLayoutBand> bands{band(100, 30, kDockBandInBar | kDockBandHidden), band(80, 20),
                                      band(90, 40, kDockBandFloating)};
    // The hidden band is given a rectangle so the test can show that its old place is neither laid
    // out nor hit.
    bands[0].docked = {0, 0, 100, 30};
    int thickness = dockLayoutRows(bands, topBar(800));
    EXPECT_EQ(bands[1].docked, (DockRect{0, 0, 80, 20}));
    // Only the middle band takes room, so the thickness is its height of 20.
    EXPECT_EQ(thickness, 20);
    EXPECT_EQ(dockBandAt(bands, 10, 10), 1);  // the hidden band's old rectangle is not hit
    // x = 85 lies past the 80-wide visible band, and -1 means that no band is there.
    EXPECT_EQ(dockBandAt(bands, 85, 10), -1);
}

TEST(DockLayout, RightBarWithSizingEdgeKeepsBandsClearOfTheEdge) {
    DockLayoutInput input = topBar(800, 600);
    input.edge = DockEdge::Right;
    input.sizeEdge = true;
    std::vector<DockLayoutBand> bands{band(100, 30)};  // 30 across the bar, 100 along it
    int thickness = dockLayoutRows(bands, input);
    // On a right bar, x runs across the bar and y runs along it. The sizing edge takes the first 6
    // pixels across, so the band covers x from 6 to 36 and y from 0 to 100.
    EXPECT_EQ(bands[0].docked, (DockRect{6, 0, 36, 100}));
    // Inside the band the window is inset by the margin on every side: 6 + 4 = 10 and 30 - 8 = 22
    // across, 4 and 100 - 8 = 92 along.
    EXPECT_EQ(bands[0].windowX, 10);
    EXPECT_EQ(bands[0].windowY, 4);
    EXPECT_EQ(bands[0].windowWidth, 22);
    EXPECT_EQ(bands[0].windowHeight, 92);
    // The thickness counts the sizing edge too: 6 + 30 = 36.
    EXPECT_EQ(thickness, 36);
    DockRect bar = dockBarRect(DockEdge::Right, true, 800, 600, thickness, true, {});
    // dockBarRect adds another 6 for the sizing edge to the thickness it is given, so the bar's
    // left is at 800 - (36 + 6).
    EXPECT_EQ(bar, (DockRect{800 - 42, 0, 800, 600}));
}

TEST(DockLayout, BottomBarLeavesRoomForTheSizeGripUnlessMaximized) {
    DockLayoutInput input = topBar(600);
    input.edge = DockEdge::Bottom;
    input.sizeEdge = true;
    DockLayoutBand status = band(0, 30);
    status.requestedWidth = -1;
    std::vector<DockLayoutBand> bands{status};
    dockLayoutRows(bands, input);
    // On a bottom bar the sizing edge lies above the bands, so the band starts 6 pixels down.
    EXPECT_EQ(bands[0].docked.top, 6);
    // A whole-row band on a bottom bar stops 16 pixels short of the parent's right edge.
    EXPECT_EQ(bands[0].windowX + bands[0].windowWidth, 600 - 16);
    input.parentMaximized = true;
    dockLayoutRows(bands, input);
    // A maximized parent gets no such gap, so the window reaches x = 600.
    EXPECT_EQ(bands[0].windowX + bands[0].windowWidth, 600);
}

TEST(DockLayout, BarRectangleFollowsItsEdge) {
    struct Case {
        DockEdge edge;
        bool sizeEdge;
        DockRect expected;
    } cases[] = {
        {DockEdge::Top, false, {0, 0, 800, 40}},       {DockEdge::Top, true, {0, 0, 800, 46}},
        {DockEdge::Bottom, false, {0, 560, 800, 600}}, {DockEdge::Bottom, true, {0, 554, 800, 600}},
        {DockEdge::Left, false, {0, 0, 40, 600}},      {DockEdge::Left, true, {0, 0, 46, 600}},
        {DockEdge::Right, false, {760, 0, 800, 600}},  {DockEdge::Right, true, {754, 0, 800, 600}},
    };
    // A thickness of 40 is laid along the bar's own edge of an 800 x 600 parent, and a sizing edge
    // makes it 46.
    for (const Case& c : cases) {
        EXPECT_EQ(dockBarRect(c.edge, c.sizeEdge, 800, 600, 40, true, {}), c.expected)
            << static_cast<int>(c.edge) << " " << c.sizeEdge;
    }
    // Without bands (or thickness) a bar takes no room at all, sizing edge or not.
    EXPECT_TRUE(dockBarRect(DockEdge::Top, true, 800, 600, 40, false, {}).empty());
    EXPECT_TRUE(dockBarRect(DockEdge::Right, true, 800, 600, 0, true, {}).empty());
}

TEST(DockLayout, SideBarsRunBetweenTopAndBottomBars) {
    std::vector<DockSiblingBar> others{
        {DockEdge::Top, 800, 50}, {DockEdge::Bottom, 800, 30}, {DockEdge::Right, 40, 600}};
    // A side bar fits between the top bar's height and the bottom bar's top: from y = 50 to 600 -
    // 30 = 570.
    EXPECT_EQ(dockBarRect(DockEdge::Left, false, 800, 600, 40, true, others), (DockRect{0, 50, 40, 570}));
    // The free area loses 50 at the top, 30 at the bottom and 40 on the right.
    EXPECT_EQ(dockFreeClient({0, 0, 800, 600}, others), (DockRect{0, 50, 760, 570}));
    // The left sibling's 520 is the length it gets between the top and bottom bars, 570 - 50.
    others.push_back({DockEdge::Left, 40, 520});
    EXPECT_EQ(dockFreeClient({0, 0, 800, 600}, others), (DockRect{40, 50, 760, 570}));
}

TEST(DockDrag, DropDecision) {
    struct Case {
        bool target, ctrl, floats, other;
        DockDrop expected;
    } cases[] = {
        {true, false, true, false, DockDrop::DockHere},
        {true, true, true, false, DockDrop::Float},      // Ctrl over its own bar floats
        {true, true, false, false, DockDrop::DockHere},  // unless the bar cannot float bands
        {false, false, true, false, DockDrop::Float},
        {false, false, false, false, DockDrop::DockHere},
        {false, false, true, true, DockDrop::DockInOther},
        {false, false, false, true, DockDrop::DockInOther},
        {false, true, true, true, DockDrop::Float},     // Ctrl prevents docking anywhere
        {true, false, true, true, DockDrop::DockHere},  // its own bar comes first
    };
    // Fields in order: over its own bar, Ctrl held, the bar floats bands, over another bar. As far
    // as these rows show, its own bar keeps the band unless Ctrl is held and the bar floats bands.
    // Otherwise another bar takes the band unless Ctrl is held, and failing that the band floats
    // if the bar floats bands and docks here if it does not.
    for (const Case& c : cases) {
        EXPECT_EQ(dockDropResult({c.target, c.ctrl, c.floats, c.other}), c.expected)
            << c.target << c.ctrl << c.floats << c.other;
    }
}

TEST(DockDrag, SizingEdgeMovesTowardsTheClientArea) {
    struct Case {
        DockEdge edge;
        int from, to, expected;
    } cases[] = {
        {DockEdge::Top, 50, 70, 50},     {DockEdge::Bottom, 500, 480, 50}, {DockEdge::Left, 40, 30, 20},
        {DockEdge::Right, 700, 720, 10}, {DockEdge::Top, 50, 0, 0},  // never below 0
    };
    for (const Case& c : cases) {
        // The extent starts at 30 and grows by the distance the pointer moves away from the bar's
        // own edge. Top: 30 + (70 - 50) = 50. Bottom: 30 + (500 - 480) = 50. Left: 30 - 10 = 20.
        // Right: 30 - 20 = 10. On top, 30 - 50 = -20 is raised to 0.
        EXPECT_EQ(dockSizedExtent(c.edge, 30, c.from, c.to), c.expected) << static_cast<int>(c.edge);
    }
    // The sizing strip is the 6 pixels on the client side of the bar: the bottom of a top bar and
    // the left of a right bar.
    EXPECT_EQ(dockSizeEdgeRect(DockEdge::Top, 300, 40), (DockRect{0, 34, 300, 40}));
    EXPECT_EQ(dockSizeEdgeRect(DockEdge::Right, 40, 300), (DockRect{0, 0, 6, 300}));
}

TEST(DockDrag, FeedbackRectangles) {
    // The rectangle is shifted, not shrunk: 20 to the right so its left is at 0, and its height
    // already fits.
    EXPECT_EQ(dockKeepInside({-20, 5, 80, 35}, {0, 0, 500, 40}), (DockRect{0, 5, 100, 35}));
    // Here the shift is 50 to the left and 10 up, so the 100 x 30 rectangle ends at the bounds'
    // right and bottom.
    EXPECT_EQ(dockKeepInside({450, 20, 550, 50}, {0, 0, 500, 40}), (DockRect{400, 10, 500, 40}));
    EXPECT_EQ(dockFirstPaletteRect({100, 100, 200, 130}, 2, 2, 15), (DockRect{100, 100, 204, 153}));
}

TEST(DockSavedLayout, FormatsStateDockedAndFloatingRectangles) {
    // The key is "ID" followed by the id in decimal.
    EXPECT_EQ(dockLayoutKey(10003), "ID10003");
    // A value is the state letter, then the docked rectangle as four numbers, then the floating
    // rectangle only when it is not empty.
    EXPECT_EQ(dockFormatLayout(dockStateLetter(kDockBandInBar | kDockBandHidden), {0, 0, 100, 30}, {}), "H,0 0 100 30");
    EXPECT_EQ(dockFormatLayout(dockStateLetter(kDockBandFloating), {-2, 0, 98, 30}, {300, 200, 420, 260}),
              "F,-2 0 98 30,300 200 420 260");
    EXPECT_EQ(dockStateLetter(kDockBandInBar), 'D');
    // Hidden outranks floating when the letter is chosen.
    EXPECT_EQ(dockStateLetter(kDockBandFloating | kDockBandHidden), 'H');
}

TEST(DockSavedLayout, ParsesValuesAndDropsWhatCannotBeUsed) {
    struct Case {
        const char* value;
        char state;
        bool hasDocked;
        DockRect docked, floating;
    } cases[] = {
        {"D,98 0 178 30", 'D', true, {98, 0, 178, 30}, {}},
        {"F,0 0 100 30,300 200 420 260", 'F', true, {0, 0, 100, 30}, {300, 200, 420, 260}},
        {"F,0 0 100 30", 'D', true, {0, 0, 100, 30}, {}},                    // no floating part: docks
        {"F,0 0 100 30,1280 200 1400 260", 'D', true, {0, 0, 100, 30}, {}},  // off the screen
        {"F,0 0 100 30,300 1024 420 1100", 'D', true, {0, 0, 100, 30}, {}},
        {"H,0 0 100 30,300 200 420 260", 'H', true, {0, 0, 100, 30}, {300, 200, 420, 260}},
        {"H,0 0 100", 'H', false, {}, {}},  // damaged numbers
        {"D,0 0 1x0 30", 'D', false, {}, {}},
        {"", 'D', false, {}, {}},
        {"X", 'X', false, {}, {}},
    };
    // Parsed against a 1280 x 1024 screen. A floating state needs a floating rectangle that starts
    // on the screen; a left of 1280 or a top of 1024 is off it. Without one the state falls back
    // to 'D' and the docked rectangle is kept. Damaged numbers leave no docked rectangle, and an
    // unknown letter is kept as it is.
    for (const Case& c : cases) {
        DockSavedBand saved = dockParseLayout(c.value, 1280, 1024);
        EXPECT_EQ(saved.state, c.state) << c.value;
        EXPECT_EQ(saved.hasDocked, c.hasDocked) << c.value;
        // The docked rectangle is compared only when one was parsed.
        if (c.hasDocked) {
            EXPECT_EQ(saved.docked, c.docked) << c.value;
        }
        EXPECT_EQ(saved.floating, c.floating) << c.value;
    }
}

}  // namespace
