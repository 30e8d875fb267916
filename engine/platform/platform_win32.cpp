// Win32 implementation of the platform layer: kernel32 files with the engine's sharing modes,
// LockFileEx ranges, critical sections, threads, clocks and identity.
#include "platform.h"

#include <windows.h>

#include <atomic>
#include <vector>

#include "platform_faults.h"

namespace tarn::platform {

namespace {

// Maps a Win32 error code onto the engine's FileError classes, so the engine sees the same classes
// as on POSIX. ERROR_SUCCESS gives None, and codes not listed fall to Other. Sharing and lock
// violations count as AccessDenied, and media and device errors as DiskFull.
FileError fromWinError(DWORD error) {
    switch (error) {
        case ERROR_SUCCESS:
            return FileError::None;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
            return FileError::NotFound;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
        case ERROR_WRITE_PROTECT:
            return FileError::AccessDenied;
        case ERROR_INVALID_HANDLE:
            return FileError::InvalidHandle;
        case ERROR_HANDLE_EOF:
            return FileError::PastEnd;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case ERROR_NOT_READY:
        case ERROR_CRC:
        case ERROR_SECTOR_NOT_FOUND:
        case ERROR_WRITE_FAULT:
        case ERROR_READ_FAULT:
        case ERROR_GEN_FAILURE:
        case ERROR_IO_DEVICE:
            return FileError::DiskFull;
        case ERROR_TOO_MANY_OPEN_FILES:
            return FileError::TooManyFiles;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return FileError::OutOfMemory;
        default:
            return FileError::Other;
    }
}

// On this platform the NativeFile value holds the HANDLE, so INVALID_HANDLE_VALUE (-1) reads as
// not valid.
HANDLE h(NativeFile file) { return reinterpret_cast<HANDLE>(file.value); }

OVERLAPPED overlappedAt(uint64_t offset) {
    OVERLAPPED o{};
    // The 64-bit offset is split into the two halves OVERLAPPED carries: 0x100000010 gives Offset
    // 0x10 and OffsetHigh 1. ReadFile and WriteFile then use this position instead of the file
    // pointer.
    o.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    o.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return o;
}

}  // namespace

FileError openFile(const std::string& path, FileAccess access, FileSharing sharing, bool create, NativeFile* file,
                   bool* gotWrite) {
    file->value = -1;
    // ANSI paths of MAX_PATH characters or more are refused as NotFound before any system call.
    if (path.empty() || path.size() >= MAX_PATH) return FileError::NotFound;
    // While the halt or power-cut seam has stopped the process, an open that may create fails with
    // Other.
    if (create && faults::halted()) return FileError::Other;
    // Whether the name existed matters only to the power-cut record, which keeps a new name
    // unflushed until its folder is flushed; without a watcher the lookup is skipped.
    const bool existed = faults::watching() && fileInfo(path).exists;
    // Share mode 0 makes every other open of the file fail with a sharing violation, which maps to
    // AccessDenied, in this process or any other.
    DWORD share = sharing == FileSharing::ReadWrite ? (FILE_SHARE_READ | FILE_SHARE_WRITE) : 0;
    // OPEN_ALWAYS opens an existing file or creates a new one, so create never fails because the
    // file is already there.
    DWORD disposition = create ? OPEN_ALWAYS : OPEN_EXISTING;
    bool write = access == FileAccess::ReadWrite;
    HANDLE handle = CreateFileA(path.c_str(), write ? (GENERIC_READ | GENERIC_WRITE) : GENERIC_READ, share, nullptr,
                                disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Only ERROR_ACCESS_DENIED triggers the read-only retry; gotWrite then reports false.
    if (handle == INVALID_HANDLE_VALUE && write && GetLastError() == ERROR_ACCESS_DENIED) {
        write = false;
        handle = CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (handle == INVALID_HANDLE_VALUE) return fromWinError(GetLastError());
    file->value = reinterpret_cast<intptr_t>(handle);
    if (gotWrite) *gotWrite = write;
    // The open is noted only once it has succeeded, with the name as given and whether it existed
    // before.
    faults::noteOpen(path, *file, existed);
    return FileError::None;
}

void closeFile(NativeFile file) {
    if (!file.valid()) return;
    // Closing an invalid file is a no-op. The record drops the handle before it is closed and can
    // be handed out again.
    faults::noteClose(file);
    CloseHandle(h(file));
}

FileError readAt(NativeFile file, int64_t offset, void* buffer, size_t length) {
    // The injected fault is counted before any check, so an armed read fails even at a negative
    // offset.
    if (faults::shouldFail(FaultKind::Read)) return FileError::DiskFull;
    if (offset < 0) return FileError::PastEnd;
    auto* out = static_cast<char*>(buffer);
    while (length > 0) {
        // ReadFile takes a DWORD length, so reads go in pieces of at most 1 GiB: a 3 GiB read
        // takes three calls.
        DWORD chunk = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
        OVERLAPPED o = overlappedAt(static_cast<uint64_t>(offset));
        DWORD got = 0;
        if (!ReadFile(h(file), out, chunk, &got, &o)) {
            DWORD error = GetLastError();
            // A positioned read past the end reports ERROR_HANDLE_EOF; a read that reaches the end
            // returns 0 bytes. Both give PastEnd, even after some bytes were copied.
            return error == ERROR_HANDLE_EOF ? FileError::PastEnd : fromWinError(error);
        }
        if (got == 0) return FileError::PastEnd;
        out += got;
        offset += got;
        length -= got;
    }
    return FileError::None;
}

FileError writeAt(NativeFile file, int64_t offset, const void* buffer, size_t length) {
    if (faults::shouldFail(FaultKind::Write)) return FileError::DiskFull;
    // An armed write fault fails the call before the halt seam counts it as one of its n writes.
    if (faults::haltsWrite()) return FileError::Other;
    if (offset < 0) return FileError::PastEnd;
    auto* in = static_cast<const char*>(buffer);
    // The loop advances offset and length, so the original range is kept for the power-cut record.
    const int64_t start = offset;
    const size_t total = length;
    while (length > 0) {
        DWORD chunk = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
        OVERLAPPED o = overlappedAt(static_cast<uint64_t>(offset));
        DWORD put = 0;
        if (!WriteFile(h(file), in, chunk, &put, &o)) return fromWinError(GetLastError());
        // A write that puts no bytes would repeat forever, so it ends the loop as DiskFull.
        if (put == 0) return FileError::DiskFull;
        in += put;
        offset += put;
        length -= put;
    }
    faults::noteWrite(file, start, buffer, total);
    return FileError::None;
}

FileError fileLength(NativeFile file, int64_t* length) {
    LARGE_INTEGER size{};
    // The size of the open handle, as a 64-bit value.
    if (!GetFileSizeEx(h(file), &size)) return fromWinError(GetLastError());
    *length = size.QuadPart;
    return FileError::None;
}

FileError truncateFile(NativeFile file, int64_t length) {
    if (faults::shouldFail(FaultKind::Truncate)) return FileError::DiskFull;
    if (faults::haltsWrite()) return FileError::Other;
    LARGE_INTEGER position{};
    position.QuadPart = length;
    // The file is cut where its pointer stands, so the pointer is moved first. Positioned reads
    // and writes pass their own offsets, so the moved pointer affects nothing else here.
    // SetEndOfFile also extends the file when length lies past its end.
    if (!SetFilePointerEx(h(file), position, nullptr, FILE_BEGIN)) return fromWinError(GetLastError());
    if (!SetEndOfFile(h(file))) return fromWinError(GetLastError());
    faults::noteCut(file, length);
    return FileError::None;
}

FileError flushFile(NativeFile file) {
    if (faults::shouldFail(FaultKind::Flush)) return FileError::DiskFull;
    if (faults::halted()) return FileError::Other;
    // FlushFileBuffers writes the file's data and metadata to the disk; the record marks the file
    // flushed only on success.
    if (!FlushFileBuffers(h(file))) return fromWinError(GetLastError());
    faults::noteFlush(file);
    return FileError::None;
}

FileError flushFolderOf(const std::string& path) {
    // There is no system call and no injected Flush fault is counted. The note still tells the
    // power-cut record that the names in this folder are durable, as on POSIX.
    if (faults::halted()) return FileError::Other;
    faults::noteFolderFlush(path);
    return FileError::None;
}

// Only the low 32 bits of the handle are reported, zero-extended: a handle of 0x1A4 gives 420.
int64_t systemHandleValue(NativeFile file) { return static_cast<int64_t>(static_cast<uint32_t>(file.value)); }

FileError fileIdentity(NativeFile file, uint64_t* identity) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h(file), &info)) return fromWinError(GetLastError());
    // NTFS puts a sequence number into the high bits of the file index, so a file created in
    // a deleted one's place gets another index. The creation time is no help: a new file under
    // an old name can inherit it (tunnelling), and emulators derive it from the change time.
    uint64_t index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    *identity = (static_cast<uint64_t>(info.dwVolumeSerialNumber) * 0x9E3779B97F4A7C15ULL) ^ index;
    return FileError::None;
}

FileError fileIdentityByName(const std::string& path, uint64_t* identity) {
    if (path.empty() || path.size() >= MAX_PATH) return FileError::NotFound;
    // Attribute access only: sharing modes govern reading, writing and deleting, so a file that
    // another handle holds without sharing still answers.
    HANDLE handle =
        CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return fromWinError(GetLastError());
    FileError rc = fileIdentity(NativeFile{reinterpret_cast<intptr_t>(handle)}, identity);
    // The handle is closed whatever the result, and the result of fileIdentity is passed on.
    CloseHandle(handle);
    return rc;
}

bool lockRange(NativeFile file, uint64_t offset, uint64_t length, RangeLock kind, uint32_t timeoutMs) {
    // LOCKFILE_FAIL_IMMEDIATELY keeps each try from blocking; the loop supplies the timeout.
    DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (kind == RangeLock::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    uint32_t waited = 0;
    for (;;) {
        OVERLAPPED o = overlappedAt(offset);
        // The 64-bit length goes in as two DWORD halves, and the offset through OVERLAPPED.
        if (LockFileEx(h(file), flags, 0, static_cast<DWORD>(length), static_cast<DWORD>(length >> 32), &o))
            return true;
        DWORD error = GetLastError();
        // Only a held lock (or a pending answer) is waited out; any other error fails at once. The
        // retry runs every 2 ms until the sleeps add up to timeoutMs, so a timeout of 5 gives four
        // tries, and 0 gives one.
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return false;
        if (waited >= timeoutMs) return false;
        Sleep(2);
        waited += 2;
    }
}

void unlockRange(NativeFile file, uint64_t offset, uint64_t length) {
    OVERLAPPED o = overlappedAt(offset);
    // UnlockFileEx releases only a range that matches a locked one exactly, so callers pass the
    // offset and length they locked. The result is ignored.
    UnlockFileEx(h(file), 0, static_cast<DWORD>(length), static_cast<DWORD>(length >> 32), &o);
}

FileInfo fileInfo(const std::string& path) {
    FileInfo info;
    if (path.empty()) return info;
    WIN32_FIND_DATAA data{};
    // A directory search opens no handle on the file, so the sharing modes of other handles do not
    // block it.
    HANDLE find = FindFirstFileA(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return info;
    FindClose(find);
    info.exists = true;
    info.readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    info.directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return info;
}

std::string fullPathName(const std::string& path) {
    char buffer[2048] = {};
    // When the buffer is too small, GetFullPathName returns the size it needs. That failure, and
    // length 0, leave the input unchanged. Dot segments fold without the file having to exist.
    DWORD length = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
    if (length == 0 || length >= sizeof buffer) return path;
    return std::string(buffer, length);
}

FileError deleteFile(const std::string& path) {
    if (faults::haltsWrite()) return FileError::Other;
    // A deletion counts as a write for the halt seam. A file held open without FILE_SHARE_DELETE
    // fails with a sharing violation, which maps to AccessDenied.
    if (!DeleteFileA(path.c_str())) return fromWinError(GetLastError());
    faults::noteDelete(path);
    return FileError::None;
}

FileError moveFile(const std::string& from, const std::string& to) {
    if (faults::haltsWrite()) return FileError::Other;
    // MoveFileA refuses an existing target with ERROR_ALREADY_EXISTS, which maps to AccessDenied,
    // as the POSIX version does.
    if (!MoveFileA(from.c_str(), to.c_str())) return fromWinError(GetLastError());
    faults::noteMove(from, to);
    return FileError::None;
}

FileError setReadOnly(const std::string& path, bool readOnly) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return fromWinError(GetLastError());
    attributes = readOnly ? (attributes | FILE_ATTRIBUTE_READONLY) : (attributes & ~FILE_ATTRIBUTE_READONLY);
    // Clearing the flag from a file with no other attributes leaves 0, which is written as
    // FILE_ATTRIBUTE_NORMAL, the value that stands for no attributes.
    if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileAttributesA(path.c_str(), attributes)) return fromWinError(GetLastError());
    return FileError::None;
}

std::string tempFileName(const std::string& folder, const std::string& prefix) {
    char name[MAX_PATH + 16] = {};
    // A unique number of 0 makes the system choose the number and create the empty file, named
    // from the first three characters of the prefix and ending in .tmp. The name buffer must hold
    // MAX_PATH characters.
    if (GetTempFileNameA(folder.empty() ? "." : folder.c_str(), prefix.c_str(), 0, name) == 0) return "";
    return name;
}

FileError openScratchFile(const std::string& folder, const std::string& prefix, NativeFile* file) {
    file->value = -1;
    // Scratch files are not noted to the power-cut record, but they cannot be made while the
    // process is halted.
    if (faults::halted()) return FileError::Other;
    std::string name = tempFileName(folder, prefix);
    if (name.empty()) return fromWinError(GetLastError());
    // Until this open succeeds the file is empty; from then on the system deletes it when the
    // handle closes, the process's end included.
    HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    // If the reopen fails, the named file is removed so it does not remain. The error is read
    // before DeleteFileA can replace it.
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        DeleteFileA(name.c_str());
        return fromWinError(error);
    }
    file->value = reinterpret_cast<intptr_t>(handle);
    return FileError::None;
}

// Only DRIVE_REMOTE counts; any other answer, failures included, means local.
bool isNetworkPath(const std::string& folder) { return GetDriveTypeA(folder.c_str()) == DRIVE_REMOTE; }

FileError appendToFile(const std::string& path, const std::string& text) {
    // FILE_APPEND_DATA access sends every write to the current end of the file, and the sharing
    // lets other writers append at the same time.
    HANDLE handle = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return fromWinError(GetLastError());
    DWORD put = 0;
    FileError result = FileError::None;
    // An armed Write fault is counted here, but the halt seam is not consulted and nothing is
    // noted. A short or failed write counts as DiskFull.
    if (faults::shouldFail(FaultKind::Write) ||
        !WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &put, nullptr) || put != text.size())
        result = FileError::DiskFull;
    CloseHandle(handle);
    return result;
}

struct RecursiveMutex {
    CRITICAL_SECTION section;
};

RecursiveMutex* createRecursiveMutex() {
    auto* m = new RecursiveMutex;
    // A critical section may be entered again by the thread that holds it; each entry needs its
    // own leave.
    InitializeCriticalSection(&m->section);
    return m;
}

void lockMutex(RecursiveMutex* mutex) { EnterCriticalSection(&mutex->section); }
void unlockMutex(RecursiveMutex* mutex) { LeaveCriticalSection(&mutex->section); }

struct Thread {
    // proc and argument are kept with the handle because threadStart receives only this object.
    HANDLE handle;
    ThreadProc proc;
    void* argument;
};

namespace {
// Adapts the engine's thread procedure to the signature CreateThread expects; the thread's exit
// code is always 0.
DWORD WINAPI threadStart(LPVOID parameter) {
    auto* thread = static_cast<Thread*>(parameter);
    thread->proc(thread->argument);
    return 0;
}
}  // namespace

Thread* startThread(ThreadProc proc, void* argument) {
    auto* thread = new Thread{nullptr, proc, argument};
    // proc and argument are set before CreateThread, so the new thread never reads a field that is
    // still being written. handle is read only by joinThread.
    thread->handle = CreateThread(nullptr, 0, threadStart, thread, 0, nullptr);
    if (!thread->handle) {
        delete thread;
        return nullptr;
    }
    return thread;
}

void joinThread(Thread* thread) {
    if (!thread) return;
    // Waits for the thread to end, then releases the handle and the object. A null thread is
    // ignored.
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    delete thread;
}

void sleepMs(uint32_t milliseconds) { Sleep(milliseconds); }
namespace {
// 0 means no fixed clock, so 0 itself cannot be set as a test time.
std::atomic<int64_t> testClock{0};

int64_t fromFileTime(const FILETIME& ft) {
    // The two DWORD halves of a FILETIME are joined into one 64-bit count of 100-ns units.
    return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}
FILETIME toFileTime(int64_t value) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(value) & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(value) >> 32);
    return ft;
}
}  // namespace

int64_t systemTimeAsFileTime() {
    int64_t fixed = testClock.load();
    if (fixed != 0) return fixed;
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return fromFileTime(ft);
}

int64_t fileTimeToLocal(int64_t utc) {
    FILETIME in = toFileTime(utc), out;
    // FileTimeToLocalFileTime applies the time-zone bias in force now, not the one in force at
    // that date. If the conversion fails, utc is returned unchanged.
    if (!FileTimeToLocalFileTime(&in, &out)) return utc;
    return fromFileTime(out);
}

// Milliseconds since the system started, wrapping at 2^32.
uint32_t tickCount() { return GetTickCount(); }
void setClockForTesting(int64_t fileTime) { testClock.store(fileTime); }

bool osSystemTimeToFileTime(const uint16_t fields[8], int64_t* fileTime, bool* supported) {
    *supported = true;
    // The fields fill the SYSTEMTIME members in their declared order. SystemTimeToFileTime ignores
    // the day of the week, and invalid fields make it fail.
    SYSTEMTIME st{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6], fields[7]};
    FILETIME ft;
    if (!SystemTimeToFileTime(&st, &ft)) return false;
    *fileTime = fromFileTime(ft);
    return true;
}

bool osFileTimeToSystemTime(int64_t fileTime, uint16_t fields[8], bool* supported) {
    *supported = true;
    FILETIME ft = toFileTime(fileTime);
    SYSTEMTIME st;
    if (!FileTimeToSystemTime(&ft, &st)) return false;
    const WORD values[8] = {st.wYear, st.wMonth,  st.wDayOfWeek, st.wDay,
                            st.wHour, st.wMinute, st.wSecond,    st.wMilliseconds};
    // Copies the SYSTEMTIME members back in the same order the fields array uses, day of the week
    // included.
    for (int i = 0; i < 8; ++i) fields[i] = values[i];
    return true;
}

std::string userName() {
    char name[256] = {};
    DWORD size = sizeof name;
    // size goes in as the buffer size and comes back as the count used; a failure gives "".
    if (!GetUserNameA(name, &size)) return "";
    return name;
}

std::string computerName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    if (!GetComputerNameA(name, &size)) return "";
    return name;
}

std::string modulePath() {
    char path[MAX_PATH] = {};
    // A null module names the program file. The returned length bounds the string, so a failure,
    // which returns 0, gives "".
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::string(path, length);
}

// The HMODULE is handed out as an opaque pointer; librarySymbol takes it back.
void* loadLibrary(const std::string& name) { return reinterpret_cast<void*>(LoadLibraryA(name.c_str())); }

void* librarySymbol(void* library, const char* name) {
    if (!library) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

bool isCodeAddress(const void* address) {
    if (!address) return false;
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(address, &info, sizeof info) == 0) return false;
    if (info.State != MEM_COMMIT) return false;
    DWORD executable = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    // The address is code when its region is committed and carries any of the execute protections.
    return (info.Protect & executable) != 0;
}

bool isReadableMemory(const void* address, size_t length) {
    if (length == 0) return true;
    if (!address) return false;
    auto* p = static_cast<const char*>(address);
    const char* end = p + length;
    // Each query describes a whole region with the same state and protection, so the walk jumps
    // region by region. Ten bytes across a page boundary between two regions check both. A region
    // that is not committed, or is marked no-access or guard, makes the range unreadable.
    while (p < end) {
        MEMORY_BASIC_INFORMATION info{};
        if (VirtualQuery(p, &info, sizeof info) == 0 || info.State != MEM_COMMIT) return false;
        if (info.Protect & (PAGE_NOACCESS | PAGE_GUARD)) return false;
        p = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
    }
    return true;
}

}  // namespace tarn::platform

#include <oleauto.h>

namespace tarn::platform {
void replaceAnsiBstr(void** variable, const char* text, size_t length) {
    if (!variable) return;
    // SysAllocStringByteLen copies the bytes as they are, without conversion to wide characters.
    // The new string is made before the old one is freed.
    BSTR fresh = SysAllocStringByteLen(text, static_cast<UINT>(length));
    if (*variable) SysFreeString(static_cast<BSTR>(*variable));
    *variable = fresh;
}
}  // namespace tarn::platform

namespace tarn::platform {
// A null window does not exist; otherwise IsWindow decides.
bool windowExists(void* window) { return window && IsWindow(static_cast<HWND>(window)); }
void sendWindowMessage(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // SendMessageA returns only after the window procedure has handled the message.
    SendMessageA(static_cast<HWND>(window), message, wParam, lParam);
}
}  // namespace tarn::platform

namespace tarn::platform {
// A single name, looked up through the normal DLL search.
std::vector<std::string> compressionLibraryNames() { return {"ZLIB.DLL"}; }
}  // namespace tarn::platform

namespace tarn::platform {
bool osFormatMoment(uint32_t locale, const uint16_t fields[8], const char* picture, bool datePicture, std::string* text,
                    bool* supported) {
    *supported = true;
    SYSTEMTIME st{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6], fields[7]};
    // 128 bytes hold at most 127 characters and the terminating zero.
    char buffer[128] = {};
    int got = datePicture ? GetDateFormatA(static_cast<LCID>(locale), 0, &st, picture, buffer, sizeof buffer)
                          : GetTimeFormatA(static_cast<LCID>(locale), 0, &st, picture, buffer, sizeof buffer);
    // Both formatters return the characters written, terminator included, or 0 on failure (a
    // buffer too small among them).
    if (got <= 0) return false;
    *text = buffer;
    return true;
}

FileError setHidden(const std::string& path, bool hidden) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return fromWinError(GetLastError());
    // Only the hidden flag changes; the other attributes are written back as they were read.
    attributes = hidden ? (attributes | FILE_ATTRIBUTE_HIDDEN) : (attributes & ~FILE_ATTRIBUTE_HIDDEN);
    if (!SetFileAttributesA(path.c_str(), attributes)) return fromWinError(GetLastError());
    return FileError::None;
}
}  // namespace tarn::platform
