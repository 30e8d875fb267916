// Dock-bar layout values kept in the settings file: key "ID<control id>", value
// "<state>,<docked l t r b>[,<floating l t r b>]". Formatting and lenient, bounded parsing.
#include <cstdio>
#include <cstdlib>

#include "logic/dockbar_layout.h"

std::string dockLayoutKey(uint32_t controlId) { return "ID" + std::to_string(controlId); }

char dockStateLetter(uint32_t flags) {
    if (flags & kDockBandHidden) return 'H';
    if (flags & kDockBandFloating) return 'F';
    return 'D';
}

static std::string rectText(const DockRect& r) {
    char text[64];
    std::snprintf(text, sizeof text, "%d %d %d %d", r.left, r.top, r.right, r.bottom);
    return text;
}

std::string dockFormatLayout(char state, const DockRect& docked, const DockRect& floating) {
    std::string value(1, state);
    value += ',';
    value += rectText(docked);
    if (!floating.empty()) {
        value += ',';
        value += rectText(floating);
    }
    return value;
}

// Reads four whole numbers separated by blanks; false when the field holds fewer or anything
// else, so that a damaged value never places a band at made-up coordinates.
static bool parseRect(std::string_view field, DockRect* rect) {
    int numbers[4];
    size_t pos = 0;
    for (int& number : numbers) {
        while (pos < field.size() && field[pos] == ' ') ++pos;
        size_t start = pos;
        if (pos < field.size() && (field[pos] == '-' || field[pos] == '+')) ++pos;
        size_t digits = pos;
        long value = 0;
        while (pos < field.size() && field[pos] >= '0' && field[pos] <= '9') {
            if (value < 100000000) value = value * 10 + (field[pos] - '0');
            ++pos;
        }
        if (pos == digits) return false;
        number = static_cast<int>(field[start] == '-' ? -value : value);
    }
    while (pos < field.size() && field[pos] == ' ') ++pos;
    if (pos != field.size()) return false;
    *rect = {numbers[0], numbers[1], numbers[2], numbers[3]};
    return true;
}

DockSavedBand dockParseLayout(std::string_view value, int screenWidth, int screenHeight) {
    std::string_view fields[3];
    int count = 0;
    size_t start = 0;
    while (count < 3) {
        size_t comma = value.find(',', start);
        fields[count++] = value.substr(start, comma == std::string_view::npos ? value.npos : comma - start);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    DockSavedBand saved;
    saved.state = fields[0].empty() ? 'D' : fields[0][0];
    if (count >= 2) saved.hasDocked = parseRect(fields[1], &saved.docked);
    if (count >= 3 && parseRect(fields[2], &saved.floating)) {
        // A palette saved on a screen that is no longer there comes back beside the bar instead.
        if (saved.floating.left >= screenWidth || saved.floating.top >= screenHeight) {
            saved.floating = {};
        }
    }
    if (saved.state == 'F' && saved.floating.empty()) saved.state = 'D';
    return saved;
}
