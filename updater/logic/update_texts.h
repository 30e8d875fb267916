// The update check's plain rules: the entries of the description file, version comparison,
// the date, size and progress texts, the wizard's texts, the install script and the trailer
// appended to the setup program, and the digests and key that make a download trustworthy.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/logic/http_response.h"

namespace updater {

inline constexpr const char* kUpdateCaption = "TarnDB Update Server";
inline constexpr const char* kVendorWebAddress = "http://www.tarndb.com/";
// Where the description file is fetched from unless the settings name another server; its
// signature is fetched from the same address with kSignatureSuffix appended.
inline constexpr const char* kDefaultUpdateServer = "http://www.tarndb.com/updates/updater.txt";
inline constexpr const char* kSignatureSuffix = ".sig";
// Where an administrator names another publisher key for a private mirror: a key under
// HKEY_LOCAL_MACHINE, writable only by administrators, holding the modulus as a string value.
inline constexpr const char* kPolicyRegistryKey = "Software\\Policies\\TarnDB";
inline constexpr const char* kPolicyUpdateKeyValue = "UpdateKey";
inline constexpr size_t kPolicyKeyTextSize = 2048;
// The highest description serial that counts as accepted, kept in three places, the largest of
// which applies: the serial of this build's own release (built in, TARN_UPDATE_SERIAL), the
// machine-wide mark the installer writes (HKEY_LOCAL_MACHINE, writable by administrators only)
// and the user's own (HKEY_CURRENT_USER, a 64-bit value the explorer raises after each accepted
// description). Losing the user's value therefore never lets an older description through.
#ifndef TARN_UPDATE_SERIAL
#error "TARN_UPDATE_SERIAL (the serial of this release's description) must be defined by the build"
#endif
inline constexpr uint64_t kBuildSerialFloor = TARN_UPDATE_SERIAL;
inline constexpr const char* kSerialRegistryKey = "Software\\TarnDB\\Updater";
inline constexpr const char* kSerialRegistryValue = "HighestSerial";
// The largest serial a description may carry (18 digits); a stored value above it cannot have
// come from a description and is repaired.
inline constexpr uint64_t kMaxDescriptionSerial = 999999999999999999ull;
// The description is a few hundred bytes; its signature is as long as the key.
inline constexpr uint64_t kMaxDescriptionBytes = 16 * 1024;
inline constexpr const char* kDescriptionFileName = "updater1.tmpdat";
inline constexpr const char* kSettingsSection = "Settings";
inline constexpr int kUrlTextSize = 2047;
inline constexpr int kVersionTextSize = 19;
inline constexpr int kModifiedTextSize = 9;

// The small window shown while the description and its signature are fetched; its Cancel
// button (id 2) stops the fetch.
inline constexpr const char* kFetchingDescriptionText = "Connecting to the update server, please wait...";

// Messages of the update check.
inline constexpr const char* kAlreadyDownloaded =
    "You have already performed the update download. Restart the application to complete the update.";
inline constexpr const char* kNoDescription = "Could not locate the setup script on server. Try again later.";
inline constexpr const char* kNoStub = "Could not locate 'vsetup.exe' on server. Try again later.";
inline constexpr const char* kNoProductInfo =
    "Could not find any update information on this product. It may be unsupported.";
inline constexpr const char* kUnverifiedDescription =
    "The update information from the server could not be verified: it is not signed with the "
    "publisher's key or has been changed. Nothing was downloaded or installed.";
inline constexpr const char* kStaleDescription =
    "The update information from the server is older than what this computer has accepted before: "
    "someone may be holding back newer updates. Nothing was downloaded or installed.";
inline constexpr const char* kExpiredDescription =
    "The update information from the server has expired or carries no expiry date: someone may be "
    "holding back newer updates. Nothing was downloaded or installed.";
// A refused answer of the server, followed by responseProblemText.
inline constexpr const char* kRefusedDescription = "The update information from the server was refused: ";
inline constexpr const char* kErrorWorkFolder = "Error: No private folder for the download could be made.";
inline constexpr const char* kTamperedSetup =
    "The downloaded update was changed after it had been checked. It has been deleted and the setup "
    "program was not started.";
inline constexpr const char* kErrorNoArchive = "Error: Archive could not be located on server.";
inline constexpr const char* kErrorNoSetup = "Error: Could not download setup executable.";
inline constexpr const char* kErrorNoArchiveDownload = "Error: Could not download update archive.";
inline constexpr const char* kErrorSetupDigest =
    "Error: The setup program does not match the published update and was deleted.";
inline constexpr const char* kErrorArchiveDigest =
    "Error: The update archive does not match the published update and was deleted.";
inline constexpr const char* kErrorBadFileName = "Error: The update names a file that cannot be stored.";
inline constexpr const char* kConnectingText =
    "Connecting to our remote server and downloading updates, please wait...";
inline constexpr const char* kInitializingText = "Initializing download...";

using Sha256 = std::array<uint8_t, 32>;

// Reads one entry of the description file: section, key; the empty text when it is missing.
using ProfileReader = std::function<std::string(const std::string& section, const std::string& key)>;

// Reads the entries of a description file held in memory, as the private-profile functions read
// a file: "[section]" lines, then "key=value" lines; names without regard to case, blanks
// around names and values dropped, a value in matching quotes without them, the first entry of
// a name counting. The text is copied.
ProfileReader profileReaderOf(std::string_view text);

struct UpdateDescription {
    std::string stub;      // URL of the setup program
    std::string version;   // remote version text
    std::string modified;  // YYYYMMDD
    std::string location;  // URL of the update archive
    int critical = 0;
    int64_t size = 0;
    std::vector<std::string> updateLines;
    uint64_t serial = 0;      // counts up with every description the publisher signs
    std::string expires;      // YYYYMMDD (UTC) after which it is refused; empty (refused) when missing
    Sha256 stubDigest{};      // SHA-256 of the setup program as published
    Sha256 locationDigest{};  // SHA-256 of the update archive as published
};

enum class DescriptionProblem { None, NoStub, NoProductInfo, NoDigests, NoFreshness };

// Reads the entries of a verified description file for a product.
DescriptionProblem readDescription(const ProfileReader& read, const std::string& product, UpdateDescription* out);

// Whether a verified description may be used: not older than the highest serial accepted
// before (the same serial is the same description fetched again), and carrying an expiry date
// that has not passed on `today` (YYYYMMDD, UTC).
enum class Freshness { Fresh, Older, Expired };
Freshness descriptionFreshness(const UpdateDescription& description, uint64_t highestAccepted, std::string_view today);

// A stored serial as the registry gives it: its type (kRegistryQword or kRegistryString) and its
// bytes. Nothing when it is unusable: another type or size, not a plain decimal number, or above
// kMaxDescriptionSerial (such as -1 or twenty nines); the caller then repairs it.
inline constexpr uint32_t kRegistryString = 1;  // REG_SZ
inline constexpr uint32_t kRegistryQword = 11;  // REG_QWORD
std::optional<uint64_t> storedSerial(uint32_t type, std::string_view bytes);

// The message for a problem (None gives the empty text).
std::string descriptionProblemText(DescriptionProblem problem);

// A decimal number as a BASIC VAL reads it: leading blanks, sign, digits with one ".", and the
// rest ignored; 0 when no number starts the text. Kept as its digits (whole part without
// leading zeros, fraction without trailing zeros) so that comparing two of them is exact: a
// floating-point value could round one side differently from the other (on i686 an x87
// register keeps more precision than a stored double).
struct DecimalText {
    bool negative = false;
    std::string whole;
    std::string fraction;
};
DecimalText decimalText(std::string_view text);
// -1, 0 or 1 as the number that starts `left` is smaller than, equal to or larger than the one
// that starts `right`.
int compareDecimalText(std::string_view left, std::string_view right);
bool isNewerVersion(std::string_view remote, std::string_view running);

// "DD Mon YYYY" from "YYYYMMDD"; an unknown month leaves two blanks between day and year.
std::string dateText(std::string_view modified);
// ", " + size \ 1024 + " kb." for a nonzero size, else empty.
std::string sizeText(int64_t size);
std::string versionLine(const std::string& product, const std::string& version, const std::string& date, int64_t size);
std::string headerText(const std::string& product);
std::string welcomeText(const std::string& product, bool newer, bool critical);
std::string completedText(bool restart);
std::string failedText();

// The text after the last "\" or "/".
std::string fileNameOfUrl(std::string_view url);
// A file name that may be joined to a folder: not empty, no "." or "..", no drive or stream
// colon, no characters Windows refuses in names.
bool isStorableFileName(std::string_view name);

std::string progressText(std::string_view url, uint64_t received, uint64_t expected);

// The install script: lines joined by CR LF, no CR LF at the end.
std::string installScript(const std::vector<std::string>& updateLines, const std::string& tempDirectory,
                          const std::string& appDirectory, bool restart, const std::string& programPath);
// Every byte as two upper-case hex digits, then the digit count as eight upper-case hex digits.
std::string scriptTrailer(std::string_view script);

// A SHA-256 digest written as 64 hexadecimal digits (either case); nothing otherwise.
std::optional<Sha256> parseDigest(std::string_view hex);
// An RSA public modulus written in hexadecimal (as `openssl rsa -modulus` prints it, with or
// without "Modulus="), 2048 to 4096 bits; nothing otherwise. The exponent is 65537.
std::optional<std::vector<uint8_t>> parseModulus(std::string_view hex);

// Why the server's answer was refused, as a sentence.
std::string responseProblemText(ResponseProblem problem);

// A size announced by a header request: a plain decimal number within the body cap, else 0.
uint64_t announcedSize(std::string_view text);

}  // namespace updater
