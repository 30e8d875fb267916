// Page cache: fixed-size pages kept per file, replaced by the clock rule (a page read since
// the hand last passed it gets a second chance). Bytes of a page beyond the end of the file
// are kept as zeros, which is what a later write past the end leaves there in the file too.
#include "page_cache.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>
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
// Write-back: a file keeps up to 6 MiB of pages, at most 4 MiB of them changed; changed pages
// reach the file in ascending order, neighbours together in writes of up to 1 MiB.
constexpr uint32_t kPagesPerWriteBackFile = 1536;
constexpr uint32_t kDirtyPagesAllowed = 1024;
constexpr uint32_t kPagesPerRun = 256;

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

    // Write-back (startWriteBack): writes change the cached pages only, which are marked dirty,
    // and cuts change the length only; both reach the file in writeBackPages. length is then
    // always known, and the file's own bytes are current below diskValid except where a dirty
    // page holds newer ones (past it they are cut off in memory or were never written).
    bool writeBack = false;
    std::vector<uint8_t> dirty;  // per slot
    uint32_t dirtyCount = 0;
    int64_t diskLength = 0;  // the file's own length
    int64_t diskValid = 0;
    // The "being modified" marker byte: set in the file (markerValue) from the first changed
    // page until every page has been written at a final write-back; markerByte is the value
    // the writes gave it, which the file gets then.
    int64_t markerOffset = 0;
    uint8_t markerValue = 0;
    uint8_t markerByte = 0;
    bool markerOnDisk = false;
    std::unique_ptr<uint8_t[]> runBuffer;  // kPagesPerRun pages, taken at the first write-back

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
        if (writeBack) {
            // Changed pages are never dropped: only the clean ones go.
            for (uint32_t slot = 0; slot < pageOfSlot.size(); ++slot) {
                if (pageOfSlot[slot] < 0 || dirty[slot]) continue;
                slotOfPage.erase(pageOfSlot[slot]);
                pageOfSlot[slot] = -1;
            }
            dropRanges();
            return;
        }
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
        const uint32_t perFile = writeBack ? kPagesPerWriteBackFile : kPagesPerFile;
        if (slots < perFile && (pagesInAll < kPagesInAll || slots < kPagesAlwaysAllowed)) {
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
                dirty.push_back(0);
                ++pagesInAll;
                *out = static_cast<uint32_t>(slots);
                return true;
            }
        }
        if (slots == 0) return false;
        // Changed pages are passed over: with every slot changed there is none.
        for (size_t tries = 0; tries <= 2 * slots; ++tries) {
            uint32_t slot = hand;
            hand = static_cast<uint32_t>((hand + 1) % slots);
            if (dirty[slot]) continue;
            if (pageOfSlot[slot] >= 0 && referenced[slot]) {
                referenced[slot] = 0;
                continue;
            }
            if (pageOfSlot[slot] >= 0) slotOfPage.erase(pageOfSlot[slot]);
            pageOfSlot[slot] = -1;
            *out = slot;
            return true;
        }
        return false;
    }

    // The end of the file's bytes that a page may be read from.
    int64_t readableEnd() const { return writeBack ? std::min(length, diskValid) : length; }

    // Reads a page into a slot (bytes past readableEnd are zeros) and enters it.
    platform::FileError loadPage(uint32_t slot, int64_t page) {
        uint8_t* target = slotBytes(slot);
        int64_t start = page * kPageSize;
        int64_t valid = std::max<int64_t>(0, std::min(kPageSize, readableEnd() - start));
        if (valid > 0) {
            platform::FileError error = platform::readAt(file, start, target, static_cast<size_t>(valid));
            if (error != platform::FileError::None) return error;
        }
        std::memset(target + valid, 0, static_cast<size_t>(kPageSize - valid));
        pageOfSlot[slot] = page;
        referenced[slot] = 1;
        slotOfPage.emplace(page, slot);
        return platform::FileError::None;
    }

    // A slot for a new page in write-back mode: when every slot holds a changed page, they are
    // written back first. False with *error set when that fails, or with None when no slot can
    // be had at all.
    bool writeBackSlot(uint32_t* slot, platform::FileError* error) {
        *error = platform::FileError::None;
        if (freeSlot(slot)) return true;
        if (dirtyCount == 0) return false;
        if ((*error = writeBackPages(0, INT64_MAX)) != platform::FileError::None) return false;
        return freeSlot(slot);
    }

    // Writes the changed pages that hold any byte of from..to - 1 to the file (all of them when
    // to is INT64_MAX, which also gives the file the length it should have). A cut made in
    // memory reaches the file first. Pages whose write fails stay changed.
    platform::FileError writeBackPages(int64_t from, int64_t to) {
        using platform::FileError;
        if (diskValid < diskLength) {
            if (FileError error = platform::truncateFile(file, diskValid); error != FileError::None) return error;
            diskLength = diskValid;
        }
        std::vector<std::pair<int64_t, uint32_t>> pages;  // page, slot
        if (dirtyCount > 0) {
            const int64_t firstPage = from / kPageSize, lastPage = to == INT64_MAX ? INT64_MAX : (to - 1) / kPageSize;
            for (uint32_t slot = 0; slot < pageOfSlot.size(); ++slot)
                if (dirty[slot] && pageOfSlot[slot] >= firstPage && pageOfSlot[slot] <= lastPage)
                    pages.emplace_back(pageOfSlot[slot], slot);
            std::sort(pages.begin(), pages.end());
        }
        if (!pages.empty() && !runBuffer) runBuffer.reset(new (std::nothrow) uint8_t[kPagesPerRun * kPageSize]);
        for (size_t i = 0; i < pages.size();) {
            // A run of neighbouring pages, copied together when there is a buffer for it.
            size_t count = 1;
            while (runBuffer && count < kPagesPerRun && i + count < pages.size() &&
                   pages[i + count].first == pages[i].first + static_cast<int64_t>(count))
                ++count;
            const int64_t start = pages[i].first * kPageSize;
            const int64_t end = std::min(start + static_cast<int64_t>(count) * kPageSize, length);
            uint8_t* bytes = slotBytes(pages[i].second);
            if (runBuffer) {
                for (size_t k = 0; k < count; ++k)
                    std::memcpy(runBuffer.get() + k * kPageSize, slotBytes(pages[i + k].second), kPageSize);
                bytes = runBuffer.get();
            }
            // The marker stays set in the file until a final write-back has written everything.
            uint8_t saved = 0;
            const bool holdsMarker = markerOffset >= start && markerOffset < end;
            if (holdsMarker) {
                saved = bytes[markerOffset - start];
                bytes[markerOffset - start] = markerValue;
            }
            FileError error =
                end > start ? platform::writeAt(file, start, bytes, static_cast<size_t>(end - start)) : FileError::None;
            if (holdsMarker) bytes[markerOffset - start] = saved;
            if (error != FileError::None) {
                // The file may have grown by part of the run: the next write-back cuts that off.
                diskLength = std::max(diskLength, end);
                return error;
            }
            for (size_t k = 0; k < count; ++k) dirty[pages[i + k].second] = 0;
            dirtyCount -= static_cast<uint32_t>(count);
            diskLength = diskValid = std::max(diskLength, end);
            i += count;
        }
        if (to == INT64_MAX && diskLength != length) {
            // A cut made the file longer in memory (its new bytes are zeros).
            if (FileError error = platform::truncateFile(file, length); error != FileError::None) return error;
            diskLength = diskValid = length;
        }
        return FileError::None;
    }

    // Bytes from..to - 1 read from the file itself show the marker byte as the writes left it,
    // not as the file holds it meanwhile.
    void showMarker(int64_t from, int64_t to, uint8_t* bytes) const {
        if (writeBack && markerOffset >= from && markerOffset < to) bytes[markerOffset - from] = markerByte;
    }

    // Before bytes from..to - 1 are read from the file itself: every change is written back
    // when a changed page holds any of them or they reach past what the file holds current.
    platform::FileError settleForFileRead(int64_t from, int64_t to) {
        bool needed = to > diskValid;
        const int64_t firstPage = from / kPageSize, lastPage = (to - 1) / kPageSize;
        for (uint32_t slot = 0; !needed && dirtyCount > 0 && slot < pageOfSlot.size(); ++slot)
            needed = dirty[slot] && pageOfSlot[slot] >= firstPage && pageOfSlot[slot] <= lastPage;
        return needed ? writeBackPages(0, INT64_MAX) : platform::FileError::None;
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
        if (writeBack) {
            if (!writeBackSlot(&slot, error)) return *error != platform::FileError::None;
        } else if (!freeSlot(&slot)) {
            return false;
        }
        if ((*error = loadPage(slot, page)) != platform::FileError::None) return true;
        *out = slotBytes(slot);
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

// Resident ranges take every written byte (offset..end - 1 from in); the owner writing its own
// changed bytes back from the range itself needs no copy.
void copyIntoResidentRanges(FileCache& cache, int64_t offset, int64_t end, const uint8_t* in) {
    for (ResidentRange& range : cache.ranges) {
        int64_t from = std::max(offset, range.offset), to = std::min(end, range.offset + range.length);
        if (from >= to) continue;
        uint8_t* target = range.bytes.get() + (from - range.offset);
        const uint8_t* source = in + (from - offset);
        if (target != source) std::memmove(target, source, static_cast<size_t>(to - from));
    }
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
    if (!cache || offset < 0) return false;
    std::lock_guard<std::mutex> guard(cacheMutex);
    const int64_t end = offset + static_cast<int64_t>(length);
    if (cache->writeBack && (length > kLargestCachedRead || end > cache->length)) {
        // The file is read directly: it must hold these bytes first.
        if ((*error = cache->settleForFileRead(offset, end)) != platform::FileError::None) return true;
        if (end > cache->length) return false;  // the file reports the short read
        *error = platform::readAt(cache->file, offset, buffer, length);
        if (*error == platform::FileError::None) cache->showMarker(offset, end, static_cast<uint8_t*>(buffer));
        return true;
    }
    if (length > kLargestCachedRead) return false;
    if ((*error = knownLength(*cache)) != platform::FileError::None) return true;
    if (static_cast<int64_t>(length) > cache->length - offset) return false;  // the file reports the short read
    auto* out = static_cast<uint8_t*>(buffer);
    for (int64_t at = offset; at < end;) {
        int64_t page = at / kPageSize, within = at % kPageSize;
        int64_t piece = std::min(kPageSize - within, end - at);
        const uint8_t* bytes = nullptr;
        if (!cache->page(page, &bytes, error)) {
            // No memory for pages: read what is left from the file.
            if (cache->writeBack && (*error = cache->settleForFileRead(at, end)) != platform::FileError::None)
                return true;
            *error = platform::readAt(cache->file, at, out, static_cast<size_t>(end - at));
            if (*error == platform::FileError::None) cache->showMarker(at, end, out);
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
    copyIntoResidentRanges(*cache, offset, end, in);
    if (cache->length >= 0) cache->length = std::max(cache->length, end);
}

platform::FileError startWriteBack(DbFile& file, int64_t markerOffset, uint8_t markerValue) {
    FileCache* cache = file.cache.get();
    if (!cache) return platform::FileError::InvalidHandle;
    std::lock_guard<std::mutex> guard(cacheMutex);
    if (cache->writeBack) return platform::FileError::None;
    if (platform::FileError error = knownLength(*cache); error != platform::FileError::None) return error;
    if (markerOffset >= cache->length) return platform::FileError::PastEnd;
    uint8_t marker = 0;
    if (platform::FileError error = platform::readAt(cache->file, markerOffset, &marker, 1);
        error != platform::FileError::None)
        return error;
    cache->writeBack = true;
    cache->diskLength = cache->diskValid = cache->length;
    cache->markerOffset = markerOffset;
    cache->markerValue = markerValue;
    cache->markerByte = marker;
    cache->markerOnDisk = marker != 0;
    return platform::FileError::None;
}

bool write(DbFile& file, int64_t offset, const void* buffer, size_t length, platform::FileError* error) {
    using platform::FileError;
    FileCache* cache = file.cache.get();
    if (!cache || !cache->writeBack) return false;
    std::lock_guard<std::mutex> guard(cacheMutex);
    *error = FileError::None;
    if (offset < 0) {
        *error = FileError::PastEnd;
        return true;
    }
    // The file is about to hold older bytes than this process wrote: the marker says so.
    if (!cache->markerOnDisk) {
        if ((*error = platform::writeAt(cache->file, cache->markerOffset, &cache->markerValue, 1)) != FileError::None)
            return true;
        cache->markerOnDisk = true;
    }
    const auto* in = static_cast<const uint8_t*>(buffer);
    const int64_t end = offset + static_cast<int64_t>(length);
    for (int64_t at = offset; at < end;) {
        int64_t page = at / kPageSize, within = at % kPageSize;
        int64_t piece = std::min(kPageSize - within, end - at);
        uint32_t slot = 0;
        auto found = cache->slotOfPage.find(page);
        if (found != cache->slotOfPage.end()) {
            slot = found->second;
        } else {
            if (cache->dirtyCount >= kDirtyPagesAllowed &&
                (*error = cache->writeBackPages(0, INT64_MAX)) != FileError::None)
                return true;
            if (!cache->writeBackSlot(&slot, error)) {
                if (*error != FileError::None) return true;
                // No memory for a page: every change goes to the file first, then this piece.
                if ((*error = cache->writeBackPages(0, INT64_MAX)) != FileError::None) return true;
                if ((*error = platform::writeAt(cache->file, at, in + (at - offset), static_cast<size_t>(piece))) !=
                    FileError::None) {
                    cache->diskLength = std::max(cache->diskLength, at + piece);
                    return true;
                }
                cache->diskLength = cache->diskValid = std::max(cache->diskLength, at + piece);
                cache->length = std::max(cache->length, at + piece);
                at += piece;
                continue;
            }
            // A page written whole needs nothing from the file.
            if (piece == kPageSize) {
                cache->pageOfSlot[slot] = page;
                cache->referenced[slot] = 1;
                cache->slotOfPage.emplace(page, slot);
            } else if ((*error = cache->loadPage(slot, page)) != FileError::None) {
                return true;
            }
        }
        std::memcpy(cache->slotBytes(slot) + within, in + (at - offset), static_cast<size_t>(piece));
        if (!cache->dirty[slot]) {
            cache->dirty[slot] = 1;
            ++cache->dirtyCount;
        }
        cache->length = std::max(cache->length, at + piece);
        at += piece;
    }
    copyIntoResidentRanges(*cache, offset, end, in);
    if (cache->markerOffset >= offset && cache->markerOffset < end)
        cache->markerByte = in[cache->markerOffset - offset];
    return true;
}

bool cut(DbFile& file, int64_t length, platform::FileError* error) {
    FileCache* cache = file.cache.get();
    if (!cache || !cache->writeBack) return false;
    std::lock_guard<std::mutex> guard(cacheMutex);
    if (length < 0) {
        *error = platform::FileError::PastEnd;
        return true;
    }
    // Pages past the new end go, changed or not; the one holding it keeps zeros past it. The file
    // is cut at the next write-back: until then its bytes past the cut are not read.
    for (uint32_t slot = 0; slot < cache->pageOfSlot.size(); ++slot) {
        int64_t page = cache->pageOfSlot[slot];
        if (page < 0 || (page + 1) * kPageSize <= length) continue;
        if (page * kPageSize < length) {
            int64_t keep = length - page * kPageSize;
            std::memset(cache->slotBytes(slot) + keep, 0, static_cast<size_t>(kPageSize - keep));
            continue;
        }
        if (cache->dirty[slot]) {
            cache->dirty[slot] = 0;
            --cache->dirtyCount;
        }
        cache->slotOfPage.erase(page);
        cache->pageOfSlot[slot] = -1;
    }
    for (size_t i = cache->ranges.size(); i-- > 0;)
        if (cache->ranges[i].offset + cache->ranges[i].length > length) cache->dropRange(i);
    cache->diskValid = std::min(cache->diskValid, std::min(cache->length, length));
    cache->length = length;
    *error = platform::FileError::None;
    return true;
}

platform::FileError writeBackAll(DbFile& file) {
    FileCache* cache = file.cache.get();
    if (!cache || !cache->writeBack) return platform::FileError::None;
    std::lock_guard<std::mutex> guard(cacheMutex);
    if (platform::FileError error = cache->writeBackPages(0, INT64_MAX); error != platform::FileError::None)
        return error;
    // Everything is in the file: the marker takes the value the writes gave it.
    if (cache->markerOnDisk && cache->markerByte != cache->markerValue) {
        if (platform::FileError error = platform::writeAt(cache->file, cache->markerOffset, &cache->markerByte, 1);
            error != platform::FileError::None)
            return error;
        cache->markerOnDisk = cache->markerByte != 0;
    }
    return platform::FileError::None;
}

bool writesBack(const DbFile& file) { return file.cache && file.cache->writeBack; }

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
    if (cache->writeBack && (*error = cache->settleForFileRead(offset, offset + length)) != platform::FileError::None)
        return nullptr;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[static_cast<size_t>(length)]);
    if (!bytes) return nullptr;
    if ((*error = platform::readAt(cache->file, offset, bytes.get(), static_cast<size_t>(length))) !=
        platform::FileError::None)
        return nullptr;
    cache->showMarker(offset, offset + length, bytes.get());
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
