// cell_edit_rules.h - the in-place cell editor's plain rules: taking text from and writing it
// back to the owning dialog's buffer, the edit box width and the row moves of the arrow keys.
#pragma once

#include <string>
#include <string_view>

namespace celledit {

// The buffer's text up to its first NUL, at most length bytes ("" for no buffer).
std::string textFromBuffer(const char* buffer, int length);
// Writes at most length - 1 bytes of text followed by a NUL (nothing when length < 1).
void writeToBuffer(std::string_view text, char* buffer, int length);
// Width of the edit box: the column width when fixed, otherwise the smaller of the column
// width and the width of the text (measured with its trailing "MM" or "WW").
int editBoxWidth(int columnWidth, int textWidth, bool fixedWidth);
// Row after moving by step rows from row, clamped to the first and last of count rows
// (-1 when there are none).
int movedRow(int row, int step, int count);

}  // namespace celledit
