// What the updater's window tests know about the HTTP server that http_fixture.py runs for
// them on 127.0.0.1: its port and the public key its update sites are signed with.
#pragma once

#include <cstdlib>
#include <string>

#include "updater/webpull.h"

namespace updater::testing {

inline std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Points the downloader at the test server; false when no server runs for this test.
inline bool useTestServer() {
    const std::string port = environment("TARN_UPDATE_TEST_PORT");
    if (port.empty()) return false;
    webpullUsePort(std::atoi(port.c_str()));
    return true;
}

inline std::string url(const std::string& path) { return "http://127.0.0.1" + path; }

}  // namespace updater::testing
