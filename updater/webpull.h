// The HTTP/1.0 downloader: one header of a response, a body into memory, a body into a file.
// Plain HTTP on port 80 only; every failure is an empty result (or 0) and shows no message.
// Each operation keeps its own buffer, so the three may run at the same time as each other.
#pragma once

#include <cstdint>
#include <string>

namespace updater {

// Called while a body arrives: the URL, bytes received so far (header included), the announced
// body length (0 until known) and the caller's value. Returning 0 stops the download.
using WebpullProgress = int (*)(const std::string& url, uint64_t received, uint64_t expected, void* value);

// The value of the named header (exact case) of a successful response; the whole header for
// an empty name; empty on any failure, a status outside 200..299, or a missing header.
std::string webpullHeader(const std::string& url, const std::string& name);

// The body of a successful, complete response; empty otherwise.
std::string webpullGet(const std::string& url, WebpullProgress progress, void* value);

// Fetches the body and writes it as the whole file; any file at the path is deleted first.
// Result: bytes written, 0 on failure (and then no file is left at the path).
uint64_t webpullToFile(const std::string& url, const std::string& path, WebpullProgress progress, void* value);

// Test seams: the port connected to (80 unless changed) and the time-out of every receive.
void webpullUsePort(int port);
void webpullUseReceiveTimeout(int milliseconds);

}  // namespace updater
