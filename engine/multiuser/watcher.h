// Notification delivery outside the engine lock and the watcher thread that reports what
// other handles and processes do to shared files (changes, messages, user count).
#pragma once

#include <cstdint>

#include "database.h"

namespace tarn {

// A handle's notification targets, copied under the engine lock so that they can be used
// after it is released.
struct NotifyTargets {
    DBFNOTIFYPROC procedure = nullptr;
    void* window = nullptr;
    int32_t value = 0;
};
NotifyTargets notifyTargetsOf(const DbfDatabase* db);
// Calls the procedure (directly, or through the compatibility-mode handler window) and sends
// the message to the window. Call without the engine lock.
void deliverNotification(int code, DBFHANDLE handle, const NotifyTargets& targets, bool throughHandlerWindow);

// The watcher thread. startWatcher and stopWatcher run under the engine lock; a stopped
// thread ends at its next wake-up. awaitStoppedWatchers waits (without the engine lock) up to
// the given time for stopped threads to end.
void startWatcher();
void stopWatcher();
bool watcherRunning();
void awaitStoppedWatchers(uint32_t milliseconds);

}  // namespace tarn
