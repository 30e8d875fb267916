// How values cross the exported interface. In compatibility mode 64-bit counts, numbers,
// lengths and positions travel as Currency values (times 10000) and strings as BSTRs; the
// exported entry points convert with these, and nothing below them knows either form.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "notifications.h"

namespace tarn {

int64_t unscaleArgument(int64_t value);
int64_t scaleResult(int64_t value);
// Stores a string result: into the caller's buffer, or as a BSTR in compatibility mode.
// Returns the text length.
int32_t putStringResult(char* out, const std::string& text);
// The room a caller gives a string result whose length it also asks for through *length: a
// positive *length on entry is the most characters its buffer takes (the buffer holds one byte
// more, for the terminating zero), so a caller that passes back the length it was told keeps
// working. -1 when the size is not known: no length pointer, 0 or less on entry (callers that
// only ever read the length), or compatibility mode (the engine allocates the BSTR).
int64_t stringResultRoom(const int64_t* length);
// A caller's callback may be left out (null); one that is given must point at code.
bool callbackUsable(const void* callback);

// For exported entry points that do not run through runOperation (which catches for itself):
// runs body() -> the call's result so that no C++ exception reaches the caller. An exception
// makes the call return `failed` with error 12 (out of memory) or 1 (anything else) unless an
// error is pending already. The body must hold the engine lock only through ScopedEngineLock,
// so that unwinding releases it.
template <typename Result, typename Body>
Result guardedEntry(Result failed, Body&& body) noexcept {
    Result result = failed;
    int code = guardedCode([&] {
        result = std::forward<Body>(body)();
        return static_cast<int>(kOk);
    });
    if (code == kOk) return result;
    if (!errorPending()) setError(code, nullptr);  // an error already pending stays the one reported
    return failed;
}

// The same for entry points without a result.
template <typename Body>
void guardedEntry(Body&& body) noexcept {
    guardedEntry(0, [&] {
        std::forward<Body>(body)();
        return 0;
    });
}

}  // namespace tarn
