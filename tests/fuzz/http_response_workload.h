// One input put through the downloader's response reading, as the receive loops would: the
// first byte chooses the piece size, the rest is the response. Whatever the bytes, reading
// must stay within its caps and a delivered body must be consistent with what the header
// announced. Returns false (with a reason) when an invariant breaks.
#pragma once

#include <cstdint>
#include <cstddef>
#include <string>
#include <string_view>

#include "updater/logic/http_response.h"
#include "updater/logic/update_texts.h"

namespace tarn::fuzz {

inline bool exerciseResponse(const uint8_t* data, size_t size, std::string* problem) {
    if (size == 0) return true;
    const size_t piece = 1 + data[0] % 64;
    const std::string_view response(reinterpret_cast<const char*>(data + 1), size - 1);

    updater::ResponseReader body;
    for (size_t at = 0; at < response.size(); at += piece) {
        if (!updater::feedResponse(body, response.substr(at, piece))) break;
    }
    if (body.buffer.size() > updater::kMaxHeaderBytes + updater::kMaxBodyBytes + 4 + piece) {
        *problem = "buffer grew past its caps";
        return false;
    }
    if (const auto result = updater::responseBody(body)) {
        if (body.lengthAnnounced && result->size() != body.expected) {
            *problem = "body length differs from the announced length";
            return false;
        }
        if (!updater::isSuccessStatus(updater::statusCode(body.buffer))) {
            *problem = "body delivered for a failed status";
            return false;
        }
    }

    updater::ResponseReader header;
    for (size_t at = 0; at < response.size(); at += piece) {
        if (!updater::feedHeader(header, response.substr(at, piece))) break;
    }
    if (header.buffer.size() > updater::kMaxHeaderBytes + piece) {
        *problem = "header buffer grew past its cap";
        return false;
    }
    const std::string length = updater::headerRequestResult(header, "Content-Length");
    if (length.find("\r\n") != std::string::npos) {
        *problem = "header value runs past its line";
        return false;
    }
    updater::announcedSize(length);
    updater::splitUrl(response);
    updater::dateText(response.substr(0, 9));
    updater::compareDecimalText(response.substr(0, 19), response.substr(19, 19));
    updater::parseModulus(response);
    return true;
}

}  // namespace tarn::fuzz
