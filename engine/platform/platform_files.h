// The platform layer's files: open files and positioned I/O, byte-range locks, files by name,
// and the test seams that make file calls fail (injected faults, a halted process, a power cut).
// Implemented in platform_win32.cpp and platform_posix.cpp, the seams in platform_faults.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarn::platform {

// Failure conditions of the file layer; the engine maps them onto its error codes.
enum class FileError {
    None,
    NotFound,       // file not found, path not found, invalid file name
    AccessDenied,   // access denied, sharing violation, file exists
    InvalidHandle,  // closed or invalid file
    PastEnd,        // read past the end of the file
    AlreadyOpen,
    DiskFull,  // disk full, not ready, I/O error, media error
    TooManyFiles,
    OutOfMemory,
    Other,
};

// An open operating-system file. Value type; closeFile releases it.
struct NativeFile {
    intptr_t value = -1;
    bool valid() const { return value != -1; }
};

enum class FileAccess { Read, ReadWrite };
enum class FileSharing { None, ReadWrite };

// Opens (and, with create, creates) a file. When read-write access is refused the open is
// retried read-only, as the engine expects; *gotWrite tells which access was granted.
FileError openFile(const std::string& path, FileAccess access, FileSharing sharing, bool create, NativeFile* file,
                   bool* gotWrite = nullptr);
void closeFile(NativeFile file);
// Positioned I/O at a 0-based byte offset. A short read is PastEnd.
FileError readAt(NativeFile file, int64_t offset, void* buffer, size_t length);
FileError writeAt(NativeFile file, int64_t offset, const void* buffer, size_t length);
FileError fileLength(NativeFile file, int64_t* length);
FileError truncateFile(NativeFile file, int64_t length);
FileError flushFile(NativeFile file);
// Makes the folder entry of a file just created durable. POSIX file systems keep a new name
// only in memory until its folder is flushed; NTFS journals its folders itself (no-op there).
FileError flushFolderOf(const std::string& path);
// A number that names the file itself (device and file number), not its path: a file put in
// place of another under the same name has another identity.
FileError fileIdentity(NativeFile file, uint64_t* identity);
// The identity (as fileIdentity gives it) of the file a name reaches, found without reading or
// writing the file, so that another handle's sharing mode does not stand in the way. Two names
// reach one file through hard links, and on case-insensitive folders through other spellings.
// NotFound when no file has that name.
FileError fileIdentityByName(const std::string& path, uint64_t* identity);
// The operating-system handle value reported to callers (DBFPROP_HANDLE).
int64_t systemHandleValue(NativeFile file);

// Byte-range locks between processes, on a range of the file that holds no data.
enum class RangeLock { Shared, Exclusive };
// Tries for up to timeoutMs; false when the range stays locked by another process.
bool lockRange(NativeFile file, uint64_t offset, uint64_t length, RangeLock kind, uint32_t timeoutMs);
void unlockRange(NativeFile file, uint64_t offset, uint64_t length);

// Files by name.
struct FileInfo {
    bool exists = false;
    bool readOnly = false;
    bool directory = false;
};
FileInfo fileInfo(const std::string& path);
std::string fullPathName(const std::string& path);
FileError deleteFile(const std::string& path);
// Gives a file another name in the same folder; fails when a file of that name exists.
FileError moveFile(const std::string& from, const std::string& to);
FileError setReadOnly(const std::string& path, bool readOnly);
// A new unique empty file in folder, named with prefix; "" on failure.
std::string tempFileName(const std::string& folder, const std::string& prefix);
// A new empty file in folder, open for reading and writing, for data that must not outlive
// this process (decoded records): POSIX gives it no name at all (or removes its name at once)
// and Windows deletes it when its handle closes, so it is gone however the process ends; only a
// power cut or a system crash can leave it on Windows, as prefix*.tmp. closeFile releases it.
FileError openScratchFile(const std::string& folder, const std::string& prefix, NativeFile* file);
// True when the folder lies on a network drive or network file system.
bool isNetworkPath(const std::string& folder);
// Appends text to a file, creating it; used for access logs.
FileError appendToFile(const std::string& path, const std::string& text);

// Marks a file hidden (Windows attribute); elsewhere nothing to do.
FileError setHidden(const std::string& path, bool hidden);

// Test seam: the nth call (1-based, counted from arming) of the given kind fails with
// DiskFull; 0 disarms. Counts run across every file.
enum class FaultKind { Write, Read, Truncate, Flush };
void injectFault(FaultKind kind, int64_t nth);
// Whether the failure armed for kind is still to come (it has not failed a call yet).
bool faultPending(FaultKind kind);
void clearFaults();
// Test seam for a killed process: the first n writes, truncations and deletions (counted across
// every file from arming) happen; every later one, and every flush or file creation, fails and
// leaves the disk as it is, as if the process had ended there. 0 disarms. haltReached tells
// whether a call was refused since arming.
void haltAfterWrites(int64_t n);
bool haltReached();
// Test seam for a slow disk: every write that succeeds is followed by a pause of this many
// milliseconds (0: none), so that another process can look at the file in the middle of a change.
void pauseAfterWrites(uint32_t milliseconds);
// Test seam for a power cut. From powerCutAfterWrites(n) on, the platform layer keeps, for every
// file opened after that call, its bytes as the disk holds them (as of the file's last flush)
// and the writes and cuts made since; a new, deleted or renamed name stays unflushed until its
// folder is flushed. The n-th write or cut (1-based, counted across every file) is the last that
// happens: then the power is off, and every later write, cut, flush, creation, deletion or
// rename fails and changes nothing, as after haltAfterWrites. powerCutNow switches it off at once
// (0 for n arms the seam without a cut).
void powerCutAfterWrites(int64_t n);
void powerCutNow();
bool powerCutReached();
// What had not reached the disk when the power went off, as pieces: one for each 512-byte disk
// sector a write touched, one for each cut and each change of a name. The result gives, for each
// piece, the number (0-based, in the order they were made) of the write or change it belongs to.
std::vector<int64_t> powerCutPieces();
// Power back on: every file the seam watched is rewritten as the disk may hold it, with the
// pieces i for which kept[i] is set on it and the others lost. A sector holds what it held right
// after the last kept write to it (a disk writes whole sectors as the data stands then), or its
// flushed bytes; a file's length follows its kept writes and cuts; a name, its kept changes.
// Nothing is recorded or refused any more; call it again for another choice of pieces (the files
// are rewritten from the record each time). False when a file could not be rewritten.
bool restoreAfterPowerCut(const std::vector<bool>& kept);
// Forgets what the power-cut seam recorded.
void endPowerCut();

}  // namespace tarn::platform
