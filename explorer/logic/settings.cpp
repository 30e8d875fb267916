// Settings rules: time and date pictures, the recent-files list, reopening, command-line paths.
#include "explorer/logic/settings.h"

#include <cctype>

namespace explorer {

// Starts from both halves of kDefaultTimeDateFormat and replaces only the parts present. "HH:mm"
// keeps the default date, "|yyyy" keeps the default time and "x|" sets only the time.
TimeDatePictures splitTimeDateFormat(std::string_view value) {
    const std::string_view fallback = kDefaultTimeDateFormat;
    const auto fallbackBar = fallback.find('|');
    TimeDatePictures pictures{std::string(fallback.substr(0, fallbackBar)),
                              std::string(fallback.substr(fallbackBar + 1))};
    const auto bar = value.find('|');
    std::string_view time = value.substr(0, bar);
    if (!time.empty()) pictures.time = std::string(time);
    if (bar != std::string_view::npos && bar + 1 < value.size()) pictures.date = std::string(value.substr(bar + 1));
    return pictures;
}

SettingsLocation settingsLocation(const std::string& besidePath, bool programFolderWritable,
                                  const std::string& appDataFolder, const FileExists& exists) {
    // When the program folder is writable, or no application-data folder is known, the beside path
    // is used as it is and nothing is seeded.
    if (programFolderWritable || appDataFolder.empty()) return {besidePath, false};
    // The file name is taken after the last backslash or forward slash, so either separator works.
    const size_t slash = besidePath.find_last_of("\\/");
    const std::string name = slash == std::string::npos ? besidePath : besidePath.substr(slash + 1);
    SettingsLocation location;
    location.path = appDataFolder + "\\" + kUserSettingsFolder + "\\" + name;
    // Seeding is asked for only when the user's file is still absent and the beside file exists,
    // so an existing user file is never overwritten.
    location.seedFromBeside = !exists(location.path) && exists(besidePath);
    return location;
}

std::vector<std::string> updatedRecentFiles(const std::vector<std::string>& stored, const std::string& path,
                                            const FileExists& exists) {
    // The opened path always comes first. Stored entries keep their order after it, minus empty
    // texts, exact copies of the path and files that no longer exist.
    std::vector<std::string> list{path};
    for (const std::string& entry : stored) {
        if (entry.empty() || entry == path || !exists(entry)) continue;
        list.push_back(entry);
    }
    if (list.size() > static_cast<size_t>(kRecentFileCount)) list.resize(kRecentFileCount);
    return list;
}

std::vector<std::string> recentKeyValues(const std::vector<std::string>& list) {
    // Always exactly kRecentFileCount values. List entries beyond that are dropped and missing
    // ones stay empty, so stale keys get cleared when written.
    std::vector<std::string> values(kRecentFileCount);
    for (size_t i = 0; i < list.size() && i < values.size(); ++i) values[i] = list[i];
    return values;
}

std::vector<int> recentMenuEntries(const std::vector<std::string>& keys, const FileExists& exists) {
    std::vector<int> shown;
    for (int n = 1; n <= kRecentMenuCount && n <= static_cast<int>(keys.size()); ++n) {
        const std::string& path = keys[n - 1];
        // An empty key ends the scan, but a missing file is only skipped. With keys {"a", "",
        // "c"}, key 3 is never shown.
        if (path.empty()) break;
        if (exists(path)) shown.push_back(n);
    }
    return shown;
}

std::vector<std::string> filesToReopen(const std::vector<std::string>& keys, const FileExists& exists) {
    std::vector<std::string> files;
    for (const std::string& path : keys) {
        // Same rule as the menu: the first empty value stops the reading, and missing files are
        // left out without stopping it.
        if (path.empty()) break;
        if (exists(path)) files.push_back(path);
    }
    return files;
}

// Mirrors the profile reader: the value is clamped while digits accumulate, then the sign is
// applied and the result wraps through 32 bits. For example, "4294967295" gives -1, "-5" gives -5,
// "  12abc" gives 12, and "abc" or "-" gives defaultValue.
int profileInteger(std::string_view text, int defaultValue) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return defaultValue;
    int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > 0xFFFFFFFFLL) value = 0xFFFFFFFFLL;  // stay in range; the profile reader wraps too
    }
    return static_cast<int>(static_cast<uint32_t>(negative ? -value : value));
}

std::vector<std::string> commandLinePaths(std::string_view commandLine) {
    std::vector<std::string> paths;
    size_t i = 0;
    while (i < commandLine.size()) {
        while (i < commandLine.size() && (commandLine[i] == ' ' || commandLine[i] == '\t')) ++i;
        if (i >= commandLine.size()) break;
        std::string path;
        bool quoted = false;
        for (; i < commandLine.size(); ++i) {
            char c = commandLine[i];
            // Quotes toggle grouping and are themselves dropped, even inside a token. So a"b c"d
            // yields one path "ab cd", and a lone "" yields nothing.
            if (c == '"') {
                quoted = !quoted;
            } else if (!quoted && (c == ' ' || c == '\t')) {
                break;
            } else {
                path += c;
            }
        }
        if (!path.empty()) paths.push_back(path);
    }
    return paths;
}

std::string handedPathBytes(const std::vector<std::string>& paths) {
    std::string bytes;
    for (const std::string& path : paths) {
        bytes += path;
        // Every path, the last included, ends in a zero byte, which is what handedPaths splits on.
        bytes += '\0';
    }
    return bytes;
}

std::vector<std::string> handedPaths(std::string_view bytes) {
    constexpr size_t kLongestPath = 32767;  // the longest path Windows knows
    std::vector<std::string> paths;
    // The byte cap applies before splitting, so a path cut at the cap is still taken if it is not
    // over-long.
    bytes = bytes.substr(0, kMostHandedBytes);
    while (!bytes.empty()) {
        const size_t end = bytes.find('\0');
        const std::string_view path = bytes.substr(0, end);
        if (!path.empty() && path.size() <= kLongestPath) paths.emplace_back(path);
        // A last path without a closing zero byte is kept, because find gives npos and substr then
        // takes the rest.
        if (end == std::string_view::npos) break;
        bytes.remove_prefix(end + 1);
    }
    return paths;
}

}  // namespace explorer
