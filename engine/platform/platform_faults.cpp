// Fault injection: each kind has a countdown; the call that brings it to zero fails.
#include "platform_faults.h"

#include <atomic>

namespace tarn::platform {

namespace {
constexpr int kKinds = 4;
std::atomic<int64_t> countdown[kKinds];
}  // namespace

void injectFault(FaultKind kind, int64_t nth) { countdown[static_cast<int>(kind)].store(nth); }

void clearFaults() {
    for (auto& c : countdown) c.store(0);
}

namespace faults {

bool shouldFail(FaultKind kind) {
    auto& c = countdown[static_cast<int>(kind)];
    if (c.load(std::memory_order_relaxed) <= 0) return false;
    return c.fetch_sub(1) == 1;
}

}  // namespace faults
}  // namespace tarn::platform
