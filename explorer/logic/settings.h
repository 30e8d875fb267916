// The explorer's settings as plain data: sections, keys and defaults of the settings file, the
// recent-files list and the list of databases to reopen. The window layer reads and writes the
// private-profile file; the rules of what goes where live here, tested natively and under wine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace explorer {

inline constexpr const char* kSectionSettings = "Settings";
inline constexpr const char* kSectionRecent = "Recent";
inline constexpr const char* kSectionOpenFiles = "OpenFiles";

inline constexpr const char* kKeyInterfaceFont = "InterfaceFont";
inline constexpr const char* kKeyTextColor = "TextColor";
inline constexpr const char* kKeyBackColor = "BackColor";
inline constexpr const char* kKeyTimeDateFormat = "TimeDateFormat";
inline constexpr const char* kKeyReloadFile = "ReloadFile";
inline constexpr const char* kKeyShowSplash = "ShowSplash";
inline constexpr const char* kKeyMaxChild = "MaxChild";
inline constexpr const char* kKeyTarnHelp = "TarnHelp";
// The update check's description file address; empty or absent means the built-in default
// (updater/logic/update_texts.h). There is deliberately no key setting: the publisher key is
// built in or set machine-wide by an administrator (updater/update_check.h).
inline constexpr const char* kKeyUpdateServer = "UpdateServer";
inline constexpr int kUpdateSettingSize = 2048;

inline constexpr int kDefaultTextColor = 0;
inline constexpr int kDefaultBackColor = 16777215;
inline constexpr const char* kDefaultTimeDateFormat = "h:mm:ss tt|d MMM yyyy";
inline constexpr int kDefaultReloadFile = 1;
inline constexpr int kDefaultShowSplash = 1;
inline constexpr int kDefaultMaxChild = 0;
inline constexpr int kInterfaceFontSize = 60;  // a LOGFONTA record
inline constexpr int kRecentFileCount = 8;
inline constexpr int kRecentMenuCount = 4;
inline constexpr int kPathBufferSize = 260;
inline constexpr int kTimeDateBufferSize = 128;

// Tells whether a path names an existing file (not a folder).
using FileExists = std::function<bool(const std::string&)>;

// Where the settings file lives. Beside the program (its path with the extension "ini") when the
// user can write the program's folder, so that a copy unpacked from a zip stays portable;
// otherwise, as under Program Files, in the user's application-data folder as
// kUserSettingsFolder + "\" + the same file name, seeded once from the file beside the program
// when that exists and the user's file does not yet. Every reader and writer of the settings
// uses the one path this gives.
inline constexpr const char* kUserSettingsFolder = "TarnDB";
struct SettingsLocation {
    std::string path;
    bool seedFromBeside = false;  // copy the file beside the program to `path` first
};
SettingsLocation settingsLocation(const std::string& besidePath, bool programFolderWritable,
                                  const std::string& appDataFolder, const FileExists& exists);

// The time picture and the date picture of a "TimeDateFormat" value, split at its first "|".
// A value without "|" is all time picture; a missing part falls back to the default's.
struct TimeDatePictures {
    std::string time;
    std::string date;
};
TimeDatePictures splitTimeDateFormat(std::string_view value);

// The recent-files list after a successful open of `path`: entries equal to the path (exact
// comparison) or naming no existing file are dropped, the path goes in front, and the list
// keeps at most eight entries. `stored` is what keys 1..8 hold (empty texts count as none).
std::vector<std::string> updatedRecentFiles(const std::vector<std::string>& stored, const std::string& path,
                                            const FileExists& exists);

// The values to write under keys 1..8 of "Recent" for a list: missing entries are empty.
std::vector<std::string> recentKeyValues(const std::vector<std::string>& list);

// The entries the Recent files popup shows: keys 1..4 are read in order until the first
// empty one, and an entry is shown when it names an existing file. Result: the key numbers
// (1..4) shown, in order; empty means "(No recent files)".
std::vector<int> recentMenuEntries(const std::vector<std::string>& keys, const FileExists& exists);

// The databases to reopen at start-up from the values of "OpenFiles" keys 1..n: read until
// the first empty value; files that no longer exist are skipped silently.
std::vector<std::string> filesToReopen(const std::vector<std::string>& keys, const FileExists& exists);

// Reads a whole number as the private-profile reader does: leading blanks, optional sign and
// digits; text without digits gives the default.
int profileInteger(std::string_view text, int defaultValue);

// Paths given on the command line: blank-separated, double quotes group a path with blanks.
std::vector<std::string> commandLinePaths(std::string_view commandLine);

// A second start of the explorer hands its paths to the running one (WM_COPYDATA with this tag):
// the paths, absolute, each followed by a zero byte. handedPaths reads such bytes from another
// process: at most kMostHandedBytes, empty and over-long paths skipped.
inline constexpr uintptr_t kHandedPathsTag = 0x4B565250;  // "KVRP"
inline constexpr size_t kMostHandedBytes = 1 << 20;
std::string handedPathBytes(const std::vector<std::string>& paths);
std::vector<std::string> handedPaths(std::string_view bytes);

}  // namespace explorer
