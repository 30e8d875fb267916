// The sticky error and the notifications raised to a handle's owner (its procedure, directly
// or through the compatibility-mode handler window, and its window).
#pragma once

#include <cstdint>

#include "database.h"
#include "errors.h"

namespace tarn {

bool errorPending();
// Stores code as the pending error; with a handle, raises DBFN_ERROR to its owner.
void setError(int code, DbfDatabase* db);
void raiseNotification(int code, DbfDatabase* db, bool useGivenValue, int32_t value, bool throughHandlerWindow);

}  // namespace tarn
