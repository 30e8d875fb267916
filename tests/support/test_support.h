// Shared test helpers: scratch folders and files, raw file access for inspecting layouts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "include/tarn32.h"

namespace tarn::test {

// A fresh empty folder for one test, removed with its contents at destruction.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
int64_t fileSize(const std::string& path);
int64_t le64(const std::vector<uint8_t>& bytes, size_t offset);
void putLe64(std::vector<uint8_t>& bytes, size_t offset, int64_t value);
// Overwrites bytes of a file in place (the engine may hold the file open meanwhile).
void patchFile(const std::string& path, int64_t offset, const std::vector<uint8_t>& bytes);

// Leaves a handle as a killed process leaves it: its file is let go and nothing more is
// written. Call it while the halt seam (platform::haltAfterWrites) is armed, so that whatever
// the engine tries on the way out is refused.
void abandonHandle(DBFHANDLE handle);

// Clears the pending error; returns the code that was pending.
int32_t takeError();

// Puts the engine's real clock back when it goes, however the test ends: a test that sets the
// clock (platform::setClockForTesting) holds one from its start.
struct ClockGuard {
    ClockGuard() = default;
    ~ClockGuard();
    ClockGuard(const ClockGuard&) = delete;
    ClockGuard& operator=(const ClockGuard&) = delete;
};

// Compatibility mode (a process-wide switch that never goes off by itself) on for the guard's
// lifetime only.
struct CompatibilityModeGuard {
    CompatibilityModeGuard();
    ~CompatibilityModeGuard();
    CompatibilityModeGuard(const CompatibilityModeGuard&) = delete;
    CompatibilityModeGuard& operator=(const CompatibilityModeGuard&) = delete;
};

}  // namespace tarn::test

namespace tarn::test {

// Checks made by helper programs that tests start: each failed check prints a line; probeResult
// prints "OK" when none failed and gives the program's exit code.
void probeCheck(bool ok, const char* what);
int probeResult();

}  // namespace tarn::test
