// Reading HTTP/1.0 responses for the downloader: the request text, the end of the header, the
// status, header values and the announced length, and the checks that keep a hostile or broken
// server from growing the buffer without bound.
#include "updater/logic/http_response.h"

#include <charconv>

namespace updater {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kHeaderTerminator = "\r\n\r\n";

// Only the ASCII letters A to Z are folded, with no locale involved, so header names compare the
// same on every system.
char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowered(a[i]) != lowered(b[i])) return false;
    return true;
}

std::string_view withoutBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Calls `found` with the value of every header line (after the status line) named `name`,
// until it returns false.
template <typename Found>
void forEachHeader(std::string_view header, std::string_view name, Found found) {
    // The walk starts at the first CR LF, so the status line is never taken for a header. The
    // header passed in stops before CR LF CR LF, so its last line has no CR LF of its own.
    size_t start = header.find(kCrLf);
    while (start != std::string_view::npos) {
        start += kCrLf.size();
        const size_t end = header.find(kCrLf, start);
        // When no CR LF follows, the line runs to the end of the header, and setting start to npos
        // below ends the loop after it.
        const std::string_view line = header.substr(start, end == std::string_view::npos ? end : end - start);
        // A line without a colon is skipped. The name is trimmed of blanks before it is compared,
        // so "Content-Length :" still matches.
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos && sameText(withoutBlanks(line.substr(0, colon)), name) &&
            !found(withoutBlanks(line.substr(colon + 1))))
            return;
        start = end;
    }
}

}  // namespace

UrlParts splitUrl(std::string_view url) {
    std::string text(url);
    for (size_t at; (at = text.find("http://")) != std::string::npos;) text.erase(at, 7);
    const size_t slash = text.find('/');
    if (slash == std::string::npos) return {text, "/"};
    return {text.substr(0, slash), text.substr(slash)};
}

std::string requestText(const UrlParts& url, std::string_view localAddress) {
    std::string request;
    // The request is HTTP/1.0, so a response without a length ends when the server closes the
    // connection, as AnnouncedLength::Absent assumes.
    request += "GET " + url.path + " HTTP/1.0\r\n";
    request += "Accept: */*\r\n";
    request += "Accept-Language: en-us\r\n";
    request += "Host: " + url.host + "\r\n";
    request += "Pragma: no-cache\r\n";
    request += std::string("Referer: ") + kReferer + " (" + std::string(localAddress) + ")\r\n";
    request += std::string("User-Agent: ") + kUserAgent + "\r\n";
    request += "\r\n";
    return request;
}

size_t headerEnd(std::string_view buffer) { return buffer.find(kHeaderTerminator); }

int statusCode(std::string_view header) {
    // For "HTTP/1.0 404 Not Found", the space at offset 8 and any further blanks are skipped, and
    // from_chars reads 404, stopping at the next space. A line without a space, or no digits
    // there, leaves 0.
    const std::string_view line = header.substr(0, header.find(kCrLf));
    size_t at = line.find(' ');
    if (at == std::string_view::npos) return 0;
    while (at < line.size() && line[at] == ' ') ++at;
    int status = 0;
    std::from_chars(line.data() + at, line.data() + line.size(), status);
    return status;
}

std::optional<std::string> headerValue(std::string_view header, std::string_view name) {
    // headerRequestResult relies on an empty name returning the whole header.
    if (name.empty()) return std::string(header);
    std::optional<std::string> value;
    // Returning false stops at the first match, so a repeated header yields its first value.
    forEachHeader(header, name, [&](std::string_view v) {
        value = std::string(v);
        return false;
    });
    return value;
}

AnnouncedLength announcedLength(std::string_view header, uint64_t* length) {
    const auto value = headerValue(header, "Content-Length");
    if (!value) return AnnouncedLength::Absent;
    const std::string_view digits = *value;
    // At most twelve digits keeps the running value far below 2^64, so the loop cannot overflow
    // before the kMaxBodyBytes check. Signs and inner blanks fail the digit test.
    if (digits.empty() || digits.size() > 12) return AnnouncedLength::Invalid;
    uint64_t number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return AnnouncedLength::Invalid;
        number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    if (number > kMaxBodyBytes) return AnnouncedLength::Invalid;
    *length = number;
    return AnnouncedLength::Valid;
}

ResponseProblem headerProblem(std::string_view header) {
    std::optional<std::string_view> firstLength;
    bool conflicting = false;
    // Every value is compared byte for byte with the first one, so "10" and "010" count as
    // conflicting.
    forEachHeader(header, "Content-Length", [&](std::string_view v) {
        if (!firstLength) firstLength = v;
        conflicting = conflicting || v != *firstLength;
        return true;
    });
    if (conflicting) return ResponseProblem::ConflictingLengths;
    bool encoded = false;
    // Any Transfer-Encoding line, whatever its value, marks the body encoded. The lambda returns
    // false, which stops the walk at the first such line.
    forEachHeader(header, "Transfer-Encoding", [&](std::string_view) { return !(encoded = true); });
    forEachHeader(header, "Content-Encoding", [&](std::string_view v) {
        // Only a value that is neither empty nor "identity" (in any case) counts. Once encoded is
        // true it stays true and the walk stops.
        encoded = encoded || !(v.empty() || sameText(v, "identity"));
        return !encoded;
    });
    return encoded ? ResponseProblem::Encoded : ResponseProblem::None;
}

namespace {

bool refuse(ResponseReader& reader, ResponseProblem problem) {
    reader.refused = true;
    // Only the first problem is kept. refused stays true, so every later feed returns false at
    // once.
    if (reader.problem == ResponseProblem::None) reader.problem = problem;
    return false;
}

}  // namespace

bool feedResponse(ResponseReader& reader, std::string_view piece) {
    if (reader.refused) return false;
    reader.buffer.append(piece);
    // The header is parsed only once. After bodyStart is set, later pieces go only through the
    // size checks below.
    if (reader.bodyStart == std::string::npos) {
        const size_t end = headerEnd(reader.buffer);
        if (end == std::string::npos) {
            // Until the terminator is seen the whole buffer is header, so it cannot grow more than
            // one piece past kMaxHeaderBytes.
            if (reader.buffer.size() > kMaxHeaderBytes) return refuse(reader, ResponseProblem::Malformed);
            return true;
        }
        // The terminator can arrive in the same piece that passes the cap, so its offset is
        // checked as well.
        if (end > kMaxHeaderBytes) return refuse(reader, ResponseProblem::Malformed);
        reader.bodyStart = end + kHeaderTerminator.size();
        // The length is looked for in the header only: a body may contain anything.
        const std::string_view header = std::string_view(reader.buffer).substr(0, end);
        if (const ResponseProblem problem = headerProblem(header); problem != ResponseProblem::None)
            return refuse(reader, problem);
        switch (announcedLength(header, &reader.expected)) {
            case AnnouncedLength::Absent:
                break;
            case AnnouncedLength::Valid:
                // A length beyond the caller's cap is refused before any of the body is read.
                if (reader.expected > reader.maxBody) return refuse(reader, ResponseProblem::TooLarge);
                reader.lengthAnnounced = true;
                break;
            case AnnouncedLength::Invalid:
                return refuse(reader, ResponseProblem::Malformed);
        }
    }
    // bodyPassed counts the bytes the streaming reader already cut from the buffer. For example,
    // 8000 handed on plus 192 buffered makes 8192.
    const uint64_t body = reader.bodyPassed + (reader.buffer.size() - reader.bodyStart);
    if (body > reader.maxBody) return refuse(reader, ResponseProblem::TooLarge);
    // Only a body longer than announced is refused here. A shorter one shows only once the
    // connection has closed.
    if (reader.lengthAnnounced && body > reader.expected) return refuse(reader, ResponseProblem::Malformed);
    return true;
}

bool feedResponseStreaming(ResponseReader& reader, std::string_view piece, std::string* body) {
    body->clear();
    // This is taken before feeding, so the status is checked just once, on the piece that
    // completes the header.
    const bool headerSeenBefore = reader.bodyStart != std::string::npos;
    if (!feedResponse(reader, piece)) return false;
    if (reader.bodyStart == std::string::npos) return true;
    if (!headerSeenBefore && !isSuccessStatus(statusCode(reader.buffer))) {
        // Marking the reader refused makes every later feed, and streamedResponseComplete, fail.
        reader.refused = true;
        return false;
    }
    // Everything after the header is handed out and then cut off. The buffer keeps only the
    // header, so its size stays bounded and bodyStart stays valid for the next piece.
    body->assign(reader.buffer, reader.bodyStart, std::string::npos);
    reader.bodyPassed += body->size();
    reader.buffer.resize(reader.bodyStart);
    return true;
}

bool streamedResponseComplete(const ResponseReader& reader) {
    if (reader.refused || reader.bodyStart == std::string::npos) return false;
    // Excess bytes were already refused while feeding, so this equality only rules out a short
    // body.
    return !reader.lengthAnnounced || reader.bodyPassed == reader.expected;
}

std::optional<std::string> responseBody(const ResponseReader& reader) {
    if (reader.refused || reader.bodyStart == std::string::npos) return std::nullopt;
    if (!isSuccessStatus(statusCode(reader.buffer))) return std::nullopt;
    std::string body = reader.buffer.substr(reader.bodyStart);
    // A body shorter than the announced length is not returned.
    if (reader.lengthAnnounced && body.size() != reader.expected) return std::nullopt;
    return body;
}

bool feedHeader(ResponseReader& reader, std::string_view piece) {
    if (reader.refused) return false;
    reader.buffer.append(piece);
    const size_t end = headerEnd(reader.buffer);
    // While no terminator has been seen the cap applies to the buffer; once it is seen, the cap
    // applies to the terminator's offset.
    if (end == std::string::npos ? reader.buffer.size() > kMaxHeaderBytes : end > kMaxHeaderBytes)
        return refuse(reader, ResponseProblem::Malformed);
    // True means read on. False comes both when the end is seen and when the header is refused,
    // and callers tell these apart by refused.
    return end == std::string::npos;
}

std::string headerRequestResult(const ResponseReader& reader, std::string_view name) {
    if (reader.refused || reader.buffer.empty()) return {};
    // A header the server ended by closing the connection counts as it stands.
    const std::string_view header = std::string_view(reader.buffer).substr(0, headerEnd(reader.buffer));
    if (!isSuccessStatus(statusCode(header))) return {};
    // Two different lengths say nothing usable; the caller then sees no length at all.
    if (headerProblem(header) == ResponseProblem::ConflictingLengths && sameText(name, "Content-Length")) return {};
    return headerValue(header, name).value_or(std::string());
}

}  // namespace updater
