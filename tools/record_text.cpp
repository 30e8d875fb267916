// Encoding by small tables (a dump writes millions of these lines, and iterator adaptors cost
// several times the table lookups); decoding base64 through Boost's archive iterators, hex
// through Boost.Algorithm and JSON through nlohmann::json.
#include "record_text.h"

#include <algorithm>
#include <boost/algorithm/hex.hpp>
#include <boost/archive/iterators/binary_from_base64.hpp>
#include <boost/archive/iterators/transform_width.hpp>
#include <iterator>
#include <nlohmann/json.hpp>

namespace tarn::tool {

namespace {

namespace it = boost::archive::iterators;
using Base64Decoder = it::transform_width<it::binary_from_base64<const char*>, 8, 6>;

bool isBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

void appendBase64(std::string* out, const uint8_t* data, size_t length) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t at = out->size();
    out->resize(at + (length + 2) / 3 * 4);
    char* to = out->data() + at;
    size_t whole = length - length % 3;
    for (size_t i = 0; i < whole; i += 3) {
        uint32_t group = static_cast<uint32_t>(data[i]) << 16 | static_cast<uint32_t>(data[i + 1]) << 8 | data[i + 2];
        *to++ = kDigits[group >> 18];
        *to++ = kDigits[(group >> 12) & 63];
        *to++ = kDigits[(group >> 6) & 63];
        *to++ = kDigits[group & 63];
    }
    size_t tail = length - whole;
    if (tail > 0) {
        uint32_t group = static_cast<uint32_t>(data[whole]) << 16;
        if (tail == 2) group |= static_cast<uint32_t>(data[whole + 1]) << 8;
        *to++ = kDigits[group >> 18];
        *to++ = kDigits[(group >> 12) & 63];
        *to++ = tail == 2 ? kDigits[(group >> 6) & 63] : '=';
        *to++ = '=';
    }
}

std::string encodeBase64(const uint8_t* data, size_t length) {
    std::string out;
    appendBase64(&out, data, length);
    return out;
}

bool decodeBase64(const std::string& text, std::vector<uint8_t>* out) {
    out->clear();
    if (text.size() % 4 != 0) return false;
    size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    for (size_t i = 0; i < text.size() - padding; ++i)
        if (!isBase64Character(text[i])) return false;
    if (text.empty()) return true;
    // Decode the padded group with 'A' (zero bits) in place of '=' and drop the padding bytes.
    size_t whole = text.size() - 4;
    out->reserve(text.size() / 4 * 3);
    out->assign(Base64Decoder(text.data()), Base64Decoder(text.data() + whole));
    char last[4] = {text[whole], text[whole + 1], text[whole + 2], text[whole + 3]};
    for (size_t i = 4 - padding; i < 4; ++i) last[i] = 'A';
    std::vector<uint8_t> tail(Base64Decoder(last), Base64Decoder(last + 4));
    out->insert(out->end(), tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(3 - padding));
    return true;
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
    try {
        boost::algorithm::unhex(text.begin(), text.end(), std::back_inserter(*out));
    } catch (const boost::algorithm::hex_decode_error&) {
        out->clear();
        return false;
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
    out->append("{\"record\":");
    out->append(std::to_string(record));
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
    nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
    if (value.is_discarded()) return "not a JSON value";
    if (!value.is_object()) return "not a JSON object";
    auto data = value.find("data");
    if (data == value.end()) return "no \"data\" member";
    if (!data->is_string()) return "\"data\" is not a string";
    if (!decodeBase64(data->get_ref<const std::string&>(), out)) return "\"data\" is not base64";
    return {};
}

std::string parseCsvLine(const std::string& line, bool firstLine, std::vector<uint8_t>* out, bool* isRecord) {
    *isRecord = true;
    if (firstLine && line == kCsvHexHeader) {
        *isRecord = false;
        return {};
    }
    if (line.find(',') != std::string::npos) return "more than one column (a hex column is expected)";
    if (!decodeHex(line, out)) return "not an even number of hex digits";
    return {};
}

}  // namespace tarn::tool
