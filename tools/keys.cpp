// Index keys for people: the stored forms of the five key types shown as text, and text typed
// on the command line encoded as the engine stores it (through the engine's own extractor
// where the index translates text).
#include "keys.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/little_endian.h"
#include "maintenance_tool.h"
#include "record_text.h"
#include "tool_support.h"

namespace tarn::tool {

namespace {

// Replaces the key with exactly eight bytes, least significant first: 0x0102 becomes 02 01 00 00
// 00 00 00 00.
void putLittleEndian(std::vector<uint8_t>* key, uint64_t value) {
    key->resize(8);
    for (int i = 0; i < 8; ++i) (*key)[static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// True only when strtod consumed the whole text: "1.5" passes, while "1.5x" and "" fail.
bool parseWhole(const std::string& text, double* value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    *value = std::strtod(begin, &end);
    return end != begin && *end == 0;
}

// Base 10 only. errno catches values beyond int64, which strtoll clamps; "12a" and "" fail.
bool parseInteger(const std::string& text, int64_t* value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    *value = std::strtoll(begin, &end, 10);
    return end != begin && *end == 0 && errno == 0;
}

// "YYYY-MM-DD", optionally followed by " hh:mm:ss" or "Thh:mm:ss", as a FILETIME (UTC).
bool parseDate(const std::string& text, int64_t* fileTime) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char separator = 0, tail = 0;
    // A bare date fills 3 fields and a date with a full time fills 7. Text left after the seconds
    // makes 8, and a partial time leaves between 4 and 6, so both are refused.
    int fields = std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%c", &year, &month, &day, &separator, &hour,
                             &minute, &second, &tail);
    if (fields != 3 && !(fields == 7 && (separator == ' ' || separator == 'T'))) return false;
    dbfClearError();
    // The error is cleared after the call too, so a refused date leaves none pending for the
    // caller.
    bool ok = dbfTimeMake(year, month, day, hour, minute, second, 1, fileTime) != 0;
    dbfClearError();
    return ok;
}

}  // namespace

// Covers types 0 to 4, and any other value gives "unknown". parseDescriptionLine maps names back
// through this same function.
const char* indexTypeName(int type) {
    static const char* const names[] = {"binary", "integer", "float", "currency", "date"};
    return type >= 0 && type <= 4 ? names[type] : "unknown";
}

std::string formatFileTime(int64_t fileTime) {
    int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int32_t weekday = 0;
    // A time the engine cannot split is shown as the raw number, with its error cleared.
    if (dbfTimeSplit(fileTime, &year, &month, &day, &weekday, &hour, &minute, &second, 1) == 0) {
        dbfClearError();
        return std::to_string(fileTime);
    }
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(hour),
                  static_cast<long long>(minute), static_cast<long long>(second));
    return text;
}

// The four numeric types read eight bytes. Currency is an integer count of ten-thousandths, so
// -12345 shows as "-1.2345". Its magnitude is negated as unsigned, so the most negative value
// needs no signed negation.
std::string formatKey(const client::IndexInfo& definition, const uint8_t* key) {
    switch (definition.type) {
        case DBFIDX_INTEGER:
            return std::to_string(client::getI64(key));
        case DBFIDX_FLOAT: {
            double value;
            std::memcpy(&value, key, 8);
            char text[64];
            std::snprintf(text, sizeof text, "%.17g", value);
            return text;
        }
        case DBFIDX_CURRENCY: {
            int64_t amount = client::getI64(key);
            uint64_t magnitude = amount < 0 ? 0 - static_cast<uint64_t>(amount) : static_cast<uint64_t>(amount);
            char text[64];
            std::snprintf(text, sizeof text, "%s%llu.%04llu", amount < 0 ? "-" : "",
                          static_cast<unsigned long long>(magnitude / 10000),
                          static_cast<unsigned long long>(magnitude % 10000));
            return text;
        }
        case DBFIDX_DATE:
            return formatFileTime(client::getI64(key));
        default:
            break;
    }
    // Binary keys and any unknown type land here. Trailing zero bytes are dropped, and the rest is
    // shown quoted when it is printable ASCII. Otherwise the key is shown as hex over its full
    // width, padding included: 41 00 01 00 gives 0x41000100.
    auto width = static_cast<size_t>(client::indexKeyWidth(definition));
    size_t shown = width;
    while (shown > 0 && key[shown - 1] == 0) --shown;  // keys are zero-padded
    bool printable = true;
    for (size_t i = 0; i < shown; ++i) printable = printable && key[i] >= 32 && key[i] < 127;
    if (printable) return concat("\"", std::string_view(reinterpret_cast<const char*>(key), shown), "\"");
    return concat("0x", encodeHex(key, width));
}

std::vector<uint8_t> keyFromText(const client::IndexInfo& definition, const std::string& text, bool hex,
                                 std::string* problem) {
    auto width = static_cast<size_t>(client::indexKeyWidth(definition));
    std::vector<uint8_t> key;
    if (hex) {
        // Hex input is padded with zero bytes to the index width; more bytes than the width is an
        // error.
        if (!decodeHex(text, &key) || key.size() > width) {
            *problem = concat("the key must be at most ", std::to_string(width), " bytes of hex");
            return {};
        }
        key.resize(width, 0);
        return key;
    }
    // A date index translates text from mode DBFDATE_YYYYMMDD up; other types translate with any
    // nonzero mode.
    bool translated = definition.type == DBFIDX_DATE ? definition.mode >= DBFDATE_YYYYMMDD : definition.mode != 0;
    if (definition.type == DBFIDX_DATE) {
        int64_t fileTime = 0;
        // An untranslated date index also takes a raw FILETIME number. If neither form parses, a
        // translated index falls through to the extractor, and an untranslated one reaches the
        // date message under default.
        if (parseDate(text, &fileTime) || (!translated && parseInteger(text, &fileTime))) {
            putLittleEndian(&key, static_cast<uint64_t>(fileTime));
            return key;
        }
    }
    if (definition.type == DBFIDX_BINARY || translated) {
        // Text in the key field of a record, encoded by the engine's own extractor.
        key = indexKeyOfFieldText(definition.type, definition.mode, definition.position, definition.length, text);
        if (key.empty()) *problem = "the index definition is damaged";
        return key;
    }
    double value = 0;
    int64_t integer = 0;
    switch (definition.type) {
        case DBFIDX_INTEGER:
            if (parseInteger(text, &integer))
                putLittleEndian(&key, static_cast<uint64_t>(integer));
            else
                *problem = "\"" + text + "\" is not an integer";
            break;
        case DBFIDX_FLOAT:
            if (parseWhole(text, &value)) {
                uint64_t bits;
                std::memcpy(&bits, &value, 8);
                putLittleEndian(&key, bits);
            } else {
                *problem = "\"" + text + "\" is not a number";
            }
            break;
        case DBFIDX_CURRENCY:
            // Stores the amount times 10000, rounded: "1.23456" becomes 12346. The 9.2e14 bound
            // keeps the product below about 9.2e18, which fits in int64.
            if (parseWhole(text, &value) && std::fabs(value) < 9.2e14)
                putLittleEndian(&key, static_cast<uint64_t>(std::llround(value * 10000)));
            else
                *problem = "\"" + text + "\" is not an amount";
            break;
        default:
            *problem = "\"" + text + "\" is not a date (YYYY-MM-DD [hh:mm:ss])";
            break;
    }
    return key;
}

}  // namespace tarn::tool
