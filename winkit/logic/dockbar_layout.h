// Geometry and saved-layout texts of the docking bars, apart from any window: band measuring,
// row layout, bar placement, the free client area, drop decisions, the sizing edge and the
// "D,l t r b,l t r b" values kept in the settings file. The window code in dockbar*.cpp applies them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "logic/dpi_scale.h"

// Mirrors of the public flag values (dockbar.h needs windows.h; this header must not).
constexpr uint32_t kDockStyleFloat = 0x1;
constexpr uint32_t kDockStyleLocked = 0x2;
constexpr uint32_t kDockStyleExchange = 0x8;
constexpr uint32_t kDockStyleRectDrop = 0x10;
constexpr uint32_t kDockStyleSizeEdge = 0x20;
constexpr uint32_t kDockStyleColors = 0x40;
constexpr uint32_t kDockStyleTop = 0x1000;
constexpr uint32_t kDockStyleBottom = 0x2000;
constexpr uint32_t kDockStyleLeft = 0x4000;
constexpr uint32_t kDockStyleRight = 0x8000;

constexpr uint32_t kDockBandInBar = 0x1;
constexpr uint32_t kDockBandFloating = 0x2;
constexpr uint32_t kDockBandHidden = 0x4;
constexpr uint32_t kDockBandNewRow = 0x8;
constexpr uint32_t kDockBandCaption = 0x20;
constexpr uint32_t kDockBandGripper = 0x100;
constexpr uint32_t kDockBandDotGripper = 0x200;

// Sizes at 96 DPI; the gripper and the caption padding grow with the bar's DPI.
constexpr int kDockSizeEdge = 6;        // sizing edge thickness
constexpr int kDockGripperWidth = 10;   // either gripper
constexpr int kDockCaptionPadding = 6;  // added to a caption's text width
constexpr int kDockRowOverlap = 2;      // neighbouring bands share their 2-pixel borders
constexpr int kDockVerticalRowLength = 150;
constexpr int kDockSizeGrip = 16;       // size grip square of a bottom bar
constexpr int kDockNewBandDrop = 1000;  // a new band is placed this far down to order last

enum class DockEdge { Top, Bottom, Left, Right };

struct DockRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const DockRect&) const = default;
};

DockRect dockOffset(DockRect rect, int dx, int dy);
DockRect dockInflate(DockRect rect, int dx, int dy);
bool dockIntersects(const DockRect& a, const DockRect& b);

// The alignment of a bar style, tested in the order left, right, bottom, top; false when the
// style has none of the four.
bool dockEdgeFromStyle(uint32_t style, DockEdge* edge);
inline bool dockIsVertical(DockEdge edge) { return edge == DockEdge::Left || edge == DockEdge::Right; }

// One band as the layout sees it. `docked` is read for its left and top (the band's place in
// the row order) and written with the laid-out rectangle; the window fields are written.
struct DockLayoutBand {
    uint32_t flags = 0;
    int requestedWidth = 0;   // -1: the whole row
    int requestedHeight = 0;  // -1: the whole container
    int margin = 4;
    int captionWidth = 0;        // text width of a non-empty caption, 0 when none
    int dpi = winkit::kBaseDpi;  // the bar's DPI: scales the gripper and the caption padding
    DockRect docked;
    int windowX = 0, windowY = 0, windowWidth = 0, windowHeight = 0;
};

struct DockSize {
    int width = 0, height = 0;
};

// Outer size of a band in a container (the parent's client area, or the palette's for a
// floating band). On left and right bars width and height are exchanged.
DockSize dockMeasureBand(const DockLayoutBand& band, int containerWidth, int containerHeight, bool vertical);

// Width a band's gripper and caption take before its window along the row.
int dockBandLead(const DockLayoutBand& band);

struct DockLayoutInput {
    DockEdge edge = DockEdge::Top;
    bool sizeEdge = false;
    int parentWidth = 0, parentHeight = 0;  // the parent's client area
    bool parentMaximized = false;
};

// Lays out every band that is neither hidden nor floating into rows and places its window.
// Returns the bar thickness (largest band bottom, or right on left and right bars).
int dockLayoutRows(std::vector<DockLayoutBand>& bands, const DockLayoutInput& input);

// Another dock bar of the same parent, by its alignment and current size.
struct DockSiblingBar {
    DockEdge edge = DockEdge::Top;
    int width = 0, height = 0;
};

// The rectangle (in parent coordinates) of a bar after a layout with the given thickness.
DockRect dockBarRect(DockEdge edge, bool sizeEdge, int parentWidth, int parentHeight, int thickness, bool hasBands,
                     const std::vector<DockSiblingBar>& others);

// The parent's client rectangle less every dock bar of the parent.
DockRect dockFreeClient(DockRect client, const std::vector<DockSiblingBar>& bars);

// Index of the band under a point: the first, in array order, that is neither hidden nor
// floating and whose docked rectangle holds the point; -1 when none.
int dockBandAt(const std::vector<DockLayoutBand>& bands, int x, int y);

// The 6-pixel sizing edge of a bar of the given client size, on the side facing the parent.
DockRect dockSizeEdgeRect(DockEdge edge, int barWidth, int barHeight);

// The first band's requested extent after the sizing edge moved from `from` to `to` (y for top
// and bottom bars, x for left and right bars); never below 0.
int dockSizedExtent(DockEdge edge, int current, int from, int to);

// Whether a drop docks: in this bar when it is a target and Ctrl is not held; otherwise when the
// bar cannot float its bands, or when another bar accepts the band (Ctrl prevents that too).
struct DockDropQuery {
    bool barIsTarget = false;
    bool ctrlHeld = false;
    bool barFloats = false;
    bool otherBarAccepts = false;
};
enum class DockDrop { Float, DockHere, DockInOther };
DockDrop dockDropResult(const DockDropQuery& query);

// Moves `rect` (not resizing it, where it fits) so that it lies inside `bounds`.
DockRect dockKeepInside(DockRect rect, const DockRect& bounds);

// The first palette rectangle of a band that never floated: its docked rectangle on the screen
// grown by the palette's frame and caption.
DockRect dockFirstPaletteRect(DockRect dockedOnScreen, int cxEdge, int cyEdge, int cySmallCaption);

// ---- Saved layouts ------------------------------------------------------------------------
std::string dockLayoutKey(uint32_t controlId);  // "ID" + decimal id
char dockStateLetter(uint32_t flags);           // 'H', 'F' or 'D'
std::string dockFormatLayout(char state, const DockRect& docked, const DockRect& floating);

struct DockSavedBand {
    char state = 'D';        // 'F' float, 'H' hide, anything else dock
    bool hasDocked = false;  // field 2 held four numbers
    DockRect docked;
    DockRect floating;  // empty when missing, unreadable or off the screen
};
DockSavedBand dockParseLayout(std::string_view value, int screenWidth, int screenHeight);
