// One line of a jsonl load read both ways: the shortcut for lines in the dump's own shape and the
// full JSON parse must take the same lines with the same bytes and refuse the same lines with the
// same reason. Shared by the jsonl_line_fuzz libFuzzer target and the seeded test in tool_tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "record_text.h"

namespace tarn::fuzz {

// False with *problem saying how the two readings differ.
inline bool compareJsonlReadings(const uint8_t* data, size_t size, std::string* problem) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    std::vector<uint8_t> quick, full;
    const std::string quickProblem = tool::parseJsonlLine(line, &quick);
    const std::string fullProblem = tool::parseJsonlObject(line, &full);
    if (quickProblem != fullProblem) {
        *problem = "the load reads it as \"" + (quickProblem.empty() ? std::string("a record") : quickProblem) +
                   "\", the full parse as \"" + (fullProblem.empty() ? std::string("a record") : fullProblem) + "\"";
        return false;
    }
    if (quickProblem.empty() && quick != full) {
        *problem = "the load and the full parse read different bytes";
        return false;
    }
    return true;
}

}  // namespace tarn::fuzz
