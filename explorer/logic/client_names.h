// The explorer is a client of the engine: its code names the client library's field layouts,
// field texts and decryption keys as its own.
#pragma once

#include "client/field_text.h"
#include "client/keys.h"
#include "client/layout_file.h"

namespace explorer {
using namespace tarn::client;
}  // namespace explorer
