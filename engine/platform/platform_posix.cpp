// POSIX implementation of the platform layer (Linux). Windows file sharing is modelled with
// flock: no sharing takes an exclusive lock, read-write sharing a shared one. Byte-range
// locks are open-file-description locks, so they are per open file, as on Windows.
#include "platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>
#include <pwd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform_faults.h"

namespace tarn::platform {

namespace {

// Maps an errno value onto the engine's FileError classes: 0 gives None, and any value not listed
// falls to Other. EWOULDBLOCK counts as a refusal of access, in line with the sharing modes that
// flock models.
FileError fromErrno(int error) {
    switch (error) {
        case 0:
            return FileError::None;
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case EINVAL:
            return FileError::NotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case EEXIST:
        case EWOULDBLOCK:
        case EISDIR:
            return FileError::AccessDenied;
        case EBADF:
            return FileError::InvalidHandle;
        case ENOSPC:
        case EIO:
        case EDQUOT:
        case EFBIG:
            return FileError::DiskFull;
        case EMFILE:
        case ENFILE:
            return FileError::TooManyFiles;
        case ENOMEM:
            return FileError::OutOfMemory;
        default:
            return FileError::Other;
    }
}

// On this platform the NativeFile value holds the descriptor itself, so an unopened file gives -1.
int fd(NativeFile file) { return static_cast<int>(file.value); }

}  // namespace

FileError openFile(const std::string& path, FileAccess access, FileSharing sharing, bool create, NativeFile* file,
                   bool* gotWrite) {
    // The output is cleared before any check, so every failure leaves an invalid file behind.
    file->value = -1;
    // Empty names and names of PATH_MAX bytes or more are refused as NotFound before any system
    // call.
    if (path.empty() || path.size() >= PATH_MAX) return FileError::NotFound;
    // While the halt or power-cut seam has stopped the process, an open that may create fails with
    // Other; a plain open still goes through.
    if (create && faults::halted()) return FileError::Other;
    // Whether the name existed before this open only matters to the power-cut record, where a new
    // name stays unflushed until its folder is flushed; without a watcher the stat is skipped.
    const bool existed = faults::watching() && fileInfo(path).exists;
    // O_CREAT without O_EXCL also opens an existing file, so create behaves like Windows
    // OPEN_ALWAYS. The umask filters the 0666 mode.
    int flags = O_CLOEXEC | (create ? O_CREAT : 0);
    bool write = access == FileAccess::ReadWrite;
    int handle = ::open(path.c_str(), flags | (write ? O_RDWR : O_RDONLY), 0666);
    // Only the permission refusals trigger the read-only retry. A file without write permission
    // opens read-only and reports gotWrite false, while ENOENT is returned at once.
    if (handle < 0 && write && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        write = false;
        handle = ::open(path.c_str(), flags | O_RDONLY, 0666);
    }
    if (handle < 0) return fromErrno(errno);
    struct stat st {};
    // A directory opens fine with O_RDONLY on POSIX, so it is refused here as AccessDenied and its
    // descriptor closed.
    if (fstat(handle, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(handle);
        return FileError::AccessDenied;
    }
    // flock locks belong to the open file description, so two opens of one file conflict even
    // within this process. LOCK_NB turns a conflicting lock into an immediate AccessDenied, as a
    // Windows sharing violation would be.
    int mode = sharing == FileSharing::None ? LOCK_EX : LOCK_SH;
    if (flock(handle, mode | LOCK_NB) != 0) {
        ::close(handle);
        return FileError::AccessDenied;
    }
    // The descriptor is published and noted only after the lock is held, so the record never sees
    // a file that was closed again here.
    file->value = handle;
    if (gotWrite) *gotWrite = write;
    faults::noteOpen(path, *file, existed);
    return FileError::None;
}

void closeFile(NativeFile file) {
    // Closing an invalid file is a no-op. noteClose runs before close because the kernel may hand
    // the same descriptor number to the next open.
    if (!file.valid()) return;
    faults::noteClose(file);
    ::close(fd(file));
}

FileError readAt(NativeFile file, int64_t offset, void* buffer, size_t length) {
    // The injected fault is counted before any check, so an armed read fails even at a negative
    // offset.
    if (faults::shouldFail(FaultKind::Read)) return FileError::DiskFull;
    if (offset < 0) return FileError::PastEnd;
    auto* out = static_cast<char*>(buffer);
    // pread may return fewer bytes than asked, so the loop advances and asks again. EINTR retries
    // the same chunk.
    while (length > 0) {
        ssize_t got = pread(fd(file), out, length, offset);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fromErrno(errno);
        }
        // End of file before the buffer is full is PastEnd, even after some bytes were copied. For
        // example, reading 50 bytes at 80 from a 100-byte file copies 20, then gets 0.
        if (got == 0) return FileError::PastEnd;
        out += got;
        offset += got;
        length -= static_cast<size_t>(got);
    }
    return FileError::None;
}

FileError writeAt(NativeFile file, int64_t offset, const void* buffer, size_t length) {
    // An armed write fault fails the call before the halt seam counts it as one of its n writes.
    if (faults::shouldFail(FaultKind::Write)) return FileError::DiskFull;
    if (faults::haltsWrite()) return FileError::Other;
    if (offset < 0) return FileError::PastEnd;
    auto* in = static_cast<const char*>(buffer);
    // The loop advances offset and length, so the original range is kept for the power-cut record.
    const int64_t start = offset;
    const size_t total = length;
    while (length > 0) {
        ssize_t put = pwrite(fd(file), in, length, offset);
        if (put < 0) {
            if (errno == EINTR) continue;
            // A failure part way returns without noting the write.
            return fromErrno(errno);
        }
        in += put;
        offset += put;
        length -= static_cast<size_t>(put);
    }
    faults::noteWrite(file, start, buffer, total);
    return FileError::None;
}

FileError fileLength(NativeFile file, int64_t* length) {
    struct stat st {};
    // st_size of the open descriptor, so a rename or deletion of the name does not change the
    // answer.
    if (fstat(fd(file), &st) != 0) return fromErrno(errno);
    *length = st.st_size;
    return FileError::None;
}

FileError truncateFile(NativeFile file, int64_t length) {
    if (faults::shouldFail(FaultKind::Truncate)) return FileError::DiskFull;
    if (faults::haltsWrite()) return FileError::Other;
    // ftruncate shortens or, past the end, extends the file with zeros; the record is told only on
    // success.
    if (ftruncate(fd(file), length) != 0) return fromErrno(errno);
    faults::noteCut(file, length);
    return FileError::None;
}

FileError flushFile(NativeFile file) {
    if (faults::shouldFail(FaultKind::Flush)) return FileError::DiskFull;
    // halted() does not count the call, so flushes never use up any of the n writes the halt seam
    // allows.
    if (faults::halted()) return FileError::Other;
    // fdatasync makes the data and the size needed to read it back durable, without waiting for
    // timestamps.
    if (fdatasync(fd(file)) != 0) return fromErrno(errno);
    faults::noteFlush(file);
    return FileError::None;
}

FileError flushFolderOf(const std::string& path) {
    if (faults::shouldFail(FaultKind::Flush)) return FileError::DiskFull;
    if (faults::halted()) return FileError::Other;
    const size_t slash = path.find_last_of('/');
    // The folder is the text before the last slash: "db/a.dat" gives "db", "/a.dat" gives "/", and
    // "a.dat" gives ".".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return fromErrno(errno);
    const int rc = fsync(descriptor);
    // errno is saved before close, which may overwrite it.
    const int error = errno;
    ::close(descriptor);
    if (rc != 0) return fromErrno(error);
    // The file's path, not its folder, is noted, so the record can tell which names became
    // durable.
    faults::noteFolderFlush(path);
    return FileError::None;
}

int64_t systemHandleValue(NativeFile file) { return file.value; }

FileError fileIdentity(NativeFile file, uint64_t* identity) {
    struct stat st {};
    if (fstat(fd(file), &st) != 0) return fromErrno(errno);
    // Device and file number are mixed into one 64-bit value.
    uint64_t value = (static_cast<uint64_t>(st.st_dev) * 0x9E3779B97F4A7C15ULL) ^ static_cast<uint64_t>(st.st_ino);
    // File numbers are handed out again as soon as a file is deleted; the birth time (where the
    // file system keeps one) tells a new file under a reused number apart.
    struct statx sx {};
    if (statx(fd(file), "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
        // The birth time in nanoseconds: 2 s and 5 ns give 2,000,000,005. It is mixed in only when
        // statx reports one, so on file systems without birth times the identity rests on device
        // and file number alone.
        uint64_t born = static_cast<uint64_t>(sx.stx_btime.tv_sec) * 1000000000ULL + sx.stx_btime.tv_nsec;
        value = (value ^ born) * 0xBF58476D1CE4E5B9ULL;
    }
    *identity = value;
    return FileError::None;
}

FileError fileIdentityByName(const std::string& path, uint64_t* identity) {
    if (path.empty() || path.size() >= PATH_MAX) return FileError::NotFound;
    // A path descriptor: neither reads nor writes the file, nor takes part in its flock.
    int handle = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (handle < 0) return fromErrno(errno);
    FileError rc = fileIdentity(NativeFile{handle}, identity);
    ::close(handle);
    return rc;
}

// Tries at once, then every 2 ms until the sleeps add up to timeoutMs. With a timeout of 5 it
// tries at 0, 2, 4 and 6 ms of sleep and then gives up. A timeout of 0 means one try, and errors
// other than a held lock fail at once. The count is of sleeps, not of elapsed time.
bool lockRange(NativeFile file, uint64_t offset, uint64_t length, RangeLock kind, uint32_t timeoutMs) {
    struct flock request {};
    request.l_type = kind == RangeLock::Shared ? F_RDLCK : F_WRLCK;
    request.l_whence = SEEK_SET;
    request.l_start = static_cast<off_t>(offset);
    request.l_len = static_cast<off_t>(length);
    uint32_t waited = 0;
    for (;;) {
        if (fcntl(fd(file), F_OFD_SETLK, &request) == 0) return true;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
        if (waited >= timeoutMs) return false;
        sleepMs(2);
        waited += 2;
    }
}

void unlockRange(NativeFile file, uint64_t offset, uint64_t length) {
    struct flock request {};
    request.l_type = F_UNLCK;
    request.l_whence = SEEK_SET;
    request.l_start = static_cast<off_t>(offset);
    request.l_len = static_cast<off_t>(length);
    // The result is ignored; unlocking a range that holds no lock changes nothing.
    fcntl(fd(file), F_OFD_SETLK, &request);
}

FileInfo fileInfo(const std::string& path) {
    FileInfo info;
    struct stat st {};
    // stat follows symbolic links, so a link reports its target. An empty or missing name gives a
    // FileInfo with all flags false.
    if (path.empty() || stat(path.c_str(), &st) != 0) return info;
    info.exists = true;
    info.directory = S_ISDIR(st.st_mode);
    // Read-only only when no one has a write bit; ACLs and read-only mounts are not looked at.
    info.readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    return info;
}

std::string fullPathName(const std::string& path) {
    if (path.empty()) return path;
    std::string absolute = path;
    if (path[0] != '/') {
        char cwd[PATH_MAX];
        // When the working folder cannot be read, the input is returned unchanged.
        if (!getcwd(cwd, sizeof cwd)) return path;
        absolute = std::string(cwd) + "/" + path;
    }
    // Fold "." and ".." lexically, like GetFullPathName (the file need not exist).
    std::vector<std::string> parts;
    size_t start = 0;
    // The <= lets the last part, after the final slash, be read. Empty parts from "//" or a
    // trailing slash are dropped. "/a/./b/../c/" folds to "/a/c", and ".." at the root stays at
    // the root. Symbolic links are not resolved.
    while (start <= absolute.size()) {
        size_t end = absolute.find('/', start);
        if (end == std::string::npos) end = absolute.size();
        std::string part = absolute.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string result;
    for (const auto& part : parts) result += "/" + part;
    return result.empty() ? "/" : result;
}

FileError deleteFile(const std::string& path) {
    // A deletion counts as a write for the halt seam. unlink removes only the name; descriptors
    // already open keep the file.
    if (faults::haltsWrite()) return FileError::Other;
    if (unlink(path.c_str()) != 0) return fromErrno(errno);
    faults::noteDelete(path);
    return FileError::None;
}

FileError moveFile(const std::string& from, const std::string& to) {
    if (faults::haltsWrite()) return FileError::Other;
    struct stat st {};
    // rename would replace an existing target silently, so any existing name, even a dangling
    // link, is refused first as AccessDenied, as MoveFile does on Windows.
    if (lstat(to.c_str(), &st) == 0) return FileError::AccessDenied;
    if (rename(from.c_str(), to.c_str()) != 0) return fromErrno(errno);
    faults::noteMove(from, to);
    return FileError::None;
}

FileError setReadOnly(const std::string& path, bool readOnly) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return fromErrno(errno);
    mode_t mode = st.st_mode & 07777;
    // Making a file read-only clears all three write bits, and clearing it restores only the
    // owner's: 0664 becomes 0444 and then 0644.
    mode = readOnly ? (mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    if (chmod(path.c_str(), mode) != 0) return fromErrno(errno);
    return FileError::None;
}

std::string tempFileName(const std::string& folder, const std::string& prefix) {
    std::string pattern = folder;
    if (!pattern.empty() && pattern.back() != '/') pattern += '/';
    // Only the first three characters of the prefix are used, followed by the six characters that
    // mkstemp replaces.
    pattern += prefix.substr(0, 3) + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkstemp creates the file with mode 0600. It is closed at once but left on disk, empty, for
    // the caller to use by name.
    int handle = mkstemp(name.data());
    if (handle < 0) return "";
    ::close(handle);
    return name.data();
}

FileError openScratchFile(const std::string& folder, const std::string& prefix, NativeFile* file) {
    file->value = -1;
    // Scratch files are never noted to the power-cut record, but they cannot be made while the
    // process is halted.
    if (faults::halted()) return FileError::Other;
    const std::string where = folder.empty() ? std::string(".") : folder;
    // A file that never has a name, where the file system can make one; otherwise a named
    // file whose name goes at once.
    int handle = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (handle < 0) {
        std::string name = tempFileName(where, prefix);
        // tempFileName returns only a name, so errno still holds the failure of mkstemp.
        if (name.empty()) return fromErrno(errno);
        handle = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
        // errno is saved before unlink, which may overwrite it. The name goes whether or not the
        // open succeeded.
        int error = errno;
        unlink(name.c_str());
        if (handle < 0) return fromErrno(error);
    }
    file->value = handle;
    return FileError::None;
}

bool isNetworkPath(const std::string& folder) {
    struct statfs fs {};
    // A folder that statfs cannot reach counts as local.
    if (statfs(folder.empty() ? "." : folder.c_str(), &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0x6969:      // NFS
        case 0xFF534D42:  // CIFS
        case 0xFE534D42:  // SMB2
        case 0x517B:      // SMB
        case 0x564C:      // NCP
        case 0x65735546:  // FUSE (sshfs and the like)
        case 0x47504653:  // GPFS
        case 0x5346414F:  // AFS
        case 0x00C36400:  // Ceph
            return true;
        default:
            return false;
    }
}

FileError appendToFile(const std::string& path, const std::string& text) {
    int handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (handle < 0) return fromErrno(errno);
    FileError result = FileError::None;
    // An armed Write fault is counted here, but the halt seam is not consulted and nothing is
    // noted. A short write counts as DiskFull.
    if (faults::shouldFail(FaultKind::Write) || ::write(handle, text.data(), text.size()) != (ssize_t)text.size())
        result = FileError::DiskFull;
    ::close(handle);
    return result;
}

struct RecursiveMutex {
    pthread_mutex_t mutex;
};

RecursiveMutex* createRecursiveMutex() {
    auto* m = new RecursiveMutex;
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // The recursive type lets a thread lock again a mutex it already holds; each lock needs its
    // own unlock.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    return m;
}

void lockMutex(RecursiveMutex* mutex) { pthread_mutex_lock(&mutex->mutex); }
void unlockMutex(RecursiveMutex* mutex) { pthread_mutex_unlock(&mutex->mutex); }

struct Thread {
    std::thread thread;
};

// std::thread reports a failure to start by throwing, not by a null result.
Thread* startThread(ThreadProc proc, void* argument) { return new Thread{std::thread(proc, argument)}; }

void joinThread(Thread* thread) {
    if (!thread) return;
    // A null thread is ignored. The thread is joined before its object is freed.
    if (thread->thread.joinable()) thread->thread.join();
    delete thread;
}

void sleepMs(uint32_t milliseconds) {
    struct timespec request {
        // 1500 ms gives 1 s and 500,000,000 ns.
        static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L
    };
    // nanosleep writes the time left into request, so an interrupted sleep resumes for the rest
    // only.
    while (nanosleep(&request, &request) != 0 && errno == EINTR) {
    }
}

namespace {
// 0 means no fixed clock, so 0 itself cannot be set as a test time.
std::atomic<int64_t> testClock{0};
constexpr int64_t kUnixEpochAsFileTime = 116444736000000000LL;
}  // namespace

int64_t systemTimeAsFileTime() {
    int64_t fixed = testClock.load();
    if (fixed != 0) return fixed;
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    // Seconds become 100-ns units: tv_sec 1 and tv_nsec 500 add 10,000,000 + 5 to the epoch.
    return kUnixEpochAsFileTime + static_cast<int64_t>(now.tv_sec) * 10000000LL + now.tv_nsec / 100;
}

int64_t fileTimeToLocal(int64_t utc) {
    time_t seconds = static_cast<time_t>((utc - kUnixEpochAsFileTime) / 10000000LL);
    struct tm local {};
    if (!localtime_r(&seconds, &local)) return utc;
    // tm_gmtoff is in seconds east of UTC, taken at that moment, so daylight saving at that date
    // applies: +3600 adds 36,000,000,000 units. If the conversion fails, utc is returned
    // unchanged.
    return utc + static_cast<int64_t>(local.tm_gmtoff) * 10000000LL;
}

uint32_t tickCount() {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Milliseconds of a monotonic clock, cut to 32 bits, so the count wraps after 2^32 ms, about
    // 49.7 days, as GetTickCount does.
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                 static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

void setClockForTesting(int64_t fileTime) { testClock.store(fileTime); }

// No calendar conversion in the OS here: the engine's own rules apply.
bool osSystemTimeToFileTime(const uint16_t*, int64_t*, bool* supported) {
    *supported = false;
    return false;
}
bool osFileTimeToSystemTime(int64_t, uint16_t*, bool* supported) {
    *supported = false;
    return false;
}

std::string userName() {
    struct passwd* entry = getpwuid(getuid());
    // The account of the real user id comes first, then USER, then "".
    if (entry && entry->pw_name) return entry->pw_name;
    const char* name = getenv("USER");
    return name ? name : "";
}

std::string computerName() {
    char name[256] = {};
    // Passing one byte less than the buffer keeps a terminating zero even when gethostname
    // truncates.
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

std::string modulePath() {
    char path[PATH_MAX] = {};
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink does not add a terminating zero, so the length it returns bounds the string; a
    // failure gives "".
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

// RTLD_NOW resolves every symbol at load, so a library with a missing dependency fails here rather
// than at a later call.
void* loadLibrary(const std::string& name) { return dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* librarySymbol(void* library, const char* name) { return library ? dlsym(library, name) : nullptr; }

bool isCodeAddress(const void* address) {
    if (!address) return false;
    // An address is code when it lies in an executable mapping of this process.
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps) return false;
    auto target = reinterpret_cast<uintptr_t>(address);
    bool executable = false;
    char line[512];
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long start = 0, end = 0;
        char perms[5] = {};
        // Each line begins "start-end perms"; lines in any other form are skipped.
        if (std::sscanf(line, "%lx-%lx %4s", &start, &end, perms) != 3) continue;
        if (target >= start && target < end) {
            // The first mapping that holds the address decides: its third permission character is
            // 'x' for executable.
            executable = perms[2] == 'x';
            break;
        }
    }
    std::fclose(maps);
    return executable;
}

// Nothing is queried: a zero length counts as readable at any address, and any non-null address
// counts as readable.
bool isReadableMemory(const void* address, size_t length) { return address != nullptr || length == 0; }

}  // namespace tarn::platform

namespace tarn::platform {
// There is no BSTR here; the variable is left as it is.
void replaceAnsiBstr(void**, const char*, size_t) {}
}  // namespace tarn::platform

namespace tarn::platform {
// No windows here: none exists, and messages go nowhere.
bool windowExists(void*) { return false; }
void sendWindowMessage(void*, uint32_t, uintptr_t, intptr_t) {}
}  // namespace tarn::platform

namespace tarn::platform {
// The versioned runtime name is tried first, then the unversioned development link.
std::vector<std::string> compressionLibraryNames() { return {"libz.so.1", "libz.so"}; }
}  // namespace tarn::platform

namespace tarn::platform {
bool osFormatMoment(uint32_t, const uint16_t*, const char*, bool, std::string*, bool* supported) {
    *supported = false;
    return false;
}
// There is no hidden attribute here, so the call succeeds and changes nothing.
FileError setHidden(const std::string&, bool) { return FileError::None; }
}  // namespace tarn::platform
