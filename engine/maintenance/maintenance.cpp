// dbfPack and dbfReset: whole-database rewrites of an open file. Both run as one journaled
// change even where the caller switched the journal off: what they overwrite is in the journal
// first, and a failing disk or a dead process gets the old file back from there. Pack also
// reads the old layout from the journal while it writes the new one over it.
// Relies on the file layer, the operation frame and the index block checks.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "byte_order.h"
#include "journal.h"
#include "index_block.h"
#include "maintenance_files.h"
#include "maintenance_operations.h"
#include "operation.h"

namespace tarn {

namespace {

bool insideFile(int64_t position, int64_t size, int64_t fileLength) {
    return position >= kFirstPositionAfterHeader && size >= 0 && position - 1 <= fileLength - size;
}

// The resolved name of a pack backup: a bare file name lies in the database's folder.
int backupPathFor(DbfDatabase* db, const char* name, std::string* path) {
    std::string given(name);
    if (given.size() > 1023) return kErrBadParam;
    if (given.find_first_of("\\/") == std::string::npos) given = databaseFolder(db) + given;
    // Copying the database onto itself and cleaning its users would damage the live file; the
    // backup name may reach it under another name (a hard link, another spelling on a
    // case-insensitive folder), so the file's identity decides.
    bool backupIsDatabase = false;
    if (int rc = nameReachesFile(given, db->file, &backupIsDatabase)) return rc;
    if (backupIsDatabase) return kErrBadParam;
    *path = given;
    return kOk;
}

// The backup: a complete copy of the database with no users, no message, no write marker and
// no locks, cut to the database's length (an older, longer file of that name leaves nothing
// behind).
int writeBackup(DbfDatabase* db, const std::string& path) {
    DbFile backup;
    if (int rc = openDbFile(path, platform::FileAccess::ReadWrite, platform::FileSharing::None, true, &backup))
        return rc;
    auto body = [&]() -> int {
        int64_t length = 0;
        if (int rc = fileLengthOf(db->file, &length)) return rc;
        if (int rc = copyBytes(db->file, 1, backup, 1, length)) return rc;
        if (int rc = cutFileAt(backup, length + 1)) return rc;
        uint8_t bytes[kHeaderSize];
        if (int rc = readBytes(backup, 1, bytes, kHeaderSize)) return rc;
        Header h;
        decodeHeader(bytes, &h);
        h.lastWriter = 0;
        h.databaseLock = 0;
        h.modifying = 0;
        h.messageSender = 0;
        h.messageRecipient = 0;
        if (h.messagePosition != 0 && insideFile(h.messagePosition, h.messageSize, length)) {
            if (int rc = zeroFill(backup, h.messagePosition, h.messageSize, false)) return rc;
        }
        h.messagePosition = 0;
        h.messageSize = 0;
        for (int slot = 1; slot <= kUserSlots; ++slot) {
            int64_t at = h.userEntry(slot);
            if (at == 0) continue;
            if (insideFile(at, kUserRecordSize, length)) {
                if (int rc = zeroFill(backup, at, kUserRecordSize, false)) return rc;
            }
            h.userEntry(slot) = 0;
        }
        h.userCount = 0;
        encodeHeader(h, bytes);
        if (int rc = writeBytes(backup, 1, bytes, kHeaderSize)) return rc;
        return mapFileError(platform::flushFile(backup.handle));
    };
    int rc = body();
    closeDbFile(backup);
    if (rc != kOk) platform::deleteFile(path);
    return rc;
}

// Where every block of the database lies, read and checked before anything is changed.
struct PackPlan {
    int64_t fileLength = 0;
    std::vector<int64_t> recordBlocks;              // old positions of records 1..count
    std::array<int64_t, kIndexSlots> indexSizes{};  // 0 = slot unused
};

int planPack(DbfDatabase* db, const Header& h, PackPlan* plan) {
    if (int rc = fileLengthOf(db->file, &plan->fileLength)) return rc;
    const int64_t length = plan->fileLength;
    if (h.recordCount < 0 || h.recordCount > h.recordCapacity() || h.recordTableSize < 0 ||
        !insideFile(h.recordTablePosition, h.recordTableSize, length))
        return kErrCorrupt;
    plan->recordBlocks.resize(static_cast<size_t>(h.recordCount));
    // The table entries in large pieces.
    constexpr int64_t kEntriesPerPiece = kPieceSize / 8;
    std::vector<uint8_t> piece;
    for (int64_t first = 0; first < h.recordCount; first += kEntriesPerPiece) {
        int64_t n = std::min(kEntriesPerPiece, h.recordCount - first);
        piece.resize(static_cast<size_t>(n * 8));
        if (int rc = readBytes(db->file, recordTableEntryPosition(h, first + 1), piece.data(), n * 8)) return rc;
        for (int64_t i = 0; i < n; ++i) {
            int64_t at = getI64(piece.data() + i * 8);
            if (!insideFile(at, kBlockHeaderSize, length)) return kErrCorrupt;
            plan->recordBlocks[static_cast<size_t>(first + i)] = at;
        }
    }
    for (int slot = 1; slot <= kIndexSlots; ++slot) {
        if (h.indexBlock[static_cast<size_t>(slot - 1)] == 0) continue;
        IndexBlock block;
        if (int rc = loadIndexBlock(db, h, slot, &block)) return rc;
        plan->indexSizes[static_cast<size_t>(slot - 1)] = block.size();
    }
    for (int slot = 1; slot <= kUserSlots; ++slot) {
        int64_t at = h.userEntry(slot);
        if (at != 0 && !insideFile(at, kUserRecordSize, length)) return kErrCorrupt;
    }
    if (h.userDataPosition > 0 && !insideFile(h.userDataPosition, h.userDataLength, length)) return kErrCorrupt;
    return kOk;
}

// Rewrites the database from its original bytes (in the journal): header and record table, user
// data, the data blocks in record order, the index blocks, the user records. Changes the
// in-memory header.
int rebuildFromOriginal(DbfDatabase* db, Header& h, const PackPlan& plan) {
    SequentialWriter out(db->file, 1);
    WindowedReader original(db->file, plan.fileLength, /*original=*/true);
    uint8_t headerBytes[kHeaderSize];
    encodeHeader(h, headerBytes);  // rewritten at the end; keeps the write marker meanwhile
    if (int rc = out.append(headerBytes, kHeaderSize)) return rc;
    if (int rc = out.appendZeros(h.recordTableSize)) return rc;
    if (h.userDataPosition > 0) {
        int64_t at = out.nextPosition();
        if (int rc = out.appendFrom(original, h.userDataPosition, h.userDataLength)) return rc;
        h.userDataPosition = at;
    }
    std::vector<uint8_t> table(plan.recordBlocks.size() * 8);
    uint8_t blockHeader[kBlockHeaderSize];
    WindowedReader blocks(db->file, plan.fileLength, /*original=*/true);
    for (size_t r = 0; r < plan.recordBlocks.size(); ++r) {
        int64_t from = plan.recordBlocks[r];
        if (int rc = blocks.read(from, blockHeader, kBlockHeaderSize)) return rc;
        int64_t stored = getI64(blockHeader + kBlockStoredLength);
        if (stored < 0 || !insideFile(from, kBlockHeaderSize + stored, plan.fileLength)) return kErrCorrupt;
        putI64(table.data() + r * 8, out.nextPosition());
        if (int rc = out.append(blockHeader, kBlockHeaderSize)) return rc;
        if (int rc = out.appendFrom(blocks, from + kBlockHeaderSize, stored)) return rc;
    }
    for (int slot = 1; slot <= kIndexSlots; ++slot) {
        int64_t size = plan.indexSizes[static_cast<size_t>(slot - 1)];
        if (size == 0) continue;
        int64_t at = out.nextPosition();
        if (int rc = out.appendFrom(original, h.indexBlock[static_cast<size_t>(slot - 1)], size)) return rc;
        h.indexBlock[static_cast<size_t>(slot - 1)] = at;
    }
    for (int slot = 1; slot <= kUserSlots; ++slot) {
        if (h.userEntry(slot) == 0) continue;
        int64_t at = out.nextPosition();
        if (int rc = out.appendFrom(original, h.userEntry(slot), kUserRecordSize)) return rc;
        h.userEntry(slot) = at;
    }
    if (int rc = out.finish()) return rc;
    if (int rc = writeBytes(db->file, kFirstPositionAfterHeader, table.data(), static_cast<int64_t>(table.size())))
        return rc;
    if (out.nextPosition() - 1 < plan.fileLength) {
        if (int rc = cutFileAt(db->file, out.nextPosition())) return rc;
    }
    h.recordTablePosition = kFirstPositionAfterHeader;
    h.freeSpace = {};
    h.freeEntriesInUse = 0;
    return kOk;
}

int packDatabase(Op& op, const char* backupName) {
    DbfDatabase* db = op.db;
    Header& h = op.header;
    if (h.databaseLock != 0 || h.lockCount != 0) return kErrAccess;
    std::string backupPath;
    if (backupName && *backupName) {
        if (int rc = backupPathFor(db, backupName, &backupPath)) return rc;
    }
    PackPlan plan;
    if (int rc = planPack(db, h, &plan)) return rc;
    journal::require(db->file);
    return runWrite(op, [&](Op& o) -> int {
        if (!backupPath.empty()) {
            if (int rc = writeBackup(db, backupPath)) return rc;
        }
        // A stored message does not survive a pack.
        o.header.messageSender = 0;
        o.header.messageRecipient = 0;
        o.header.messagePosition = 0;
        o.header.messageSize = 0;
        // The whole file goes to the journal first: it is the source of the new layout and what
        // a failed or interrupted pack is rolled back from. The packed layout is written over
        // the old one from position 1 on (cheaper than emptying the file and growing it again)
        // and the rest is cut off.
        if (int rc = journal::preserveAll(db->file)) return rc;
        return rebuildFromOriginal(db, o.header, plan);
    });
}

int resetDatabase(Op& op, int64_t capacity) {
    DbfDatabase* db = op.db;
    Header& h = op.header;
    if (h.databaseLock != 0 || h.lockCount != 0) return kErrAccess;
    if (capacity <= 0) capacity = kDefaultRecordCapacity;
    if (capacity > (INT64_MAX / 2 - kHeaderSize) / 8) return kErrBadParam;
    int64_t length = 0;
    if (int rc = fileLengthOf(db->file, &length)) return rc;

    struct SavedUser {
        int slot;
        std::array<uint8_t, kUserRecordSize> record;
    };
    std::vector<SavedUser> users;
    for (int slot = 1; slot <= kUserSlots; ++slot) {
        int64_t at = h.userEntry(slot);
        if (at == 0) continue;
        if (!insideFile(at, kUserRecordSize, length)) return kErrCorrupt;
        SavedUser saved{slot, {}};
        if (int rc = readBytes(db->file, at, saved.record.data(), kUserRecordSize)) return rc;
        users.push_back(saved);
    }

    Header fresh = newHeader(capacity);
    const int64_t newLength =
        kHeaderSize + fresh.recordTableSize + kUserRecordSize * static_cast<int64_t>(users.size());
    op.flushOnCommit = true;
    journal::require(db->file);
    int rc = runWrite(op, [&](Op& o) -> int {
        (void)o;
        fresh.modifying = db->userSlot;
        if (int rc = zeroFill(db->file, kFirstPositionAfterHeader, fresh.recordTableSize, false)) return rc;
        int64_t at = kFirstPositionAfterHeader + fresh.recordTableSize;
        // Users keep their slots, so no connected handle finds itself removed.
        for (const SavedUser& user : users) {
            if (int rc = writeBytes(db->file, at, user.record.data(), kUserRecordSize)) return rc;
            fresh.userEntry(user.slot) = at;
            fresh.userCount = static_cast<uint8_t>(fresh.userCount + 1);
            at += kUserRecordSize;
        }
        h = fresh;
        return kOk;
    });
    if (rc != kOk) return rc;
    // The reset is complete once the new header is written. What lies beyond the new end of the
    // file is idle space: it is cut off after the change is committed, outside the journal (a
    // cut that does not happen leaves only idle space).
    if (newLength < length) {
        if (int rc2 = journal::commitNow(db->file)) return rc2;
        journal::Bypass unjournaled(db->file);
        cutFileAt(db->file, newLength + 1);
    }
    return kOk;
}

}  // namespace

int packDatabaseFile(Op& op, const char* backupFileName, int32_t* done) {
    int rc = packDatabase(op, backupFileName);
    *done = rc == kOk;
    return rc;
}

int resetDatabaseFile(Op& op, int64_t initialCapacity, int32_t* done) {
    int rc = resetDatabase(op, initialCapacity);
    *done = rc == kOk;
    return rc;
}

}  // namespace tarn
