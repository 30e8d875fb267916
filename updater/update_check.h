// The update check: fetches and verifies the description file, shows the two-step wizard,
// downloads and verifies the setup program and the update archive on a worker thread, appends
// the install script, and starts the prepared setup program when the explorer exits.
#pragma once

#include <string>

#include <windows.h>

namespace updater {

// Where the description file is fetched; empty means kDefaultUpdateServer. Set before
// checkForUpdates; the explorer takes it from its settings file. A setting is enough here: what
// the server sends counts only once its signature matches the key below.
void setUpdateServer(const std::string& descriptionUrl);

// The public key (an RSA modulus in hexadecimal) that the description's signature must match:
// the one an administrator set machine-wide for a private mirror (kPolicyRegistryKey under
// HKEY_LOCAL_MACHINE, value kPolicyUpdateKeyValue), else the built-in kPublisherKey. Nothing a
// user can write (the settings file, HKEY_CURRENT_USER) ever changes it.
std::string publisherKeyInUse();
std::string updateServerInUse();

// Result: 0 nothing prepared, 1 a setup program is pending, 2 pending and the caller should
// close itself so that it can be restarted.
int checkForUpdates(HWND owner, const std::string& product, const std::string& runningVersion);

// Starts the pending setup program, if any, once its content is still what was checked.
void runPendingSetup();

// Removes the update folders that an earlier run left behind (an abnormal exit); the explorer
// calls it at start. Folders in use by a running explorer or a setup program stay.
void removeUpdateLeftovers();

// The pending setup program's path; empty when none (for tests and the explorer's status).
std::string pendingSetupPath();

}  // namespace updater
