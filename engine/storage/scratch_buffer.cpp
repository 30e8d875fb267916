/*
 * Lends each ScratchBuffer of at most 8 MiB one of the process-wide kept buffers, claimed through
 * its atomic flag and grown in 64 KiB steps when too small; the destructor clears the flag so the
 * next borrower can take it. A request that is larger, finds every slot lent, or cannot grow a
 * slot allocates memory of its own, which own_ frees with the object.
 */
#include "scratch_buffer.h"

#include <atomic>
#include <new>

namespace tarn {

namespace {

constexpr int kKeptBuffers = 3;            // a shift holds one while a move inside it takes another
constexpr size_t kLargestKept = 8u << 20;  // larger borrowers allocate and free their own
constexpr size_t kGranule = 64u << 10;

struct KeptBuffer {
    std::atomic<bool> lent{false};
    std::unique_ptr<uint8_t[]> bytes;
    size_t capacity = 0;
};

KeptBuffer kept[kKeptBuffers];

}  // namespace

ScratchBuffer::ScratchBuffer(size_t size) {
    if (size == 0) size = 1;
    if (size <= kLargestKept) {
        for (int i = 0; i < kKeptBuffers; ++i) {
            KeptBuffer& k = kept[i];
            // exchange claims the slot and reports whether it was already lent, so two threads can
            // never take the same slot.
            if (k.lent.exchange(true)) continue;
            if (k.capacity < size) {
                // Rounds up to whole granules, e.g. 100000 bytes gives (100000 + 65535) / 65536 =
                // 2 granules, 131072 bytes.
                size_t capacity = (size + kGranule - 1) / kGranule * kGranule;
                // The old memory is freed before the new is asked for, so both are never held at
                // once.
                k.bytes.reset();
                k.capacity = 0;
                k.bytes.reset(new (std::nothrow) uint8_t[capacity]);
                if (k.bytes) k.capacity = capacity;
            }
            // Growing failed: the slot is returned and the borrower falls through to its own
            // memory.
            if (!k.bytes) {
                k.lent.store(false);
                break;
            }
            data_ = k.bytes.get();
            slot_ = i;
            return;
        }
    }
    // With nothrow new, own_ and data_ stay null when memory runs out.
    own_.reset(new (std::nothrow) uint8_t[size]);
    data_ = own_.get();
}

ScratchBuffer::~ScratchBuffer() {
    if (slot_ >= 0) kept[slot_].lent.store(false);
}

}  // namespace tarn
