// Decryption keys of the layout state: the extended-characters notation and the key used for
// one record. The keys are secrets: nothing here logs or reports them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "client/layout_file.h"

namespace tarn::client {

// Replaces, for n = 0 to 255 in ascending order, every "<n>" (decimal, no leading zeros) by
// the byte n.
std::string expandExtendedCharacters(std::string_view keys);

// The keys text in use: converted when the extended-characters flag is set.
std::string effectiveKeys(const LayoutState& state);

// The key for record r (1-based): piece r of the keys split at blanks when there are at least
// r pieces, otherwise the whole keys text.
std::string keyForRecord(std::string_view keys, int64_t record);

// The key of a record under a layout state (both rules above).
std::string recordKey(const LayoutState& state, int64_t record);

}  // namespace tarn::client
