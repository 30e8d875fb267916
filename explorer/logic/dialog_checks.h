// The tool dialogs' plain rules: reading numbers typed into boxes, each dialog's checks with
// their messages, and the exact values each hands to the engine. The dialogs gather their
// controls' texts, call these and apply the result; nothing here touches a window or a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace explorer {

// A number typed into a box: the number the text begins with, rounded to an integer (halves
// away from zero) and kept within the signed 64-bit range; no number gives 0.
int64_t roundedNumber(std::string_view text);
// The same kept within the signed 32-bit range.
int32_t roundedNumber32(std::string_view text);
// Text without leading and trailing blanks (spaces and tabs).
std::string trimmedText(std::string_view text);

// ---- Add Index --------------------------------------------------------------------------------

inline constexpr const char* kIndexTypeNames[] = {"DBFIDX_BINARY", "DBFIDX_INTEGER", "DBFIDX_FLOAT", "DBFIDX_CURRENCY",
                                                  "DBFIDX_DATE"};
// The date-mode list in its order, with the mode value of each item.
inline constexpr const char* kDateModeNames[] = {"DBFDATE_YYYYMMDD", "DBFDATE_MMDDYYYY", "DBFDATE_DDMMYYYY",
                                                 "DBFDATE_TIMESTRUCT", "DBFDATE_SYSTEMTIME"};
inline constexpr int32_t kDateModeValues[] = {2, 3, 4, 0, 1};
inline constexpr int kIndexNameLimit = 127;

struct IndexInput {
    std::string name;
    int typeItem = 0;  // item of the type list (0..4)
    std::string positionText;
    std::string lengthText;
    int translateItem = 0;  // item of the "True"/"False" list
    int dateModeItem = 0;   // item of the date-mode list
    bool duplicates = false;
};
struct IndexRequest {
    std::string name;
    int64_t position = 1;
    int64_t length = 1;
    int32_t type = 0;
    int32_t mode = 0;
    int32_t duplicates = 0;
};
std::variant<IndexRequest, std::string> indexRequestFor(const IndexInput& input);
// The question for a name that an index of the database already carries: creating it again
// rebuilds that index, in its own place, with the new definition.
std::string replaceIndexQuestion(std::string_view name);

// ---- Edit Current User Details ------------------------------------------------------------------

struct UserDetails {
    std::string name;
    std::string computer;
};
inline constexpr int kUserNameLimit = 127;
std::variant<UserDetails, std::string> userDetailsFor(std::string_view name, std::string_view computer);

// ---- Send User Message --------------------------------------------------------------------------

// "07: name at computer".
std::string recipientText(int32_t slot, std::string_view userName, std::string_view computerName);
// The message for an empty text, or "" when it can be sent.
std::string messageCheck(std::string_view text);

// ---- Disconnect Users -----------------------------------------------------------------------------

// The time-out handed to dbfUserClear, or the message for a negative one.
std::variant<int32_t, std::string> disconnectTimeoutFor(std::string_view text);

// ---- Configure Database Logging -------------------------------------------------------------------

inline constexpr const char* kLogModeNames[] = {"DBFLOG_READWRITE", "DBFLOG_READ", "DBFLOG_WRITE", "DBFLOG_DISABLE"};
inline constexpr int32_t kLogModeValues[] = {3, 1, 2, 0};
inline constexpr int kLogPathLimit = 259;
// The list item shown for a log mode (3, 1, 2: the first three; anything else the fourth).
int logModeItem(int32_t mode);
struct LoggingRequest {
    std::string logFile;
    int32_t mode = 0;
};
// The settings handed to dbfLogging: an empty file name means no logging, whatever the list
// shows. A name over 259 characters is refused with a message.
std::variant<LoggingRequest, std::string> loggingRequestFor(std::string_view logFile, int modeItem);
// The message for a log file that cannot be opened for appending.
std::string logNotWritableText(std::string_view logFile, std::string_view systemError);

// ---- Data Search --------------------------------------------------------------------------------

struct SearchInput {
    std::string query;
    bool extendedCharacters = false;
    std::string startText;
    std::string positionText;
    std::string lengthText;
    int64_t recordCount = 0;
};
struct SearchRequest {
    std::string query;  // the bytes sought
    int64_t start = 1;
    int64_t position = 0;
    int64_t length = 0;
};
std::variant<SearchRequest, std::string> searchRequestFor(const SearchInput& input);

// ---- Index Seek ---------------------------------------------------------------------------------

inline constexpr const char* kSeekDateRefusedText = "Seek on date indexes is not currently supported.";
inline constexpr const char* kNoMatchText = "No match found for the specified key data.";
struct SeekInput {
    std::string data;
    std::string startText;
    int64_t recordCount = 0;
    int32_t indexType = 0;    // DBFIDX_*
    int64_t indexLength = 0;  // DBFIDXPROP_LENGTH
    bool translated = false;  // DBFIDXPROP_TRANSLATE: a binary index keeps its keys upper-cased
};
struct SeekRequest {
    std::string key;  // the bytes of the key as the index stores it
    int64_t start = 0;
};
struct SeekRefused {};  // a date index: kSeekDateRefusedText, then the dialog closes
std::variant<SeekRequest, SeekRefused, std::string> seekRequestFor(const SeekInput& input);

// ---- Jump to Record -------------------------------------------------------------------------------

std::string jumpLabelText(int64_t recordCount);
// The row to select (record n - 1), or the message.
std::variant<int64_t, std::string> jumpRowFor(std::string_view text, int64_t recordCount);

// ---- Edit Decryption Keys -------------------------------------------------------------------------

inline constexpr const char* kKeysNoteText =
    "Note: The keys specified here are stored unencrypted in the database's .LYT (TarnDB Explorer) file. If only one "
    "key is used for all records, then simply enter that key.";
// The keys text from the dialog's lines: every line break (CR LF, a lone CR or a lone LF)
// becomes one blank, then leading and trailing blanks go.
std::string keysFromDialogText(std::string_view text);

// ---- Edit User-data Area --------------------------------------------------------------------------

enum class UserDataWrite {
    Nothing,  // the text is what the dialog showed: nothing is written
    Write,    // write the text
    Confirm,  // the stored data holds bytes a text box cannot show: ask before replacing it
};
UserDataWrite userDataWriteFor(std::string_view stored, std::string_view shown, std::string_view edited);
inline constexpr const char* kUserDataReplaceQuestion =
    "The user-data area holds bytes that cannot be shown as text (NUL bytes), so the text above is not all of it. "
    "Replace the whole user-data area with the text?";

// ---- Settings -------------------------------------------------------------------------------------

inline constexpr const char* kHelpFileFilter = "TarnDB Help File|tarn32.chm";
inline constexpr const char* kLogFileFilter = "TarnDB Log Files (*.log)|*.log";
std::string settingsWriteFailedText(std::string_view path, std::string_view systemError);

}  // namespace explorer
