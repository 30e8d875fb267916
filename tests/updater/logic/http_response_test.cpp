// The downloader's protocol rules: URL split, request text, and responses fed in pieces,
// including hostile ones whose lengths must not be believed.
#include <gtest/gtest.h>

#include "updater/logic/http_response.h"

namespace updater {
namespace {

TEST(WebpullUrl, SplitsHostAndPathAndRemovesEveryScheme) {
    struct Case {
        const char* url;
        const char* host;
        const char* path;
    };
    for (const Case& c :
         {Case{"http://example.org/dir/file.txt", "example.org", "/dir/file.txt"},
          Case{"http://example.org", "example.org", "/"}, Case{"example.org/a", "example.org", "/a"},
          Case{"http://host/x?http://y", "host", "/x?y"}, Case{"http://host:8080/x", "host:8080", "/x"}}) {
        const UrlParts parts = splitUrl(c.url);
        EXPECT_EQ(parts.host, c.host) << c.url;
        EXPECT_EQ(parts.path, c.path) << c.url;
    }
}

TEST(WebpullUrl, RequestHasTheFixedLinesInOrder) {
    EXPECT_EQ(requestText({"example.org", "/dir/file.txt"}, "10.0.0.7"),
              "GET /dir/file.txt HTTP/1.0\r\n"
              "Accept: */*\r\n"
              "Accept-Language: en-us\r\n"
              "Host: example.org\r\n"
              "Pragma: no-cache\r\n"
              "Referer: TarnDB Explorer (10.0.0.7)\r\n"
              "User-Agent: WEBPULL Archive Downloader\r\n"
              "\r\n");
}

TEST(WebpullResponse, HeaderNamesMatchWithoutRegardToCase) {
    const std::string header = "HTTP/1.0 200 OK\r\ncontent-LENGTH:1000\r\nServer: x\r\nX-Empty:";
    EXPECT_EQ(headerValue(header, "Content-Length").value(), "1000");
    EXPECT_EQ(headerValue(header, "content-length").value(), "1000");
    EXPECT_EQ(headerValue(header, "server").value(), "x");
    EXPECT_EQ(headerValue(header, "X-Empty").value(), "");
    EXPECT_FALSE(headerValue(header, "HTTP/1.0 200 OK"));  // the status line is no header
    EXPECT_FALSE(headerValue(header, "Length"));
    EXPECT_EQ(headerValue(header, "").value(), header);
    EXPECT_EQ(statusCode(header), 200);
    EXPECT_EQ(statusCode("HTTP/1.0 404 Not Found"), 404);
    EXPECT_EQ(statusCode("garbage"), 0);
}

ResponseReader readAll(const std::string& response, size_t pieceSize) {
    ResponseReader reader;
    for (size_t at = 0; at < response.size(); at += pieceSize) {
        if (!feedResponse(reader, std::string_view(response).substr(at, pieceSize))) break;
    }
    return reader;
}

TEST(WebpullResponse, BodyIsReturnedOnlyWhenCompleteAndSuccessful) {
    const std::string body(1000, 'b');
    struct Case {
        std::string response;
        bool accepted;
        const char* what;
    };
    const Case cases[] = {
        {"HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n" + body, true, "exact length"},
        {"HTTP/1.0 200 OK\r\nContent-Length: 1200\r\n\r\n" + body, false, "closed early"},
        {"HTTP/1.0 200 OK\r\nContent-Length: 999\r\n\r\n" + body, false, "longer than announced"},
        {"HTTP/1.0 200 OK\r\n\r\n" + body, true, "no length, ends at close"},
        {"HTTP/1.0 200 OK\r\ncontent-length: 1000\r\n\r\n" + body, true, "length in lower case"},
        {"HTTP/1.0 200 OK\r\ncontent-length: 1200\r\n\r\n" + body, false, "lower case, closed early"},
        {"HTTP/1.0 200 OK\r\nContent-Length: 1000\r\nContent-Length: 1000\r\n\r\n" + body, true,
         "the same length twice"},
        {"HTTP/1.0 200 OK\r\nContent-Length: 1000\r\ncontent-length: 10\r\n\r\n" + body, false, "conflicting lengths"},
        {"HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + body, false, "chunked"},
        {"HTTP/1.0 200 OK\r\nContent-Encoding: gzip\r\n\r\n" + body, false, "compressed"},
        {"HTTP/1.0 200 OK\r\nContent-Encoding: identity\r\n\r\n" + body, true, "identity encoding"},
        {"HTTP/1.0 404 Not Found\r\nContent-Length: 1000\r\n\r\n" + body, false, "404"},
        {"HTTP/1.0 302 Found\r\nLocation: /x\r\n\r\n" + body, false, "redirect"},
        {"HTTP/1.0 200 OK\r\nContent-Length: -5\r\n\r\n" + body, false, "negative length"},
        {"HTTP/1.0 200 OK\r\nContent-Length: 12abc\r\n\r\n" + body, false, "not a number"},
        {"HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n" + body, false, "huge length"},
        {"HTTP/1.0 200 OK\r\nContent-Length: 1000", false, "header never ended"},
        // A length-less body that merely contains the header's text is not a length.
        {"HTTP/1.0 200 OK\r\n\r\nxx\r\nContent-Length: 2\r\nyy", true, "length text in body"},
    };
    for (const Case& c : cases) {
        for (size_t piece : {size_t(1), size_t(7), size_t(8192)}) {
            const auto result = responseBody(readAll(c.response, piece));
            EXPECT_EQ(result.has_value(), c.accepted) << c.what << " piece " << piece;
            if (result && c.response.find(body) != std::string::npos) {
                EXPECT_EQ(*result, body) << c.what;
            }
            // Streamed, the same responses are accepted and their bodies passed on whole, while
            // the reader keeps no more than the header.
            const size_t headerEnds = c.response.find("\r\n\r\n");
            const size_t kept = headerEnds == std::string::npos ? c.response.size() : headerEnds + 4;
            ResponseReader streamed;
            std::string passed, part;
            for (size_t at = 0; at < c.response.size(); at += piece) {
                if (!feedResponseStreaming(streamed, std::string_view(c.response).substr(at, piece), &part)) break;
                passed += part;
                EXPECT_LE(streamed.buffer.size(), kept) << c.what;
            }
            EXPECT_EQ(streamedResponseComplete(streamed), c.accepted) << c.what << " piece " << piece;
            if (c.accepted) {
                EXPECT_EQ(passed, c.response.substr(kept)) << c.what;
            }
            if (c.response.find(" 200 ") == std::string::npos) {
                EXPECT_EQ(passed, "") << c.what;
            }
        }
    }
}

TEST(WebpullResponse, BufferStaysBoundedAgainstEndlessInput) {
    // A header that never ends is refused once it passes the cap.
    ResponseReader header;
    const std::string junk(4096, 'h');
    int pieces = 0;
    while (feedResponse(header, junk) && pieces < 1000) ++pieces;
    EXPECT_TRUE(header.refused);
    EXPECT_LE(header.buffer.size(), kMaxHeaderBytes + junk.size());

    // A body that runs past its announced length is refused at the first extra piece.
    ResponseReader body;
    EXPECT_TRUE(feedResponse(body, "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n0123456789"));
    EXPECT_FALSE(feedResponse(body, "more"));
    EXPECT_FALSE(responseBody(body));

    // Without a length, the body cap holds (a small cap here; the real one is kMaxBodyBytes).
    ResponseReader open;
    open.maxBody = 64 * 1024;
    feedResponse(open, "HTTP/1.0 200 OK\r\n\r\n");
    const std::string piece(8192, 'm');
    uint64_t fed = 0;
    while (feedResponse(open, piece)) fed += piece.size();
    EXPECT_EQ(fed, open.maxBody);
    EXPECT_TRUE(open.refused);
    EXPECT_FALSE(responseBody(open));
}

TEST(WebpullResponse, RefusalsSayWhyAndTheCallersCapHolds) {
    const std::string body(1000, 'b');
    struct Case {
        std::string response;
        uint64_t cap;
        ResponseProblem problem;
    };
    const Case cases[] = {
        {"HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n" + body, 1000, ResponseProblem::None},
        // An announced length above the cap is refused before any of the body.
        {"HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n", 999, ResponseProblem::TooLarge},
        {"HTTP/1.0 200 OK\r\n\r\n" + body, 999, ResponseProblem::TooLarge},
        {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", 1000,
         ResponseProblem::ConflictingLengths},
        {"HTTP/1.0 200 OK\r\ntransfer-encoding: chunked\r\n\r\n", 1000, ResponseProblem::Encoded},
        {"HTTP/1.0 200 OK\r\nContent-Encoding: deflate\r\n\r\n", 1000, ResponseProblem::Encoded},
        {"HTTP/1.0 200 OK\r\nContent-Length: x\r\n\r\n", 1000, ResponseProblem::Malformed},
    };
    for (const Case& c : cases) {
        ResponseReader reader;
        reader.maxBody = c.cap;
        const bool goesOn = feedResponse(reader, c.response);
        EXPECT_EQ(goesOn, c.problem == ResponseProblem::None) << c.response.substr(0, 60);
        EXPECT_EQ(reader.problem, c.problem) << c.response.substr(0, 60);
    }
    // A header request sees no length at all where two differ.
    ResponseReader twoLengths;
    feedHeader(twoLengths, "HTTP/1.0 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n");
    EXPECT_EQ(headerRequestResult(twoLengths, "content-length"), "");
}

TEST(WebpullResponse, HeaderRequestStopsAtTheBlankLineAndNeedsSuccess) {
    ResponseReader reader;
    EXPECT_TRUE(feedHeader(reader, "HTTP/1.0 200 OK\r\nContent-Le"));
    EXPECT_FALSE(feedHeader(reader, "ngth: 1234\r\n\r\nbody bytes"));
    EXPECT_EQ(headerRequestResult(reader, "Content-Length"), "1234");
    EXPECT_EQ(headerRequestResult(reader, "content-length"), "1234");
    EXPECT_EQ(headerRequestResult(reader, ""), "HTTP/1.0 200 OK\r\nContent-Length: 1234");

    ResponseReader missing;
    feedHeader(missing, "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\n");
    EXPECT_EQ(headerRequestResult(missing, "Content-Length"), "");

    ResponseReader endless;
    const std::string junk(4096, 'h');
    int pieces = 0;
    while (feedHeader(endless, junk) && pieces < 1000) ++pieces;
    EXPECT_TRUE(endless.refused);
    EXPECT_EQ(headerRequestResult(endless, ""), "");
}

}  // namespace
}  // namespace updater
