// coolmenu_layout.cpp - item metrics, colours and the places of everything an owner-drawn
// menu item paints (background, image column, caption, shortcut, separator, image, check box).
#include "coolmenu_logic.h"

#include <algorithm>

namespace coolmenu {
namespace {

// Left and right padding of the image column around an image.
constexpr int kImageColumnPadding = 8;
// Distance from the image column's left edge to the caption, beyond the image width.
constexpr int kCaptionGap = 14;
// Without the scheme there is no image column background, so captions sit closer.
constexpr int kSystemCaptionShift = 6;
constexpr int kShortcutRightMargin = 10;
constexpr int kCheckBoxLeft = 5;
constexpr int kSeparatorHeight = 8;
constexpr int kItemPadding = 8;
constexpr int kSystemPaddingReduction = 4;

}  // namespace

// Item height adds the text-or-image height, the padding and, without the scheme, a smaller
// padding. Example: image 16 x 16, text 100 x 13, no side bar, scheme on: 16 + 100 + 14 = 130
// wide, max(13, 16) + 8 = 24 high; with the scheme off the height is 20.
Size measureItem(const MenuOptions& options, bool separator, Size textSize, int sideBar) {
    // A separator asks for no width of its own and a fixed height, whatever its text measures.
    if (separator) return Size{0, kSeparatorHeight};
    Size size;
    size.width = options.imageWidth + textSize.width + kCaptionGap + sideBar;
    // Padding grows the taller of text and image, so a short caption still leaves room around a
    // full-size image.
    size.height = std::max(textSize.height, options.imageHeight) + kItemPadding -
                  (options.useScheme ? 0 : kSystemPaddingReduction);
    size.height = std::max(size.height, options.imageHeight);
    return size;
}

// Fills the drawing colours of one item from the scheme's slots, or from the system colours when
// the scheme is off.
ItemColors itemColors(const MenuOptions& options, const SystemColors& system, bool selected, bool grayed) {
    ItemColors colors{};
    if (options.useScheme) {
        const auto& c = options.colors;
        colors.text = selected ? c[kSelectedText] : c[kText];
        // Grayed text wins over the selected text colour, so a selected grayed item still reads as
        // grayed.
        if (grayed) colors.text = c[kGrayedText];
        colors.background = selected ? c[kSelectedBackground] : c[kBackground];
        // Unselected items get a frame in the background colour, so the frame cannot be seen.
        colors.frame = selected ? c[kSelectionFrame] : c[kBackground];
        colors.fillImageColumn = !selected;
        // A selected item paints its image column in its own background, which joins it to the
        // selection.
        colors.imageColumn = selected ? colors.background : c[kImageColumn];
        colors.embossGrayed = false;
        colors.checkBoxFill = colors.background;
        colors.checkMark = colors.text;
    } else {
        // Without the scheme, selection uses the system highlight pair.
        colors.text = selected ? system.highlightText : system.menuText;
        if (grayed) colors.text = system.grayText;
        colors.background = selected ? system.highlight : system.menu;
        colors.frame = selected ? system.highlight : system.grayText;
        colors.fillImageColumn = false;
        colors.imageColumn = colors.background;
        // Only the system look embosses grayed text; the scheme look draws it flat in the grayed
        // colour.
        colors.embossGrayed = grayed;
        colors.checkBoxFill = system.light3d;
        colors.checkMark = system.buttonText;
    }
    return colors;
}

// All positions are relative to the item's top-left corner, and the side bar always occupies x 0
// to sideBar.
ItemLayout layoutItem(const MenuOptions& options, int width, int height, int sideBar, bool selected, bool grayed,
                      int widestShortcut, int textHeight) {
    ItemLayout layout;
    // With the default 16-pixel image the column is 24 pixels wide.
    const int imageColumnWidth = options.imageWidth + kImageColumnPadding;
    if (selected) {
        // A selected item is painted as one block from the side bar to the right edge, image
        // column included.
        layout.selection = Rect{sideBar, 0, width, height};
    } else {
        // With the scheme, the background starts after the image column so it does not paint over
        // that column's colour.
        layout.background = Rect{sideBar + (options.useScheme ? imageColumnWidth : 0), 0, width, height};
        // The image column rectangle starts at 0 and so also covers the side bar's width.
        if (options.useScheme) layout.imageColumn = Rect{0, 0, imageColumnWidth + sideBar, height};
    }
    // Example: image 16, no side bar: caption at 30 with the scheme, 24 without.
    layout.captionX = options.imageWidth + kCaptionGap + sideBar - (options.useScheme ? 0 : kSystemCaptionShift);
    // Shortcuts are left-aligned at one x computed from the widest shortcut of the menu, so their
    // left edges line up.
    layout.shortcutX = width - widestShortcut - kShortcutRightMargin;
    // Integer halving: a 24-high item with 13-high text puts the text top at 5.
    layout.textTop = (height - textHeight) / 2;
    if (options.useScheme) {
        int y = height / 2;
        // The scheme's separator is a one-pixel line at mid-height starting at the caption column;
        // an 8-high separator item draws it at y 4.
        layout.separatorLine = Rect{options.imageWidth + kCaptionGap + sideBar, y, width, y + 1};
    } else {
        // Without the scheme the line is fixed at y 3 and runs from the side bar's edge.
        layout.separatorLine = Rect{sideBar, 3, width, 4};
    }
    const bool selectedAndEnabled = selected && !grayed;
    // Centres the image in its column (side bar + 4 for a 16-pixel image) and moves it one pixel
    // right with the scheme unless the item is selected and enabled.
    layout.imageX =
        sideBar + (imageColumnWidth - options.imageWidth) / 2 + (options.useScheme && !selectedAndEnabled ? 1 : 0);
    layout.imageY = (height - options.imageHeight) / 2;
    int boxTop = (height - options.imageHeight) / 2;
    // The check box has the image's size and vertical place, but sits at a fixed small offset from
    // the side bar.
    layout.checkBox = Rect{kCheckBoxLeft + sideBar, boxTop, kCheckBoxLeft + sideBar + options.imageWidth,
                           boxTop + options.imageHeight};
    return layout;
}

}  // namespace coolmenu
