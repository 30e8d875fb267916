// Checks, messages and engine values of the tool dialogs.
#include "explorer/logic/dialog_checks.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "explorer/logic/client_names.h"

namespace explorer {
namespace {

int64_t clampedRound(double value, double low, double high) {
    // NaN gives 0. Otherwise the value is rounded half away from zero, as std::round does, and
    // clamped into [low, high]. With the 32-bit bounds, 2.5 gives 3, -2.5 gives -3 and 3e9 gives
    // 2147483647.
    if (std::isnan(value)) return 0;
    const double rounded = std::round(value);
    if (rounded <= low) return static_cast<int64_t>(low);
    if (rounded >= high) return static_cast<int64_t>(high);
    return static_cast<int64_t>(rounded);
}

// Little-endian bytes of a 64-bit value, as the engine stores integer, float and currency keys.
std::string littleEndian(uint64_t bits) {
    std::string bytes(8, '\0');
    // Byte i holds bits 8i..8i+7, lowest first; 258 (0x0102) gives 0x02, 0x01 and six zero bytes.
    for (int i = 0; i < 8; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    return bytes;
}

// Binary-index seeks are refused for index lengths above 67,108,864 bytes, because the key is
// built at the full index length.
constexpr int64_t kLargestSeekKey = 64LL << 20;

// A binary index with translation upper-cases a-z and the code-page-437 letters that have an
// upper-case partner, as the engine does when it builds the key.
uint8_t upperCaseKeyByte(uint8_t byte) {
    if (byte >= 'a' && byte <= 'z') return static_cast<uint8_t>(byte - 'a' + 'A');
    static constexpr uint8_t kLower[] = {0x84, 0x94, 0x81, 0x82, 0xA4, 0x86, 0x87};
    static constexpr uint8_t kUpper[] = {0x8E, 0x99, 0x9A, 0x90, 0xA5, 0x8F, 0x80};
    // A byte found in kLower becomes the byte at the same place in kUpper; any other byte is
    // returned unchanged.
    for (size_t i = 0; i < sizeof kLower; ++i)
        if (byte == kLower[i]) return kUpper[i];
    return byte;
}

}  // namespace

int64_t roundedNumber(std::string_view text) {
    // -2^63 is exact as a double; 2^63 - 1 is not, so the upper end is the first double above.
    const double value = numberFromText(text);
    // NaN gives 0. Otherwise the value is rounded half away from zero, so "2.5" gives 3 and "-2.5"
    // gives -3, and then saturated at either end of int64_t.
    if (std::isnan(value)) return 0;
    const double rounded = std::round(value);
    if (rounded >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (rounded <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(rounded);
}

int32_t roundedNumber32(std::string_view text) {
    // Same rounding, saturated at the int32_t range: a value of 3e10 gives 2147483647 and -3e10
    // gives -2147483648.
    return static_cast<int32_t>(clampedRound(numberFromText(text), -2147483648.0, 2147483647.0));
}

std::string trimmedText(std::string_view text) {
    // Only spaces and tabs are trimmed, and text of blanks only gives "". For example, "  ab\t"
    // gives "ab".
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return "";
    const size_t last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// ---- Add Index ----------------------------------------------------------------------------------

std::variant<IndexRequest, std::string> indexRequestFor(const IndexInput& input) {
    IndexRequest request;
    // The name is cut to kIndexNameLimit before it is checked. The checks run name, position,
    // length in that order, and the first failure's message is the result.
    request.name = input.name.substr(0, kIndexNameLimit);
    // The engine drops surrounding blanks: a name of blanks only is no name.
    if (trimmedText(request.name).empty())
        return std::string("You must enter a valid index name to continue. Please try again.");
    request.position = roundedNumber(input.positionText);
    if (request.position < 1)
        return std::string("You must enter a valid (1-based) byte position for the key extractor. Please try again.");
    request.length = roundedNumber(input.lengthText);
    if (request.length < 1)
        return std::string("You must enter a valid byte length for the key extractor. Please try again.");
    // A type item outside 0..4 falls back to 0. Type 4 takes its mode from kDateModeValues through
    // a date-mode item, where an item outside 0..4 uses item 0. Every other type gets mode 1 when
    // translateItem is 0, and 0 otherwise.
    request.type = input.typeItem >= 0 && input.typeItem <= 4 ? input.typeItem : 0;
    if (request.type == 4) {
        const int item = input.dateModeItem >= 0 && input.dateModeItem <= 4 ? input.dateModeItem : 0;
        request.mode = kDateModeValues[item];
    } else {
        request.mode = input.translateItem == 0 ? 1 : 0;
    }
    request.duplicates = input.duplicates ? 1 : 0;
    return request;
}

std::string replaceIndexQuestion(std::string_view name) {
    // The name is quoted with its surrounding blanks removed.
    return "An index named '" + trimmedText(name) +
           "' already exists in this database. Do you want to replace it? It is built again, in its place, with "
           "the definition you entered.";
}

// ---- Users ----------------------------------------------------------------------------------------

std::variant<UserDetails, std::string> userDetailsFor(std::string_view name, std::string_view computer) {
    // Both fields are cut to kUserNameLimit before the checks. The name is checked first, so when
    // both are blank only the name's message comes back.
    UserDetails details{std::string(name.substr(0, kUserNameLimit)), std::string(computer.substr(0, kUserNameLimit))};
    if (trimmedText(details.name).empty())
        return std::string("You must enter a valid user name to continue. Please try again.");
    if (trimmedText(details.computer).empty())
        return std::string("You must enter a valid computer name to continue. Please try again.");
    return details;
}

std::string recipientText(int32_t slot, std::string_view userName, std::string_view computerName) {
    // The slot is formatted by formatInteger with the "00" pattern, then followed by ": name at
    // computer".
    std::string text = formatInteger(slot, "00");
    text += ": ";
    text += userName;
    text += " at ";
    text += computerName;
    return text;
}

std::string messageCheck(std::string_view text) {
    // Only an empty text is refused, so a message of blanks passes. An empty result means the text
    // is accepted.
    return text.empty() ? "You must enter a message to send to the user. Please try again." : "";
}

std::variant<int32_t, std::string> disconnectTimeoutFor(std::string_view text) {
    // Zero and positive seconds pass. A refusal quotes the rounded value, so "-2.4" gives "-2 is
    // not a valid timeout...", while "-0.4" rounds to 0 and is accepted.
    const int32_t seconds = roundedNumber32(text);
    if (seconds < 0) {
        return std::to_string(seconds) + " is not a valid timeout. Please enter 0 or a number of seconds.";
    }
    return seconds;
}

// ---- Logging --------------------------------------------------------------------------------------

int logModeItem(int32_t mode) {
    // Maps the engine's logging mode to the dialog item: 3 gives item 0, 1 gives 1, 2 gives 2, and
    // any other value gives item 3.
    switch (mode) {
        case 3:
            return 0;
        case 1:
            return 1;
        case 2:
            return 2;
        default:
            return 3;
    }
}

std::variant<LoggingRequest, std::string> loggingRequestFor(std::string_view logFile, int modeItem) {
    // A path longer than kLogPathLimit is refused; a path exactly that long passes.
    if (logFile.size() > static_cast<size_t>(kLogPathLimit)) {
        return "The log file's path is longer than " + std::to_string(kLogPathLimit) +
               " characters. Please choose a shorter path.";
    }
    LoggingRequest request;
    request.logFile = std::string(logFile);
    // An empty path forces mode 0 whatever the item. An item outside 0..3 also gives 0 instead of
    // indexing kLogModeValues.
    request.mode = logFile.empty() || modeItem < 0 || modeItem > 3 ? 0 : kLogModeValues[modeItem];
    return request;
}

std::string logNotWritableText(std::string_view logFile, std::string_view systemError) {
    std::string text = "The log file '";
    text += logFile;
    text += "' cannot be written. The error was: ";
    text += systemError;
    return text;
}

// ---- Data Search ----------------------------------------------------------------------------------

std::variant<SearchRequest, std::string> searchRequestFor(const SearchInput& input) {
    SearchRequest request;
    request.query = input.extendedCharacters ? expandExtendedCharacters(input.query) : input.query;
    // Emptiness is checked after the expansion, on the bytes actually sought.
    if (request.query.empty()) return std::string("You must enter some data to search for. Please try again.");
    request.start = roundedNumber(input.startText);
    // Start must lie in 1..recordCount, so with recordCount 0 every start is refused. With 5000
    // records, "0" gives "0 is not a valid record to start from. Please enter a number from 1 to
    // 5000."
    if (request.start < 1 || request.start > input.recordCount) {
        return std::to_string(request.start) +
               " is not a valid record to start from. Please enter a number from 1 to " +
               std::to_string(input.recordCount) + ".";
    }
    request.position = roundedNumber(input.positionText);
    // Position and length 0 pass: findInRecord reads a position below 1 as the first byte and a
    // length below 1 as the rest of the record.
    if (request.position < 0) {
        return std::to_string(request.position) + " is not a valid position. Please enter 0 or a byte position.";
    }
    request.length = roundedNumber(input.lengthText);
    if (request.length < 0) {
        return std::to_string(request.length) + " is not a valid length. Please enter 0 or a number of bytes.";
    }
    return request;
}

// ---- Index Seek ---------------------------------------------------------------------------------

std::variant<SeekRequest, SeekRefused, std::string> seekRequestFor(const SeekInput& input) {
    // Empty data is refused before the start is read. Unlike the data search, a start of 0 is
    // accepted here.
    if (input.data.empty()) return std::string("You must enter some data to seek. Please try again.");
    SeekRequest request;
    request.start = roundedNumber(input.startText);
    if (request.start < 0 || request.start > input.recordCount) {
        return std::to_string(request.start) + " is not a valid key position. Please try again.";
    }
    // indexType chooses the key encoding. Any type outside 0..3 yields SeekRefused, which carries
    // no message.
    switch (input.indexType) {
        case 0: {
            if (input.indexLength < 1 || input.indexLength > kLargestSeekKey) {
                return std::string("The keys of this index are too long to seek.");
            }
            request.key = input.data.substr(0, static_cast<size_t>(input.indexLength));
            // The typed text is cut, or padded with zero bytes, to exactly indexLength: with
            // length 6, "AB" becomes "AB" followed by four zero bytes.
            request.key.resize(static_cast<size_t>(input.indexLength), '\0');
            // The engine seeks the key exactly as stored, and a translated index stores it
            // upper-cased: what the user typed is sought in that form.
            if (input.translated)
                for (char& c : request.key) c = static_cast<char>(upperCaseKeyByte(static_cast<uint8_t>(c)));
            break;
        }
        case 1:
            // Integer keys are the rounded value's two's-complement bits, so "-1" gives eight 0xFF
            // bytes.
            request.key = littleEndian(static_cast<uint64_t>(roundedNumber(input.data)));
            break;
        case 2: {
            const double value = numberFromText(input.data);
            uint64_t bits = 0;
            // The double's own eight bytes are copied bit for bit.
            std::memcpy(&bits, &value, sizeof bits);
            request.key = littleEndian(bits);
            break;
        }
        case 3: {
            // Currency keys are the value times 10000, rounded and clamped, so "1.5" gives 15000.
            const double value = numberFromText(input.data) * 10000.0;
            request.key =
                littleEndian(static_cast<uint64_t>(clampedRound(value, -9223372036854775808.0, 9223372036854775807.0)));
            break;
        }
        default:
            return SeekRefused{};
    }
    return request;
}

// ---- Jump to Record -------------------------------------------------------------------------------

std::string jumpLabelText(int64_t recordCount) {
    return "&Enter record number to jump to (1 to " + std::to_string(recordCount) + "):";
}

std::variant<int64_t, std::string> jumpRowFor(std::string_view text, int64_t recordCount) {
    const int64_t n = roundedNumber(text);
    // The result is the zero-based row, so "5" gives 4; a refusal quotes the rounded number.
    if (n < 1 || n > recordCount) return std::to_string(n) + " is not a valid record index. Please try again.";
    return n - 1;
}

// ---- Keys and user data ---------------------------------------------------------------------------

std::string keysFromDialogText(std::string_view text) {
    std::string keys;
    for (size_t i = 0; i < text.size(); ++i) {
        // Each line break (CR LF, a lone CR or a lone LF) becomes one space. For example,
        // "k1\r\nk2\n" gives "k1 k2 " here and "k1 k2" after trimming.
        if (text[i] == '\r') {
            keys += ' ';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (text[i] == '\n') {
            keys += ' ';
        } else {
            keys += text[i];
        }
    }
    // Only spaces are trimmed here; tabs are kept.
    const size_t first = keys.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return keys.substr(first, keys.find_last_not_of(' ') - first + 1);
}

UserDataWrite userDataWriteFor(std::string_view stored, std::string_view shown, std::string_view edited) {
    // An unchanged dialog text writes nothing. A change is written directly while the stored data
    // still equals what was shown; otherwise the result is Confirm.
    if (edited == shown) return UserDataWrite::Nothing;
    return stored == shown ? UserDataWrite::Write : UserDataWrite::Confirm;
}

std::string settingsWriteFailedText(std::string_view path, std::string_view systemError) {
    // Quotes the path and the system's error text in one sentence, like logNotWritableText.
    std::string text = "The settings could not be written to '";
    text += path;
    text += "'. The error was: ";
    text += systemError;
    return text;
}

}  // namespace explorer
