// The downloader's protocol as plain functions: splitting a URL, the request text, and reading
// a response that arrives in pieces. Every length the server announces is checked before it
// is believed, and the buffer never grows past the caps below. No sockets here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace updater {

inline constexpr int kWebpullPort = 80;
inline constexpr int kReceivePieceSize = 8192;
inline constexpr int kReceiveTimeoutMilliseconds = 30000;
inline constexpr int kHeaderPauseMilliseconds = 500;
// The longest a whole transfer (connecting, request, every receive) may take, so that a server
// sending a byte now and then cannot hold a download for ever, and how often a waiting transfer
// looks at its cancel flag.
inline constexpr int kTransferDeadlineMilliseconds = 30 * 60 * 1000;
inline constexpr int kStopCheckMilliseconds = 100;
// A response header longer than this is refused: no server of ours sends one.
inline constexpr size_t kMaxHeaderBytes = 64 * 1024;
// The largest body accepted, announced or not: far above any setup program or update archive,
// and small enough to hold in memory in a 32-bit process.
inline constexpr uint64_t kMaxBodyBytes = 128ull * 1024 * 1024;
inline constexpr const char* kReferer = "TarnDB Explorer";
inline constexpr const char* kUserAgent = "WEBPULL Archive Downloader";

struct UrlParts {
    std::string host;
    std::string path;
};

// Every "http://" is removed; the host is the text before the first "/", the path the rest
// from that "/" on ("/" when there is none).
UrlParts splitUrl(std::string_view url);

// The request lines, each ended by CR LF, and the empty line that ends the request.
std::string requestText(const UrlParts& url, std::string_view localAddress);

// Offset of the first CR LF CR LF, or npos.
size_t headerEnd(std::string_view buffer);

// The second blank-separated field of the first line as a number (0 when there is none).
int statusCode(std::string_view header);
inline bool isSuccessStatus(int status) { return status >= 200 && status <= 299; }

// The value of the first header line with this name (names match without regard to case, as
// HTTP defines them; blanks after the colon are dropped); the whole header for an empty name;
// nothing when absent.
std::optional<std::string> headerValue(std::string_view header, std::string_view name);

// Why a response was refused, so that a caller can say so.
enum class ResponseProblem {
    None,
    Malformed,           // a header that does not end within kMaxHeaderBytes, or an unusable length
    TooLarge,            // a body (announced or received) beyond the caller's cap
    ConflictingLengths,  // two "Content-Length" lines with different values
    Encoded,             // a transfer or content encoding: the body would not be the file's bytes
};

// What a "Content-Length" header of a response says.
enum class AnnouncedLength {
    Absent,   // no such header: the body ends when the server closes the connection
    Valid,    // a plain decimal number within kMaxBodyBytes
    Invalid,  // empty, negative, not a number, or larger than kMaxBodyBytes
};
AnnouncedLength announcedLength(std::string_view header, uint64_t* length);

// What a complete response header says against taking its body as it stands: conflicting
// lengths, or any "Transfer-Encoding" (chunked bodies are not decoded here) or "Content-Encoding"
// other than "identity"; None when the body may be taken.
ResponseProblem headerProblem(std::string_view header);

// A response read piece by piece. `feed` takes each received piece and says whether reading
// may go on; it refuses (for good) a header that does not end within kMaxHeaderBytes, an
// unusable, conflicting or too large length, an encoded body, and a body longer than announced
// or than `maxBody`. `problem` says why.
struct ResponseReader {
    std::string buffer;
    size_t bodyStart = std::string::npos;  // offset after CR LF CR LF once seen
    uint64_t expected = 0;                 // announced body length, 0 until known
    bool lengthAnnounced = false;
    bool refused = false;
    ResponseProblem problem = ResponseProblem::None;
    uint64_t maxBody = kMaxBodyBytes;  // the cap for this response's body, announced or not
    uint64_t bodyPassed = 0;           // body bytes handed on by feedResponseStreaming
};
bool feedResponse(ResponseReader& reader, std::string_view piece);

// The same reading for a body that goes on to a file as it arrives: only the header is kept;
// the body bytes of each piece are put in `body` (replacing what it held), and a response whose
// status is not a success is refused as soon as its header is seen, before any body is passed.
bool feedResponseStreaming(ResponseReader& reader, std::string_view piece, std::string* body);
// Once the server has closed the connection: whether the streamed response was complete (all
// announced bytes, or any number when none were announced) and successful.
bool streamedResponseComplete(const ResponseReader& reader);

// The body once the server has closed the connection: a complete response with a status of
// 200 to 299 whose body is exactly as long as announced (any length when nothing was
// announced). Nothing otherwise.
std::optional<std::string> responseBody(const ResponseReader& reader);

// The header request's reading: appends a piece and says whether more is needed to see the end
// of the header (false once it is seen, or refused when it does not end within kMaxHeaderBytes).
bool feedHeader(ResponseReader& reader, std::string_view piece);

// The result of a header request once reading has stopped: the named header's value of a
// successful response, the whole header for an empty name, empty on any failure.
std::string headerRequestResult(const ResponseReader& reader, std::string_view name);

}  // namespace updater
