// Fault injection: each kind has a countdown; the call that brings it to zero fails.
#include "platform_faults.h"

#include <atomic>

namespace tarn::platform {

namespace {
constexpr int kKinds = 4;
std::atomic<int64_t> countdown[kKinds];
std::atomic<int64_t> haltAfter{0};
std::atomic<int64_t> writesSeen{0};
std::atomic<bool> haltHit{false};
}  // namespace

void haltAfterWrites(int64_t n) {
    writesSeen.store(0);
    haltHit.store(false);
    haltAfter.store(n);
}

bool haltReached() { return haltHit.load(); }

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

bool haltsWrite() {
    int64_t limit = haltAfter.load(std::memory_order_relaxed);
    if (limit <= 0) return false;
    if (writesSeen.fetch_add(1) + 1 <= limit) return false;
    haltHit.store(true);
    return true;
}

bool halted() {
    int64_t limit = haltAfter.load(std::memory_order_relaxed);
    if (limit <= 0 || writesSeen.load() < limit) return false;
    haltHit.store(true);
    return true;
}

}  // namespace faults
}  // namespace tarn::platform
