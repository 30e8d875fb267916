// The update check's texts, description entries, install script and trailer, and the parsing
// of digests and the publisher's key: everything the wizard shows or writes, apart from windows.
#include "updater/logic/update_texts.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "updater/logic/http_response.h"

namespace updater {
namespace {

// Text longer than the wizard's field size is truncated; shorter text passes unchanged.
std::string cut(std::string text, size_t size) {
    if (text.size() > size) text.resize(size);
    return text;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An odd number of digits, or any character that is not hex, fails the whole text. Empty input
// gives an empty byte list.
std::optional<std::vector<uint8_t>> parseHex(std::string_view hex) {
    if (hex.size() % 2) return std::nullopt;
    std::vector<uint8_t> bytes;
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = hexDigit(hex[i]), low = hexDigit(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return bytes;
}

// Unlike the header trimming, this also drops a trailing CR and LF, so lines of a CR LF file parse
// the same as LF lines.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

void replaceAll(std::string& text, std::string_view from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains the pattern is
    // not replaced again.
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // std::tolower needs unsigned char values; the casts keep bytes above 127 from becoming
        // negative.
        const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (std::tolower(x) != std::tolower(y)) return false;
    }
    return true;
}

struct ProfileEntry {
    std::string section, key, value;
};

}  // namespace

ProfileReader profileReaderOf(std::string_view text) {
    std::vector<ProfileEntry> entries;
    std::string section;
    bool inSection = false;
    // Lines are split on LF and trimmed. Blank lines and lines starting with ';' are skipped.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trimmed(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            // A '[' line without a ']' leaves no section in force, so the keys after it are
            // dropped until a well-formed section line appears.
            inSection = close != std::string_view::npos;
            if (inSection) section = std::string(trimmed(line.substr(1, close - 1)));
            continue;
        }
        const size_t equals = line.find('=');
        // Keys before the first section, and lines without '=', are ignored.
        if (!inSection || equals == std::string_view::npos) continue;
        std::string_view value = trimmed(line.substr(equals + 1));
        // Matching quotes around a value are removed: 'a b' gives a b. A lone or mismatched quote
        // is kept.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        entries.push_back({section, std::string(trimmed(line.substr(0, equals))), std::string(value)});
    }
    // The entries are moved into the returned reader. Lookups match section and key without regard
    // to case, the first entry wins over later duplicates, and an absent key reads as an empty
    // string, exactly like an empty value.
    return [entries = std::move(entries)](const std::string& wantedSection, const std::string& key) {
        for (const ProfileEntry& e : entries)
            if (sameName(e.section, wantedSection) && sameName(e.key, key)) return e.value;
        return std::string();
    };
}

DescriptionProblem readDescription(const ProfileReader& read, const std::string& product, UpdateDescription* out) {
    UpdateDescription d;
    // The stub address comes from the settings section, not the product's, and is required
    // whatever the product.
    d.stub = cut(read(kSettingsSection, "Stub"), kUrlTextSize);
    if (d.stub.empty()) return DescriptionProblem::NoStub;
    d.version = cut(read(product, "Version"), kVersionTextSize);
    d.modified = cut(read(product, "Modified"), kModifiedTextSize);
    d.location = cut(read(product, "Location"), kUrlTextSize);
    if (d.version.empty() || d.modified.empty() || d.location.empty()) return DescriptionProblem::NoProductInfo;
    // Critical and Size may be missing: atoi and atoll give 0 for empty or non-numeric text.
    d.critical = std::atoi(read(product, "Critical").c_str());
    d.size = std::atoll(read(product, "Size").c_str());
    // Update1, Update2 and so on are read until the first empty one. If Update2 is missing, the
    // list ends after Update1 even when Update3 exists.
    for (int n = 1;; ++n) {
        std::string line = cut(read(product, "Update" + std::to_string(n)), kUrlTextSize);
        if (line.empty()) break;
        d.updateLines.push_back(std::move(line));
    }
    // Without a serial a replayed old description could not be told from a new one.
    const std::string serial(trimmed(read(kSettingsSection, "Serial")));
    const std::string expires(trimmed(read(kSettingsSection, "Expires")));
    const auto isDigits = [](std::string_view text, size_t most) {
        return !text.empty() && text.size() <= most &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // The serial must have 1 to 18 digits, which keeps stoull below 2^64. Expires may be absent,
    // but if present it must have exactly eight digits.
    if (!isDigits(serial, 18) || (!expires.empty() && (!isDigits(expires, 8) || expires.size() != 8)))
        return DescriptionProblem::NoFreshness;
    d.serial = std::stoull(serial);
    d.expires = expires;
    // Nothing downloaded is trusted without the digest the signed description gives for it.
    const auto stubDigest = parseDigest(trimmed(read(kSettingsSection, "StubSHA256")));
    const auto locationDigest = parseDigest(trimmed(read(product, "LocationSHA256")));
    // Both digests must be exactly 64 hex digits. out is written only after every check has
    // passed, so a failed read leaves the caller's description as it was.
    if (!stubDigest || !locationDigest) return DescriptionProblem::NoDigests;
    d.stubDigest = *stubDigest;
    d.locationDigest = *locationDigest;
    *out = std::move(d);
    return DescriptionProblem::None;
}

std::string descriptionProblemText(DescriptionProblem problem) {
    switch (problem) {
        case DescriptionProblem::None:
            return {};
        case DescriptionProblem::NoStub:
            return kNoStub;
        case DescriptionProblem::NoProductInfo:
            return kNoProductInfo;
        case DescriptionProblem::NoDigests:
        // Missing digests and missing freshness fields give the same text.
        case DescriptionProblem::NoFreshness:
            return kUnverifiedDescription;
    }
    return {};
}

Freshness descriptionFreshness(const UpdateDescription& description, uint64_t highestAccepted, std::string_view today) {
    // A serial equal to the highest accepted one is not older, so the same description can be
    // accepted again.
    if (description.serial < highestAccepted) return Freshness::Older;
    // Both are eight digits, so comparing the texts compares the dates.
    if (description.expires.empty() || std::string_view(description.expires) < today) return Freshness::Expired;
    return Freshness::Fresh;
}

std::optional<uint64_t> storedSerial(uint32_t type, std::string_view bytes) {
    uint64_t value = 0;
    if (type == kRegistryQword) {
        if (bytes.size() != 8) return std::nullopt;
        // The QWORD's bytes come least significant first: 01 02 followed by six zero bytes gives
        // 0x0201, which is 513.
        for (int i = 7; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[static_cast<size_t>(i)]);
    } else if (type == kRegistryString) {
        // The string the registry gives may end in one or more NULs.
        while (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
        // The string has the same 18-digit limit as the description's serial. Any non-digit, sign
        // or blank makes the value absent.
        if (bytes.empty() || bytes.size() > 18) return std::nullopt;
        for (char c : bytes) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + static_cast<uint64_t>(c - '0');
        }
    } else {
        return std::nullopt;
    }
    // A value above kMaxDescriptionSerial also counts as absent, in either form.
    if (value > kMaxDescriptionSerial) return std::nullopt;
    return value;
}

DecimalText decimalText(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    DecimalText number;
    // Leading blanks and one sign are skipped. The digits stop at the first character that is
    // neither a digit nor the first '.'.
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) number.negative = text[at++] == '-';
    bool inFraction = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '.' && !inFraction) {
            inFraction = true;
        } else if (c >= '0' && c <= '9') {
            if (inFraction) {
                number.fraction += c;
            } else if (c != '0' || !number.whole.empty()) {
                number.whole += c;
            }
        } else {
            break;
        }
    }
    while (!number.fraction.empty() && number.fraction.back() == '0') number.fraction.pop_back();
    // Zero carries no sign, so "-0.0" and "0" compare equal.
    if (number.whole.empty() && number.fraction.empty()) number.negative = false;
    return number;
}

int compareDecimalText(std::string_view left, std::string_view right) {
    const DecimalText a = decimalText(left), b = decimalText(right);
    if (a.negative != b.negative) return a.negative ? -1 : 1;
    // Magnitudes: more whole digits is larger; then the digits from the left, the shorter
    // fraction padded with zeros (trailing zeros were dropped, so a longer fraction is larger
    // when the shorter one is its prefix).
    int magnitude = 0;
    if (a.whole.size() != b.whole.size()) {
        magnitude = a.whole.size() < b.whole.size() ? -1 : 1;
    } else if (const int whole = a.whole.compare(b.whole); whole != 0) {
        magnitude = whole < 0 ? -1 : 1;
    } else if (const int fraction = a.fraction.compare(b.fraction); fraction != 0) {
        // Take "1.10" against "1.9": the whole parts are equal, and the fractions "1" and "9" make
        // 1.10 the smaller.
        magnitude = fraction < 0 ? -1 : 1;
    }
    // Between two negatives, the larger magnitude is the smaller number.
    return a.negative ? -magnitude : magnitude;
}

bool isNewerVersion(std::string_view remote, std::string_view running) {
    // Only strictly greater counts, so equal versions written differently, such as "2.0" and "2",
    // are not newer.
    return compareDecimalText(remote, running) > 0;
}

std::string dateText(std::string_view modified) {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The first four characters are taken as the year, the next two as the month and the last two
    // as the day. The result is written as day, month name, year.
    const std::string_view month = modified.size() > 4 ? modified.substr(4, 2) : std::string_view();
    const DecimalText monthNumber = decimalText(month);
    // A signed month, or one with more than two digits, becomes 0 and so gets no name. The name is
    // then empty between two spaces.
    const int number = monthNumber.negative || monthNumber.whole.size() > 2 ? 0 : std::atoi(monthNumber.whole.c_str());
    const std::string name = number >= 1 && number <= 12 && month.size() == 2 ? kMonths[number - 1] : "";
    // A text shorter than two characters is used whole as the day.
    const std::string_view day = modified.size() >= 2 ? modified.substr(modified.size() - 2) : modified;
    return std::string(day) + " " + name + " " + std::string(modified.substr(0, 4));
}

std::string sizeText(int64_t size) {
    if (size == 0) return {};
    // Sizes are truncated to whole kilobytes, so 1500 bytes shows as 1 kb. A size of 0 leaves the
    // size out of versionLine.
    return ", " + std::to_string(size / 1024) + " kb.";
}

std::string versionLine(const std::string& product, const std::string& version, const std::string& date, int64_t size) {
    return product + " version " + version + " (" + date + ")" + sizeText(size);
}

std::string headerText(const std::string& product) { return "   Update " + product; }

std::string welcomeText(const std::string& product, bool newer, bool critical) {
    std::string text =
        "Welcome to the automatic software update server. From here you can download the "
        "latest updates automatically without the hassle of locating updates as with other software.\r\n\r\n";
    if (!newer) return text + "Currently there are no new updates for " + product + ", please try again another time.";
    text += "There is a new update package available for " + product + "!";
    if (critical) text += " This is a critical update and it is recommended that you download it.";
    return text + "\r\nPlease click 'Next' to continue with the update...";
}

std::string completedText(bool restart) {
    return std::string("Completed downloading update package. \r\n\r\n") +
           (restart ? "This application will now be restarted to complete setup."
                    : "You must exit and restart the application for the changes to take effect.");
}

std::string failedText() {
    return std::string(
               "The software could not be updated at this time. The server may be down or inaccessible "
               "from this computer. If you want to update this software manually, please visit our web "
               "site at ") +
           kVendorWebAddress + ".";
}

std::string fileNameOfUrl(std::string_view url) {
    const size_t at = url.find_last_of("\\/");
    // A URL ending in a slash gives an empty name, which isStorableFileName rejects.
    return std::string(at == std::string_view::npos ? url : url.substr(at + 1));
}

bool isStorableFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        // Control characters and the characters Windows forbids in file names are rejected, as are
        // "." and "..", which would name a directory.
        if (static_cast<unsigned char>(c) < 32 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos)
            return false;
    }
    return true;
}

std::string progressText(std::string_view url, uint64_t received, uint64_t expected) {
    // Both counts are truncated to kilobytes; an expected size of 0 shows as 0 kb.
    return "Downloading, " + fileNameOfUrl(url) + ", " + std::to_string(received / 1024) + " kb (of " +
           std::to_string(expected / 1024) + " kb)";
}

std::string installScript(const std::vector<std::string>& updateLines, const std::string& tempDirectory,
                          const std::string& appDirectory, bool restart, const std::string& programPath) {
    // The script opens with SLEEP 3 and ends with REMOVESETUP, with lines joined by CR LF and no
    // final CR LF. Two update lines with restart give five lines.
    std::string script = "SLEEP 3";
    // The line is taken by value, so the placeholders are replaced in a copy and the description's
    // lines stay untouched.
    for (std::string line : updateLines) {
        replaceAll(line, "{TEMP}", tempDirectory);
        replaceAll(line, "{APPDIR}", appDirectory);
        script += "\r\n" + line;
    }
    if (restart) script += "\r\nRUN \"" + programPath + "\"";
    return script + "\r\nREMOVESETUP";
}

std::string scriptTrailer(std::string_view script) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string trailer;
    trailer.reserve(script.size() * 2 + 8);
    for (unsigned char c : script) {
        // Each byte becomes two uppercase hex digits, high nibble first, so "AB" gives "4142".
        trailer += kDigits[c >> 4];
        trailer += kDigits[c & 15];
    }
    char count[9];
    // The trailer ends with the count of hex digits, twice the script length, as eight uppercase
    // hex digits: "4142" is followed by "00000004".
    std::snprintf(count, sizeof count, "%08X", static_cast<unsigned>(script.size() * 2));
    return trailer + count;
}

std::optional<Sha256> parseDigest(std::string_view hex) {
    // 64 hex digits are the 32 bytes of a SHA-256 digest. parseHex then rejects any character that
    // is not hex.
    if (hex.size() != 64) return std::nullopt;
    const auto bytes = parseHex(hex);
    if (!bytes) return std::nullopt;
    Sha256 digest{};
    std::copy(bytes->begin(), bytes->end(), digest.begin());
    return digest;
}

std::optional<std::vector<uint8_t>> parseModulus(std::string_view hex) {
    hex = trimmed(hex);
    if (hex.substr(0, 8) == "Modulus=") hex.remove_prefix(8);
    auto bytes = parseHex(hex);
    if (!bytes) return std::nullopt;
    while (!bytes->empty() && bytes->front() == 0) bytes->erase(bytes->begin());
    if (bytes->size() < 256 || bytes->size() > 512) return std::nullopt;
    return bytes;
}

std::string responseProblemText(ResponseProblem problem) {
    switch (problem) {
        case ResponseProblem::None:
        // None shares the Malformed text, so a refusal that recorded no problem still gets a
        // reason.
        case ResponseProblem::Malformed:
            return "the answer was malformed.";
        case ResponseProblem::TooLarge:
            return "the answer was larger than expected.";
        case ResponseProblem::ConflictingLengths:
            return "the answer gave conflicting lengths.";
        case ResponseProblem::Encoded:
            return "the answer was compressed or chunked, which this program does not accept.";
    }
    return {};
}

uint64_t announcedSize(std::string_view text) {
    text = trimmed(text);
    // Any text that is not 1 to 12 plain digits, or that exceeds kMaxBodyBytes, gives 0, the same
    // as no size at all.
    if (text.empty() || text.size() > 12) return 0;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value > kMaxBodyBytes ? 0 : value;
}

}  // namespace updater
