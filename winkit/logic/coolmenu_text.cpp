// coolmenu_text.cpp - menu item texts ("caption|shortcut|image"), the data section that holds
// the texts of a registered window without a text callback, and the mnemonic search.
#include <cctype>
#include <charconv>
#include <set>

#include "coolmenu_logic.h"

namespace coolmenu {
namespace {

// Blanks include CR and LF, so trimming also removes line ends left in stored texts.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Non-numeric or negative fields give 0 (no image); from_chars stops at the first non-digit, so
// "3x" yields 3.
int parseImageNumber(std::string_view field) {
    std::string trimmed = trimBlanks(field);
    int value = 0;
    auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    if (error != std::errc() || value < 0) return 0;
    return value;
}

}  // namespace

std::string trimBlanks(std::string_view text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && isBlank(text[first])) ++first;
    while (last > first && isBlank(text[last - 1])) --last;
    return std::string(text.substr(first, last - first));
}

// Example: "&Open|Ctrl+O|3" gives caption "&Open", shortcut "Ctrl+O", image 3; "&Open\tCtrl+O"
// gives the same caption and shortcut with no image.
ItemText parseItemText(std::string_view text) {
    ItemText item;
    size_t bar = text.find('|');
    if (bar == std::string_view::npos) {
        size_t tab = text.find('\t');
        if (tab == std::string_view::npos) {
            item.caption = trimBlanks(text);
        } else {
            item.caption = trimBlanks(text.substr(0, tab));
            item.shortcut = trimBlanks(text.substr(tab + 1));
        }
    } else {
        // Fields around bars are kept untrimmed, unlike the tab form.
        item.caption = std::string(text.substr(0, bar));
        std::string_view rest = text.substr(bar + 1);
        size_t second = rest.find('|');
        item.shortcut = std::string(rest.substr(0, second));
        if (second != std::string_view::npos) {
            std::string_view image = rest.substr(second + 1);
            // Fields after a third bar are ignored.
            item.image = parseImageNumber(image.substr(0, image.find('|')));
        }
    }
    std::string measured = measuredText(item);
    // A caption "-" with a blank shortcut is a separator; a blank caption with shortcut "-" is
    // not, because its shortcut is not blank.
    item.separator = measured.empty() || (measured == "-" && trimBlanks(item.shortcut).empty());
    return item;
}

std::string measuredText(const ItemText& item) { return trimBlanks(item.caption + "        " + item.shortcut); }

// Example: {5, "Open"}, {7, "Save"} becomes "5\nOpen\r7\nSave"; a repeated id keeps its first
// text, and an empty text does not mark its id as seen.
std::string buildDataSection(const std::vector<MenuTextEntry>& entriesInMenuOrder) {
    std::string section = "\r";
    std::set<int> seen;
    for (const MenuTextEntry& entry : entriesInMenuOrder) {
        if (entry.text.empty() || !seen.insert(entry.id).second) continue;
        section += std::to_string(entry.id);
        section += '\n';
        section += entry.text;
        section += '\r';
    }
    size_t first = section.find_first_not_of("\r\n");
    // With no entries left the result is empty rather than a lone CR.
    if (first == std::string::npos) return std::string();
    // This trim also drops CR or LF at the end of the last entry's own text.
    size_t last = section.find_last_not_of("\r\n");
    return section.substr(first, last - first + 1);
}

std::string dataSectionLookup(std::string_view section, int id) {
    // The stored section has its leading CR removed; searching "CR id LF" in CR + section finds
    // the first entry as well as the others.
    std::string haystack = "\r";
    haystack += section;
    // The leading CR keeps id 7 from matching inside "17\n".
    std::string needle = "\r" + std::to_string(id) + "\n";
    size_t at = haystack.find(needle);
    if (at == std::string::npos) return std::string();
    size_t start = at + needle.size();
    size_t end = haystack.find('\r', start);
    // The last entry has no closing CR, so its text runs to the section's end.
    return haystack.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Returns the position among all given items, grayed ones included, so it indexes the caller's
// list directly.
int findMnemonic(const std::vector<MnemonicCandidate>& items, char typed) {
    char wanted = upper(typed);
    for (size_t position = 0; position < items.size(); ++position) {
        if (items[position].grayed) continue;
        const std::string& caption = items[position].caption;
        // Stops one short of the end, so a trailing "&" is not a mnemonic.
        for (size_t i = 0; i + 1 < caption.size(); ++i) {
            if (caption[i] != '&') continue;
            if (caption[i + 1] == '&') {  // a literal ampersand
                ++i;
                continue;
            }
            if (upper(caption[i + 1]) == wanted) return static_cast<int>(position);
            break;  // only the first mnemonic of a caption counts
        }
    }
    return -1;
}

}  // namespace coolmenu
