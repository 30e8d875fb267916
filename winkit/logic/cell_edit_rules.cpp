// cell_edit_rules.cpp - the in-place cell editor's buffer, width and row rules.
#include "cell_edit_rules.h"

#include <algorithm>
#include <cstring>

namespace celledit {

std::string textFromBuffer(const char* buffer, int length) {
    if (buffer == nullptr || length <= 0) return std::string();
    // The search stays within length: "ab\0cd" with length 5 gives "ab", and "abc" with length 3
    // and no NUL gives "abc".
    const void* nul = std::memchr(buffer, 0, static_cast<size_t>(length));
    size_t size = nul ? static_cast<size_t>(static_cast<const char*>(nul) - buffer) : static_cast<size_t>(length);
    return std::string(buffer, size);
}

void writeToBuffer(std::string_view text, char* buffer, int length) {
    if (buffer == nullptr || length < 1) return;
    // One byte is kept for the NUL: "hello" into length 4 gives "hel"; length 1 writes only the
    // NUL.
    size_t size = std::min(text.size(), static_cast<size_t>(length - 1));
    std::memcpy(buffer, text.data(), size);
    buffer[size] = '\0';
}

int editBoxWidth(int columnWidth, int textWidth, bool fixedWidth) {
    // Column 120 and text 80 give 80 when not fixed and 120 when fixed.
    return fixedWidth ? columnWidth : std::min(columnWidth, textWidth);
}

int movedRow(int row, int step, int count) {
    if (count <= 0) return -1;
    // The sum is widened so row plus step cannot overflow. With 10 rows, row 2 and step -5 give 0,
    // and step +20 gives 9.
    long long moved = static_cast<long long>(row) + step;
    return static_cast<int>(std::clamp<long long>(moved, 0, count - 1));
}

}  // namespace celledit
