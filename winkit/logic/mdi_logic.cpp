// Plain logic of the MDI frame kit (see mdi_logic.h). Pure string and number work; the window
// layer in winkit/mdi_*.cpp gathers its input and applies the results.
#include "logic/mdi_logic.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace winkit {

namespace {

// Only space and tab count as blanks; CR, LF and other whitespace are kept as part of a field or
// number.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Trims only the ends. The result is a view into the caller's text, so it must not outlive that
// text.
std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Both "\" and "/" count as separators. The result is the index of the last one, or npos when the
// path has neither.
size_t lastSeparator(std::string_view path) {
    size_t slash = path.find_last_of("\\/");
    return slash;
}

// A width as a number of pixels or, with "%", of hundredths of the client width.
double partWidth(std::string_view width, int clientWidth) {
    // Copied into a std::string because strtod needs a NUL-terminated text. strtod stops at the
    // first character it cannot read, so "50%" reads 50 and a text with no number reads 0.
    std::string text(trimBlanks(width));
    double value = std::strtod(text.c_str(), nullptr);
    // A "%" anywhere in the text makes it a share. For example, "50%" with clientWidth 640 gives
    // 0.01 * 640 * 50 = 320.
    if (text.find('%') != std::string::npos) {
        value = 0.01 * clientWidth * value;
        // Rounds the share to hundredths of a pixel; 33% of 1001 gives 330.33.
        value = std::round(value * 100.0) / 100.0;
    }
    return value;
}

}  // namespace

// Each pass of the outer loop produces one field, so an empty item gives one empty field and "a,"
// gives "a" and "". Only blanks before a field are skipped; blanks after it stay in the field.
std::vector<std::string> mdiSplitFields(std::string_view item) {
    std::vector<std::string> fields;
    size_t i = 0;
    while (true) {
        while (i < item.size() && isBlank(item[i])) ++i;
        std::string field;
        bool quoted = false;
        // Stops at an unquoted comma with i still on it. An opening quote that is never closed
        // swallows the rest of the item, commas included.
        for (; i < item.size(); ++i) {
            char c = item[i];
            if (quoted) {
                if (c == '"') {
                    if (i + 1 < item.size() && item[i + 1] == '"') {
                        field += '"';
                        ++i;
                    } else {
                        quoted = false;
                    }
                } else {
                    field += c;
                }
            } else if (c == '"') {
                // A quote opens a group anywhere in the field, not only at its start, so a"b,c"d
                // reads as one field: ab,cd.
                quoted = true;
            } else if (c == ',') {
                break;
            } else {
                field += c;
            }
        }
        fields.push_back(std::move(field));
        // Reaching the end means there is no comma to skip, so no further field follows.
        if (i >= item.size()) break;
        ++i;  // past the comma
    }
    return fields;
}

// "a||b" gives "a", "" and "b", and a trailing "|" gives a final empty item. Without the
// empty-text guard, "" would yield one empty item, which the toolbar would read as a separator.
std::vector<std::string> mdiSplitItems(std::string_view text) {
    std::vector<std::string> items;
    if (text.empty()) return items;
    size_t start = 0;
    while (true) {
        size_t bar = text.find('|', start);
        items.emplace_back(text.substr(start, bar == std::string_view::npos ? text.npos : bar - start));
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    return items;
}

// The value stops growing at 2147483647, so a long run of digits never overflows. Its negative,
// -2147483647, still fits an int. For example, "  -12x" reads -12, and a lone sign reads 0.
int mdiNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > 0x7fffffffLL) value = 0x7fffffffLL;  // saturate rather than overflow
    }
    return static_cast<int>(negative ? -value : value);
}

// Each item becomes one button, and an empty item becomes a separator with all other fields 0.
std::vector<MdiToolbarButton> mdiToolbarButtons(std::string_view spec) {
    std::vector<MdiToolbarButton> buttons;
    for (const std::string& item : mdiSplitItems(spec)) {
        MdiToolbarButton button;
        if (item.empty()) {
            button.style = kToolbarStyleSeparator;
        } else {
            std::vector<std::string> fields = mdiSplitFields(item);
            // Fields missing from the item read 0. Field 0 always exists because mdiSplitFields
            // returns at least one field.
            auto field = [&](size_t n) { return n < fields.size() ? mdiNumber(fields[n]) : 0; };
            // Image numbers in the spec start at 1, so "1,100" gives image 0 with command 100, and
            // a spec image of 0 gives -1.
            button.image = field(0) - 1;
            button.command = field(1);
            button.state = field(2);
            if (button.state == 0) button.state = kToolbarStateEnabled;
            button.style = field(3);
        }
        buttons.push_back(button);
    }
    return buttons;
}

// The first empty item ends the list, so "a,50||b,10" gives only part "a". Fields after the third
// are ignored.
std::vector<MdiStatusPart> mdiStatusParts(std::string_view spec) {
    std::vector<MdiStatusPart> parts;
    for (const std::string& item : mdiSplitItems(spec)) {
        if (item.empty()) break;
        std::vector<std::string> fields = mdiSplitFields(item);
        MdiStatusPart part;
        if (fields.size() > 0) part.text = fields[0];
        if (fields.size() > 1) part.width = fields[1];
        if (fields.size() > 2) part.tooltip = fields[2];
        parts.push_back(std::move(part));
    }
    return parts;
}

// The sum is rounded after each addition, so fractions do not pile up: three widths of 33.4 give
// edges 33, 66 and 99.
std::vector<int> mdiStatusPartEdges(const std::vector<MdiStatusPart>& parts, int clientWidth, int dpi) {
    std::vector<int> edges;
    double sum = 0;
    for (const MdiStatusPart& part : parts) {
        double width = partWidth(part.width, clientWidth);
        if (width == -1) {
            // Reaches the right border; the running sum is not disturbed by the marker.
            edges.push_back(-1);
            continue;
        }
        // A width in pixels is meant at 96 DPI; a share of the client width already follows it.
        if (part.width.find('%') == std::string::npos && dpi > 0) width = width * dpi / kBaseDpi;
        sum = std::round(sum + width);
        edges.push_back(static_cast<int>(sum));
    }
    return edges;
}

std::string mdiStatusHelp(std::string_view help) {
    return help.empty() ? std::string(kMdiDefaultHelp) : std::string(help);
}

// The cut counts bytes, not characters. A name over 30 bytes comes back as 33: its first 30 bytes
// and "...". For example, "C:\docs\report.txt" gives "report.txt".
std::string mdiTabText(std::string_view caption) {
    size_t slash = lastSeparator(caption);
    std::string_view name = slash == std::string_view::npos ? caption : caption.substr(slash + 1);
    if (name.size() > 30) return std::string(name.substr(0, 30)) + "...";
    return std::string(name);
}

// The "&" marks the menu mnemonic letter.
std::string mdiWindowMenuTextFor(int id, std::string_view caption) {
    switch (id) {
        case kMdiCascade:
            return "&Cascade";
        case kMdiTileHorizontally:
            return "Tile &Horizontally";
        case kMdiTileVertically:
            return "Tile &Vertically";
        case kMdiClose:
            return "&Close";
        case kMdiCloseAll:
            return "Close &All";
        case kMdiNext:
            return "&Next";
        case kMdiPrevious:
            return "&Previous";
        case kMdiMinimize:
            return "&Minimize";
        case kMdiSeparator1:
        case kMdiSeparator2:
            return "-";
        case kMdiMoreWindows:
            return "&More Windows...";
        default:
            break;
    }
    // The numbered entries cover only the nine ids from kMdiFirstChildId. The tenth id,
    // kMdiMoreWindows, is handled by the switch above. Id 12000 with caption "a.txt" gives "&1
    // a.txt".
    if (id >= kMdiFirstChildId && id < kMdiFirstChildId + 9) {
        return "&" + std::to_string(id - kMdiFirstChildId + 1) + " " + std::string(caption);
    }
    return {};
}

// Separators return an empty text rather than nothing, so the caller shows a blank help line
// instead of asking the application's callback.
std::optional<std::string> mdiWindowHelpText(int id) {
    switch (id) {
        case kMdiCascade:
            return "Arranges the windows as overlapping tiles";
        case kMdiTileHorizontally:
            return "Arranges the windows as horizontal, nonoverlapping tiles";
        case kMdiTileVertically:
            return "Arranges the windows as vertical, nonoverlapping tiles";
        case kMdiClose:
            return "Closes the window";
        case kMdiCloseAll:
            return "Closes all open windows";
        case kMdiNext:
            return "Activates next window";
        case kMdiPrevious:
            return "Activates previous window";
        case kMdiMinimize:
            return "Arranges the windows in a minimized state";
        case kMdiSeparator1:
        case kMdiSeparator2:
            return std::string();
        case kMdiMoreWindows:
            return "Manages the currently open windows";
        default:
            break;
    }
    if (id >= kMdiFirstChildId && id < kMdiFirstChildId + 9) return "Activates this window";
    return std::nullopt;
}

// Next and Previous need two documents to move between. Every other id, including ids outside the
// window menu, needs only one.
bool mdiWindowCommandEnabled(int id, int documentCount) {
    if (id == kMdiNext || id == kMdiPrevious) return documentCount >= 2;
    return documentCount >= 1;
}

// Neither the numbered window entries nor More Windows are in this list.
std::vector<int> mdiWindowMenuCommands() {
    return {kMdiClose,      kMdiCloseAll, kMdiSeparator1,       kMdiNext,           kMdiPrevious,
            kMdiSeparator2, kMdiCascade,  kMdiTileHorizontally, kMdiTileVertically, kMdiMinimize};
}

// Stricter than mdiNumber: it takes no leading blanks and no "+", only exactly one space between
// numbers, and at most 9 digits. Because of the digit limit, the saturation in mdiNumber is never
// reached. For example, "10 20 810 620 3" reads as a rectangle with show command 3, while a
// trailing space or "10 20 10 620 1" (zero width) reads as nothing.
std::optional<MdiPlacement> mdiParsePlacement(std::string_view value) {
    int numbers[5];
    size_t pos = 0;
    for (int n = 0; n < 5; ++n) {
        size_t start = pos;
        if (pos < value.size() && value[pos] == '-') ++pos;
        size_t digits = pos;
        while (pos < value.size() && value[pos] >= '0' && value[pos] <= '9') ++pos;
        if (pos == digits || pos - digits > 9) return std::nullopt;
        numbers[n] = mdiNumber(value.substr(start, pos - start));
        if (n < 4) {
            if (pos >= value.size() || value[pos] != ' ') return std::nullopt;
            ++pos;
        }
    }
    if (pos != value.size()) return std::nullopt;
    MdiPlacement placement{numbers[0], numbers[1], numbers[2], numbers[3], numbers[4]};
    if (placement.right <= placement.left || placement.bottom <= placement.top) return std::nullopt;
    if (placement.showCommand == 0) placement.showCommand = 5;
    return placement;
}

// Writes the same single-space layout that mdiParsePlacement reads, so a non-empty rectangle whose
// numbers have at most 9 digits reads back unchanged.
std::string mdiFormatPlacement(const MdiPlacement& p) {
    char text[80];
    std::snprintf(text, sizeof text, "%d %d %d %d %d", p.left, p.top, p.right, p.bottom, p.showCommand);
    return text;
}

MdiPlacement mdiDefaultPlacement(int workLeft, int workTop, int workRight, int workBottom) {
    return MdiPlacement{workLeft + 50, workTop + 50, workRight - 50, workBottom - 50, 5};
}

// A dot before the last separator belongs to a folder. So "C:\my.dir\app" gives
// "C:\my.dir\app.ini", while "C:\bin\app.exe" gives "C:\bin\app.ini".
std::string mdiSettingsPathFor(std::string_view programPath) {
    size_t dot = programPath.find_last_of('.');
    size_t slash = lastSeparator(programPath);
    std::string path;
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        path = std::string(programPath) + ".ini";  // a program name without extension
    } else {
        path = std::string(programPath.substr(0, dot + 1)) + "ini";
    }
    if (path.size() > 260) path.clear();  // too long for the profile functions: no settings file
    return path;
}

// "C:\bin\app.exe" gives "C:\bin", and a bare "app.exe" gives an empty folder.
std::string mdiAppDirectoryFor(std::string_view programPath) {
    size_t slash = lastSeparator(programPath);
    return slash == std::string_view::npos ? std::string() : std::string(programPath.substr(0, slash));
}

// The numbers are message-box results: 2 is IDCANCEL, and 6 and 7 are IDYES and IDNO. Any other
// answer, 0 included, keeps the window.
MdiCloseAnswer mdiCloseAnswer(long answer) {
    if (answer == 2) return MdiCloseAnswer::Stop;
    if (answer == 6 || answer == 7) return MdiCloseAnswer::Destroy;
    return MdiCloseAnswer::KeepOpen;
}

MdiFileDialogSetup mdiFileDialogSetup(std::string_view initialPath, std::string_view filter,
                                      std::string_view currentDirectory) {
    MdiFileDialogSetup setup;
    std::string list = filter.empty() ? std::string() : std::string(filter) + "|";
    list += "All Files (*.*)|*.*";

    // After the split, item 1 is the first pattern. That is the caller's first pattern, or "*.*"
    // from the added entry when the filter is empty.
    std::vector<std::string> fields = mdiSplitItems(list);
    if (fields.size() > 1 && fields[1].size() > 2) {
        // Drops the two leading characters taken to be "*.". For example, "*.txt;*.log" becomes
        // "txt;*.log" and then "txt", while "*.*" leaves "*" and sets no extension.
        std::string extension = fields[1].substr(2);
        extension = extension.substr(0, extension.find(';'));  // first of several patterns
        // A wildcard is no extension to add to a typed name.
        if (extension.find_first_of("*?") == std::string::npos) setup.defaultExtension = extension;
    }
    // Turns "Text|*.txt|All Files (*.*)|*.*" into the NUL-separated pairs the dialog reads.
    for (char& c : list) {
        if (c == '|') c = '\0';
    }
    setup.filters = list;
    setup.filters.append(2, '\0');  // ends the last pattern and the list

    std::string directory;
    // Any dot, even one in a folder name, makes the path count as a file: the whole path fills the
    // file box, and the part before its last separator becomes the folder.
    if (initialPath.find('.') != std::string_view::npos) {
        size_t slash = lastSeparator(initialPath);
        if (slash != std::string_view::npos) directory = initialPath.substr(0, slash);
        setup.initialFile = initialPath;
    } else {
        directory = initialPath;
    }
    if (directory.empty()) directory = currentDirectory;
    // Trailing separators are stripped so that exactly one "\" is added. An empty path and an
    // empty current directory give just "\".
    while (!directory.empty() && (directory.back() == '\\' || directory.back() == '/')) {
        directory.pop_back();
    }
    setup.initialDirectory = directory + "\\";
    return setup;
}

// Only CR LF pairs count; a lone LF does not. An empty notice counts one line, "a\r\nb" counts
// two, and a trailing CR LF adds a line.
int mdiNoticeLines(std::string_view notice) {
    int lines = 1;
    for (size_t at = notice.find("\r\n"); at != std::string_view::npos; at = notice.find("\r\n", at + 2)) {
        ++lines;
    }
    return lines;
}

// For example, "Editor" and "1.2" start the text with "Editor v1.2", then a blank line, the
// description, and the notice on the next line.
std::string mdiAboutText(std::string_view product, std::string_view version, std::string_view description,
                         std::string_view notice) {
    std::string text(product);
    text += " v";
    text += version;
    text += "\r\n\r\n";
    text += description;
    text += "\r\n";
    text += notice;
    return text;
}

}  // namespace winkit
