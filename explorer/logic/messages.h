// The texts of the explorer's message boxes and the rules of the help display: plain
// functions so that the exact wording is tested natively as well as under wine.
#pragma once

#include <string>
#include <string_view>

namespace explorer {

inline constexpr const char* kMessageCaption = "TarnDB Explorer";

// The error box's text for an engine error text.
std::string errorBoxText(std::string_view engineErrorText);

// The last component of a path (after its last "\" or "/").
std::string lastPathComponent(std::string_view path);
// The folder of a path (up to, not including, its last "\" or "/"); empty without one.
std::string pathFolder(std::string_view path);

// Help display: the message for a missing help file, and how a help file is shown.
std::string helpMissingText(std::string_view path);
enum class HelpKind { HtmlHelp, WinHelp, Shell };
// By the upper-cased extension (text after the last ".", at most 15 characters).
HelpKind helpKindFor(std::string_view path);
inline constexpr const char* kHtmlHelpMissingText =
    "This program uses HTML help for it's documentation. However, this is not supported on your system.\r\n"
    "Please press OK visit Microsoft's website and install Internet Explorer to update your system.";

// Confirmations and reports of the File, Records, Indexes and Log commands.
std::string packedText(std::string_view path);
std::string resetQuestion(std::string_view path);
std::string deleteDatabaseQuestion(std::string_view path);
std::string deleteFailedText(std::string_view path, std::string_view systemError);
std::string copyFailedText(std::string_view path, std::string_view systemError);
std::string deleteRecordQuestion(long long row);
std::string clearRecordsQuestion(std::string_view path);
// "Clear all records" refused by the engine (nothing deleted), and done with parts that could
// not be put back (the lines name them).
std::string clearRecordsFailedText(std::string_view engineErrorText);
std::string clearedButLostText(std::string_view lines);
std::string deleteIndexQuestion(std::string_view name);
std::string clearIndexesQuestion(std::string_view path);
std::string deleteLogQuestion(std::string_view logFile);
std::string deleteLogFailedText(std::string_view logFile, std::string_view systemError);
std::string layoutSaveFailedText(std::string_view layoutPath, std::string_view systemError);
// Asked before "Create a new database" replaces a file that exists.
std::string replaceDatabaseQuestion(std::string_view path);
// Reported when a layout file with the right magic cannot be read.
std::string layoutDamagedText(std::string_view layoutPath, std::string_view problem);

// Opening: a file that could not be opened (named), a damaged one with the offer to repair it,
// and a path that does not exist.
std::string openFailedText(std::string_view path, std::string_view engineErrorText);
std::string damagedFileQuestion(std::string_view path, std::string_view engineErrorText, std::string_view target);
std::string createMissingQuestion(std::string_view path);
// Repair: the new file beside the damaged one ("orders (repaired).kvr", then "(repaired 2)" and
// so on while exists() says the name is taken), the question and the reports.
std::string repairedPathFor(std::string_view path, bool (*exists)(const std::string&));
std::string repairQuestion(std::string_view path, std::string_view target);
std::string repairedText(long long records, std::string_view target);
std::string repairFailedText(std::string_view path, std::string_view engineErrorText);

}  // namespace explorer
