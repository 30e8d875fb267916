// Reads made from a callback inside an open operation of a shared file (the explorer reads a
// page of records from a user enumeration's callback): they join the open operation and read
// through a page cache that lives only while its lock is held. They must see exactly what plain
// reads see, including changes other processes made before the operation, and cost a handful of
// file calls for a whole page.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "consistency_check.h"
#include "multiuser_support.h"
#include "platform_faults.h"

using namespace tarn::test;

namespace {

constexpr int kRecords = 60;

std::string recordText(int n) {
    return "record " + std::to_string(n) + std::string(static_cast<size_t>(n % 7) * 13, 'x');
}

std::string readRecord(DBFHANDLE db, int64_t n) {
    std::string bytes(4096, '\0');
    int64_t length = static_cast<int64_t>(bytes.size());
    if (!dbfGetRecord(db, n, bytes.data(), &length)) return "error " + std::to_string(takeError());
    bytes.resize(static_cast<size_t>(length));
    return bytes;
}

// What the enumeration's callback does: the test's body, run once (for the first user).
std::function<void(DBFHANDLE)> insideEnumeration;

int32_t DBFAPI runInside(DBFHANDLE db, int32_t, int32_t, int32_t) {
    if (insideEnumeration) insideEnumeration(db);
    return 0;
}

// Runs body inside one user enumeration of db, as the explorer's page read does.
void inOneOperation(DBFHANDLE db, std::function<void(DBFHANDLE)> body) {
    insideEnumeration = std::move(body);
    EXPECT_EQ(dbfUserEnum(db, runInside, 0), 1);
    insideEnumeration = nullptr;
}

std::vector<std::string> readAll(DBFHANDLE db) {
    std::vector<std::string> texts;
    for (int n = 1; n <= kRecords; ++n) texts.push_back(readRecord(db, n));
    return texts;
}

void peerSetsRecord(const std::string& path, int n, const std::string& text) {
    ChildProcess peer = startProcess(helperProgram("mu_peer"), {path, "record", std::to_string(n), text, "0"});
    ASSERT_EQ(waitProcess(peer), 0);
}

class NestedReads : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("nested.kvr");
        db = dbfOpenEx(path.c_str(), 0, 0, 1, 0, 0);
        ASSERT_NE(db, nullptr);
        for (int n = 1; n <= kRecords; ++n) {
            const std::string text = recordText(n);
            ASSERT_EQ(dbfSetRecord(db, 0, text.data(), static_cast<int64_t>(text.size()), nullptr), 1);
        }
        expected.clear();
        for (int n = 1; n <= kRecords; ++n) expected.push_back(recordText(n));
    }
    void TearDown() override {
        EXPECT_EQ(dbfClose(db), 1);
        EXPECT_EQ(tarn::checkDatabaseFile(path), std::vector<std::string>{});
    }
    ScratchDir dir;
    std::string path;
    DBFHANDLE db = nullptr;
    std::vector<std::string> expected;
};

TEST_F(NestedReads, SeeWhatPlainReadsSeeAcrossOtherProcessesChanges) {
    // Fill the handle's view first, then let another process grow record 7 (it moves) and
    // change record 40 in place.
    std::vector<std::string> nested;
    inOneOperation(db, [&](DBFHANDLE h) { nested = readAll(h); });
    EXPECT_EQ(nested, expected);
    for (int round = 1; round <= 2; ++round) {
        expected[6] = "seven, round " + std::to_string(round) + std::string(300, 's');
        expected[39] = "forty " + std::to_string(round);
        peerSetsRecord(path, 7, expected[6]);
        peerSetsRecord(path, 40, expected[39]);
        inOneOperation(db, [&](DBFHANDLE h) { nested = readAll(h); });
        EXPECT_EQ(nested, expected) << "round " << round;
        EXPECT_EQ(readAll(db), expected) << "round " << round;
    }
}

TEST_F(NestedReads, ChangeMadeInsideTheOperationIsReadBack) {
    // A change from the callback turns the lock exclusive; the reads after it see the change,
    // and so do the reads of the next operation.
    std::vector<std::string> before, after;
    const std::string changed = "changed from the callback" + std::string(500, 'c');
    inOneOperation(db, [&](DBFHANDLE h) {
        before = readAll(h);
        EXPECT_EQ(dbfSetRecord(h, 12, changed.data(), static_cast<int64_t>(changed.size()), nullptr), 1);
        EXPECT_EQ(dbfDeleteRecord(h, 3), 1);
        after = readAll(h);
    });
    EXPECT_EQ(before, expected);
    expected[11] = changed;
    expected.erase(expected.begin() + 2);
    expected.push_back("error " + std::to_string(DBFERR_BADNUMBER));
    EXPECT_EQ(after, expected);
    EXPECT_EQ(readAll(db), expected);
}

// A change from the callback gives up the shared lock to wait for the exclusive one. Another
// process that also holds the shared lock (it is inside a read when the test's operation begins)
// and then changes (here: grows record 7, which moves it) takes the exclusive lock first; what the
// nested reads had cached must not outlive the handover.
ChildProcess peerWritesInsideItsRead(const std::string& path, const std::string& text, int beforeMs, int afterMs,
                                     const std::string& readyFile) {
    ChildProcess peer = startProcess(helperProgram("mu_peer"), {path, "nested", "7", text, std::to_string(beforeMs),
                                                                std::to_string(afterMs), readyFile});
    EXPECT_TRUE(waitFor([&] { return readFile(readyFile).size() > 0; }, 20000));
    return peer;
}

TEST_F(NestedReads, ChangeAfterAnotherProcessTookTheLockSeesItsChange) {
    const std::string grown = "seven, grown by the peer" + std::string(900, 'g');
    const std::string changed = "twelve, grown from the callback" + std::string(700, 't');
    const std::string ready = dir.file("ready.txt");
    ChildProcess peer = peerWritesInsideItsRead(path, grown, 1000, 0, ready);
    inOneOperation(db, [&](DBFHANDLE h) {
        EXPECT_EQ(readAll(h), expected);
        EXPECT_EQ(dbfSetRecord(h, 12, changed.data(), static_cast<int64_t>(changed.size()), nullptr), 1) << takeError();
    });
    EXPECT_EQ(waitProcess(peer), 0);
    expected[6] = grown;
    expected[11] = changed;
    EXPECT_EQ(readAll(db), expected);
}

TEST_F(NestedReads, ChangeThatCannotGetTheLockLeavesNoStaleReads) {
    // The peer keeps the exclusive lock past the wait: the change fails as busy and the shared
    // lock is taken again, after the peer grew record 7. (Should this process win the race for
    // the exclusive lock, its change goes through and the round is tried again.)
    const std::string ready = dir.file("ready.txt");
    bool refused = false;
    for (int round = 1; round <= 4 && !refused; ++round) {
        const std::string grown =
            "seven, grown while the lock was away, round " + std::to_string(round) + std::string(900, 'w');
        const std::string twelve = "twelve, round " + std::to_string(round);
        std::remove(ready.c_str());
        ChildProcess peer = peerWritesInsideItsRead(path, grown, 1000, 4500, ready);
        std::string seven;
        inOneOperation(db, [&](DBFHANDLE h) {
            EXPECT_EQ(readAll(h), expected);
            refused = dbfSetRecord(h, 12, twelve.data(), static_cast<int64_t>(twelve.size()), nullptr) == 0;
            if (refused) {
                EXPECT_EQ(takeError(), DBFERR_BUSY);
                seven = readRecord(h, 7);
            }
        });
        EXPECT_EQ(waitProcess(peer), 0);
        if (refused) {
            EXPECT_EQ(seven, grown) << "round " << round;
        }
        expected[6] = grown;
        if (!refused) expected[11] = twelve;
        EXPECT_EQ(readAll(db), expected) << "round " << round;
    }
    EXPECT_TRUE(refused);
}

TEST_F(NestedReads, PageOfReadsTakesFewFileCalls) {
    // Each read as an operation of its own reads the header, stamps this user's last access
    // and reads the record's table entry and bytes: over 200 calls for 50 records. Joined to the
    // open operation they read the few pages that hold the table and the records.
    int64_t calls = -1;
    std::vector<std::string> texts;
    inOneOperation(db, [&](DBFHANDLE h) {
        const tarn::platform::FileCallCounts start = tarn::platform::fileCallCounts();
        for (int n = 1; n <= 50; ++n) texts.push_back(readRecord(h, n));
        const tarn::platform::FileCallCounts end = tarn::platform::fileCallCounts();
        calls = (end.reads - start.reads) + (end.writes - start.writes);
    });
    EXPECT_EQ(texts, std::vector<std::string>(expected.begin(), expected.begin() + 50));
    EXPECT_GE(calls, 1);
    EXPECT_LE(calls, 12);
}

}  // namespace
