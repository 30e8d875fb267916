// The downloader over Winsock: name lookup, one TCP connection per call, the request, and the
// receive loops. What the bytes mean is decided by logic/http_response; this file only moves them.
#include "updater/webpull.h"

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <vector>

#include "updater/logic/http_response.h"

namespace updater {
namespace {

std::atomic<int> gPort{kWebpullPort};
std::atomic<int> gReceiveTimeout{kReceiveTimeoutMilliseconds};

bool startWinsock() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// The first IPv4 address of this computer's own host name, as dotted decimal.
std::string localAddress() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "0.0.0.0";
    const hostent* host = gethostbyname(name);
    if (!host || host->h_addrtype != AF_INET || !host->h_addr_list[0]) return "0.0.0.0";
    in_addr address;
    memcpy(&address, host->h_addr_list[0], sizeof address);
    return inet_ntoa(address);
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

// Connects to the URL's host and sends the request; false on any failure.
bool openRequest(const std::string& url, Connection& connection) {
    if (url.empty() || !startWinsock()) return false;
    const UrlParts parts = splitUrl(url);
    const std::string from = localAddress();
    const hostent* host = gethostbyname(parts.host.c_str());
    if (!host || host->h_addrtype != AF_INET || !host->h_addr_list[0]) return false;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(gPort.load()));
    memcpy(&address.sin_addr, host->h_addr_list[0], sizeof address.sin_addr);
    connection.socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (connection.socket == INVALID_SOCKET) return false;
    const DWORD timeout = static_cast<DWORD>(gReceiveTimeout.load());
    setsockopt(connection.socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    if (connect(connection.socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
    const std::string request = requestText(parts, from);
    for (size_t start = 0; start < request.size();) {  // line by line
        const size_t end = request.find("\r\n", start) + 2;
        const std::string_view line(request.data() + start, end - start);
        for (size_t sent = 0; sent < line.size();) {
            const int n = send(connection.socket, line.data() + sent, static_cast<int>(line.size() - sent), 0);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        start = end;
    }
    return true;
}

// One receive of up to a piece: the byte count, 0 when the server closed, -1 on failure or
// time-out.
int receivePiece(Connection& connection, std::vector<char>& piece) {
    const int n = recv(connection.socket, piece.data(), static_cast<int>(piece.size()), 0);
    return n < 0 ? -1 : n;
}

}  // namespace

void webpullUsePort(int port) { gPort = port; }
void webpullUseReceiveTimeout(int milliseconds) { gReceiveTimeout = milliseconds; }

std::string webpullHeader(const std::string& url, const std::string& name) {
    Connection connection;
    if (!openRequest(url, connection)) return {};
    ResponseReader reader;
    std::vector<char> piece(kReceivePieceSize);
    for (;;) {
        const int n = receivePiece(connection, piece);
        if (n < 0) return {};
        if (n == 0) break;
        if (!feedHeader(reader, std::string_view(piece.data(), static_cast<size_t>(n)))) break;
        Sleep(kHeaderPauseMilliseconds);
    }
    connection.close();
    return headerRequestResult(reader, name);
}

std::string webpullGet(const std::string& url, WebpullProgress progress, void* value) {
    Connection connection;
    if (!openRequest(url, connection)) return {};
    ResponseReader reader;
    std::vector<char> piece(kReceivePieceSize);
    uint64_t received = 0;
    for (;;) {
        const int n = receivePiece(connection, piece);
        if (n < 0) return {};
        received += static_cast<uint64_t>(n);
        if (!feedResponse(reader, std::string_view(piece.data(), static_cast<size_t>(n)))) return {};
        if (progress && progress(url, received, reader.expected, value) == 0) return {};
        if (n == 0) break;
    }
    connection.close();
    return responseBody(reader).value_or(std::string());
}

uint64_t webpullToFile(const std::string& url, const std::string& path, WebpullProgress progress, void* value) {
    if (path.empty()) return 0;
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
    }
    const std::string body = webpullGet(url, progress, value);
    if (body.empty()) return 0;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    DWORD written = 0;
    const bool ok = WriteFile(file, body.data(), static_cast<DWORD>(body.size()), &written, nullptr) &&
                    written == body.size() && SetEndOfFile(file);
    CloseHandle(file);
    if (!ok) {
        DeleteFileA(path.c_str());
        return 0;
    }
    return body.size();
}

}  // namespace updater
