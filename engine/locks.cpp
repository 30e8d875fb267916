// Record locks: lock bytes in block headers, the whole-database lock byte in the header.
#include "locks.h"

#include "file_layer.h"

namespace tarn {

int releaseLocksOfSlot(DbfDatabase* db, Header& header, int slot) {
    if (header.databaseLock == slot) header.databaseLock = 0;
    if (header.lockCount <= 0) return kOk;
    for (int64_t n = 1; n <= header.recordCount; ++n) {
        int64_t position = 0;
        if (int rc = recordBlockPositionIn(db, header, n, &position)) return rc;
        uint8_t holder = 0;
        if (int rc = readBytes(db->systemFile, position, &holder, 1)) return rc;
        if (holder != slot) continue;
        holder = 0;
        if (int rc = writeBytes(db->systemFile, position, &holder, 1)) return rc;
        if (header.lockCount > 0) --header.lockCount;
    }
    return kOk;
}

}  // namespace tarn
