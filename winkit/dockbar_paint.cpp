// Painting of a dock bar, double-buffered in a memory bitmap: background (button face or the
// custom colour), the size grip of a bottom bar, the sizing edge with its etched band area,
// and for each docked band its colours, caption, gripper and etched frame.
#include "dockbar_internal.h"

namespace {

// GDI objects released on every path.
struct MemoryCanvas {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    // The canvas keeps the bitmap it displaced so the destructor can select it back; a bitmap
    // still selected into a DC cannot be deleted, so the bitmap is swapped out before it and the
    // DC are released.
    HGDIOBJ oldBitmap = nullptr;
    MemoryCanvas(HDC target, int width, int height) {
        dc = CreateCompatibleDC(target);
        // A zero or negative size is raised to 1 so the bitmap call always gets a usable size,
        // e.g. a 0 by 5 request yields a 1 by 5 bitmap.
        bitmap = CreateCompatibleBitmap(target, width > 0 ? width : 1, height > 0 ? height : 1);
        oldBitmap = SelectObject(dc, bitmap);
    }
    ~MemoryCanvas() {
        SelectObject(dc, oldBitmap);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
};

struct SolidBrush {
    HBRUSH brush;
    // Holds only a brush it created itself; system colour brushes from GetSysColorBrush are never
    // put in it, so they are never deleted.
    explicit SolidBrush(COLORREF colour) : brush(CreateSolidBrush(colour)) {}
    ~SolidBrush() { DeleteObject(brush); }
};

// In a vertical bar the gripper runs across the top of the band; in a horizontal bar it runs down
// its left side. px turns 96-DPI pixel counts into the window's DPI.
void drawGripper(HDC dc, const RECT& band, bool vertical, bool dotted, int dpi) {
    auto px = [dpi](int pixels) { return winkit::dpiScale(pixels, dpi); };
    if (dotted) {
        // A column (or row) of small sunken squares every 8 pixels (at 96 DPI).
        const int start = vertical ? band.left + px(3) : band.top + px(3);
        const int end = vertical ? band.right - px(3) : band.bottom - px(3);
        // A dot is drawn only if it fits wholly before end: a 40-pixel-wide band at 96 DPI gives
        // start 3 and end 37, so dots at 3, 11, 19 and 27; the next at 35 would reach 39 and is
        // dropped.
        for (int p = start; p + px(4) <= end; p += px(8)) {
            RECT dot = vertical ? RECT{p, band.top + px(3), p + px(4), band.top + px(7)}
                                : RECT{band.left + px(3), p, band.left + px(7), p + px(4)};
            DrawEdge(dc, &dot, BDR_SUNKENOUTER, BF_RECT);
        }
        return;
    }
    // Two raised lines 3 pixels apart, 3 pixels in from the band's leading edge (at 96 DPI).
    for (int line = 0; line < 2; ++line) {
        RECT r = vertical ? RECT{band.left + px(3), band.top + px(3 + 3 * line), band.right - px(3),
                                 band.top + px(6 + 3 * line)}
                          : RECT{band.left + px(3 + 3 * line), band.top + px(3), band.left + px(6 + 3 * line),
                                 band.bottom - px(3)};
        DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
    }
}

}  // namespace

HFONT dockFont(const DockBarState* state) {
    // With no font set, the stock variable font is used; stock objects need no deleting, and
    // dockPaint selects the old font back afterwards.
    return state->font ? state->font : static_cast<HFONT>(GetStockObject(ANSI_VAR_FONT));
}

// Everything is drawn into the memory canvas and copied to target in one BitBlt, so the window
// never shows a half-drawn state. client is taken to start at 0,0, so its right and bottom are the
// size.
void dockPaint(DockBarState* state, HDC target, const RECT& client) {
    const int width = client.right, height = client.bottom;
    // An empty client area draws nothing and creates no GDI objects.
    if (width <= 0 || height <= 0) return;
    MemoryCanvas canvas(target, width, height);
    HDC dc = canvas.dc;
    // The custom colours replace the button face for both the background and the sizing edge, and
    // they also suppress the size grip below.
    const bool colours = (state->style & DCKS_COLORS) != 0;
    {
        // The inner braces delete this brush right after the fill; it is created even when the
        // system brush is used instead.
        SolidBrush custom(state->backColor);
        FillRect(dc, &client, colours ? custom.brush : GetSysColorBrush(COLOR_BTNFACE));
    }
    HWND parent = dockParentOf(state->bar);
    // The grip sits in the bottom-right kDockSizeGrip square, and only on a bottom bar whose
    // parent is not maximized.
    if (state->edge == DockEdge::Bottom && !IsZoomed(parent) && !colours) {
        RECT grip{width - kDockSizeGrip, height - kDockSizeGrip, width, height};
        DrawFrameControl(dc, &grip, DFC_SCROLL, DFCS_SCROLLSIZEGRIP);
    }
    if (state->style & DCKS_SIZEEDGE) {
        DockRect edge = dockSizeEdgeRect(state->edge, width, height);
        RECT edgeRect{edge.left, edge.top, edge.right, edge.bottom};
        SolidBrush custom(state->edgeColor);
        FillRect(dc, &edgeRect, colours ? custom.brush : GetSysColorBrush(COLOR_BTNFACE));
        // The etched frame surrounds the band area, which is the client minus the sizing edge on
        // the side facing away from the docked edge; a top bar loses its bottom strip.
        if (state->style & DCKS_ETCHED) {
            RECT area = client;
            switch (state->edge) {
                case DockEdge::Top:
                    area.bottom -= kDockSizeEdge;
                    break;
                case DockEdge::Bottom:
                    area.top += kDockSizeEdge;
                    break;
                case DockEdge::Left:
                    area.right -= kDockSizeEdge;
                    break;
                case DockEdge::Right:
                    area.left += kDockSizeEdge;
                    break;
            }
            DrawEdge(dc, &area, EDGE_ETCHED, BF_RECT);
        }
    }

    // One font is selected for all captions and restored before the canvas destructor releases the
    // DC.
    HGDIOBJ oldFont = SelectObject(dc, dockFont(state));
    // Transparent mode lets captions sit on the band fill without a background box of their own.
    SetBkMode(dc, TRANSPARENT);
    const bool vertical = dockIsVertical(state->edge);
    for (const DCKBAND& band : state->bands) {
        if (band.flags & (DCKB_HIDDEN | DCKB_FLOATING)) continue;
        RECT rect = band.docked;
        // The text colour is set for every band so one band's custom colour does not carry over to
        // the next.
        if (band.flags & DCKB_COLORS) {
            SolidBrush fill(band.backColor);
            FillRect(dc, &rect, fill.brush);
            SetTextColor(dc, band.textColor);
        } else {
            SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        }
        const bool gripper = (band.flags & (DCKB_GRIPPER | DCKB_DOTGRIPPER)) != 0;
        // A caption is drawn only when flagged and non-empty. Its text starts after the padding,
        // plus the gripper width when either gripper style is drawn, all scaled to the DPI.
        if ((band.flags & DCKB_CAPTION) && band.caption[0]) {
            RECT text = rect;
            text.left += winkit::dpiScale(kDockCaptionPadding + (gripper ? kDockGripperWidth : 0), state->dpi);
            // Length -1 reads up to the NUL; without DT_NOPREFIX, "&" mnemonics show as
            // underlines.
            DrawTextA(dc, band.caption, -1, &text, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
        }
        // When both gripper flags are set, the dotted style wins.
        if (band.flags & DCKB_DOTGRIPPER) {
            drawGripper(dc, rect, vertical, true, state->dpi);
        } else if (band.flags & DCKB_GRIPPER) {
            drawGripper(dc, rect, vertical, false, state->dpi);
        }
        // The etched frame is drawn last so it lies over the fill and the gripper.
        if (band.flags & DCKB_ETCHED) DrawEdge(dc, &rect, EDGE_ETCHED, BF_RECT);
    }
    SelectObject(dc, oldFont);
    BitBlt(target, 0, 0, width, height, dc, 0, 0, SRCCOPY);
}
