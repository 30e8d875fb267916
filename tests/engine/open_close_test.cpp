// Opening, creating and closing databases, user slots in shared files, and the operation
// entry's rules (disconnection, time-outs, the "being modified" marker).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "file_format.h"
#include "operation.h"
#include "raw_header.h"
#include "test_support.h"

using namespace tarn;
using tarn::test::headerField;
using tarn::test::ScratchDir;
using tarn::test::setHeaderField;
namespace field = tarn::test::field;
using tarn::test::takeError;

namespace {

// Runs the entry of an operation of the given type on a handle, as an operation would.
int enter(DBFHANDLE handle, OpType type, int32_t timeoutOverride = 0) {
    // Runs the entry of an operation on a handle, and the finish of a change when the type is not
    // Read. It returns 0 on success or the error the entry left. "probe" is only the operation's
    // label.
    Header header;
    auto* db = reinterpret_cast<DbfDatabase*>(handle);
    if (!enterOperation(db, &header, type, "probe", timeoutOverride)) return takeError();
    if (type != OpType::Read) finishChange(db, 0);
    leaveOperation(db);
    return 0;
}

// Decodes the header from the bytes on disk. A file shorter than kHeaderSize yields a default
// Header.
Header headerOf(const std::string& path) {
    auto bytes = tarn::test::readFile(path);
    Header header;
    if (bytes.size() >= kHeaderSize) decodeHeader(bytes.data(), &header);
    return header;
}

TEST(Open, NewDatabaseLayout) {
    ScratchDir dir;
    DBFHANDLE db = dbfOpenEx(dir.file("new.kvr").c_str(), 0, 0, 0, 0, 0);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(dbfClose(db), 1);
    auto bytes = tarn::test::readFile(dir.file("new.kvr"));
    // A new file takes 11254 bytes: 3254 bytes before the table plus an 8000-byte table of 8-byte
    // entries. The capacity cases below show the same split.
    ASSERT_EQ(bytes.size(), 11254u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "KVRF");
    EXPECT_EQ(headerField(bytes, field::version), 1);
    EXPECT_EQ(headerField(bytes, field::recordTablePosition), kFirstPositionAfterHeader);
    EXPECT_EQ(headerField(bytes, field::recordTableSize), 8000);
    // Everything else is zero: the record table's two fields are the only ones set.
    for (size_t i = kHeaderLastWriteTime; i < bytes.size(); ++i) {
        if (i >= kHeaderRecordTablePosition && i < kHeaderFreeSpaceTable) continue;
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    }
}

TEST(Open, CapacityArgumentSizesTheTable) {
    ScratchDir dir;
    struct Case {
        int64_t capacity;
        int64_t length;
    } cases[] = {{1, 3262}, {250, 5254}, {-5, 11254}};
    for (const auto& c : cases) {
        std::string path = dir.file("c" + std::to_string(c.capacity) + ".kvr");
        DBFHANDLE db = dbfOpenEx(path.c_str(), 0, 0, 0, c.capacity, 0);
        ASSERT_NE(db, nullptr);
        EXPECT_EQ(dbfClose(db), 1);
        EXPECT_EQ(tarn::test::fileSize(path), c.length) << c.capacity;
    }
}

TEST(Open, ArgumentAndFileErrors) {
    ScratchDir dir;
    std::string missing = dir.file("missing.kvr");
    // A second argument of 1 requires the file to exist. The size of -1 afterwards shows the
    // failed open left no file behind.
    EXPECT_EQ(dbfOpenEx(missing.c_str(), 1, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(takeError(), DBFERR_NOTFOUND);
    EXPECT_EQ(tarn::test::fileSize(missing), -1);                   // must-exist creates nothing
    EXPECT_EQ(dbfOpenEx(missing.c_str(), 0, 1, 0, 0, 0), nullptr);  // read-only implies must-exist
    EXPECT_EQ(takeError(), DBFERR_NOTFOUND);
    // Read-only combined with shared is refused as a bad parameter before the missing file is
    // reported.
    EXPECT_EQ(dbfOpenEx(missing.c_str(), 0, 1, 1, 0, 0), nullptr);
    EXPECT_EQ(takeError(), DBFERR_BADPARAM);
    EXPECT_EQ(dbfOpen(""), nullptr);
    EXPECT_EQ(takeError(), DBFERR_BADPARAM);
    EXPECT_EQ(dbfOpen(nullptr), nullptr);
    EXPECT_EQ(takeError(), DBFERR_BADPARAM);
    // A 3000-character name must fail. The exact code depends on the platform, so the test only
    // checks that an error was set.
    std::string longName = dir.file(std::string(3000, 'x') + ".kvr");
    EXPECT_EQ(dbfOpen(longName.c_str()), nullptr);
    EXPECT_NE(takeError(), 0);
    EXPECT_EQ(dbfOpen(dir.file("no/such/folder/a.kvr").c_str()), nullptr);
    EXPECT_EQ(takeError(), DBFERR_NOTFOUND);
}

TEST(Open, ForeignEmptyAndTruncatedFiles) {
    ScratchDir dir;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int error;  // 0: opens
    };
    // These bytes carry the right signature and version 1 but stop at 2000 bytes. This is reported
    // as corrupt, while a wrong signature or version is unsupported.
    std::vector<uint8_t> truncated(2000, 0);
    std::memcpy(truncated.data(), "KVRF\x01\x00", 6);
    std::vector<uint8_t> version2(kHeaderSize + 8000, 0);
    std::memcpy(version2.data(), "KVRF\x02\x00", 6);
    std::vector<uint8_t> tooManyUsers(kHeaderSize + 8000, 0);
    std::memcpy(tooManyUsers.data(), "KVRF\x01\x00", 6);
    // A user count of 250 in the header fails with DBFERR_TOOMANYUSERS.
    setHeaderField(tooManyUsers, field::userCount, 250);
    Case cases[] = {
        {"text.kvr", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}, DBFERR_UNSUPPORTED},
        {"short.kvr", std::vector<uint8_t>{'K', 'V'}, DBFERR_UNSUPPORTED},
        {"version.kvr", version2, DBFERR_UNSUPPORTED},
        {"truncated.kvr", truncated, DBFERR_CORRUPT},
        {"users.kvr", tooManyUsers, DBFERR_TOOMANYUSERS},
        {"empty.kvr", {}, 0},
    };
    for (const auto& c : cases) {
        std::string path = dir.file(c.name);
        tarn::test::writeFile(path, c.bytes);
        DBFHANDLE db = dbfOpen(path.c_str());
        EXPECT_EQ(db == nullptr, c.error != 0) << c.name;
        EXPECT_EQ(takeError(), c.error) << c.name;
        if (db) {
            EXPECT_EQ(dbfClose(db), 1);
        } else {
            // No refused file is modified in any way.
            EXPECT_EQ(tarn::test::readFile(path), c.bytes) << c.name << " must be left alone";
        }
    }
    EXPECT_EQ(tarn::test::fileSize(dir.file("empty.kvr")), 11254);  // an empty file becomes a database
}

TEST(Open, ReadOnlyAttributeGivesReadOnlyHandle) {
    ScratchDir dir;
    std::string path = dir.file("ro.kvr");
    ASSERT_EQ(dbfClose(dbfOpen(path.c_str())), 1);
    ASSERT_EQ(platform::setReadOnly(path, true), platform::FileError::None);
    DBFHANDLE db = dbfOpen(path.c_str());
    ASSERT_NE(db, nullptr);
    auto* record = reinterpret_cast<DbfDatabase*>(db);
    // The read-only attribute turns into a read-only handle without a user slot. Write entries are
    // refused, and reads still pass.
    EXPECT_EQ(record->readOnly, 1);
    EXPECT_EQ(dbfUserSlot(db), 0);
    EXPECT_EQ(enter(db, OpType::Write), DBFERR_READONLY);
    EXPECT_EQ(enter(db, OpType::Read), 0);
    EXPECT_EQ(dbfClose(db), 1);
    platform::setReadOnly(path, false);
}

TEST(Open, SingleUserOpenIsExclusive) {
    ScratchDir dir;
    std::string path = dir.file("x.kvr");
    DBFHANDLE a = dbfOpen(path.c_str());
    ASSERT_NE(a, nullptr);
    // A single-user open holds the file alone, so any further open, shared or not, gets
    // DBFERR_ACCESS.
    EXPECT_EQ(dbfOpen(path.c_str()), nullptr);
    EXPECT_EQ(takeError(), DBFERR_ACCESS);
    EXPECT_EQ(dbfOpenEx(path.c_str(), 0, 0, 1, 0, 0), nullptr);
    EXPECT_EQ(takeError(), DBFERR_ACCESS);
    EXPECT_EQ(dbfClose(a), 1);
}

TEST(MultiUser, LowestFreeSlotIsTakenAndGivenBack) {
    ScratchDir dir;
    std::string path = dir.file("m.kvr");
    DBFHANDLE u1 = dbfOpenEx(path.c_str(), 0, 0, 1, 0, 0);
    DBFHANDLE u2 = dbfOpenEx(path.c_str(), 0, 0, 1, 0, 0);
    DBFHANDLE u3 = dbfOpenEx(path.c_str(), 0, 0, 1, 0, 0);
    ASSERT_TRUE(u1 && u2 && u3);
    EXPECT_EQ(dbfUserSlot(u1), 1);
    EXPECT_EQ(dbfUserSlot(u2), 2);
    EXPECT_EQ(dbfUserSlot(u3), 3);
    EXPECT_EQ(headerOf(path).userCount, 3);
    ASSERT_EQ(dbfClose(u2), 1);
    // Closing u2 freed slot 2, so the next shared open takes 2 rather than 4.
    DBFHANDLE again = dbfOpenEx(path.c_str(), 0, 0, 1, 0, 0);
    EXPECT_EQ(dbfUserSlot(again), 2);
    for (DBFHANDLE h : {u1, u3, again}) EXPECT_EQ(dbfClose(h), 1);
    Header header = headerOf(path);
    EXPECT_EQ(header.userCount, 0);
    EXPECT_EQ(header.userEntry(1), 0);
    // Records at the end of the file were cut off; the first one, released while others
    // followed it, stays recorded as free space.
    EXPECT_EQ(tarn::test::fileSize(path), 11254 + 536);
    EXPECT_EQ(header.freeEntriesInUse, 1);
    // The free block starts at 11255, the first position after the 11254 bytes of the new file.
    // Positions are thus 1-based, and this block is the first one placed after the table.
    EXPECT_EQ(header.freeSpace[0], (FreeSpaceEntry{11255, 536}));
}

TEST(MultiUser, UserRecordHoldsIdentityAndTimes) {
    tarn::test::ClockGuard clockGuard;
    ScratchDir dir;
    std::string path = dir.file("m.kvr");
    // A fixed clock makes the stored logon and access times exactly predictable.
    platform::setClockForTesting(130000000000000000LL);
    DBFHANDLE u = dbfOpenEx(path.c_str(), 0, 0, 1, 0, 45);
    platform::setClockForTesting(0);
    ASSERT_NE(u, nullptr);
    auto bytes = tarn::test::readFile(path);
    // Header positions are 1-based, so subtracting 1 gives the byte offset of slot 1's record.
    int64_t at = headerField(bytes, field::userRecord(1)) - 1;
    ASSERT_GT(at, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&bytes[at + kUserName])), platform::userName());
    EXPECT_EQ(tarn::test::le64(bytes, at + kUserLoggedOn), 130000000000000000LL);
    EXPECT_EQ(tarn::test::le64(bytes, at + kUserLastAccess), 130000000000000000LL);
    // The sixth open argument, 45, is stored as the user's time-out byte.
    EXPECT_EQ(bytes[at + kUserTimeout], 45);
    EXPECT_EQ(dbfClose(u), 1);
}

TEST(MultiUser, TimedOutUserIsRemovedAndDisconnected) {
    tarn::test::ClockGuard clockGuard;
    ScratchDir dir;
    std::string path = dir.file("m.kvr");
    // One second is 10^7 units of 100 ns.
    const int64_t t0 = 130000000000000000LL, second = 10000000LL;
    platform::setClockForTesting(t0);
    DBFHANDLE a = dbfOpenEx(path.c_str(), 0, 0, 1, 0, 0);
    DBFHANDLE b = dbfOpenEx(path.c_str(), 0, 0, 1, 0, 60);
    DBFHANDLE c = dbfOpenEx(path.c_str(), 0, 0, 1, 0, 0);  // never times out on its own
    ASSERT_TRUE(a && b && c);
    platform::setClockForTesting(t0 + 59 * second);
    // At 59 seconds b, with a 60-second time-out, is not yet idle enough to be removed.
    EXPECT_EQ(enter(a, OpType::Write), 0);
    EXPECT_EQ(headerOf(path).userCount, 3);  // not idle long enough
    platform::setClockForTesting(t0 + 61 * second);
    EXPECT_EQ(enter(a, OpType::Read), 0);  // reads do not sweep
    EXPECT_EQ(headerOf(path).userCount, 3);
    // At 61 seconds a write entry sweeps b out. It also records slot 1 and the current clock as
    // the last write.
    EXPECT_EQ(enter(a, OpType::Write), 0);
    Header header = headerOf(path);
    EXPECT_EQ(header.userCount, 2);
    EXPECT_EQ(header.userEntry(2), 0);
    EXPECT_EQ(header.lastWriter, 1);
    EXPECT_EQ(header.lastWriteTime, t0 + 61 * second);
    // b's slot is gone, so its own operations and its close report DBFERR_DISCONNECTED.
    EXPECT_EQ(enter(b, OpType::Read), DBFERR_DISCONNECTED);
    EXPECT_EQ(dbfClose(b), 0);
    EXPECT_EQ(takeError(), DBFERR_DISCONNECTED);
    // An override reaches users whose own time-out is 0, never the caller.
    platform::setClockForTesting(t0 + 200 * second);
    // The 30-second override removes c, whose own time-out is 0, but never a, the caller.
    EXPECT_EQ(enter(a, OpType::Write, 30), 0);
    EXPECT_EQ(headerOf(path).userCount, 1);
    EXPECT_EQ(enter(c, OpType::Read), DBFERR_DISCONNECTED);
    platform::setClockForTesting(0);
    EXPECT_EQ(dbfClose(a), 1);
}

TEST(MultiUser, BeingModifiedMarkerRules) {
    ScratchDir dir;
    std::string path = dir.file("m.kvr");
    DBFHANDLE a = dbfOpenEx(path.c_str(), 0, 0, 1, 0, 0);
    DBFHANDLE b = dbfOpenEx(path.c_str(), 0, 0, 1, 0, 0);
    ASSERT_TRUE(a && b);
    auto* recordA = reinterpret_cast<DbfDatabase*>(a);
    Header header;
    ASSERT_EQ(readHeader(recordA, &header), kOk);
    // A marker of 1 names slot 1, a's slot.
    header.modifying = 1;  // A is in the middle of a write
    ASSERT_EQ(writeHeader(recordA, header), kOk);
    EXPECT_EQ(enter(b, OpType::Read), DBFERR_BUSY);
    EXPECT_EQ(enter(a, OpType::Read), DBFERR_BUSY);  // the marker names the caller itself
    EXPECT_EQ(dbfClose(a), 1);                       // close is not blocked
    // With slot 1 gone the marker is stale, so b's entry clears it and proceeds.
    EXPECT_EQ(enter(b, OpType::Read), 0);            // A is gone: B clears its marker
    EXPECT_EQ(headerOf(path).modifying, 0);
    // A damaged marker naming no possible slot is as stale as a departed user's.
    auto* recordB = reinterpret_cast<DbfDatabase*>(b);
    ASSERT_EQ(readHeader(recordB, &header), kOk);
    // 255 names no slot a user can hold, so it is treated as stale and cleared.
    header.modifying = 255;
    ASSERT_EQ(writeHeader(recordB, header), kOk);
    EXPECT_EQ(enter(b, OpType::Read), 0);
    EXPECT_EQ(headerOf(path).modifying, 0);
    EXPECT_EQ(dbfClose(b), 1);
}

TEST(SingleUser, MarkerLeftByAStoppedProcessIsCleared) {
    ScratchDir dir;
    std::string path = dir.file("s.kvr");
    ASSERT_EQ(dbfClose(dbfOpen(path.c_str())), 1);
    auto bytes = tarn::test::readFile(path);
    // In a single-user file a marker left on disk can only come from a process that stopped
    // mid-write. The next write entry clears it.
    setHeaderField(bytes, field::modifying, 1);
    tarn::test::writeFile(path, bytes);
    DBFHANDLE db = dbfOpen(path.c_str());
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(enter(db, OpType::Write), 0);
    EXPECT_EQ(dbfClose(db), 1);
    EXPECT_EQ(headerOf(path).modifying, 0);
}

TEST(Entry, FileCutShortAfterOpenIsCorrupt) {
    ScratchDir dir;
    std::string path = dir.file("s.kvr");
    DBFHANDLE db = dbfOpen(path.c_str());
    ASSERT_NE(db, nullptr);
    DbFile& file = reinterpret_cast<DbfDatabase*>(db)->file;
    // The file is cut to 100 bytes under the open handle, shorter than the header. Both entry and
    // close then report DBFERR_CORRUPT.
    ASSERT_EQ(cutFileAt(file, 101), 0);
    EXPECT_EQ(enter(db, OpType::Read), DBFERR_CORRUPT);
    EXPECT_EQ(dbfClose(db), 0);
    EXPECT_EQ(takeError(), DBFERR_CORRUPT);
    // This restores the length of a new 11254-byte database (position 11255 is just past it), so
    // the close succeeds.
    ASSERT_EQ(cutFileAt(file, 11255), 0);
    EXPECT_EQ(dbfClose(db), 1);
}

}  // namespace
