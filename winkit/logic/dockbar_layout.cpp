// Dock-bar geometry: measuring, row layout, bar placement, drop decisions and the sizing edge.
// Plain arithmetic over the records of dockbar_layout.h; the window code supplies the sizes.
#include "logic/dockbar_layout.h"

#include <algorithm>

// Moves all four edges by the same amounts, keeping the size.
DockRect dockOffset(DockRect rect, int dx, int dy) {
    return {rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
}

// Positive amounts grow the rectangle on both sides; negative ones shrink it.
DockRect dockInflate(DockRect rect, int dx, int dy) {
    return {rect.left - dx, rect.top - dy, rect.right + dx, rect.bottom + dy};
}

// Empty rectangles never intersect, and rectangles that only share an edge do not either, because
// the tests are strict.
bool dockIntersects(const DockRect& a, const DockRect& b) {
    if (a.empty() || b.empty()) return false;
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// With several edge bits set, left wins over right, right over bottom, bottom over top; on false
// the edge is left untouched.
bool dockEdgeFromStyle(uint32_t style, DockEdge* edge) {
    if (style & kDockStyleLeft) {
        *edge = DockEdge::Left;
    } else if (style & kDockStyleRight) {
        *edge = DockEdge::Right;
    } else if (style & kDockStyleBottom) {
        *edge = DockEdge::Bottom;
    } else if (style & kDockStyleTop) {
        *edge = DockEdge::Top;
    } else {
        return false;
    }
    return true;
}

static bool hasGripper(uint32_t flags) { return (flags & (kDockBandGripper | kDockBandDotGripper)) != 0; }

// A caption adds its width plus scaled padding only when the flag is set and the width is
// positive.
static int captionExtra(const DockLayoutBand& band) {
    return (band.flags & kDockBandCaption) && band.captionWidth > 0
               ? band.captionWidth + winkit::dpiScale(kDockCaptionPadding, band.dpi)
               : 0;
}

int dockBandLead(const DockLayoutBand& band) {
    return captionExtra(band) + (hasGripper(band.flags) ? winkit::dpiScale(kDockGripperWidth, band.dpi) : 0);
}

DockSize dockMeasureBand(const DockLayoutBand& band, int containerWidth, int containerHeight, bool vertical) {
    DockSize size;
    // A requested size of -1 takes the whole container size without margins; otherwise the margin
    // is added on both sides.
    size.width = band.requestedWidth == -1 ? containerWidth : band.requestedWidth + 2 * band.margin;
    size.height = band.requestedHeight == -1 ? containerHeight : band.requestedHeight + 2 * band.margin;
    // The lead is added along the band before any swap. Example: 100 x 20, margin 2, lead 10 gives
    // 114 x 24, or 24 x 114 for a vertical bar.
    size.width += dockBandLead(band);
    if (vertical) std::swap(size.width, size.height);
    return size;
}

namespace {

// A band's array index with its last docked corner and its measured size, used to sort the visible
// bands.
struct Placed {
    int index;
    int left, top, width, height;
};

}  // namespace

// Rebuilds every visible band's docked rectangle and window place, and returns the bar thickness
// needed to hold them.
int dockLayoutRows(std::vector<DockLayoutBand>& bands, const DockLayoutInput& input) {
    const bool vertical = dockIsVertical(input.edge);
    const int rowLength = vertical ? kDockVerticalRowLength : input.parentWidth;

    // Order: a band goes before the first listed band whose midpoint lies right of and below
    // its own top-left corner, so that a band dropped left of (or above) another one comes
    // first; everything else keeps array order. A new band is placed far down and so goes last.
    std::vector<Placed> order;
    for (int i = 0; i < static_cast<int>(bands.size()); ++i) {
        const DockLayoutBand& band = bands[i];
        if (band.flags & (kDockBandHidden | kDockBandFloating)) continue;
        DockSize size = dockMeasureBand(band, input.parentWidth, input.parentHeight, vertical);
        Placed entry{i, band.docked.left, band.docked.top, size.width, size.height};
        int left = std::max(0, entry.left);
        int top = std::max(0, entry.top);
        auto at = std::find_if(order.begin(), order.end(), [&](const Placed& s) {
            // Example: A at (0, 0) sized 100 x 24; C at (10, 0) satisfies 10 <= 50 and 0 <= 12, so
            // it goes before A; B at (300, 0) fails and goes after.
            return left <= s.left + s.width / 2 && top <= s.top + s.height / 2;
        });
        order.insert(at, entry);
    }

    int thickness = 0;
    int rowBottom = 0;  // lowest bottom of the current row
    for (size_t n = 0; n < order.size(); ++n) {
        DockLayoutBand& band = bands[order[n].index];
        DockRect rect;
        if (band.flags & kDockBandNewRow) {
            rect.left = 0;
            // A new row starts at the left, one overlap above the lowest bottom of the rows laid
            // out so far.
            rect.top = n == 0 ? 0 : rowBottom - kDockRowOverlap;
            rowBottom = 0;
        } else if (n == 0) {
            rect.left = std::max(0, order[n].left);
            rect.top = 0;
        } else {
            const DockLayoutBand& previous = bands[order[n - 1].index];
            // The previous band's docked rectangle is already updated in this pass, so bands chain
            // along the row from their new places.
            rect.left = previous.docked.right - kDockRowOverlap;
            rect.top = previous.docked.top;
        }
        rect.right = rect.left + order[n].width;
        rect.bottom = rect.top + order[n].height;
        // A band past the row end is shifted back, but not past 0, then clipped. Example: row 500,
        // left 450, width 100 gives 400 to 500; width 600 from 50 gives 0 to 500.
        if (rect.right > rowLength) {
            rect.left = std::max(0, rect.left - (rect.right - rowLength));
            rect.right = rowLength;
        }
        // These bars keep their sizing edge on the side at 0 (see dockSizeEdgeRect), so bands
        // there are pushed clear of it.
        if (input.sizeEdge && input.edge == DockEdge::Right && rect.left < kDockSizeEdge) {
            rect = dockOffset(rect, kDockSizeEdge, 0);
        }
        if (input.sizeEdge && input.edge == DockEdge::Bottom && rect.top < kDockSizeEdge) {
            rect = dockOffset(rect, 0, kDockSizeEdge);
        }
        band.docked = rect;
        rowBottom = std::max(rowBottom, rect.bottom);

        // The window sits after the margin, the caption and the gripper along the row.
        const int lead = band.margin + dockBandLead(band);
        if (!vertical) {
            band.windowX = rect.left + lead;
            band.windowY = rect.top + band.margin;
            // A width of -1 stretches the window to the row end.
            band.windowWidth = band.requestedWidth == -1 ? rowLength - band.windowX : band.requestedWidth;
            band.windowHeight = band.requestedHeight == -1 ? rect.height() - 2 * band.margin : band.requestedHeight;
            // Bottom bars of a parent that is not maximized shorten the window to keep it off the
            // size grip, never below 0.
            if (input.edge == DockEdge::Bottom && !input.parentMaximized &&
                band.windowX + band.windowWidth > rowLength - kDockSizeGrip) {
                band.windowWidth = std::max(0, rowLength - kDockSizeGrip - band.windowX);
            }
            // Horizontal bars grow with the lowest band bottom; vertical ones with the rightmost
            // band right.
            thickness = std::max(thickness, rect.bottom);
        } else {
            // Left and right bars run the band along the vertical: offsets and sizes exchange.
            band.windowX = rect.left + band.margin;
            band.windowY = rect.top + lead;
            band.windowWidth = band.requestedHeight == -1 ? rect.width() - 2 * band.margin : band.requestedHeight;
            // A length of -1 stretches the window to the band's bottom.
            band.windowHeight = band.requestedWidth == -1 ? rect.bottom - band.windowY : band.requestedWidth;
            thickness = std::max(thickness, rect.right);
        }
    }
    return thickness;
}

DockRect dockBarRect(DockEdge edge, bool sizeEdge, int parentWidth, int parentHeight, int thickness, bool hasBands,
                     const std::vector<DockSiblingBar>& others) {
    // Without bands the bar has no thickness and collapses to an empty rectangle at its edge's
    // origin.
    const int t = hasBands ? thickness : 0;
    int x = 0, y = 0, w = 0, h = 0;
    switch (edge) {
        case DockEdge::Top:
            w = parentWidth;
            h = t;
            break;
        case DockEdge::Bottom:
            y = parentHeight - t;
            w = parentWidth;
            h = t;
            break;
        case DockEdge::Left:
            w = t;
            h = parentHeight;
            break;
        case DockEdge::Right:
            x = parentWidth - t;
            w = t;
            h = parentHeight;
            break;
    }
    if (t <= 0) return {x, y, x, y};
    // The sizing edge adds its depth on the side facing the client area, so bottom and right bars
    // also move their origin back.
    if (sizeEdge) {
        switch (edge) {
            case DockEdge::Top:
                h += kDockSizeEdge;
                break;
            case DockEdge::Bottom:
                y -= kDockSizeEdge;
                h += kDockSizeEdge;
                break;
            case DockEdge::Left:
                w += kDockSizeEdge;
                break;
            case DockEdge::Right:
                x -= kDockSizeEdge;
                w += kDockSizeEdge;
                break;
        }
    }
    if (dockIsVertical(edge)) {
        // Side bars run between the top and bottom bars.
        for (const DockSiblingBar& other : others) {
            if (other.edge == DockEdge::Bottom) {
                h -= other.height;
            } else if (other.edge == DockEdge::Top) {
                y += other.height;
                h -= other.height;
            }
        }
        h = std::max(0, h);
    }
    return {x, y, x + w, y + h};
}

// Each bar takes its thickness off its own side; two bars on the same edge take both off.
DockRect dockFreeClient(DockRect client, const std::vector<DockSiblingBar>& bars) {
    for (const DockSiblingBar& bar : bars) {
        switch (bar.edge) {
            case DockEdge::Right:
                client.right -= bar.width;
                break;
            case DockEdge::Bottom:
                client.bottom -= bar.height;
                break;
            case DockEdge::Left:
                client.left += bar.width;
                break;
            case DockEdge::Top:
                client.top += bar.height;
                break;
        }
    }
    return client;
}

// Returns the first visible docked band in array order that contains the point, or -1.
int dockBandAt(const std::vector<DockLayoutBand>& bands, int x, int y) {
    for (size_t i = 0; i < bands.size(); ++i) {
        if (bands[i].flags & (kDockBandHidden | kDockBandFloating)) continue;
        if (bands[i].docked.contains(x, y)) return static_cast<int>(i);
    }
    return -1;
}

// The sizing strip lies along the bar side facing the client area; an unknown edge gives an empty
// rectangle.
DockRect dockSizeEdgeRect(DockEdge edge, int barWidth, int barHeight) {
    switch (edge) {
        case DockEdge::Top:
            return {0, barHeight - kDockSizeEdge, barWidth, barHeight};
        case DockEdge::Bottom:
            return {0, 0, barWidth, kDockSizeEdge};
        case DockEdge::Left:
            return {barWidth - kDockSizeEdge, 0, barWidth, barHeight};
        case DockEdge::Right:
            return {0, 0, kDockSizeEdge, barHeight};
    }
    return {};
}

int dockSizedExtent(DockEdge edge, int current, int from, int to) {
    // The bar grows towards the parent's client area: down for a top bar, up for a bottom bar.
    const int moved = (edge == DockEdge::Top || edge == DockEdge::Left) ? to - from : from - to;
    // Example: a bottom bar 40 thick dragged from y 300 to 280 moves 20 and becomes 60; shrinking
    // stops at 0.
    return std::max(0, current + moved);
}

DockDrop dockDropResult(const DockDropQuery& query) {
    // Holding Ctrl skips both docking choices, so a bar that can float is floated even over a dock
    // target.
    if (query.barIsTarget && !query.ctrlHeld) return DockDrop::DockHere;
    if (query.otherBarAccepts && !query.ctrlHeld) return DockDrop::DockInOther;
    // A bar that cannot float docks here instead.
    if (!query.barFloats) return DockDrop::DockHere;
    return DockDrop::Float;
}

DockRect dockKeepInside(DockRect rect, const DockRect& bounds) {
    int dx = 0, dy = 0;
    if (rect.right > bounds.right) dx = bounds.right - rect.right;
    // When the rectangle is wider than the bounds, keeping the left edge inside wins over the
    // right.
    if (rect.left + dx < bounds.left) dx = bounds.left - rect.left;
    if (rect.bottom > bounds.bottom) dy = bounds.bottom - rect.bottom;
    if (rect.top + dy < bounds.top) dy = bounds.top - rect.top;
    rect = dockOffset(rect, dx, dy);
    // Clipping after the shift trims a rectangle larger than the bounds. Example: bounds 0 to 100,
    // rect -10 to 150: the shift makes it 0 to 160, and clipping gives 0 to 100.
    rect.right = std::min(rect.right, bounds.right);
    rect.bottom = std::min(rect.bottom, bounds.bottom);
    return rect;
}

// The top-left corner stays; the rectangle grows by two edges across and by the small caption plus
// four edges down.
DockRect dockFirstPaletteRect(DockRect dockedOnScreen, int cxEdge, int cyEdge, int cySmallCaption) {
    DockRect rect = dockedOnScreen;
    rect.right += 2 * cxEdge;
    rect.bottom += cySmallCaption + 4 * cyEdge;
    return rect;
}
