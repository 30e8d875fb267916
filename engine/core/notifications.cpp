// The sticky error and notifications to a handle's owner.
#include "engine_state.h"
#include "notifications.h"

namespace tarn {

// Entry points that test this return early until the error is cleared, so an earlier error keeps
// being the one reported.
bool errorPending() {
    ScopedEngineLock lock;
    return engine().pendingError != 0;
}

// The lock is released before the owner is notified, so the owner's code runs without holding it.
void setError(int code, DbfDatabase* db) {
    {
        ScopedEngineLock lock;
        engine().pendingError = code;
    }
    if (db) raiseNotification(DBFN_ERROR, db, false, 0, false);
}

// The handler window is read from engine(), which initialises the engine if no call has done so
// yet.
void raiseNotification(int code, DbfDatabase* db, bool useGivenValue, int32_t value, bool throughHandlerWindow) {
    if (!db) return;
    if (!useGivenValue) value = db->notifyValue;
    if (db->notifyProcedure) {
        if (!throughHandlerWindow) {
            db->notifyProcedure(code, reinterpret_cast<DBFHANDLE>(db), value);
        } else {
            platform::sendWindowMessage(engine().handlerWindow, static_cast<uint32_t>(code),
                                        reinterpret_cast<uintptr_t>(db), value);
        }
    }
    if (platform::windowExists(db->notifyWindow))
        platform::sendWindowMessage(db->notifyWindow, static_cast<uint32_t>(code), reinterpret_cast<uintptr_t>(db),
                                    value);
}

}  // namespace tarn
