// Page cache: fixed-size pages kept per file, replaced by the clock rule (a page read since
// the hand last passed it gets a second chance). Bytes of a page beyond the end of the file
// are kept as zeros, which is what a later write past the end leaves there in the file too.
#include "page_cache.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "db_file.h"

namespace tarn::page_cache {

namespace {

constexpr int64_t kPageSize = 4096;
constexpr uint32_t kPagesPerFile = 1024;  // 4 MiB a file
constexpr uint32_t kPagesInAll = 8192;    // 32 MiB for all files: a 32-bit process may open many
constexpr uint32_t kPagesAlwaysAllowed = 16;
constexpr uint32_t kPagesPerChunk = 16;               // memory is taken 64 KiB at a time as the cache fills
constexpr size_t kLargestCachedRead = 3 * kPageSize;  // larger reads go to the file in one piece

uint32_t pagesInAll = 0;  // slots of all caches; cacheMutex guards it with the caches

// Resident ranges: an integer index of a million entries takes 16 MiB. A 32-bit process may
// have several databases open, so all files together keep at most twice one file's share.
constexpr int64_t kResidentPerFile = 16 << 20;
int64_t residentPerFile = kResidentPerFile;
int64_t residentInAll = 0;  // bytes of all files' ranges; cacheMutex guards it

struct ResidentRange {
    int owner = 0;
    int64_t offset = 0;
    int64_t length = 0;
    std::unique_ptr<uint8_t[]> bytes;
};

// The caches of all files are used under one lock, which also guards the counts of all files.
std::mutex cacheMutex;

}  // namespace

// The cached pages and resident ranges of one file (DbFile::cache).
struct FileCache {
    platform::NativeFile file;
    int64_t length = -1;  // -1: not known yet (or lost with a failed write)
    std::unordered_map<int64_t, uint32_t> slotOfPage;
    std::vector<int64_t> pageOfSlot;  // -1 for a free slot
    std::vector<uint8_t> referenced;
    std::vector<std::unique_ptr<uint8_t[]>> chunks;  // kPagesPerChunk slots each, never moved
    uint32_t hand = 0;
    std::vector<ResidentRange> ranges;
    int64_t residentBytes = 0;

    uint8_t* slotBytes(uint32_t slot) {
        return chunks[slot / kPagesPerChunk].get() + static_cast<size_t>(slot % kPagesPerChunk) * kPageSize;
    }

    void dropRange(size_t i) {
        residentBytes -= ranges[i].length;
        residentInAll -= ranges[i].length;
        ranges.erase(ranges.begin() + static_cast<std::ptrdiff_t>(i));
    }

    void dropRanges() {
        while (!ranges.empty()) dropRange(ranges.size() - 1);
    }

    void dropAll() {
        slotOfPage.clear();
        std::fill(pageOfSlot.begin(), pageOfSlot.end(), -1);
        length = -1;
        dropRanges();
    }

    ~FileCache() {
        pagesInAll -= static_cast<uint32_t>(pageOfSlot.size());
        dropRanges();
    }

    // A slot for a new page: a new one while this file and all files together are within their
    // share (and memory can be had), else the clock's choice among this file's slots. False
    // when there is no slot at all.
    bool freeSlot(uint32_t* out) {
        const size_t slots = pageOfSlot.size();
        if (slots < kPagesPerFile && (pagesInAll < kPagesInAll || slots < kPagesAlwaysAllowed)) {
            bool room = slots % kPagesPerChunk != 0;
            if (!room) {
                std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[kPagesPerChunk * kPageSize]);
                if (chunk) {
                    chunks.push_back(std::move(chunk));
                    room = true;
                }
            }
            if (room) {
                pageOfSlot.push_back(-1);
                referenced.push_back(0);
                ++pagesInAll;
                *out = static_cast<uint32_t>(slots);
                return true;
            }
        }
        if (slots == 0) return false;
        for (;;) {
            uint32_t slot = hand;
            hand = static_cast<uint32_t>((hand + 1) % slots);
            if (pageOfSlot[slot] >= 0 && referenced[slot]) {
                referenced[slot] = 0;
                continue;
            }
            if (pageOfSlot[slot] >= 0) slotOfPage.erase(pageOfSlot[slot]);
            pageOfSlot[slot] = -1;
            *out = slot;
            return true;
        }
    }

    // The page's bytes, read from the file when it is not cached; false when no slot can be had
    // (the caller then reads the file).
    bool page(int64_t page, const uint8_t** out, platform::FileError* error) {
        auto found = slotOfPage.find(page);
        if (found != slotOfPage.end()) {
            referenced[found->second] = 1;
            *out = slotBytes(found->second);
            *error = platform::FileError::None;
            return true;
        }
        uint32_t slot = 0;
        if (!freeSlot(&slot)) return false;
        uint8_t* target = slotBytes(slot);
        int64_t start = page * kPageSize;
        int64_t valid = std::min(kPageSize, length - start);
        *error = platform::readAt(file, start, target, static_cast<size_t>(valid));
        if (*error != platform::FileError::None) return true;
        std::memset(target + valid, 0, static_cast<size_t>(kPageSize - valid));
        pageOfSlot[slot] = page;
        referenced[slot] = 1;
        slotOfPage.emplace(page, slot);
        *out = target;
        return true;
    }
};

namespace {

platform::FileError knownLength(FileCache& cache) {
    if (cache.length >= 0) return platform::FileError::None;
    int64_t length = 0;
    platform::FileError error = platform::fileLength(cache.file, &length);
    if (error == platform::FileError::None) cache.length = length;
    return error;
}

}  // namespace

void attach(DbFile& file) {
    if (!file.valid() || file.cache) return;
    file.cache.reset(new FileCache());
    file.cache->file = file.handle;
}

void detach(DbFile& file) { file.cache.reset(); }  // the deleter takes the lock

bool read(DbFile& file, int64_t offset, void* buffer, size_t length, platform::FileError* error) {
    FileCache* cache = file.cache.get();
    if (!cache || length > kLargestCachedRead || offset < 0) return false;
    std::lock_guard<std::mutex> guard(cacheMutex);
    if ((*error = knownLength(*cache)) != platform::FileError::None) return true;
    if (static_cast<int64_t>(length) > cache->length - offset) return false;  // the file reports the short read
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t end = offset + static_cast<int64_t>(length);
    for (int64_t at = offset; at < end;) {
        int64_t page = at / kPageSize, within = at % kPageSize;
        int64_t piece = std::min(kPageSize - within, end - at);
        const uint8_t* bytes = nullptr;
        if (!cache->page(page, &bytes, error)) {
            // No memory for pages: read what is left from the file.
            *error = platform::readAt(cache->file, at, out, static_cast<size_t>(end - at));
            return true;
        }
        if (*error != platform::FileError::None) return true;
        std::memcpy(out, bytes + within, static_cast<size_t>(piece));
        out += piece;
        at += piece;
    }
    return true;
}

void wrote(DbFile& file, int64_t offset, const void* buffer, size_t length, bool succeeded) {
    FileCache* cache = file.cache.get();
    if (!cache) return;
    std::lock_guard<std::mutex> guard(cacheMutex);
    if (!succeeded || offset < 0) {
        cache->dropAll();
        return;
    }
    const auto* in = static_cast<const uint8_t*>(buffer);
    int64_t end = offset + static_cast<int64_t>(length);
    // Small writes update the cached pages; large ones (block moves, fills) let them go, as
    // copying them twice would cost more than reading back the few that are needed again.
    const bool update = length <= kLargestCachedRead;
    const int64_t firstPage = offset / kPageSize, lastPage = (end - 1) / kPageSize;
    if (!update && static_cast<uint64_t>(lastPage - firstPage) >= cache->slotOfPage.size()) {
        // A large write over more pages than are cached: the cached ones are looked at instead.
        for (uint32_t slot = 0; slot < cache->pageOfSlot.size(); ++slot) {
            int64_t page = cache->pageOfSlot[slot];
            if (page < firstPage || page > lastPage) continue;
            cache->slotOfPage.erase(page);
            cache->pageOfSlot[slot] = -1;
        }
    } else if (!cache->slotOfPage.empty()) {
        for (int64_t at = offset; at < end;) {
            int64_t page = at / kPageSize, within = at % kPageSize;
            int64_t piece = std::min(kPageSize - within, end - at);
            auto found = cache->slotOfPage.find(page);
            if (found != cache->slotOfPage.end()) {
                if (update) {
                    std::memcpy(cache->slotBytes(found->second) + within, in + (at - offset),
                                static_cast<size_t>(piece));
                } else {
                    cache->pageOfSlot[found->second] = -1;
                    cache->slotOfPage.erase(found);
                }
            }
            at += piece;
        }
    }
    // Resident ranges take every written byte; the owner writing its own changed bytes back
    // from the range itself needs no copy.
    for (ResidentRange& range : cache->ranges) {
        int64_t from = std::max(offset, range.offset), to = std::min(end, range.offset + range.length);
        if (from >= to) continue;
        uint8_t* target = range.bytes.get() + (from - range.offset);
        const uint8_t* source = in + (from - offset);
        if (target != source) std::memmove(target, source, static_cast<size_t>(to - from));
    }
    if (cache->length >= 0) cache->length = std::max(cache->length, end);
}

void truncated(DbFile& file, int64_t length, bool succeeded) {
    FileCache* cache = file.cache.get();
    if (!cache) return;
    std::lock_guard<std::mutex> guard(cacheMutex);
    if (!succeeded || length < 0) {
        cache->dropAll();
        return;
    }
    // Pages holding any byte at or past the new end go: their tails must read as zeros again.
    for (uint32_t slot = 0; slot < cache->pageOfSlot.size(); ++slot) {
        int64_t page = cache->pageOfSlot[slot];
        if (page < 0 || (page + 1) * kPageSize <= length) continue;
        cache->slotOfPage.erase(page);
        cache->pageOfSlot[slot] = -1;
    }
    for (size_t i = cache->ranges.size(); i-- > 0;)
        if (cache->ranges[i].offset + cache->ranges[i].length > length) cache->dropRange(i);
    cache->length = length;
}

bool length(DbFile& file, int64_t* length, platform::FileError* error) {
    FileCache* cache = file.cache.get();
    if (!cache) return false;
    std::lock_guard<std::mutex> guard(cacheMutex);
    if ((*error = knownLength(*cache)) == platform::FileError::None) *length = cache->length;
    return true;
}

uint8_t* resident(DbFile& file, int owner, int64_t offset, int64_t length, bool load, platform::FileError* error) {
    *error = platform::FileError::None;
    FileCache* cache = file.cache.get();
    if (!cache) return nullptr;
    std::lock_guard<std::mutex> guard(cacheMutex);
    for (size_t i = 0; i < cache->ranges.size(); ++i) {
        ResidentRange& range = cache->ranges[i];
        if (range.owner != owner) continue;
        if (range.offset == offset && range.length == length) return range.bytes.get();
        cache->dropRange(i);
        break;
    }
    if (!load || offset < 0 || length <= 0) return nullptr;
    if ((*error = knownLength(*cache)) != platform::FileError::None) return nullptr;
    if (length > cache->length - offset) return nullptr;
    if (length > residentPerFile - cache->residentBytes || length > 2 * residentPerFile - residentInAll) return nullptr;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[static_cast<size_t>(length)]);
    if (!bytes) return nullptr;
    if ((*error = platform::readAt(cache->file, offset, bytes.get(), static_cast<size_t>(length))) !=
        platform::FileError::None)
        return nullptr;
    ResidentRange& range = cache->ranges.emplace_back();
    range.owner = owner;
    range.offset = offset;
    range.length = length;
    range.bytes = std::move(bytes);
    cache->residentBytes += length;
    residentInAll += length;
    return range.bytes.get();
}

void dropResident(DbFile& file, int owner) {
    FileCache* cache = file.cache.get();
    if (!cache) return;
    std::lock_guard<std::mutex> guard(cacheMutex);
    for (size_t i = cache->ranges.size(); i-- > 0;)
        if (owner == 0 || cache->ranges[i].owner == owner) cache->dropRange(i);
}

void setResidentLimit(int64_t bytes) {
    std::lock_guard<std::mutex> guard(cacheMutex);
    residentPerFile = bytes < 0 ? kResidentPerFile : bytes;
}

}  // namespace tarn::page_cache

namespace tarn {

void FileCacheDeleter::operator()(page_cache::FileCache* cache) const {
    std::lock_guard<std::mutex> guard(page_cache::cacheMutex);
    delete cache;
}

}  // namespace tarn
