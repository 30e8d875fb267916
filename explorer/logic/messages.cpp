// Message texts of the explorer and the help-display rules.
#include "explorer/logic/messages.h"

#include <cctype>

namespace explorer {

// The blank line (CR LF twice) sets the engine's own text apart in the message box.
std::string errorBoxText(std::string_view engineErrorText) {
    return "An error was detected performing this operation. The error returned was: \r\n\r\n" +
           std::string(engineErrorText);
}

std::string lastPathComponent(std::string_view path) {
    // Either separator counts, so "C:\db/x.kvr" gives "x.kvr". A path with neither comes back
    // whole.
    const auto separator = path.find_last_of("\\/");
    return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

std::string pathFolder(std::string_view path) {
    const auto separator = path.find_last_of("\\/");
    // "C:\db\a.kvr" gives "C:\db". A path whose only separator is its first character also gives
    // an empty folder, the same as a bare file name.
    return separator == std::string_view::npos ? std::string() : std::string(path.substr(0, separator));
}

std::string helpMissingText(std::string_view path) {
    return "The help file \"" + lastPathComponent(path) +
           "\" could not be found. Please check this program is installed correctly and/or reinstall it.";
}

HelpKind helpKindFor(std::string_view path) {
    // The dot is searched in the whole path, not only the last component. "guide.chm" gives "CHM"
    // and HTML help. A path with no dot, or an extension other than CHM, COL or HLP, falls back to
    // Shell.
    const auto dot = path.rfind('.');
    std::string extension;
    // substr's count clips the extension to 15 characters even when fewer follow the dot.
    if (dot != std::string_view::npos) extension = std::string(path.substr(dot + 1, 15));
    for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (extension == "CHM" || extension == "COL") return HelpKind::HtmlHelp;
    if (extension == "HLP") return HelpKind::WinHelp;
    return HelpKind::Shell;
}

std::string packedText(std::string_view path) {
    return "The database '" + std::string(path) + "' was packed successfully";
}
std::string resetQuestion(std::string_view path) {
    return "Are you sure you want to reset (wipe) the database '" + std::string(path) + "'?";
}
std::string deleteDatabaseQuestion(std::string_view path) {
    return "Are you sure you want to permanantly delete the database '" + std::string(path) + "'?";
}
std::string deleteFailedText(std::string_view path, std::string_view systemError) {
    return "Could not delete the database '" + std::string(path) + "'. Error: " + std::string(systemError);
}
std::string copyFailedText(std::string_view path, std::string_view systemError) {
    return "Could not access the database '" + std::string(path) + "'. Error: " + std::string(systemError);
}
// The row is zero-based, so row 0 is shown as record #1.
std::string deleteRecordQuestion(long long row) {
    return "Are you sure you want to delete record number #" + std::to_string(row + 1) + " from the database?";
}
std::string clearRecordsQuestion(std::string_view path) {
    return "Are you sure you want to clear all records from '" + std::string(path) + "'?";
}
std::string deleteIndexQuestion(std::string_view name) {
    return "Are you sure you want to delete the index '" + std::string(name) + "'?";
}
std::string clearIndexesQuestion(std::string_view path) {
    return "Are you sure you want to delete all the indexes in '" + std::string(path) + "'?";
}
std::string deleteLogQuestion(std::string_view logFile) {
    return "Are you sure you want to delete the log file '" + std::string(logFile) + "'?";
}
std::string deleteLogFailedText(std::string_view logFile, std::string_view systemError) {
    return "Could not delete the log file '" + std::string(logFile) + "'. Error: " + std::string(systemError);
}
std::string layoutSaveFailedText(std::string_view layoutPath, std::string_view systemError) {
    return "An error occurred whilst trying to save '" + std::string(layoutPath) +
           "'. The error was: " + std::string(systemError);
}
std::string replaceDatabaseQuestion(std::string_view path) {
    return "The file '" + std::string(path) +
           "' already exists. Do you want to replace it with a new, empty database? Everything it holds will be lost.";
}
std::string layoutDamagedText(std::string_view layoutPath, std::string_view problem) {
    return "The layout file '" + std::string(layoutPath) + "' could not be read: " + std::string(problem) +
           ". The database is shown without its field layouts and keys; the file was left as it is.";
}

std::string openFailedText(std::string_view path, std::string_view engineErrorText) {
    return std::string(path) + " could not be opened.\r\n\r\n" + std::string(engineErrorText);
}

std::string damagedFileQuestion(std::string_view path, std::string_view engineErrorText, std::string_view target) {
    return std::string(path) + " is damaged: " + std::string(engineErrorText) +
           "\r\n\r\nRepair it? Every record that can still be read is copied into the new file " + std::string(target) +
           "; the damaged file is left as it is.";
}

std::string createMissingQuestion(std::string_view path) { return std::string(path) + " does not exist: create it?"; }

// The stem and extension are split only at a dot after the last separator. So "C:\v1.2\orders"
// gets " (repaired)" at the end, while "C:\db\orders.kvr" gives "C:\db\orders (repaired).kvr".
std::string repairedPathFor(std::string_view path, bool (*exists)(const std::string&)) {
    const size_t separator = path.find_last_of("\\/");
    const size_t dot = path.rfind('.');
    const bool hasExtension = dot != std::string_view::npos && (separator == std::string_view::npos || dot > separator);
    const std::string stem(hasExtension ? path.substr(0, dot) : path);
    const std::string extension(hasExtension ? path.substr(dot) : std::string_view());
    std::string candidate = stem + " (repaired)" + extension;
    // The check runs before each rename. With no exists function the first candidate is returned
    // at once. Otherwise the last name tried is "(repaired 999)", and it is returned even if
    // taken.
    for (int n = 2; exists && exists(candidate) && n < 1000; ++n)
        candidate = stem + " (repaired " + std::to_string(n) + ")" + extension;
    return candidate;
}

std::string repairQuestion(std::string_view path, std::string_view target) {
    return "Copy every record that can still be read from " + std::string(path) + " into the new file " +
           std::string(target) + "? The file itself is left as it is.";
}

std::string repairedText(long long records, std::string_view target) {
    // Zero records gets its own wording. Otherwise the count picks singular or plural, so 1 gives
    // "1 record was" and 3 gives "3 records were".
    if (records == 0) return "No record could be read: nothing was written to " + std::string(target) + ".";
    return std::to_string(records) + (records == 1 ? " record was" : " records were") + " copied into " +
           std::string(target) + ".";
}

std::string repairFailedText(std::string_view path, std::string_view engineErrorText) {
    return std::string(path) + " could not be repaired.\r\n\r\n" + std::string(engineErrorText);
}

std::string clearRecordsFailedText(std::string_view engineErrorText) {
    return "The records could not be cleared; no record was deleted.\r\n\r\n" + std::string(engineErrorText);
}

std::string clearedButLostText(std::string_view lines) {
    // The lines follow the colon directly, so any line break before them must be part of `lines`.
    return "All records were deleted, but these could not be put back:" + std::string(lines);
}

}  // namespace explorer
