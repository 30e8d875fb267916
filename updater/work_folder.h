// The folder an update archive waits in until the setup program has read it: a fresh folder of
// random name under the user's local application data, which only the user, administrators
// and SYSTEM may open, made by this process (never one found standing) and emptied without ever
// following a link. Relies on the Win32 security and file functions only.
#pragma once

#include <string>

namespace updater {

// One work folder of this process. While `lock` is open (a file inside, held without sharing
// and deleted when closed, also when the process dies) the folder is in use; a later start
// removes folders whose lock is gone.
struct WorkFolder {
    std::string path;
    void* lock = nullptr;
    WorkFolder() = default;
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    WorkFolder(WorkFolder&& other) noexcept;
    WorkFolder& operator=(WorkFolder&& other) noexcept;
    ~WorkFolder();
};

// Where the work folders are made: "<local application data>\TarnDB\Updates"; empty when the
// user has no such folder.
std::string updateWorkBase();

// Makes a new work folder; false when none could be made safely: the base is a link or cannot
// be made, or something already stands at the chosen name (it is left as it is).
bool makeWorkFolder(WorkFolder* folder);

// Whether `path` names a file directly inside the folder.
bool isInWorkFolder(const WorkFolder& folder, const std::string& path);

// Creates a new file for writing (no sharing) with the work folder's private access list; the
// handle, or INVALID_HANDLE_VALUE when it exists already or cannot be made.
void* createPrivateFile(const std::string& path);

// Deletes the plain files in the folder and the folder itself; links and folders inside are
// never followed or deleted.
void removeWorkFolder(WorkFolder* folder);

// The setup program is about to read the archive: marks the folder as handed over (kept for
// kHandedOverKeepHours, so that a new start does not take the archive from a running setup) and
// lets the lock go.
void handOverWorkFolder(WorkFolder* folder);
inline constexpr int kHandedOverKeepHours = 24;

// removeUpdateLeftovers (update_check.h) removes what earlier runs left under updateWorkBase():
// folders whose lock is gone, unless handed over less than kHandedOverKeepHours ago. Links
// standing there are left alone.

// Test seam: the name the next work folder gets instead of a random one.
void useNextWorkFolderName(const std::string& name);

}  // namespace updater
