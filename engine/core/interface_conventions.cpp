// Compatibility-mode scaling, string results and callback checks for the exported entry points.
#include "interface_conventions.h"

#include <cstring>

#include "engine_state.h"

namespace tarn {

int64_t unscaleArgument(int64_t value) {
    if (!engine().compatibilityMode) return value;
    // Currency: divide by 10000, rounded to nearest (halves away from zero).
    int64_t quotient = value / 10000, remainder = value % 10000;
    if (remainder >= 5000) ++quotient;
    if (remainder <= -5000) --quotient;
    return quotient;
}

int64_t scaleResult(int64_t value) { return engine().compatibilityMode ? value * 10000 : value; }

int32_t putStringResult(char* out, const std::string& text) {
    if (out) {
        if (engine().compatibilityMode) {
            platform::replaceAnsiBstr(reinterpret_cast<void**>(out), text.data(), text.size());
        } else {
            std::memcpy(out, text.c_str(), text.size() + 1);
        }
    }
    return static_cast<int32_t>(text.size());
}

int64_t stringResultRoom(const int64_t* length) {
    if (!length || *length <= 0 || engine().compatibilityMode) return -1;
    return *length;
}

bool callbackUsable(const void* callback) { return !callback || platform::isCodeAddress(callback); }

}  // namespace tarn
