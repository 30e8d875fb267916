// What every caller of the engine writes first: an open database that closes itself, and the
// engine's per-thread error taken as a value. Plain C++ over include/tarn32.h.
#pragma once

#include <cstdint>
#include <string>

#include "include/tarn32.h"

namespace tarn::client {

// An engine error: its number (DBFERR_*, 0 for none) and the engine's text for it.
struct EngineError {
    int32_t code = DBFERR_NONE;
    std::string text;
};

// Takes the pending error of this thread and clears it.
EngineError takeError();
// "File not found (error 2)".
std::string errorText(const EngineError& error);

// Runs call with no error pending: true when it returned non-zero and set no error. The error
// it set is stored in *error (when given) and cleared either way, so the next call starts clean.
template <typename Call>
bool succeeds(Call&& call, EngineError* error = nullptr) {
    dbfClearError();
    const bool ok = call() != 0 && dbfGetError() == DBFERR_NONE;
    EngineError taken = takeError();
    if (error) *error = std::move(taken);
    return ok;
}

// An open database handle, closed when the owner goes out of scope. Moves, never copies.
struct Handle {
    DBFHANDLE handle = nullptr;

    Handle() = default;
    explicit Handle(DBFHANDLE opened) : handle(opened) {}
    Handle(Handle&& other) noexcept;
    Handle& operator=(Handle&& other) noexcept;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle();

    DBFHANDLE get() const { return handle; }
    explicit operator bool() const { return handle != nullptr; }
    // Closes now: false, with the engine's error in *error, when the close failed. The handle
    // is given up either way.
    bool close(EngineError* error = nullptr);
};

// Opens a database with dbfOpenEx's arguments (multiUser with its DBFOPEN_* bits): an empty
// Handle, with the engine's error in *error, when the open failed.
Handle openDatabase(const std::string& path, bool mustExist, bool readOnly, int32_t multiUser,
                    int64_t initialCapacity = 0, int32_t timeOut = 0, EngineError* error = nullptr);

}  // namespace tarn::client
