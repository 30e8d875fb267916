// Injected I/O failures shared by both platform implementations (a test seam).
#pragma once

#include "platform.h"

namespace tarn::platform::faults {

// Counts one call of the given kind; true when this call is the one armed to fail.
bool shouldFail(FaultKind kind);
// Counts one write, truncation or deletion; true when the halt seam refuses it.
bool haltsWrite();
// True when the halt seam has stopped the "process" (flushes and creations then fail too).
bool halted();

}  // namespace tarn::platform::faults
