// Scratch folders and raw file helpers for tests (portable: std::filesystem).
#include "test_support.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <cstring>
#include <random>

#include "engine_state.h"
#include "file_layer.h"
#include "operation.h"
#include "platform.h"

namespace fs = std::filesystem;

namespace tarn::test {

// The handle is taken apart step by step under the engine lock instead of being closed, a handle
// the engine does not know is ignored, and the signature is cleared before the object is freed.
void abandonHandle(DBFHANDLE handle) {
    ScopedEngineLock lock;
    DbfDatabase* db = validHandle(handle);
    if (!db) return;
    removeFromOpenTable(db);
    releaseFileLock(db);
    closeDbFile(db->file);
    unregisterFile(db->fileNumber);
    std::memset(db->signature, 0, 4);
    delete db;
}

// The random number and the counter make names unlikely to clash across processes and within one;
// create_directory returns false for a folder that already exists, and the loop then tries a new
// name.
ScratchDir::ScratchDir() {
    static std::atomic<int> counter{0};
    std::random_device seed;
    fs::path base = fs::temp_directory_path() / "tarn-tests";
    fs::create_directories(base);
    for (;;) {
        fs::path candidate = base / ("t" + std::to_string(seed()) + "-" + std::to_string(counter++));
        if (fs::create_directory(candidate)) {
            path_ = candidate.string();
            break;
        }
    }
}

// Owner permissions are added first so that files a test made read-only are still removed, and the
// error_code forms keep the destructor from throwing.
ScratchDir::~ScratchDir() {
    std::error_code ignored;
    for (auto& entry : fs::recursive_directory_iterator(path_, ignored))
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

std::string ScratchDir::file(const std::string& name) const { return (fs::path(path_) / name).string(); }

// A missing or unreadable file gives an empty vector.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Returns -1 when the file is missing or its size cannot be read.
int64_t fileSize(const std::string& path) {
    std::error_code error;
    auto size = fs::file_size(path, error);
    return error ? -1 : static_cast<int64_t>(size);
}

int64_t le64(const std::vector<uint8_t>& bytes, size_t offset) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | bytes.at(offset + static_cast<size_t>(i));
    return static_cast<int64_t>(v);
}

void putLe64(std::vector<uint8_t>& bytes, size_t offset, int64_t value) {
    for (int i = 0; i < 8; ++i)
        bytes.at(offset + static_cast<size_t>(i)) = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
}

// Opening for input and output keeps the file from being truncated; the file must already exist,
// and only the given bytes change.
void patchFile(const std::string& path, int64_t offset, const std::vector<uint8_t>& bytes) {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(offset);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

int32_t takeError() {
    int32_t code = dbfGetError();
    dbfClearError();
    return code;
}

}  // namespace tarn::test

namespace tarn::test {

namespace {
// Counts the failed checks so far in this process, and probeResult reads it.
int probeFailures = 0;
}  // namespace

void probeCheck(bool ok, const char* what) {
    if (ok) return;
    // Prints the pending error code without clearing it.
    std::printf("FAILED: %s (error %d)\n", what, dbfGetError());
    ++probeFailures;
}

int probeResult() {
    if (probeFailures == 0) std::printf("OK\n");
    return probeFailures == 0 ? 0 : 1;
}

ClockGuard::~ClockGuard() { platform::setClockForTesting(0); }

// The destructor turns the switch off rather than restoring its earlier value, so when an inner
// guard ends, the switch goes off for an outer guard too.
CompatibilityModeGuard::CompatibilityModeGuard() { engine().compatibilityMode = true; }
CompatibilityModeGuard::~CompatibilityModeGuard() { engine().compatibilityMode = false; }

}  // namespace tarn::test
