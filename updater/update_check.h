// The update check: fetches and verifies the description file, shows the two-step wizard,
// downloads and verifies the setup program and the update archive on a worker thread, appends
// the install script, and starts the prepared setup program when the explorer exits.
#pragma once

#include <string>

#include <windows.h>

namespace updater {

// Where the description file is fetched and the publisher's public key (an RSA modulus in
// hexadecimal) that its signature must match. Set before checkForUpdates; the explorer takes
// both from its settings file, with kDefaultUpdateServer and kPublisherKey as defaults.
void setUpdateSource(const std::string& descriptionUrl, const std::string& publisherKey);

// Result: 0 nothing prepared, 1 a setup program is pending, 2 pending and the caller should
// close itself so that it can be restarted.
int checkForUpdates(HWND owner, const std::string& product, const std::string& runningVersion);

// Starts the pending setup program, if any, once its content is still what was checked.
void runPendingSetup();

// The pending setup program's path; empty when none (for tests and the explorer's status).
std::string pendingSetupPath();

}  // namespace updater
