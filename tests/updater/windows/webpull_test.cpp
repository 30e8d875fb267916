// The downloader against a real server on 127.0.0.1: good, missing, redirected, truncated and
// length-less responses, hostile lengths, a header that never ends, a stalled server, and the
// request it sends.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "tests/updater/windows/test_server.h"
#include "updater/logic/http_response.h"
#include "updater/webpull.h"

namespace updater {
namespace {

using testing::url;

// Fixture for every test below; SetUp skips the test with a message when testing::useTestServer()
// reports false, so none of them runs without the server.
class Webpull : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::useTestServer()) GTEST_SKIP() << "no test server (run through http_fixture.py)";
    }
};

// The 1000-byte body the good responses are compared with: i % 26 cycles the letters, so byte 0 is
// 'a', byte 25 is 'z' and byte 26 is 'a' again.
std::string expectedBody() {
    std::string body;
    for (int i = 0; i < 1000; ++i) body += static_cast<char>('a' + i % 26);
    return body;
}

// Each case fetches one header by name. An empty expected value covers an absent header, a
// response with two lengths, a non-success status and a header that never ends. "content-length"
// matching shows the name is compared without regard to case.
TEST_F(Webpull, HeaderOfEachResponse) {
    struct Case {
        const char* path;
        const char* name;
        const char* value;
    };
    for (const Case& c :
         {Case{"/web/ok.txt", "Content-Length", "1000"}, Case{"/web/ok.txt", "X-Probe", "found"},
          Case{"/web/ok.txt", "content-length", "1000"}, Case{"/web/lowercase-length", "Content-Length", "1000"},
          Case{"/web/two-lengths", "Content-Length", ""}, Case{"/web/ok.txt", "Missing", ""},
          Case{"/web/missing", "Content-Length", ""}, Case{"/web/redirect", "Location", ""},
          Case{"/web/lengthless", "Content-Length", ""}, Case{"/web/endless-header", "", ""}}) {
        EXPECT_EQ(webpullHeader(url(c.path), c.name), c.value) << c.path << " " << c.name;
    }
    // An empty name asks for the whole header: it must start at the status line and must not
    // include the blank line that ends it.
    const std::string whole = webpullHeader(url("/web/ok.txt"), "");
    EXPECT_EQ(whole.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << whole;
    EXPECT_EQ(whole.find("\r\n\r\n"), std::string::npos);
}

TEST_F(Webpull, BodyOnlyForCompleteSuccessfulResponses) {
    struct Case {
        const char* path;
        bool delivered;
    };
    // Only the plain, length-less and lowercase-length responses hand over their body. A
    // length-less body is taken to the close of the connection. Truncated, longer, negative,
    // non-numeric or huge lengths and non-success statuses give "".
    for (const Case& c : {Case{"/web/ok.txt", true}, Case{"/web/lengthless", true}, Case{"/web/missing", false},
                          Case{"/web/redirect", false}, Case{"/web/truncated", false}, Case{"/web/negative", false},
                          Case{"/web/not-a-number", false}, Case{"/web/huge", false}, Case{"/web/longer", false},
                          Case{"/web/endless-header", false}, Case{"/web/lowercase-length", true}}) {
        EXPECT_EQ(webpullGet(url(c.path), nullptr, nullptr), c.delivered ? expectedBody() : "") << c.path;
    }
    // An empty URL and a name that cannot be resolved both fail with "", not with an error.
    EXPECT_EQ(webpullGet("", nullptr, nullptr), "");
    EXPECT_EQ(webpullGet("http://no-such-host.invalid/x", nullptr, nullptr), "");
}

// Each case is refused twice, by webpullGet and by webpullStream with the same WebpullStop, and
// both must write the same reason through stop.refusal. A cap of 999 is one byte under the
// 1000-byte body, so it refuses with or without a Content-Length.
TEST_F(Webpull, ConflictingLengthsEncodingsAndBodiesOverTheCallersCapAreRefusedWithTheirReason) {
    struct Case {
        const char* path;
        uint64_t cap;
        ResponseProblem problem;
    };
    for (const Case& c :
         {Case{"/web/two-lengths", 0, ResponseProblem::ConflictingLengths},
          Case{"/web/chunked", 0, ResponseProblem::Encoded}, Case{"/web/gzip", 0, ResponseProblem::Encoded},
          Case{"/web/ok.txt", 999, ResponseProblem::TooLarge},
          Case{"/web/lengthless", 999, ResponseProblem::TooLarge}}) {
        ResponseProblem refusal = ResponseProblem::None;
        WebpullStop stop;
        stop.maxBodyBytes = c.cap;
        stop.refusal = &refusal;
        EXPECT_EQ(webpullGet(url(c.path), nullptr, nullptr, stop), "") << c.path;
        EXPECT_EQ(refusal, c.problem) << c.path;
        // Reset so the stream call's reason is checked on its own and is not left over from the
        // get call.
        refusal = ResponseProblem::None;
        EXPECT_FALSE(webpullStream(
            url(c.path), [](const std::string&) { return true; }, nullptr, nullptr, stop))
            << c.path;
        EXPECT_EQ(refusal, c.problem) << c.path;
    }
    // A cancel set before the transfer ends it before the name is even looked up.
    std::atomic<bool> cancelled{true};
    EXPECT_EQ(webpullGet(url("/web/ok.txt"), nullptr, nullptr, {&cancelled}), "");
}

// /web/echo sends back the request it received as its body. Only the prefix of the Referer line,
// up to its parenthesis, is checked.
TEST_F(Webpull, RequestCarriesTheFixedLines) {
    const std::string request = webpullGet(url("/web/echo"), nullptr, nullptr);
    EXPECT_EQ(request.rfind("GET /web/echo HTTP/1.0\r\n", 0), 0u) << request;
    for (const char* line :
         {"Accept: */*\r\n", "Accept-Language: en-us\r\n", "Host: 127.0.0.1\r\n", "Pragma: no-cache\r\n",
          "Referer: TarnDB Explorer (", "User-Agent: WEBPULL Archive Downloader\r\n"})
        EXPECT_NE(request.find(line), std::string::npos) << line;
}

// State handed to recordProgress through its void* argument. stopAt is the call number on which
// the callback asks the transfer to stop.
struct ProgressLog {
    int calls = 0;
    uint64_t lastReceived = 0;
    uint64_t lastExpected = 0;
    int stopAt = 0;  // 0: never stop
};

// Progress callback: records each call's counts, then returns 0 on call number stopAt and 1
// otherwise. With stopAt 0 the count never matches, so it never stops the transfer.
int recordProgress(const std::string&, uint64_t received, uint64_t expected, void* value) {
    auto* log = static_cast<ProgressLog*>(value);
    ++log->calls;
    log->lastReceived = received;
    log->lastExpected = expected;
    return log->stopAt == log->calls ? 0 : 1;
}

TEST_F(Webpull, ToFileWritesTheBodyAndLeavesNoFileOnFailure) {
    const std::string path = "webpull-test.bin";
    ProgressLog log;
    // webpullToFile returns the body length written, 1000 here, and 0 on any failure.
    ASSERT_EQ(webpullToFile(url("/web/ok.txt"), path, recordProgress, &log), 1000u);
    EXPECT_GT(log.calls, 0);
    EXPECT_EQ(log.lastExpected, 1000u);
    EXPECT_GT(log.lastReceived, 1000u);  // header bytes count too

    // A failure deletes what was there before; so does a download stopped by its callback.
    for (const char* failing : {"/web/missing", "/web/truncated"}) {
        // A good file is written first, so each failure case starts with a file that its failure
        // must remove.
        ASSERT_EQ(webpullToFile(url("/web/ok.txt"), path, nullptr, nullptr), 1000u);
        EXPECT_EQ(webpullToFile(url(failing), path, nullptr, nullptr), 0u) << failing;
        EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES) << failing;
    }
    ASSERT_EQ(webpullToFile(url("/web/ok.txt"), path, nullptr, nullptr), 1000u);
    ProgressLog stop;
    // Stopping on the first callback leaves exactly one call and no file.
    stop.stopAt = 1;
    EXPECT_EQ(webpullToFile(url("/web/ok.txt"), path, recordProgress, &stop), 0u);
    EXPECT_EQ(stop.calls, 1);
    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
    // An empty file path fails with 0.
    EXPECT_EQ(webpullToFile(url("/web/ok.txt"), "", nullptr, nullptr), 0u);
}

// How long a call takes, in seconds.
template <typename Call>
double secondsTaken(Call call) {
    // GetTickCount counts milliseconds in a DWORD. The unsigned subtraction still gives the
    // elapsed time if the counter wraps between the two reads.
    const DWORD start = GetTickCount();
    call();
    return (GetTickCount() - start) / 1000.0;
}

// Both calls use EXPECT, not ASSERT, so the deadline is always set back to
// kTransferDeadlineMilliseconds and later tests do not run under 1.5 seconds.
TEST_F(Webpull, DeadlineCutsATricklingServerAndCancelEndsAWaitAtOnce) {
    // The server sends a byte every 0.2 seconds for a minute: no receive ever times out, only
    // the deadline ends the transfer (the bounds below are far from the minute, not timings).
    webpullUseDeadline(1500);
    EXPECT_LT(secondsTaken([] { EXPECT_EQ(webpullGet(url("/web/trickle-forever"), nullptr, nullptr), ""); }), 20);
    const std::string path = "webpull-deadline.bin";
    EXPECT_LT(secondsTaken([&] { EXPECT_EQ(webpullToFile(url("/web/trickle-forever"), path, nullptr, nullptr), 0u); }),
              20);
    // A transfer cut by the deadline leaves no file behind.
    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
    webpullUseDeadline(kTransferDeadlineMilliseconds);

    // The server stalls for a minute: a cancel from another thread ends the wait, as does one
    // set before the transfer starts.
    std::atomic<bool> cancelled{false};
    // Sets the flag half a second into the stalled wait. It is joined before the flag goes out of
    // scope.
    std::thread canceller([&] {
        Sleep(500);
        cancelled = true;
    });
    EXPECT_LT(secondsTaken([&] {
                  EXPECT_EQ(webpullGet(url("/web/stall-long"), nullptr, nullptr, WebpullStop{&cancelled, 0}), "");
              }),
              20);
    canceller.join();
    // The flag is still true after the join, so this request is cancelled before it starts and
    // returns "".
    EXPECT_EQ(webpullHeader(url("/web/ok.txt"), "Content-Length", WebpullStop{&cancelled, 0}), "");
}

TEST_F(Webpull, StreamHandsOnTheBodyInBoundedPieces) {
    std::string body;
    size_t largest = 0;
    // The callback returns true to keep receiving. The pieces it collects must rebuild the body
    // exactly, and none may exceed kReceivePieceSize.
    ASSERT_TRUE(webpullStream(
        url("/web/ok.txt"),
        [&](const std::string& piece) {
            body += piece;
            largest = std::max(largest, piece.size());
            return true;
        },
        nullptr, nullptr));
    EXPECT_EQ(body, expectedBody());
    EXPECT_LE(largest, static_cast<size_t>(kReceivePieceSize));
    // Failed, refused or stopped responses report false; a refused status passes no body on.
    for (const char* path : {"/web/missing", "/web/truncated", "/web/longer", "/web/huge"}) {
        std::string passed;
        EXPECT_FALSE(webpullStream(
            url(path),
            [&](const std::string& piece) {
                passed += piece;
                return true;
            },
            nullptr, nullptr))
            << path;
        // Only the refused status is checked for an empty hand-on. The other failing responses may
        // pass pieces on before they fail.
        if (std::string(path) == "/web/missing") {
            EXPECT_EQ(passed, "");
        }
    }
    // A callback that returns false ends the stream, and the call reports false.
    EXPECT_FALSE(webpullStream(
        url("/web/ok.txt"), [](const std::string&) { return false; }, nullptr, nullptr));
}

TEST_F(Webpull, ReceiveTimeOutEndsAStalledDownloadButNotASlowOne) {
    // With a one-second receive timeout, the stalled server is cut off. The trickling one still
    // delivers "slow", because it keeps sending. The timeout is then set back to
    // kReceiveTimeoutMilliseconds.
    webpullUseReceiveTimeout(1000);
    EXPECT_EQ(webpullGet(url("/web/stall"), nullptr, nullptr), "");
    EXPECT_EQ(webpullGet(url("/web/trickle"), nullptr, nullptr), "slow");
    webpullUseReceiveTimeout(kReceiveTimeoutMilliseconds);
}

}  // namespace
}  // namespace updater
