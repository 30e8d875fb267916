// Messages between users and the notifications of the watcher thread, with procedure targets,
// inside one process and from another process.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "consistency_check.h"
#include "multiuser_support.h"
#include "watcher.h"

using namespace tarn::test;

namespace {

// One notification as recordEvent saw it. Only DBFN_MESSAGE events fill text, length, sender and
// recipientAfterRead; other codes keep the empty text and the -1 defaults.
struct Event {
    int code;
    DBFHANDLE handle;
    int32_t value;
    std::string text;  // for DBFN_MESSAGE: what dbfGetMessage returned inside the handler
    int64_t length = -1;
    int32_t sender = -1;
    int64_t recipientAfterRead = -1;
};

// eventsMutex guards events, because the watcher thread appends to it while the test thread polls
// it through eventsOf.
std::mutex eventsMutex;
std::vector<Event> events;
// Set in SetUp before any target is registered, and cleared in TearDown only after every handle's
// target has been removed. An empty path makes the handler skip the header read.
std::string watchedPath;  // file whose header the message handler inspects

// Notification target for every test here. For a message it fetches the text while the handler
// runs and reads the recipient straight from the file. This lets a test check what is still stored
// at that moment. It always returns 0.
int32_t DBFAPI recordEvent(int32_t code, DBFHANDLE handle, int32_t value) {
    Event e{code, handle, value, {}};
    if (code == DBFN_MESSAGE) {
        char text[256] = {};
        int64_t time = 0;
        if (dbfGetMessage(handle, text, &time, &e.sender, &e.length)) e.text = text;
        // headerField reads the header bytes from disk, not the handle's view. A recipient of 2
        // here means the message had not yet been removed when the handler ran.
        if (!watchedPath.empty()) e.recipientAfterRead = headerField(watchedPath, field::messageRecipient);
    }
    // Only the append is locked, so dbfGetMessage and the file read run outside the mutex.
    std::lock_guard<std::mutex> lock(eventsMutex);
    events.push_back(e);
    return 0;
}

// Returns a copy made under the lock, so waitFor can poll it safely while the watcher keeps
// appending.
std::vector<Event> eventsOf(DBFHANDLE handle, int code) {
    std::lock_guard<std::mutex> lock(eventsMutex);
    std::vector<Event> found;
    for (const Event& e : events)
        if (e.handle == handle && e.code == code) found.push_back(e);
    return found;
}

// Called at the start of each test, because events is global and outlives a single fixture.
void clearEvents() {
    std::lock_guard<std::mutex> lock(eventsMutex);
    events.clear();
}

// Two users of one shared file, A (slot 1) and B (slot 2), in this process.
class Messages : public ::testing::Test {
protected:
    // Both opens are shared (fourth argument 1), so a takes slot 1 and b takes slot 2, the lowest
    // free slots in order.
    void SetUp() override {
        clearEvents();
        path = dir.file("messages.kvr");
        watchedPath = path;
        a = dbfOpenEx(path.c_str(), 0, 0, 1, 0, 0);
        b = dbfOpenEx(path.c_str(), 0, 0, 1, 0, 0);
        ASSERT_NE(b, nullptr);
    }
    // Removes each handle's target before closing it, because the watcher must stop once nothing
    // is watched. A test that already disposed of a handle sets it to null so it is skipped. The
    // file must then pass the consistency check with no findings.
    void TearDown() override {
        for (DBFHANDLE h : {a, b}) {
            if (h) {
                EXPECT_EQ(dbfNotifyProc(h, nullptr, nullptr, 0), 1);
                EXPECT_EQ(dbfClose(h), 1);
            }
        }
        watchedPath.clear();
        EXPECT_TRUE(waitFor([] { return !tarn::watcherRunning(); }));
        EXPECT_EQ(takeError(), 0);
        EXPECT_EQ(tarn::checkDatabaseFile(path), std::vector<std::string>{});
    }

    ScratchDir dir;
    std::string path;
    DBFHANDLE a = nullptr;
    DBFHANDLE b = nullptr;
};

TEST_F(Messages, SentMessageIsReadableAndReplacedByTheNext) {
    ASSERT_EQ(dbfSendMessage(a, 2, "hello"), 1);
    // The stored size is 13 for the 5-character "hello", 8 bytes more than the text. The
    // replacement test expects the same 8 + 999.
    EXPECT_EQ(headerField(path, field::messageSender), 1);
    EXPECT_EQ(headerField(path, field::messageRecipient), 2);
    EXPECT_EQ(headerField(path, field::messageSize), 13);
    // A replaced message gives its block back: sends of one length do not grow the file.
    const int64_t sizeAfterOneSend = fileSize(path);
    ASSERT_EQ(dbfSendMessage(a, 2, "again"), 1);
    // "again" has the same length as "hello", so the freed block is reused and the file size stays
    // put.
    EXPECT_EQ(fileSize(path), sizeAfterOneSend);
    ASSERT_EQ(dbfSendMessage(a, 2, "hello"), 1);

    char text[64] = {};
    int64_t time = 0, length = 0;
    int32_t sender = 0;
    int64_t before = tarn::platform::systemTimeAsFileTime();
    ASSERT_EQ(dbfGetMessage(b, text, &time, &sender, &length), 1);
    EXPECT_STREQ(text, "hello");
    EXPECT_EQ(length, 5);
    EXPECT_EQ(sender, 1);
    // The times are file times in 100-ns units: 600000000 is 60 seconds, a margin for a slow
    // machine.
    EXPECT_GT(time, before - 600000000LL);
    EXPECT_LE(time, tarn::platform::systemTimeAsFileTime());
    // With every output null the call still succeeds, and reading does not consume the message.
    EXPECT_EQ(dbfGetMessage(b, nullptr, nullptr, nullptr, nullptr), 1);  // still stored

    int64_t lastWrite = headerField(path, field::lastWriteTime);
    // b sends to its own slot. This replaces the message b has not read.
    ASSERT_EQ(dbfSendMessage(b, 2, "to myself"), 1);                // replaces the unread one
    EXPECT_EQ(headerField(path, field::lastWriteTime), lastWrite);  // messages are not writes
    ASSERT_EQ(dbfGetMessage(b, text, nullptr, &sender, nullptr), 1);
    EXPECT_STREQ(text, "to myself");
    EXPECT_EQ(sender, 2);
    // a is not the recipient, so it gets 0 and DBFERR_ACCESS, not the message.
    EXPECT_EQ(dbfGetMessage(a, text, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(takeError(), DBFERR_ACCESS);
}

TEST_F(Messages, MessageReplacedBetweenLengthAndFetchIsNeverWrittenPastTheBuffer) {
    ASSERT_EQ(dbfSendMessage(a, 2, "hi"), 1);
    int64_t length = 0;
    // A null buffer with a length pointer asks only for the length: 2 for "hi".
    ASSERT_EQ(dbfGetMessage(b, nullptr, nullptr, nullptr, &length), 1);
    ASSERT_EQ(length, 2);

    // Between the two calls another process (slot 3) replaces it with a longer one. It stays
    // connected meanwhile: its close would discard the message.
    const std::string longer(999, 'x');
    // The peer takes slot 3 because slots 1 and 2 are held by a and b. It sends 999 x's to slot 2
    // and is collected by waitProcess at the end.
    ChildProcess peer = startProcess(helperProgram("mu_peer"), {path, "send", "2", longer, "1500"});
    // This waits until the header holds the longer message: 8 + 999 as in the first test. The wait
    // allows up to 5 seconds for the child to start.
    ASSERT_TRUE(waitFor([&] { return headerField(path, field::messageSize) == 8 + 999; }, 5000));

    // The caller sized its buffer for the length it was told (and the terminating zero), with
    // guard bytes after it.
    constexpr size_t kGuard = 2048;
    // Room for 2 characters, the terminating zero and 2048 guard bytes, all set to 0x5A. The call
    // is told it may use only 2.
    std::vector<char> buffer(static_cast<size_t>(length) + 1 + kGuard, '\x5A');
    int64_t room = length;
    int32_t sender = 0;
    EXPECT_EQ(dbfGetMessage(b, buffer.data(), nullptr, &sender, &room), 0);
    EXPECT_EQ(takeError(), DBFERR_NOMEMORY);
    // On DBFERR_NOMEMORY the length argument is overwritten with the current length, 999.
    EXPECT_EQ(room, 999);  // what the caller needs now
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), '\x5A'), static_cast<std::ptrdiff_t>(buffer.size()))
        << "nothing may be written, least of all past the buffer";

    // Fetched again with the length it was told.
    buffer.assign(static_cast<size_t>(room) + 1 + kGuard, '\x5A');
    ASSERT_EQ(dbfGetMessage(b, buffer.data(), nullptr, &sender, &room), 1);
    EXPECT_EQ(std::string(buffer.data()), longer);
    EXPECT_EQ(sender, 3);
    // The first 1000 bytes are the 999 characters and the zero. Every byte after them must still
    // hold the guard value.
    EXPECT_EQ(std::count(buffer.begin() + 1000, buffer.end(), '\x5A'), static_cast<std::ptrdiff_t>(kGuard));
    EXPECT_EQ(waitProcess(peer), 0);
}

TEST_F(Messages, BadRecipientsAndTextsAreRefusedWithoutNotifyingTheSender) {
    // A target on the sender shows whether a refused send raises DBFN_ERROR.
    ASSERT_EQ(dbfNotifyProc(a, recordEvent, nullptr, 1), 1);
    // "kept" must survive every refused send, as checked at the end.
    ASSERT_EQ(dbfSendMessage(a, 2, "kept"), 1);
    struct Case {
        const char* what;
        int32_t slot;
        const char* text;
    } cases[] = {{"slot 0", 0, "x"},
                 {"slot 251", 251, "x"},
                 {"empty slot", 5, "x"},
                 {"empty text", 2, ""},
                 {"null text", 2, nullptr}};
    for (const Case& c : cases) {
        EXPECT_EQ(dbfSendMessage(a, c.slot, c.text), 0) << c.what;
        EXPECT_EQ(takeError(), DBFERR_BADPARAM) << c.what;
    }
    EXPECT_TRUE(eventsOf(a, DBFN_ERROR).empty());
    char text[16];
    ASSERT_EQ(dbfGetMessage(b, text, nullptr, nullptr, nullptr), 1);
    EXPECT_STREQ(text, "kept");
}

TEST_F(Messages, AnyCloseDiscardsTheStoredMessage) {
    // c takes slot 3. Its close, not the recipient's, discards a's message to b.
    DBFHANDLE c = dbfOpenEx(path.c_str(), 0, 0, 1, 0, 0);
    ASSERT_EQ(dbfSendMessage(a, 2, "for b"), 1);
    ASSERT_EQ(dbfClose(c), 1);
    EXPECT_EQ(headerField(path, field::messageRecipient), 0);
    EXPECT_EQ(headerField(path, field::messagePosition), 0);
    EXPECT_EQ(dbfGetMessage(b, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(takeError(), DBFERR_ACCESS);
}

TEST_F(Messages, MessageBlockOutsideTheFileIsDamage) {
    ASSERT_EQ(dbfSendMessage(a, 2, "soon damaged"), 1);
    // A message position 4096 bytes past the end of the file cannot hold a block.
    int64_t length = fileSize(path);
    patchHeaderField(path, field::messagePosition, length + 4096);
    // This keeps the damaged header bytes to prove that neither refused call rewrites them.
    std::vector<uint8_t> header = readFile(path);
    header.resize(tarn::kHeaderSize);
    EXPECT_EQ(dbfGetMessage(b, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(takeError(), DBFERR_CORRUPT);
    EXPECT_EQ(dbfSendMessage(a, 2, "replacement"), 0);
    EXPECT_EQ(takeError(), DBFERR_CORRUPT);
    std::vector<uint8_t> after = readFile(path);
    // The refused replacement neither grows nor shrinks the file.
    EXPECT_EQ(static_cast<int64_t>(after.size()), length);
    after.resize(tarn::kHeaderSize);
    EXPECT_EQ(after, header);
    // The four message fields are cleared so TearDown closes and checks a file with no message
    // recorded.
    for (HeaderField message :
         {field::messageSender, field::messageRecipient, field::messagePosition, field::messageSize})
        patchHeaderField(path, message, 0);
}

TEST_F(Messages, WatcherAnnouncesMessageOnceThenRemovesIt) {
    // 77 comes back as the value argument of every notification to b's target.
    ASSERT_EQ(dbfNotifyProc(b, recordEvent, nullptr, 77), 1);
    EXPECT_TRUE(tarn::watcherRunning());
    ASSERT_EQ(dbfSendMessage(a, 2, "first"), 1);
    // Both sends land before the watcher's next look, so only the second one is announced.
    ASSERT_EQ(dbfSendMessage(a, 2, "hello"), 1);  // replaces "first" before any announcement
    ASSERT_TRUE(waitFor([&] { return !eventsOf(b, DBFN_MESSAGE).empty(); }));
    // After the handler returns, the watcher clears the recipient. Position 0 afterwards shows the
    // block was given up too.
    ASSERT_TRUE(waitFor([&] { return headerField(path, field::messageRecipient) == 0; }));
    tarn::platform::sleepMs(1200);  // another cycle or two: nothing more to announce
    std::vector<Event> announced = eventsOf(b, DBFN_MESSAGE);
    // Exactly one announcement, even after waiting through later cycles.
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].value, 77);
    EXPECT_EQ(announced[0].text, "hello");
    EXPECT_EQ(announced[0].length, 5);
    EXPECT_EQ(announced[0].sender, 1);
    EXPECT_EQ(announced[0].recipientAfterRead, 2);  // still there while the handler runs
    EXPECT_EQ(headerField(path, field::messagePosition), 0);
}

TEST_F(Messages, WritesAreReportedToTheWriterDirectlyAndToOthersByTheWatcher) {
    ASSERT_EQ(dbfNotifyProc(a, recordEvent, nullptr, 1), 1);
    ASSERT_EQ(dbfNotifyProc(b, recordEvent, nullptr, 2), 1);
    ASSERT_EQ(dbfUserEdit(a, "writer", "box"), 1);
    // The writer's own DBFN_CHANGED is counted without waiting, so it was raised synchronously.
    // b's comes later from the watcher thread.
    EXPECT_EQ(eventsOf(a, DBFN_CHANGED).size(), 1u);  // raised by the write itself
    ASSERT_TRUE(waitFor([&] { return eventsOf(b, DBFN_CHANGED).size() == 1; }));
    tarn::platform::sleepMs(1200);
    // Waiting longer adds no second DBFN_CHANGED to either handle.
    EXPECT_EQ(eventsOf(a, DBFN_CHANGED).size(), 1u);
    EXPECT_EQ(eventsOf(b, DBFN_CHANGED).size(), 1u);

    // A third user connecting changes the user count that both watched handles know.
    DBFHANDLE c = dbfOpenEx(path.c_str(), 0, 0, 1, 0, 0);
    ASSERT_TRUE(waitFor([&] { return !eventsOf(a, DBFN_USERS).empty() && !eventsOf(b, DBFN_USERS).empty(); }));
    // The value is the 2 that b registered with, not the three users now connected.
    EXPECT_EQ(eventsOf(b, DBFN_USERS)[0].value, 2);
    EXPECT_EQ(dbfClose(c), 1);

    // Unregistering the last targets stops the thread.
    ASSERT_EQ(dbfNotifyProc(a, nullptr, nullptr, 0), 1);
    // Removing a's target leaves b watched, so the thread keeps running until b's target goes too.
    EXPECT_TRUE(tarn::watcherRunning());
    ASSERT_EQ(dbfNotifyProc(b, nullptr, nullptr, 0), 1);
    EXPECT_FALSE(tarn::watcherRunning());
}

TEST_F(Messages, ChangesAndUsersOfAnotherProcessAreReported) {
    ASSERT_EQ(dbfNotifyProc(b, recordEvent, nullptr, 9), 1);
    ChildProcess peer = startProcess(helperProgram("mu_peer"), {path, "edit", "1500"});
    // The change comes from a child process, so only the watcher can report it. 5 seconds allow
    // for process start.
    ASSERT_TRUE(waitFor([&] { return !eventsOf(b, DBFN_CHANGED).empty(); }, 5000));
    // The watcher reports a change before a new user count seen in the same cycle.
    EXPECT_TRUE(waitFor([&] { return !eventsOf(b, DBFN_USERS).empty(); }, 3000));
    EXPECT_EQ(waitProcess(peer), 0);
    // A second DBFN_USERS event reports the peer's departure after its exit.
    ASSERT_TRUE(waitFor([&] { return eventsOf(b, DBFN_USERS).size() >= 2; }, 3000));  // and it left

    peer = startProcess(helperProgram("mu_peer"), {path, "send", "2", "from afar", "1500"});
    ASSERT_TRUE(waitFor([&] { return !eventsOf(b, DBFN_MESSAGE).empty(); }, 5000));
    EXPECT_EQ(eventsOf(b, DBFN_MESSAGE)[0].text, "from afar");
    // Slot 3 is free again because the first peer has exited, and slots 1 and 2 are still held.
    EXPECT_EQ(eventsOf(b, DBFN_MESSAGE)[0].sender, 3);  // the peer took the next slot
    EXPECT_EQ(waitProcess(peer), 0);
}

TEST_F(Messages, DisconnectionIsReportedByTheWatcherAsDisconnectedError) {
    tarn::test::ClockGuard clockGuard;
    ASSERT_EQ(dbfNotifyProc(a, recordEvent, nullptr, 3), 1);
    // The clock moves one hour ahead (3600 seconds of 10^7 units of 100 ns), so a looks idle far
    // beyond 60 seconds.
    tarn::platform::setClockForTesting(tarn::platform::systemTimeAsFileTime() + 3600 * 10000000LL);
    // b clears idle users with a 60-second override. a's own time-out is 0 and b is the caller, so
    // only a is removed.
    ASSERT_EQ(dbfUserClear(b, 60), 1);
    // 0 returns the engine to the real clock.
    tarn::platform::setClockForTesting(0);
    // The watcher finds a's slot gone and raises DBFN_ERROR on a. The error then reads as
    // DBFERR_DISCONNECTED.
    ASSERT_TRUE(waitFor([&] { return !eventsOf(a, DBFN_ERROR).empty(); }));
    EXPECT_EQ(takeError(), DBFERR_DISCONNECTED);
    EXPECT_EQ(dbfClose(a), 0);
    EXPECT_EQ(takeError(), DBFERR_DISCONNECTED);
    a = nullptr;  // dead for good: the watcher stops once no live handle is watched
}

TEST_F(Messages, BroadcastReachesEveryOpenHandle) {
    ASSERT_EQ(dbfNotifyProc(a, recordEvent, nullptr, 11), 1);
    ASSERT_EQ(dbfNotifyProc(b, recordEvent, nullptr, 22), 1);
    // With a null buffer the call returns the number of open handles, which a broadcast to all
    // must reach.
    int32_t open = dbfEnumDatabases(nullptr, 0);
    EXPECT_EQ(dbfBroadcast(nullptr, 1, 42), open);
    // No wait is needed, so the broadcast calls the targets synchronously.
    ASSERT_EQ(eventsOf(a, DBFN_BROADCAST).size(), 1u);
    EXPECT_EQ(eventsOf(a, DBFN_BROADCAST)[0].value, 42);
    EXPECT_EQ(eventsOf(b, DBFN_BROADCAST)[0].value, 42);
    // With 0 as the second argument only b is reached. Its target gets b's registered 22 instead
    // of the 42 passed.
    EXPECT_EQ(dbfBroadcast(b, 0, 42), 1);
    EXPECT_EQ(eventsOf(b, DBFN_BROADCAST).back().value, 22);
    int notAHandle = 0;
    // The address of an int is not a handle the engine knows: 0 and DBFERR_BADHANDLE.
    EXPECT_EQ(dbfBroadcast(reinterpret_cast<DBFHANDLE>(&notAHandle), 1, 1), 0);
    EXPECT_EQ(takeError(), DBFERR_BADHANDLE);
}

// On a file opened by dbfOpen both message calls return 0. The following dbfGetError still reports
// 0.
TEST(MessagesSingleUser, MessagesNeedASharedFile) {
    ScratchDir dir;
    DBFHANDLE db = dbfOpen(dir.file("single.kvr").c_str());
    EXPECT_EQ(dbfSendMessage(db, 1, "x"), 0);
    EXPECT_EQ(dbfGetMessage(db, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(dbfGetError(), 0);
    EXPECT_EQ(dbfClose(db), 1);
}

}  // namespace
