// The record contents of the multi-user stress test, shared by the worker program and the test
// that checks the file afterwards: a key "W<worker>:<seq>" and a filler derived from the key.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

inline std::string recordKey(int worker, int seq) { return "W" + std::to_string(worker) + ":" + std::to_string(seq); }

inline std::string recordContent(const std::string& key) {
    uint32_t hash = 2166136261u;
    for (char c : key) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
    std::string content = key + ":";
    size_t filler = hash % 300;
    for (size_t i = 0; i < filler; ++i) content += static_cast<char>('a' + (hash / 7 + i / 16) % 26);
    return content;
}

// The key of a content ("" when it has none).
inline std::string keyOf(const std::string& content) {
    size_t first = content.find(':');
    if (content.empty() || content[0] != 'W' || first == std::string::npos) return "";
    size_t second = content.find(':', first + 1);
    return second == std::string::npos ? "" : content.substr(0, second);
}

inline int workerOf(const std::string& content) {
    std::string key = keyOf(content);
    return key.empty() ? -1 : std::atoi(key.c_str() + 1);
}
