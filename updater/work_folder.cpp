// The update's work folders: made fresh with a private security descriptor under the user's
// local application data, removed without following links, and cleaned after an abnormal exit.
#include "updater/work_folder.h"

#include <windows.h>
#include <sddl.h>
#include <shlobj.h>

#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "updater/update_check.h"
#include "updater/verify.h"

namespace updater {
namespace {

constexpr const char* kLockName = "in-use.lock";
constexpr const char* kHandedOverName = "handed-over";

std::mutex gNameLock;
std::string gNextName;  // the test seam's name, used once

bool isPlainDirectory(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A security descriptor that gives the current user, administrators and SYSTEM full access, to
// this folder and everything in it, and nobody else any: nothing is inherited from above.
struct PrivateSecurity {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_ATTRIBUTES attributes{};
    PrivateSecurity() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<unsigned char> user(size ? size : 1);
        char* sid = nullptr;
        if (size && GetTokenInformation(token, TokenUser, user.data(), size, &size) &&
            ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid)) {
            const std::string text = std::string("D:P(A;OICI;FA;;;") + sid + ")(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
            LocalFree(sid);
            if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(text.c_str(), SDDL_REVISION_1, &descriptor,
                                                                      nullptr))
                descriptor = nullptr;
        }
        CloseHandle(token);
        attributes.nLength = sizeof attributes;
        attributes.lpSecurityDescriptor = descriptor;
        attributes.bInheritHandle = FALSE;
    }
    ~PrivateSecurity() {
        if (descriptor) LocalFree(descriptor);
    }
    PrivateSecurity(const PrivateSecurity&) = delete;
    PrivateSecurity& operator=(const PrivateSecurity&) = delete;
};

// Makes the folder when it is missing; true when a plain folder (not a link) stands there.
bool ensurePlainDirectory(const std::string& path, PrivateSecurity& security) {
    CreateDirectoryA(path.c_str(), security.descriptor ? &security.attributes : nullptr);
    return isPlainDirectory(GetFileAttributesA(path.c_str()));
}

std::string randomName() {
    {
        std::lock_guard<std::mutex> hold(gNameLock);
        if (!gNextName.empty()) return std::exchange(gNextName, std::string());
    }
    uint8_t bytes[12];
    if (!randomBytes(bytes, sizeof bytes)) return {};
    std::string name;
    for (uint8_t b : bytes) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", b);
        name += digits;
    }
    return name;
}

void closeLock(WorkFolder* folder) {
    if (folder->lock) CloseHandle(folder->lock);
    folder->lock = nullptr;
}

// Deletes the plain files directly inside `path` and then the folder, if it is empty by then.
// Entries that are links or folders are left as they are: nothing is deleted through them.
void removePlainFolder(const std::string& path) {
    if (!isPlainDirectory(GetFileAttributesA(path.c_str()))) return;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const DWORD attributes = found.dwFileAttributes;
            if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
            const std::string file = path + "\\" + found.cFileName;
            SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(file.c_str());
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(path.c_str());
}

// Whether a leftover folder may go: nobody holds its lock, and it was not handed to a setup
// program within kHandedOverKeepHours.
bool isAbandoned(const std::string& path) {
    const std::string lock = path + "\\" + kLockName;
    if (GetFileAttributesA(lock.c_str()) != INVALID_FILE_ATTRIBUTES && !DeleteFileA(lock.c_str())) return false;
    WIN32_FILE_ATTRIBUTE_DATA handedOver;
    if (GetFileAttributesExA((path + "\\" + kHandedOverName).c_str(), GetFileExInfoStandard, &handedOver)) {
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        const auto ticks = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
        const uint64_t keep = uint64_t(kHandedOverKeepHours) * 3600 * 10000000;
        if (ticks(now) - ticks(handedOver.ftLastWriteTime) < keep) return false;
    }
    return true;
}

}  // namespace

WorkFolder::WorkFolder(WorkFolder&& other) noexcept
    : path(std::exchange(other.path, std::string())), lock(std::exchange(other.lock, nullptr)) {}

WorkFolder& WorkFolder::operator=(WorkFolder&& other) noexcept {
    if (this != &other) {
        closeLock(this);
        path = std::exchange(other.path, std::string());
        lock = std::exchange(other.lock, nullptr);
    }
    return *this;
}

WorkFolder::~WorkFolder() { closeLock(this); }

std::string updateWorkBase() {
    char appData[MAX_PATH] = {};
    if (FAILED(
            SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, appData)) ||
        !appData[0])
        return {};
    return std::string(appData) + "\\TarnDB\\Updates";
}

bool makeWorkFolder(WorkFolder* folder) {
    const std::string base = updateWorkBase();
    const std::string name = randomName();
    if (base.empty() || name.empty()) return false;
    PrivateSecurity security;
    if (!security.descriptor) return false;
    if (!ensurePlainDirectory(base.substr(0, base.find_last_of('\\')), security) ||
        !ensurePlainDirectory(base, security))
        return false;
    // Made here and now, or refused: whatever already stands at the name (a folder, a link, a
    // junction) is somebody else's and is neither used nor touched.
    const std::string path = base + "\\" + name;
    if (!CreateDirectoryA(path.c_str(), &security.attributes)) return false;
    if (!isPlainDirectory(GetFileAttributesA(path.c_str()))) return false;
    HANDLE lock = CreateFileA((path + "\\" + kLockName).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (lock == INVALID_HANDLE_VALUE) {
        RemoveDirectoryA(path.c_str());
        return false;
    }
    closeLock(folder);
    folder->path = path;
    folder->lock = lock;
    return true;
}

bool isInWorkFolder(const WorkFolder& folder, const std::string& path) {
    return !folder.path.empty() && path.size() > folder.path.size() + 1 &&
           path.compare(0, folder.path.size(), folder.path) == 0 && path[folder.path.size()] == '\\' &&
           path.find_first_of("\\/", folder.path.size() + 1) == std::string::npos;
}

void* createPrivateFile(const std::string& path) {
    PrivateSecurity security;
    if (!security.descriptor) return INVALID_HANDLE_VALUE;
    return CreateFileA(path.c_str(), GENERIC_WRITE, 0, &security.attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

void removeWorkFolder(WorkFolder* folder) {
    closeLock(folder);
    if (!folder->path.empty()) removePlainFolder(folder->path);
    folder->path.clear();
}

void handOverWorkFolder(WorkFolder* folder) {
    if (folder->path.empty()) return;
    HANDLE marker = CreateFileA((folder->path + "\\" + kHandedOverName).c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
    closeLock(folder);
}

void removeUpdateLeftovers() {
    const std::string base = updateWorkBase();
    if (base.empty() || !isPlainDirectory(GetFileAttributesA(base.c_str()))) return;
    std::vector<std::string> leftovers;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((base + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        // Only plain folders are ours; a link standing here is never followed.
        if (isPlainDirectory(found.dwFileAttributes)) leftovers.push_back(base + "\\" + name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    for (const std::string& path : leftovers)
        if (isAbandoned(path)) removePlainFolder(path);
}

void useNextWorkFolderName(const std::string& name) {
    std::lock_guard<std::mutex> hold(gNameLock);
    gNextName = name;
}

}  // namespace updater
