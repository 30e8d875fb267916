// Injected I/O failures shared by both platform implementations (a test seam).
#pragma once

#include "platform.h"

namespace tarn::platform::faults {

// Counts one call of the given kind; true when this call is the one armed to fail.
bool shouldFail(FaultKind kind);

}  // namespace tarn::platform::faults
