// How values cross the exported interface. In compatibility mode 64-bit counts, numbers,
// lengths and positions travel as Currency values (times 10000) and strings as BSTRs; the
// exported entry points convert with these, and nothing below them knows either form.
#pragma once

#include <cstdint>
#include <string>

namespace tarn {

int64_t unscaleArgument(int64_t value);
int64_t scaleResult(int64_t value);
// Stores a string result: into the caller's buffer, or as a BSTR in compatibility mode.
// Returns the text length.
int32_t putStringResult(char* out, const std::string& text);
// A caller's callback may be left out (null); one that is given must point at code.
bool callbackUsable(const void* callback);

}  // namespace tarn
