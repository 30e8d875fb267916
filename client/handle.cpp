// The self-closing handle and the error helpers.
#include "client/handle.h"

#include <cstring>
#include <utility>

namespace tarn::client {

EngineError takeError() {
    EngineError error;
    // Reads the code before fetching its text and clearing it.
    error.code = dbfGetError();
    // The engine's texts are short; the buffer bounds what it may write.
    char text[256] = {};
    dbfErrorText(error.code, text);
    // strnlen stops at 255 characters, so the text ends inside the buffer even if the engine
    // writes no NUL.
    error.text.assign(text, strnlen(text, sizeof text - 1));
    dbfClearError();
    return error;
}

std::string errorText(const EngineError& error) { return error.text + " (error " + std::to_string(error.code) + ")"; }

Handle::Handle(Handle&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}

Handle& Handle::operator=(Handle&& other) noexcept {
    // A self-move would otherwise close the handle it is about to take back.
    if (this != &other) {
        close();
        handle = std::exchange(other.handle, nullptr);
    }
    return *this;
}

Handle::~Handle() { close(); }

bool Handle::close(EngineError* error) {
    // The member is cleared before dbfClose runs, so a failed close still gives the handle up, and
    // the destructor never closes it a second time.
    DBFHANDLE closing = std::exchange(handle, nullptr);
    if (!closing) return true;
    return succeeds([closing] { return dbfClose(closing); }, error);
}

Handle openDatabase(const std::string& path, bool mustExist, bool readOnly, int32_t multiUser, int64_t initialCapacity,
                    int32_t timeOut, EngineError* error) {
    DBFHANDLE opened = nullptr;
    // succeeds clears any earlier error and stores the one dbfOpenEx sets. The returned Handle
    // wraps whatever dbfOpenEx returned.
    succeeds(
        [&] {
            opened = dbfOpenEx(path.c_str(), mustExist ? 1 : 0, readOnly ? 1 : 0, multiUser, initialCapacity, timeOut);
            return opened != nullptr;
        },
        error);
    return Handle(opened);
}

}  // namespace tarn::client
