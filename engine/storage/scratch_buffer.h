// Reusable memory for the large temporary copies of block moves, fills and table shifts.
// Memory fresh from the system costs a page fault for every 4 KiB each time it is used, which
// for a shift of a few hundred kilobytes costs as much as the file I/O itself; a few buffers
// are therefore kept for the whole process and lent out one borrower at a time. A borrower
// that finds them all lent (nested use) or needs more than is kept gets memory of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tarn {

class ScratchBuffer {
public:
    // size bytes, uninitialised; data() is null when memory ran out.
    explicit ScratchBuffer(size_t size);
    ~ScratchBuffer();
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;
    uint8_t* data() const { return data_; }

private:
    uint8_t* data_ = nullptr;
    int slot_ = -1;  // the kept buffer lent to this borrower, -1 for own memory
    std::unique_ptr<uint8_t[]> own_;
};

}  // namespace tarn
