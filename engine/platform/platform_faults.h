// Injected I/O failures and the power-cut record, shared by both platform implementations (test
// seams).
#pragma once

#include <cstdint>
#include <string>

#include "platform.h"

namespace tarn::platform {

// The file calls made through the platform layer since the process started, by kind (a flush of
// a folder counts as a flush): benchmarks report the system calls a change costs with them.
struct FileCallCounts {
    int64_t reads = 0, writes = 0, cuts = 0, flushes = 0;
};
FileCallCounts fileCallCounts();

}  // namespace tarn::platform

namespace tarn::platform::faults {

// Counts one call of the given kind; true when this call is the one armed to fail.
bool shouldFail(FaultKind kind);
// Counts one write, truncation or deletion; true when the halt seam refuses it, or the power is
// off.
bool haltsWrite();
// True when the halt seam has stopped the "process", or the power is off (flushes and creations
// then fail too).
bool halted();

// The power-cut seam (powerCutAfterWrites): the platform implementations report every file call
// that succeeded while it records. watching() is cheap and tells whether it does.
bool watching();
void noteOpen(const std::string& path, NativeFile file, bool existed);
void noteWrite(NativeFile file, int64_t offset, const void* bytes, size_t length);
void noteCut(NativeFile file, int64_t length);
void noteFlush(NativeFile file);
void noteFolderFlush(const std::string& path);
void noteDelete(const std::string& path);
void noteMove(const std::string& from, const std::string& to);
void noteClose(NativeFile file);

}  // namespace tarn::platform::faults
