// What a user slot holds in the file and how a leaving or timed-out user gives it back: the
// record lock bytes it set, the whole-database lock, its user record and table entry.
#include "slot_release.h"

#include <algorithm>

#include "file_layer.h"

namespace tarn {

int releaseLocksOfSlot(DbfDatabase* db, Header& header, int slot) {
    static const uint8_t kUnlocked = 0;
    if (header.databaseLock == slot) header.databaseLock = 0;
    if (header.lockCount <= 0) return kOk;
    // Entries past the table's capacity or the end of the file hold no lock that can be
    // released; a damaged record count must not make the close walk them all.
    int64_t fileLength = 0;
    if (int rc = fileLengthOf(db->file, &fileLength)) return rc;
    int64_t last = std::min(header.recordCount, header.recordCapacity());
    if (checkRecordTableEntries(header, 1, 1, fileLength) == kOk)
        last = std::min(last, (fileLength - recordTableEntryPosition(header, 1) + 1) / 8);
    else
        last = 0;
    for (int64_t n = 1; n <= last && header.lockCount > 0; ++n) {
        int64_t position = 0;
        int rc = readRecordTableEntry(db, header, n, fileLength, &position);
        // A damaged table entry holds no lock that can be released; it must not stop a close.
        if (rc == kErrCorrupt) continue;
        if (rc != kOk) return rc;
        uint8_t holder = 0;
        if (int code = readBytes(db->file, position, &holder, 1)) return code;
        if (holder != slot) continue;
        if (int rc = writeBytes(db->file, position, &kUnlocked, 1)) return rc;
        --header.lockCount;
    }
    return kOk;
}

int removeUser(DbfDatabase* db, Header& header, int slot) {
    if (header.modifying == slot) header.modifying = 0;
    if (int rc = releaseLocksOfSlot(db, header, slot)) return rc;
    if (header.userCount > 0) --header.userCount;
    int64_t position = header.userEntry(slot);
    header.userEntry(slot) = 0;
    return release(db, header, position, kUserRecordSize);
}

}  // namespace tarn
