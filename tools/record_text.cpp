// Base64 through Boost's archive iterators, hex through Boost.Algorithm, JSON through
// nlohmann::json; this file only frames them for the dump and load line formats.
#include "record_text.h"

#include <algorithm>
#include <boost/algorithm/hex.hpp>
#include <boost/archive/iterators/base64_from_binary.hpp>
#include <boost/archive/iterators/binary_from_base64.hpp>
#include <boost/archive/iterators/transform_width.hpp>
#include <iterator>
#include <nlohmann/json.hpp>

namespace tarn::tool {

namespace {

namespace it = boost::archive::iterators;
using Base64Encoder = it::base64_from_binary<it::transform_width<const uint8_t*, 6, 8>>;
using Base64Decoder = it::transform_width<it::binary_from_base64<const char*>, 8, 6>;

bool isBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

std::string encodeBase64(const uint8_t* data, size_t length) {
    std::string out;
    out.reserve((length + 2) / 3 * 4);
    // Whole groups of three bytes straight from the input; the last partial group from a
    // zero-padded copy, so the iterators never read past the caller's bytes.
    size_t whole = length - length % 3;
    out.append(Base64Encoder(data), Base64Encoder(data + whole));
    size_t tail = length - whole;
    if (tail > 0) {
        uint8_t group[3] = {0, 0, 0};
        std::copy(data + whole, data + length, group);
        std::string last(Base64Encoder(group), Base64Encoder(group + 3));
        out.append(last, 0, tail + 1);
        out.append(3 - tail, '=');
    }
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

std::string encodeHex(const uint8_t* data, size_t length) {
    std::string out;
    out.reserve(length * 2);
    boost::algorithm::hex(data, data + length, std::back_inserter(out));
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
    bool quote = text.find_first_of(",\"\r\n") != std::string::npos ||
                 (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string jsonlLine(int64_t record, const uint8_t* data, size_t length) {
    nlohmann::ordered_json line;
    line["record"] = record;
    line["data"] = encodeBase64(data, length);
    return line.dump();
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
