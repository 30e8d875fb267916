// Test seams of the platform layer: injected failures (each kind has a countdown; the call that
// brings it to zero fails), the halt of a "killed process", and the power-cut record, which keeps
// what the disk holds of every watched file and what had not reached it yet.
#include "platform_faults.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

namespace tarn::platform {

namespace {
// There are four fault kinds, indexed by FaultKind (Read, Write, Truncate, Flush). The counters
// live in static storage and start at zero, which means no fault is armed.
constexpr int kKinds = 4;
std::atomic<int64_t> countdown[kKinds];
std::atomic<int64_t> callsMade[kKinds];
// A value of 0 or less means no halt. writesSeen counts the writes checked by haltsWrite since
// haltAfterWrites.
std::atomic<int64_t> haltAfter{0};
std::atomic<int64_t> writesSeen{0};
std::atomic<bool> haltHit{false};
// This many milliseconds are slept before each noted write; 0 means no pause.
std::atomic<uint32_t> writePause{0};

// The power-cut record. A file's bytes belong to an "inode" (names come and go: the journal of
// a shared file is created and deleted for every change); the disk holds each inode's flushed
// bytes and the flushed names, and every write, cut and change of a name since is unflushed.
constexpr int64_t kSectorSize = 512;

struct Change {
    enum Kind { Write, Cut, Create, Delete, Move } kind = Write;
    int inode = -1;        // Write, Cut, Create
    std::string path, to;  // Create, Delete: path; Move: path -> to
    int64_t offset = 0;    // Write: where; Cut: the new length
    std::vector<uint8_t> bytes;
    bool namesFile() const { return kind == Create || kind == Delete || kind == Move; }
    // A write is split into the 512-byte sectors it touches, and each sector reaches the disk or
    // not on its own. For example, offset 510 with 4 bytes ends at 514, giving 513/512 - 510/512 +
    // 1 = 2 pieces. noteWrite never records an empty write, so end - 1 is never below offset.
    int64_t pieces() const {
        if (kind != Write) return 1;
        const int64_t end = offset + static_cast<int64_t>(bytes.size());
        return (end - 1) / kSectorSize - offset / kSectorSize + 1;
    }
};

// cutAt of 0 means no automatic cut, and writes counts every noted write and cut. Inode numbers
// are handed out as durable.size(), so an inode's number is its index in durable.
struct PowerCut {
    std::mutex mutex;
    std::atomic<bool> watching{false};
    std::atomic<bool> off{false};
    int64_t cutAt = 0;
    int64_t writes = 0;
    std::vector<std::vector<uint8_t>> durable;    // per inode: its bytes on the disk
    std::map<std::string, int> durableNames;      // the names on the disk
    std::map<std::string, int> names;             // the names as the running system sees them
    std::unordered_map<intptr_t, int> openFiles;  // open file -> inode
    std::vector<Change> changes;                  // unflushed, in the order made
    std::set<std::string> paths;                  // every name ever seen

    void reset() {
        cutAt = writes = 0;
        durable.clear();
        durableNames.clear();
        names.clear();
        openFiles.clear();
        changes.clear();
        paths.clear();
    }
};

PowerCut& power() {
    // The record is never deleted, so no destructor runs for it at exit.
    static auto* record = new PowerCut();
    return *record;
}

std::string folderOf(const std::string& path) {
    // Either separator counts. A bare name has the folder "", so all bare names share one folder.
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

void applyWrite(std::vector<uint8_t>& file, int64_t offset, const std::vector<uint8_t>& bytes) {
    const size_t end = static_cast<size_t>(offset) + bytes.size();
    // Growing the file zero-fills any gap before offset.
    if (file.size() < end) file.resize(end);
    std::memcpy(file.data() + offset, bytes.data(), bytes.size());
}

void applyName(std::map<std::string, int>& names, const Change& change) {
    if (change.kind == Change::Create) {
        names[change.path] = change.inode;
    } else if (change.kind == Change::Delete) {
        names.erase(change.path);
    } else if (change.kind == Change::Move) {
        // Moving a name that is not present does nothing. Moving onto an existing name replaces
        // that entry.
        auto it = names.find(change.path);
        if (it == names.end()) return;
        names[change.to] = it->second;
        names.erase(change.path);
    }
}

// A write or cut counts towards the cut; the n-th switches the power off after it happened.
void countWrite(PowerCut& p) {
    ++p.writes;
    // The write that reaches cutAt is still recorded, because noteWrite and noteCut push before
    // counting. Only later writes see the power off. With cutAt 3, the third write is kept as a
    // change and the fourth is halted through haltsWrite.
    if (p.cutAt > 0 && p.writes >= p.cutAt) p.off.store(true);
}

// The bytes of an inode as the disk holds them with the given pieces kept; firstPiece[c] is the
// number of change c's first piece.
std::vector<uint8_t> imageOf(const PowerCut& p, int inode, const std::vector<int64_t>& firstPiece,
                             const std::vector<bool>& kept) {
    // working replays every change in full. A kept piece therefore copies its whole sector as the
    // file stood after that change, so bytes in the sector from earlier unkept writes come along
    // with it.
    std::vector<uint8_t> working = p.durable[static_cast<size_t>(inode)];  // every change made
    std::vector<uint8_t> image = working;                                  // what reached the disk
    // The length starts at the durable length. A kept cut sets it, and any kept piece of a write
    // extends it to the end of that write. The final resize pads with zeros or truncates.
    int64_t length = static_cast<int64_t>(image.size());
    for (size_t c = 0; c < p.changes.size(); ++c) {
        const Change& change = p.changes[c];
        if (change.inode != inode || change.namesFile()) continue;
        const int64_t first = firstPiece[c];
        if (change.kind == Change::Cut) {
            working.resize(static_cast<size_t>(change.offset));
            if (kept[static_cast<size_t>(first)]) {
                image.resize(std::min(image.size(), static_cast<size_t>(change.offset)));
                length = change.offset;
            }
            continue;
        }
        applyWrite(working, change.offset, change.bytes);
        bool any = false;
        const int64_t sector = change.offset / kSectorSize;
        for (int64_t k = 0; k < change.pieces(); ++k) {
            if (!kept[static_cast<size_t>(first + k)]) continue;
            any = true;
            const size_t from = static_cast<size_t>((sector + k) * kSectorSize);
            const size_t to = std::min(static_cast<size_t>((sector + k + 1) * kSectorSize), working.size());
            if (image.size() < to) image.resize(to);
            std::memcpy(image.data() + from, working.data() + from, to - from);
        }
        if (any) length = std::max(length, change.offset + static_cast<int64_t>(change.bytes.size()));
    }
    image.resize(static_cast<size_t>(length));
    return image;
}

bool rewrite(const std::string& path, const std::vector<uint8_t>& bytes) {
    NativeFile file;
    if (openFile(path, FileAccess::ReadWrite, FileSharing::ReadWrite, true, &file) != FileError::None) return false;
    // Empty contents skip the write and only truncate the file to zero length.
    bool ok = (bytes.empty() || writeAt(file, 0, bytes.data(), bytes.size()) == FileError::None) &&
              truncateFile(file, static_cast<int64_t>(bytes.size())) == FileError::None;
    closeFile(file);
    return ok;
}

}  // namespace

void pauseAfterWrites(uint32_t milliseconds) { writePause.store(milliseconds); }

void haltAfterWrites(int64_t n) {
    writesSeen.store(0);
    haltHit.store(false);
    haltAfter.store(n);
}

bool haltReached() { return haltHit.load(); }

// The nth later call of that kind fails, and only that one. With nth 3, calls 1 and 2 bring the
// counter to 2 and then 1, call 3 fails, and later calls pass.
void injectFault(FaultKind kind, int64_t nth) { countdown[static_cast<int>(kind)].store(nth); }

bool faultPending(FaultKind kind) { return countdown[static_cast<int>(kind)].load() > 0; }

void clearFaults() {
    for (auto& c : countdown) c.store(0);
}

FileCallCounts fileCallCounts() {
    auto made = [](FaultKind kind) { return callsMade[static_cast<int>(kind)].load(std::memory_order_relaxed); };
    FileCallCounts counts;
    counts.reads = made(FaultKind::Read);
    counts.writes = made(FaultKind::Write);
    counts.cuts = made(FaultKind::Truncate);
    counts.flushes = made(FaultKind::Flush);
    return counts;
}

void powerCutAfterWrites(int64_t n) {
    PowerCut& p = power();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.reset();
    // Files opened before this call are not in openFiles. Their writes are not recorded, but
    // noteWrite and noteCut still count them towards the cut. With n of 0 or less, only
    // powerCutNow switches the power off.
    p.cutAt = n;
    p.off.store(false);
    p.watching.store(true);
}

void powerCutNow() { power().off.store(true); }

bool powerCutReached() { return power().off.load(); }

// The result has one entry per piece, holding its change's index. For a Create followed by a
// two-sector write it is {0, 1, 1}. restoreAfterPowerCut takes a kept flag for each entry, in the
// same order.
std::vector<int64_t> powerCutPieces() {
    PowerCut& p = power();
    std::lock_guard<std::mutex> lock(p.mutex);
    std::vector<int64_t> pieces;
    for (size_t c = 0; c < p.changes.size(); ++c)
        pieces.insert(pieces.end(), p.changes[c].pieces(), static_cast<int64_t>(c));
    return pieces;
}

bool restoreAfterPowerCut(const std::vector<bool>& kept) {
    PowerCut& p = power();
    std::lock_guard<std::mutex> lock(p.mutex);
    // Watching stops before the size check, so a mismatched kept vector still ends the recording.
    // In that case no file is touched. The record itself is cleared only by endPowerCut or the
    // next powerCutAfterWrites.
    p.watching.store(false);
    p.off.store(false);
    std::vector<int64_t> firstPiece;
    int64_t pieces = 0;
    for (const Change& change : p.changes) {
        firstPiece.push_back(pieces);
        pieces += change.pieces();
    }
    if (static_cast<int64_t>(kept.size()) != pieces) return false;
    std::map<std::string, int> names = p.durableNames;
    // A name change is kept by its single piece. Kept ones are replayed in order onto the durable
    // names.
    for (size_t c = 0; c < p.changes.size(); ++c)
        if (p.changes[c].namesFile() && kept[static_cast<size_t>(firstPiece[c])]) applyName(names, p.changes[c]);
    bool ok = true;
    // Every name ever seen is settled. A name absent after the replay is deleted if it exists, and
    // the others are rewritten with their inode's image.
    for (const std::string& path : p.paths) {
        auto it = names.find(path);
        if (it == names.end()) {
            if (fileInfo(path).exists && deleteFile(path) != FileError::None) ok = false;
            continue;
        }
        if (!rewrite(path, imageOf(p, it->second, firstPiece, kept))) ok = false;
    }
    return ok;
}

void endPowerCut() {
    PowerCut& p = power();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.watching.store(false);
    p.off.store(false);
    p.reset();
}

namespace faults {

bool shouldFail(FaultKind kind) {
    // Every call is counted, whether or not a fault is armed.
    callsMade[static_cast<int>(kind)].fetch_add(1, std::memory_order_relaxed);
    auto& c = countdown[static_cast<int>(kind)];
    if (c.load(std::memory_order_relaxed) <= 0) return false;
    return c.fetch_sub(1) == 1;
}

bool haltsWrite() {
    if (power().off.load(std::memory_order_relaxed)) return true;
    int64_t limit = haltAfter.load(std::memory_order_relaxed);
    if (limit <= 0) return false;
    // With a limit of 3, writes 1 to 3 pass and the fourth is the first halted.
    if (writesSeen.fetch_add(1) + 1 <= limit) return false;
    haltHit.store(true);
    return true;
}

bool halted() {
    if (power().off.load(std::memory_order_relaxed)) return true;
    int64_t limit = haltAfter.load(std::memory_order_relaxed);
    // Nothing is counted here. Once the limit's last write has passed, every other operation also
    // reports halted, before any further write arrives.
    if (limit <= 0 || writesSeen.load() < limit) return false;
    haltHit.store(true);
    return true;
}

bool watching() { return power().watching.load(std::memory_order_relaxed); }

void noteOpen(const std::string& path, NativeFile file, bool existed) {
    if (!watching()) return;
    PowerCut& p = power();
    std::lock_guard<std::mutex> lock(p.mutex);
    int inode = 0;
    auto it = p.names.find(path);
    // A name already known reuses its inode, so handles opened on the same name share one set of
    // bytes.
    if (it != p.names.end()) {
        inode = it->second;
    } else {
        inode = static_cast<int>(p.durable.size());
        p.durable.emplace_back();
        // If the read fails, the durable bytes stay empty.
        if (existed) {
            // First seen: what it holds now is taken as what the disk holds.
            int64_t length = 0;
            if (fileLength(file, &length) == FileError::None && length > 0) {
                std::vector<uint8_t>& bytes = p.durable.back();
                bytes.resize(static_cast<size_t>(length));
                if (readAt(file, 0, bytes.data(), bytes.size()) != FileError::None) bytes.clear();
            }
            p.durableNames[path] = inode;
        } else {
            Change change;
            change.kind = Change::Create;
            change.inode = inode;
            change.path = path;
            p.changes.push_back(change);
        }
        p.names[path] = inode;
        p.paths.insert(path);
    }
    // Handles are keyed by value, so a reused handle value takes the latest inode.
    p.openFiles[file.value] = inode;
}

void noteWrite(NativeFile file, int64_t offset, const void* bytes, size_t length) {
    if (uint32_t pause = writePause.load(std::memory_order_relaxed)) sleepMs(pause);
    // The pause applies even when nothing is being watched.
    if (!watching() || length == 0) return;
    PowerCut& p = power();
    std::lock_guard<std::mutex> lock(p.mutex);
    auto it = p.openFiles.find(file.value);
    if (it != p.openFiles.end()) {
        Change change;
        change.inode = it->second;
        change.offset = offset;
        change.bytes.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length);
        p.changes.push_back(std::move(change));
    }
    countWrite(p);
}

void noteCut(NativeFile file, int64_t length) {
    if (!watching()) return;
    PowerCut& p = power();
    std::lock_guard<std::mutex> lock(p.mutex);
    auto it = p.openFiles.find(file.value);
    if (it != p.openFiles.end()) {
        Change change;
        change.kind = Change::Cut;
        change.inode = it->second;
        change.offset = length;
        p.changes.push_back(change);
    }
    countWrite(p);
}

void noteFlush(NativeFile file) {
    if (!watching()) return;
    PowerCut& p = power();
    std::lock_guard<std::mutex> lock(p.mutex);
    auto it = p.openFiles.find(file.value);
    // A flush through an unknown handle is ignored. Otherwise all of the inode's pending data
    // changes are folded into its durable bytes in order and dropped. Name changes stay pending
    // until a folder flush.
    if (it == p.openFiles.end()) return;
    const int inode = it->second;
    std::vector<uint8_t>& bytes = p.durable[static_cast<size_t>(inode)];
    for (const Change& change : p.changes) {
        if (change.inode != inode || change.namesFile()) continue;
        if (change.kind == Change::Cut)
            bytes.resize(static_cast<size_t>(change.offset));
        else
            applyWrite(bytes, change.offset, change.bytes);
    }
    std::erase_if(p.changes, [&](const Change& c) { return c.inode == inode && !c.namesFile(); });
}

void noteFolderFlush(const std::string& path) {
    if (!watching()) return;
    PowerCut& p = power();
    std::lock_guard<std::mutex> lock(p.mutex);
    const std::string folder = folderOf(path);
    // Only name changes whose path, and for a Move also its target, lie in the folder holding path
    // are made durable. A move between folders is never made durable here.
    auto inFolder = [&](const Change& c) {
        return c.namesFile() && folderOf(c.path) == folder && (c.kind != Change::Move || folderOf(c.to) == folder);
    };
    for (const Change& change : p.changes)
        if (inFolder(change)) applyName(p.durableNames, change);
    std::erase_if(p.changes, inFolder);
}

void noteDelete(const std::string& path) {
    if (!watching()) return;
    PowerCut& p = power();
    std::lock_guard<std::mutex> lock(p.mutex);
    Change change;
    change.kind = Change::Delete;
    change.path = path;
    p.changes.push_back(change);
    // The inode's durable bytes stay, since the delete itself is unflushed. Handles still open on
    // it keep recording writes against it.
    p.names.erase(path);
    p.paths.insert(path);
}

void noteMove(const std::string& from, const std::string& to) {
    if (!watching()) return;
    PowerCut& p = power();
    std::lock_guard<std::mutex> lock(p.mutex);
    Change change;
    change.kind = Change::Move;
    change.path = from;
    change.to = to;
    p.changes.push_back(change);
    applyName(p.names, change);
    p.paths.insert(from);
    p.paths.insert(to);
}

void noteClose(NativeFile file) {
    if (!watching()) return;
    PowerCut& p = power();
    std::lock_guard<std::mutex> lock(p.mutex);
    // Later writes through this handle value are not recorded, but they still count towards the
    // cut.
    p.openFiles.erase(file.value);
}

}  // namespace faults
}  // namespace tarn::platform
