// The HTTP/1.0 downloader: one header of a response, a body into memory, a body into a file.
// Plain HTTP on port 80 only; every failure is an empty result (or 0) and shows no message.
// Each operation keeps its own buffer, so the three may run at the same time as each other.
// Every transfer ends by its deadline, and within kStopCheckMilliseconds of its cancel.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "updater/logic/http_response.h"

namespace updater {

// Called while a body arrives: the URL, bytes received so far (header included), the announced
// body length (0 until known) and the caller's value. Returning 0 stops the download.
using WebpullProgress = int (*)(const std::string& url, uint64_t received, uint64_t expected, void* value);

// When a transfer must end: a flag another thread may set to cancel it, the longest the whole
// transfer (name lookup, connecting, request, every receive) may take (0:
// kTransferDeadlineMilliseconds, or what webpullUseDeadline set), and the largest body this
// call accepts (0: kMaxBodyBytes). `refusal`, when given, is set to why the server's response
// was refused (left alone on other failures).
struct WebpullStop {
    const std::atomic<bool>* cancelled = nullptr;
    int deadlineMilliseconds = 0;
    uint64_t maxBodyBytes = 0;
    ResponseProblem* refusal = nullptr;
};

// The value of the named header (exact case) of a successful response; the whole header for
// an empty name; empty on any failure, a status outside 200..299, or a missing header.
std::string webpullHeader(const std::string& url, const std::string& name, const WebpullStop& stop = {});

// The body of a successful, complete response; empty otherwise (also when it does not fit in
// memory).
std::string webpullGet(const std::string& url, WebpullProgress progress, void* value, const WebpullStop& stop = {});

// Receives the body piece by piece as it arrives (one bounded buffer; nothing of the body is
// kept here) and hands each piece to `sink`, which returns false to stop. True when a
// successful response arrived complete and not empty.
using WebpullSink = std::function<bool(const std::string& piece)>;
bool webpullStream(const std::string& url, const WebpullSink& sink, WebpullProgress progress, void* value,
                   const WebpullStop& stop = {});

// Streams the body into the file; any file at the path is deleted first. Result: bytes
// written, 0 on failure (and then no file is left at the path).
uint64_t webpullToFile(const std::string& url, const std::string& path, WebpullProgress progress, void* value,
                       const WebpullStop& stop = {});

// Test seams: the port connected to (80 unless changed), the time-out of every receive, and
// the deadline of every transfer that names none.
void webpullUsePort(int port);
void webpullUseReceiveTimeout(int milliseconds);
void webpullUseDeadline(int milliseconds);

}  // namespace updater
