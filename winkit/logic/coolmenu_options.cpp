// coolmenu_options.cpp - the menu kit's options: the six colour schemes, their names, the
// defaults and the all-at-once setter. Relies on nothing but coolmenu_logic.h.
#include "coolmenu_logic.h"

#include <cctype>

namespace coolmenu {
namespace {

// Stand-ins for the two system colours that some schemes borrow; replaced when a scheme is
// loaded, since the system colours may change while the program runs.
constexpr Color kFace = 0xFF000001u;
constexpr Color kShadow = 0xFF000002u;

// One table row: a scheme's border switch and its nine colours in ColorSlot order.
struct Scheme {
    const char* name;  // display name; matched case-insensitively
    bool border;
    std::array<Color, kColorSlots> colors;
};

// Colours here are built with rgb, while kFace and kShadow mark slots that applyScheme fills from
// the system at load time.
const Scheme kSchemes[kSchemeCount] = {
    {"Classic",
     false,
     {rgb(0, 0, 0), rgb(255, 255, 255), rgb(0, 0, 0), rgb(189, 207, 236), rgb(192, 192, 192), kFace, kShadow,
      rgb(49, 105, 198), kFace}},
    {"Royale",
     true,
     {rgb(255, 255, 255), rgb(0, 0, 255), rgb(255, 255, 255), rgb(0, 0, 100), rgb(128, 128, 128), rgb(0, 0, 128),
      rgb(192, 192, 192), rgb(255, 255, 255), rgb(0, 0, 255)}},
    {"Volcano",
     true,
     {rgb(255, 255, 0), rgb(100, 0, 0), rgb(255, 255, 0), rgb(128, 0, 0), rgb(96, 96, 0), rgb(255, 153, 0),
      rgb(255, 0, 0), rgb(255, 156, 156), rgb(255, 0, 0)}},
    {"Olive",
     true,
     {rgb(0, 0, 0), rgb(6, 160, 201), rgb(0, 0, 0), rgb(178, 181, 96), rgb(192, 192, 192), rgb(58, 82, 104),
      rgb(192, 192, 192), rgb(134, 204, 27), rgb(66, 149, 236)}},
    {"Forest",
     true,
     {rgb(255, 255, 255), rgb(0, 196, 0), rgb(0, 0, 0), rgb(0, 114, 0), rgb(192, 192, 192), rgb(102, 153, 0),
      rgb(192, 192, 192), rgb(192, 192, 192), rgb(0, 96, 0)}},
    {"Metal",
     true,
     {rgb(0, 0, 0), rgb(192, 192, 192), rgb(255, 255, 255), rgb(128, 128, 128), rgb(224, 224, 224), rgb(255, 255, 255),
      rgb(128, 128, 128), rgb(255, 255, 255), rgb(224, 224, 224)}},
};

// Casting to unsigned char keeps std::toupper defined for bytes above 127.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

}  // namespace

// Returns the first scheme whose name matches; an empty name or any other length never matches.
int findScheme(std::string_view name) {
    for (int i = 0; i < kSchemeCount; ++i) {
        if (equalsIgnoringCase(name, kSchemes[i].name)) return i;
    }
    return -1;
}

// Out-of-range indices give an empty string, never a null pointer.
const char* schemeDisplayName(int index) { return index >= 0 && index < kSchemeCount ? kSchemes[index].name : ""; }

// Out-of-range indices turn the scheme off but keep the border switch and colours as they were, so
// switching back on with setAllOptions or another scheme replaces them.
void applyScheme(MenuOptions& options, int index, Color face, Color shadow) {
    if (index < 0 || index >= kSchemeCount) {
        options.useScheme = false;
        return;
    }
    const Scheme& scheme = kSchemes[index];
    options.border = scheme.border;
    for (int slot = 0; slot < kColorSlots; ++slot) {
        Color c = scheme.colors[slot];
        // The face and shadow values are taken at each call, so reloading a scheme picks up
        // changed system colours; in "Classic" the image column and menu border slots take the
        // face and the separator the shadow.
        options.colors[slot] = c == kFace ? face : c == kShadow ? shadow : c;
    }
    options.useScheme = true;
}

// An unknown name goes to applyScheme as -1, which switches the scheme off without touching
// colours.
bool selectScheme(MenuOptions& options, std::string_view name, Color face, Color shadow) {
    int index = findScheme(name);
    applyScheme(options, index, face, shadow);
    // The result reports only whether the name was known; the options have already been changed
    // either way.
    return index >= 0;
}

// Leaves the caller's other fields in place except what "Classic" sets: its border switch (off),
// its colours and useScheme on.
void applyDefaults(MenuOptions& options, Color face, Color shadow) {
    options.imageWidth = kDefaultImageSize;
    options.imageHeight = kDefaultImageSize;
    options.sideBarWidth = kDefaultSideBarWidth;
    options.stretchSideBar = true;
    // Index 0 is "Classic".
    applyScheme(options, 0, face, shadow);
    options.initialised = true;
}

void setAllOptions(MenuOptions& options, int useScheme, int imageWidth, int imageHeight, int border, int sideBarWidth,
                   int stretch, const std::array<Color, kColorSlots>& colors) {
    // Any nonzero switch counts as on, so 2 or -1 behave like 1.
    options.useScheme = useScheme != 0;
    // Only negative sizes fall back to 16; zero is kept as given.
    options.imageWidth = imageWidth < 0 ? kDefaultImageSize : imageWidth;
    options.imageHeight = imageHeight < 0 ? kDefaultImageSize : imageHeight;
    options.border = border != 0;
    // A negative side bar width falls back to 22; zero stays zero.
    options.sideBarWidth = sideBarWidth < 0 ? kDefaultSideBarWidth : sideBarWidth;
    options.stretchSideBar = stretch != 0;
    options.colors = colors;
    // Options set by the caller count as initialised: the defaults must not replace them later.
    options.initialised = true;
}

}  // namespace coolmenu
