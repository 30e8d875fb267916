// Encoding and decoding by small tables (a dump or load handles millions of these lines, and
// iterator adaptors cost several times the table lookups); JSON through nlohmann::json, except
// for lines in the dump's own shape.
#include "record_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <iterator>
#include <nlohmann/json.hpp>

namespace tarn::tool {

namespace {

template <typename... Parts>
std::string concatText(const Parts&... parts) {
    std::string out;
    (out.append(std::string_view(parts)), ...);
    return out;
}

// The value of each base64 digit, 64 for every other character.
constexpr std::array<uint8_t, 256> kBase64Values = [] {
    std::array<uint8_t, 256> values{};
    values.fill(64);
    const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (uint8_t i = 0; i < 64; ++i) values[static_cast<uint8_t>(digits[i])] = i;
    return values;
}();

// The value of each hex digit (either case), 16 for every other character.
constexpr std::array<uint8_t, 256> kHexValues = [] {
    std::array<uint8_t, 256> values{};
    values.fill(16);
    for (uint8_t i = 0; i < 10; ++i) values['0' + i] = i;
    for (uint8_t i = 0; i < 6; ++i) values['a' + i] = values['A' + i] = static_cast<uint8_t>(10 + i);
    return values;
}();

// The dump's own line, {"record":N,"data":"..."}: the base64 text's start and length, or false.
// N is a JSON number as the full parse reads it (a 0 alone, or digits without a leading 0), so
// that a line taken here is one the full parse takes too, with the same bytes.
bool dumpShapedLine(const std::string& line, size_t* start, size_t* length) {
    static constexpr char kOpen[] = "{\"record\":", kMiddle[] = ",\"data\":\"", kClose[] = "\"}";
    const size_t open = sizeof kOpen - 1, middle = sizeof kMiddle - 1, close = sizeof kClose - 1;
    if (line.size() < open + 1 + middle + close || line.compare(0, open, kOpen) != 0) return false;
    size_t at = open;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
    if (at == open || (line[open] == '0' && at > open + 1) || line.compare(at, middle, kMiddle) != 0) return false;
    at += middle;
    if (line.size() - at < close || line.compare(line.size() - close, close, kClose) != 0) return false;
    *start = at;
    *length = line.size() - close - at;
    return true;
}

constexpr char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two base64 digits of every 12-bit value: a group of three bytes is two lookups.
constexpr std::array<char, 8192> kBase64Pairs = [] {
    std::array<char, 8192> pairs{};
    for (size_t i = 0; i < 4096; ++i) {
        pairs[2 * i] = kBase64Digits[i >> 6];
        pairs[2 * i + 1] = kBase64Digits[i & 63];
    }
    return pairs;
}();

}  // namespace

void appendBase64(std::string* out, const uint8_t* data, size_t length) {
    size_t at = out->size();
    out->resize(at + (length + 2) / 3 * 4);
    char* to = out->data() + at;
    size_t whole = length - length % 3;
    for (size_t i = 0; i < whole; i += 3, to += 4) {
        uint32_t group = static_cast<uint32_t>(data[i]) << 16 | static_cast<uint32_t>(data[i + 1]) << 8 | data[i + 2];
        std::memcpy(to, &kBase64Pairs[2 * (group >> 12)], 2);
        std::memcpy(to + 2, &kBase64Pairs[2 * (group & 4095)], 2);
    }
    size_t tail = length - whole;
    if (tail > 0) {
        uint32_t group = static_cast<uint32_t>(data[whole]) << 16;
        if (tail == 2) group |= static_cast<uint32_t>(data[whole + 1]) << 8;
        *to++ = kBase64Digits[group >> 18];
        *to++ = kBase64Digits[(group >> 12) & 63];
        *to++ = tail == 2 ? kBase64Digits[(group >> 6) & 63] : '=';
        *to++ = '=';
    }
}

std::string encodeBase64(const uint8_t* data, size_t length) {
    std::string out;
    appendBase64(&out, data, length);
    return out;
}

namespace {

bool decodeBase64(const char* text, size_t size, std::vector<uint8_t>* out) {
    out->clear();
    if (size % 4 != 0) return false;
    size_t padding = 0;
    while (padding < 2 && padding < size && text[size - 1 - padding] == '=') ++padding;
    if (size == 0) return true;
    // Padding counts as zero bits; its bytes are dropped at the end.
    out->resize(size / 4 * 3);
    uint8_t* to = out->data();
    for (size_t i = 0; i < size; i += 4) {
        uint32_t group = 0;
        for (size_t k = 0; k < 4; ++k) {
            uint8_t value = i + k >= size - padding ? 0 : kBase64Values[static_cast<uint8_t>(text[i + k])];
            if (value == 64) return false;
            group = group << 6 | value;
        }
        *to++ = static_cast<uint8_t>(group >> 16);
        *to++ = static_cast<uint8_t>(group >> 8);
        *to++ = static_cast<uint8_t>(group);
    }
    out->resize(out->size() - padding);
    return true;
}

}  // namespace

bool decodeBase64(const std::string& text, std::vector<uint8_t>* out) {
    return decodeBase64(text.data(), text.size(), out);
}

void appendHex(std::string* out, const uint8_t* data, size_t length) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    size_t at = out->size();
    out->resize(at + length * 2);
    char* to = out->data() + at;
    for (size_t i = 0; i < length; ++i) {
        *to++ = kDigits[data[i] >> 4];
        *to++ = kDigits[data[i] & 15];
    }
}

std::string encodeHex(const uint8_t* data, size_t length) {
    std::string out;
    appendHex(&out, data, length);
    return out;
}

bool decodeHex(const std::string& text, std::vector<uint8_t>* out) {
    out->clear();
    if (text.size() % 2 != 0) return false;
    out->resize(text.size() / 2);
    for (size_t i = 0; i < out->size(); ++i) {
        uint8_t high = kHexValues[static_cast<uint8_t>(text[2 * i])];
        uint8_t low = kHexValues[static_cast<uint8_t>(text[2 * i + 1])];
        if (high == 16 || low == 16) {
            out->clear();
            return false;
        }
        (*out)[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

std::string csvField(const std::string& text) {
    std::string out;
    appendCsvField(&out, text);
    return out;
}

void appendCsvField(std::string* out, std::string_view text) {
    const bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                       (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote) {
        out->append(text);
        return;
    }
    out->push_back('"');
    for (char c : text) {
        if (c == '"') out->push_back('"');
        out->push_back(c);
    }
    out->push_back('"');
}

void appendJsonlLine(std::string* out, int64_t record, const uint8_t* data, size_t length) {
    // Base64 holds no character that JSON escapes, so the object is written as it is.
    char number[24];
    const char* end = std::to_chars(number, number + sizeof number, record).ptr;
    out->append("{\"record\":");
    out->append(number, static_cast<size_t>(end - number));
    out->append(",\"data\":\"");
    appendBase64(out, data, length);
    out->append("\"}");
}

std::string jsonlLine(int64_t record, const uint8_t* data, size_t length) {
    std::string line;
    appendJsonlLine(&line, record, data, length);
    return line;
}

std::string parseJsonlLine(const std::string& line, std::vector<uint8_t>* out) {
    // A line as dump writes it holds nothing JSON would unescape: its text is decoded in place.
    // Anything else (an escape in the text among it) takes the full parse.
    size_t start = 0, length = 0;
    if (dumpShapedLine(line, &start, &length) && decodeBase64(line.data() + start, length, out)) return {};
    return parseJsonlObject(line, out);
}

std::string parseJsonlObject(const std::string& line, std::vector<uint8_t>* out) {
    out->clear();
    nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
    if (value.is_discarded()) return "not a JSON value";
    if (!value.is_object()) return "not a JSON object";
    auto data = value.find("data");
    if (data == value.end()) return "no \"data\" member";
    if (!data->is_string()) return "\"data\" is not a string";
    if (!decodeBase64(data->get_ref<const std::string&>(), out)) return "\"data\" is not base64";
    return {};
}

namespace {

// Why a field is not a record in hex: the first character that is not a digit, digits written
// with blanks between them, or an odd count.
std::string hexProblem(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (kHexValues[static_cast<uint8_t>(text[i])] != 16) continue;
        if (text[i] == ' ' || text[i] == '\t')
            return "hex digits with blanks between them (write them together: 414243)";
        const auto c = static_cast<uint8_t>(text[i]);
        std::string shown = c >= 32 && c < 127 ? concatText("'", std::string(1, static_cast<char>(c)), "'")
                                               : concatText("byte ", std::to_string(c));
        return concatText(shown, " at column ", std::to_string(i + 1), " is not a hex digit");
    }
    return concatText("an odd number of hex digits (", std::to_string(text.size()), ")");
}

}  // namespace

std::string parseCsvLine(const std::string& line, bool firstLine, std::vector<uint8_t>* out, bool* isRecord) {
    *isRecord = true;
    std::string_view text(line);
    // A byte-order mark, as spreadsheets write one before UTF-8 text.
    if (firstLine && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    if (firstLine && (text == kCsvHexHeader || text == "\"data\"")) {
        *isRecord = false;
        return {};
    }
    if (text.empty()) return "a blank line (an empty record is written \"\")";
    std::string unquoted;
    if (text.front() == '"') {
        // One quoted field: its inner quotes are doubled.
        size_t at = 1;
        for (; at < text.size(); ++at) {
            if (text[at] != '"') {
                unquoted.push_back(text[at]);
            } else if (at + 1 < text.size() && text[at + 1] == '"') {
                unquoted.push_back('"');
                ++at;
            } else {
                break;
            }
        }
        if (at >= text.size()) return "a quoted field without its closing quote";
        if (at + 1 < text.size())
            return text[at + 1] == ',' ? "more than one column (a hex column is expected)"
                                       : "text after the closing quote of the field";
        text = unquoted;
    } else if (text.find(',') != std::string_view::npos) {
        return "more than one column (a hex column is expected)";
    }
    if (decodeHex(std::string(text), out)) return {};
    std::string problem = hexProblem(text);
    if (firstLine) problem += " (the header of a hex CSV is \"data\"; named columns load with --layout and --header)";
    return problem;
}

}  // namespace tarn::tool
