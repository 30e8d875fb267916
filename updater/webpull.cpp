// The downloader over Winsock: name lookup, one TCP connection per call, the request, and the
// receive loops. What the bytes mean is decided by logic/http_response; this file only moves them.
// Every wait is cut into short slices so that a cancel or the transfer's deadline takes effect
// at once, however slowly the server sends.
#include "updater/webpull.h"

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <new>
#include <vector>

#include "updater/logic/http_response.h"

namespace updater {
namespace {

std::atomic<int> gPort{kWebpullPort};
std::atomic<int> gReceiveTimeout{kReceiveTimeoutMilliseconds};
std::atomic<int> gDeadline{kTransferDeadlineMilliseconds};

bool startWinsock() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// When one transfer must end. Tick counts are compared as differences, so the 49-day wrap of
// GetTickCount does no harm.
class Limits {
public:
    explicit Limits(const WebpullStop& stop)
        : cancelled_(stop.cancelled),
          start_(GetTickCount()),
          deadline_(static_cast<DWORD>(stop.deadlineMilliseconds > 0 ? stop.deadlineMilliseconds : gDeadline.load())) {}
    bool over() const { return (cancelled_ && cancelled_->load()) || GetTickCount() - start_ >= deadline_; }
    // How long the next wait may last: a slice, never past the deadline.
    DWORD slice() const {
        const DWORD used = GetTickCount() - start_;
        const DWORD left = used >= deadline_ ? 0 : deadline_ - used;
        return left < static_cast<DWORD>(kStopCheckMilliseconds) ? left : static_cast<DWORD>(kStopCheckMilliseconds);
    }
    // Sleeps for `milliseconds` unless the transfer ends first; false when it did.
    bool pause(int milliseconds) const {
        for (DWORD begin = GetTickCount(); GetTickCount() - begin < static_cast<DWORD>(milliseconds);) {
            if (over()) return false;
            Sleep(slice());
        }
        return !over();
    }

private:
    const std::atomic<bool>* cancelled_;
    DWORD start_;
    DWORD deadline_;
};

// The name lookups of one request: the server's address and this computer's own (for the
// Referer line). gethostbyname cannot be interrupted, so it runs on a thread of its own that
// the request waits for in slices; a request that ends first (deadline or cancel) leaves the
// lookup behind, and the last of the two to finish frees what they share.
struct Lookup {
    std::atomic<int> owners{2};
    std::string host;
    bool found = false;
    in_addr server{};
    std::string localAddress = "0.0.0.0";
    void release() {
        if (--owners == 0) delete this;
    }
};

DWORD WINAPI lookUpNames(LPVOID parameter) {
    Lookup* lookup = static_cast<Lookup*>(parameter);
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) == 0) {
        const hostent* self = gethostbyname(name);
        if (self && self->h_addrtype == AF_INET && self->h_addr_list[0]) {
            in_addr address;
            memcpy(&address, self->h_addr_list[0], sizeof address);
            lookup->localAddress = inet_ntoa(address);
        }
    }
    const hostent* host = gethostbyname(lookup->host.c_str());
    if (host && host->h_addrtype == AF_INET && host->h_addr_list[0]) {
        memcpy(&lookup->server, host->h_addr_list[0], sizeof lookup->server);
        lookup->found = true;
    }
    lookup->release();
    return 0;
}

// Looks up the server's address and this computer's within the transfer's limits; false when
// the server's name did not resolve or the transfer ended first.
bool lookUpWithin(const std::string& host, const Limits& limits, in_addr* server, std::string* localAddress) {
    Lookup* lookup = new (std::nothrow) Lookup;
    if (!lookup) return false;
    lookup->host = host;
    HANDLE thread = CreateThread(nullptr, 0, lookUpNames, lookup, 0, nullptr);
    if (!thread) {
        delete lookup;
        return false;
    }
    DWORD waited = WAIT_TIMEOUT;
    while (!limits.over() && (waited = WaitForSingleObject(thread, limits.slice())) == WAIT_TIMEOUT) {
    }
    CloseHandle(thread);
    const bool found = waited == WAIT_OBJECT_0 && lookup->found;
    if (found) {
        *server = lookup->server;
        *localAddress = lookup->localAddress;
    }
    lookup->release();
    return found;
}

struct Connection {
    SOCKET socket = INVALID_SOCKET;
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { close(); }
    void close() {
        if (socket != INVALID_SOCKET) closesocket(socket);
        socket = INVALID_SOCKET;
    }
};

// Waits until the socket can be read (or, with `forWrite`, written) or has failed: 1 when it
// can, 0 when the transfer ended or `idleMilliseconds` passed without that, -1 on failure.
int waitFor(SOCKET socket, bool forWrite, const Limits& limits, DWORD idleMilliseconds) {
    for (const DWORD begin = GetTickCount();;) {
        if (limits.over() || GetTickCount() - begin >= idleMilliseconds) return 0;
        fd_set ready, failed;
        FD_ZERO(&ready);
        FD_ZERO(&failed);
        FD_SET(socket, &ready);
        FD_SET(socket, &failed);
        const DWORD slice = limits.slice();
        timeval wait = {0, static_cast<long>(slice) * 1000};
        const int n = select(0, forWrite ? nullptr : &ready, forWrite ? &ready : nullptr, &failed, &wait);
        if (n == SOCKET_ERROR || FD_ISSET(socket, &failed)) return -1;
        if (n > 0) return 1;
    }
}

// Connects to the URL's host and sends the request; false on any failure or when the transfer
// ended meanwhile.
bool openRequest(const std::string& url, Connection& connection, const Limits& limits) {
    if (url.empty() || !startWinsock() || limits.over()) return false;
    const UrlParts parts = splitUrl(url);
    std::string from;
    sockaddr_in address = {};
    if (!lookUpWithin(parts.host, limits, &address.sin_addr, &from)) return false;
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(gPort.load()));
    connection.socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (connection.socket == INVALID_SOCKET) return false;
    // Connected without blocking, so that the wait for the server can be cut short.
    u_long nonBlocking = 1;
    if (ioctlsocket(connection.socket, FIONBIO, &nonBlocking) != 0) return false;
    if (connect(connection.socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (WSAGetLastError() != WSAEWOULDBLOCK) return false;
        if (waitFor(connection.socket, true, limits, static_cast<DWORD>(gReceiveTimeout.load())) != 1) return false;
        int error = 0;
        int size = sizeof error;
        if (getsockopt(connection.socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0 ||
            error != 0)
            return false;
    }
    const std::string request = requestText(parts, from);
    for (size_t start = 0; start < request.size();) {  // line by line
        const size_t end = request.find("\r\n", start) + 2;
        const std::string_view line(request.data() + start, end - start);
        for (size_t sent = 0; sent < line.size();) {
            if (waitFor(connection.socket, true, limits, static_cast<DWORD>(gReceiveTimeout.load())) != 1) return false;
            const int n = send(connection.socket, line.data() + sent, static_cast<int>(line.size() - sent), 0);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        start = end;
    }
    return true;
}

// One receive of up to a piece: the byte count, 0 when the server closed, -1 on failure, when
// nothing arrived within the receive time-out, or when the transfer ended.
int receivePiece(Connection& connection, std::vector<char>& piece, const Limits& limits) {
    if (waitFor(connection.socket, false, limits, static_cast<DWORD>(gReceiveTimeout.load())) != 1) return -1;
    const int n = recv(connection.socket, piece.data(), static_cast<int>(piece.size()), 0);
    return n < 0 ? -1 : n;
}

ResponseReader readerFor(const WebpullStop& stop) {
    ResponseReader reader;
    if (stop.maxBodyBytes > 0 && stop.maxBodyBytes < kMaxBodyBytes) reader.maxBody = stop.maxBodyBytes;
    return reader;
}

void tellRefusal(const ResponseReader& reader, const WebpullStop& stop) {
    if (stop.refusal && reader.problem != ResponseProblem::None) *stop.refusal = reader.problem;
}

}  // namespace

void webpullUsePort(int port) { gPort = port; }
void webpullUseReceiveTimeout(int milliseconds) { gReceiveTimeout = milliseconds; }
void webpullUseDeadline(int milliseconds) { gDeadline = milliseconds; }

std::string webpullHeader(const std::string& url, const std::string& name, const WebpullStop& stop) {
    try {
        const Limits limits(stop);
        Connection connection;
        if (!openRequest(url, connection, limits)) return {};
        ResponseReader reader;
        std::vector<char> piece(kReceivePieceSize);
        for (;;) {
            const int n = receivePiece(connection, piece, limits);
            if (n < 0) return {};
            if (n == 0) break;
            if (!feedHeader(reader, std::string_view(piece.data(), static_cast<size_t>(n)))) break;
            if (!limits.pause(kHeaderPauseMilliseconds)) return {};
        }
        connection.close();
        std::string result = headerRequestResult(reader, name);
        if (result.empty() && stop.refusal && !reader.refused && headerEnd(reader.buffer) != std::string::npos) {
            const ResponseProblem problem =
                headerProblem(std::string_view(reader.buffer).substr(0, headerEnd(reader.buffer)));
            if (problem != ResponseProblem::None) *stop.refusal = problem;
        }
        return result;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::string webpullGet(const std::string& url, WebpullProgress progress, void* value, const WebpullStop& stop) {
    try {
        const Limits limits(stop);
        Connection connection;
        if (!openRequest(url, connection, limits)) return {};
        ResponseReader reader = readerFor(stop);
        std::vector<char> piece(kReceivePieceSize);
        uint64_t received = 0;
        for (;;) {
            const int n = receivePiece(connection, piece, limits);
            if (n < 0) return {};
            received += static_cast<uint64_t>(n);
            if (!feedResponse(reader, std::string_view(piece.data(), static_cast<size_t>(n))))
                return tellRefusal(reader, stop), std::string();
            if (progress && progress(url, received, reader.expected, value) == 0) return {};
            if (n == 0) break;
        }
        connection.close();
        return responseBody(reader).value_or(std::string());
    } catch (const std::bad_alloc&) {
        return {};  // a body too large for this process is a failed download
    }
}

bool webpullStream(const std::string& url, const WebpullSink& sink, WebpullProgress progress, void* value,
                   const WebpullStop& stop) {
    try {
        const Limits limits(stop);
        Connection connection;
        if (!openRequest(url, connection, limits)) return false;
        ResponseReader reader = readerFor(stop);
        std::vector<char> piece(kReceivePieceSize);
        std::string body;
        uint64_t received = 0;
        for (;;) {
            const int n = receivePiece(connection, piece, limits);
            if (n < 0) return false;
            received += static_cast<uint64_t>(n);
            if (!feedResponseStreaming(reader, std::string_view(piece.data(), static_cast<size_t>(n)), &body))
                return tellRefusal(reader, stop), false;
            if (!body.empty() && !sink(body)) return false;
            if (progress && progress(url, received, reader.expected, value) == 0) return false;
            if (n == 0) break;
        }
        return streamedResponseComplete(reader) && reader.bodyPassed > 0;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

uint64_t webpullToFile(const std::string& url, const std::string& path, WebpullProgress progress, void* value,
                       const WebpullStop& stop) {
    if (path.empty()) return 0;
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
    }
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    uint64_t written = 0;
    const bool ok = webpullStream(
        url,
        [&](const std::string& piece) {
            DWORD done = 0;
            if (!WriteFile(file, piece.data(), static_cast<DWORD>(piece.size()), &done, nullptr) ||
                done != piece.size())
                return false;
            written += done;
            return true;
        },
        progress, value, stop);
    CloseHandle(file);
    if (!ok) {
        DeleteFileA(path.c_str());
        return 0;
    }
    return written;
}

}  // namespace updater
