// The platform layer's glue for what exists only on Windows: the compatibility mode's ANSI BSTRs
// and the windows that notifications go to. The POSIX implementation answers that there is none.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarn::platform {

// Compatibility mode string results: replaces the ANSI BSTR held in *variable by a new one
// holding text. Windows only; elsewhere it does nothing.
void replaceAnsiBstr(void** variable, const char* text, size_t length);

// Window targets of notifications (Windows; elsewhere no window exists).
bool windowExists(void* window);
void sendWindowMessage(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

}  // namespace tarn::platform
