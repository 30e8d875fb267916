// What the records' exported entry points call: the record store's operations (record_store.h)
// and the user data block. Values are plain here: the entry points do the compatibility-mode
// conversions.
#pragma once

#include <cstdint>

#include "operation.h"
#include "record_store.h"

namespace tarn {

// Replaces the user data block with length bytes at data (0 removes it).
int setUserData(Op& op, const void* data, int64_t length, int32_t* done);
// The user data's length in *length and, with a buffer, its bytes. bufferSize > 0 is the size of
// the caller's buffer: shorter than the data is kErrNoMemory (with the data's length in *length)
// rather than a write past its end.
// *found is 0 when the database holds no user data.
int getUserData(Op& op, void* buffer, int64_t bufferSize, int64_t* length, int32_t* found);

}  // namespace tarn
