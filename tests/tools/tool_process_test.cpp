// tarn started as a program, with its standard streams on files: exit codes, bytes through
// standard input and output unchanged (no line-end translation), and no progress bar when
// standard error is not a terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <tuple>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#endif

#include "client/listings.h"
#include "multiuser_support.h"

using namespace tarn::test;
namespace platform = tarn::platform;

namespace {

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

// Runs tarn with the arguments (each quoted), standard streams from and to the named files
// (empty: none); returns the exit code.
int runTarn(const std::string& arguments, const std::string& in, const std::string& out, const std::string& err) {
    std::string command = inQuotes(helperProgram("tarn")) + " " + arguments;
    if (!in.empty()) command += " < " + inQuotes(in);
    if (!out.empty()) command += " > " + inQuotes(out);
    if (!err.empty()) command += " 2> " + inQuotes(err);
#ifdef _WIN32
    // cmd drops the outer quotes of a line that starts with one.
    return std::system(("\"" + command + "\"").c_str());
#else
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

std::string text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Starts tarn with standard input from a file and its output and errors to files, for tests that
// interrupt or kill it while it runs.
ChildProcess startTarn(const std::vector<std::string>& arguments, const std::string& in, const std::string& out,
                       const std::string& err) {
    std::string program = helperProgram("tarn");
    ChildProcess child;
#ifdef _WIN32
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE input = CreateFileA(in.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherited, OPEN_EXISTING, 0, nullptr);
    HANDLE output = CreateFileA(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS, 0, nullptr);
    HANDLE errors = CreateFileA(err.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS, 0, nullptr);
    std::string commandLine = inQuotes(program);
    for (const std::string& a : arguments) commandLine += " " + inQuotes(a);
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = errors;
    PROCESS_INFORMATION info{};
    if (CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
        CloseHandle(info.hThread);
        child.process = info.hProcess;
    }
    for (HANDLE h : {input, output, errors})
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
#else
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) child.pid = pid;
    posix_spawn_file_actions_destroy(&actions);
#endif
    return child;
}

// Files in a folder whose names start with the load's spool prefix.
int spoolFilesIn(const std::string& folder) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        count += entry.path().filename().string().rfind("TLD", 0) == 0;
    return count;
}

// Every record of a database, read through a handle (open, or opened here: read-write, so that
// a change a killed writer left is rolled back first).
std::vector<std::string> recordsOf(DBFHANDLE db) {
    std::vector<std::string> records;
    int64_t count = 0;
    dbfProperty(db, DBFPROP_RECORDS, &count);
    for (int64_t n = 1; n <= count; ++n) {
        std::string bytes(64, '\0');
        int64_t length = static_cast<int64_t>(bytes.size());
        EXPECT_EQ(dbfGetRecordEx(db, n, bytes.data(), &length, nullptr, nullptr), 1) << "record " << n;
        bytes.resize(static_cast<size_t>(std::max<int64_t>(length, 0)));
        records.push_back(bytes);
    }
    return records;
}

std::vector<std::string> recordsOf(const std::string& path) {
    DBFHANDLE db = dbfOpenEx(path.c_str(), 1, 0, 0, 0, 0);
    EXPECT_NE(db, nullptr) << path << " error " << takeError();
    if (!db) return {};
    std::vector<std::string> records = recordsOf(db);
    dbfClose(db);
    return records;
}

// Eight-byte records "<letter><7 digits>", and load input of them in the tool's CSV form.
std::string keyed(char letter, int n) {
    char bytes[16];
    std::snprintf(bytes, sizeof bytes, "%c%07d", letter, n);
    return bytes;
}

std::string csvInput(const std::vector<std::string>& records) {
    static const char digits[] = "0123456789ABCDEF";
    std::string input;
    for (const std::string& r : records) {
        for (unsigned char c : r) input += {digits[c >> 4], digits[c & 15]};
        input += "\n";
    }
    return input;
}

void writeText(const std::string& path, const std::string& text) {
    writeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// A closed database of the given records.
void makeDatabase(const std::string& path, const std::vector<std::string>& records) {
    DBFHANDLE db = dbfOpenEx(path.c_str(), 0, 0, 0, 0, 0);
    ASSERT_NE(db, nullptr);
    for (const std::string& r : records)
        ASSERT_EQ(dbfSetRecordEx(db, 0, r.data(), static_cast<int64_t>(r.size()), 0, nullptr, 0, 0, nullptr, nullptr),
                  1);
    ASSERT_EQ(dbfClose(db), 1);
}

TEST(TarnProgram, BytesPassUnchangedAndExitCodesAreKept) {
    ScratchDir dir;
    std::string db = dir.file("p.kvr"), in = dir.file("in.bin"), out = dir.file("out.bin"), err = dir.file("err.txt");
    const std::string record("line\r\nnext\nzero\0ctrl-z\x1a end\r", 27);
    writeFile(in, std::vector<uint8_t>(record.begin(), record.end()));
    ASSERT_EQ(runTarn("put " + inQuotes(db), in, out, err), 0) << text(readFile(err));
    EXPECT_EQ(text(readFile(out)), "1\n");
    ASSERT_EQ(runTarn("get " + inQuotes(db) + " 1", "", out, err), 0);
    EXPECT_EQ(text(readFile(out)), record);

    std::string dump = dir.file("dump.jsonl");
    ASSERT_EQ(runTarn("dump " + inQuotes(db) + " --format jsonl", "", dump, err), 0);
    EXPECT_EQ(readFile(err).size(), 0u);  // no progress bar on a file
    ASSERT_EQ(runTarn("load " + inQuotes(dir.file("copy.kvr")) + " --format jsonl", dump, out, err), 0);
    ASSERT_EQ(runTarn("get " + inQuotes(dir.file("copy.kvr")) + " 1", "", out, err), 0);
    EXPECT_EQ(text(readFile(out)), record);
    EXPECT_EQ(runTarn("check " + inQuotes(db), "", out, err), 0);

    EXPECT_EQ(runTarn("--help", "", out, err), 0);
    EXPECT_NE(text(readFile(out)).find("Subcommands:"), std::string::npos);
    EXPECT_EQ(runTarn("frobnicate", "", out, err), 2);
    EXPECT_EQ(runTarn("get " + inQuotes(db) + " 9", "", out, err), 1);
    EXPECT_NE(text(readFile(err)).find("(error " + std::to_string(DBFERR_BADNUMBER) + ")"), std::string::npos)
        << text(readFile(err));
    EXPECT_EQ(runTarn("check " + inQuotes(dir.file("none.kvr")), "", out, err), 2);
    EXPECT_NE(text(readFile(err)).find("(error " + std::to_string(DBFERR_NOTFOUND) + ")"), std::string::npos)
        << text(readFile(err));
}

// A user of a shared file inserts at the front while an atomic load runs and then fails part
// way: the load holds the whole-database lock, so the inserts wait for it, and it takes back
// exactly its own records, whatever the others did before and after.
TEST(TarnProgram, AtomicLoadOnASharedFileTakesBackOnlyItsOwnRecords) {
    ScratchDir dir;
    std::string db = dir.file("shared.kvr"), in = dir.file("in.csv"), out = dir.file("out.txt"),
                err = dir.file("err.txt");
    DBFHANDLE user = dbfOpenEx(db.c_str(), 0, 0, 1, 0, 0);
    ASSERT_NE(user, nullptr);
    std::vector<std::string> original;
    for (int n = 1; n <= 5; ++n) original.push_back(keyed('O', n));
    for (const std::string& r : original)
        ASSERT_EQ(dbfSetRecordEx(user, 0, r.data(), 8, 0, nullptr, 0, 0, nullptr, nullptr), 1);
    ASSERT_EQ(dbfIndexCreate(user, "key", 1, 8, DBFIDX_BINARY, 0, 0, nullptr), 1);
    // 200 new records, then one whose key the file already holds.
    std::vector<std::string> input;
    for (int n = 1; n <= 200; ++n) input.push_back(keyed('L', n));
    input.push_back(original[2]);
    writeText(in, csvInput(input));

    std::atomic<bool> stop{false};
    std::atomic<int> inserted{0}, refused{0};
    std::vector<std::string> front;  // what the inserts put before record 1, newest first
    std::thread inserter([&] {
        for (int n = 1; !stop; ++n) {
            std::string r = keyed('P', n);
            if (dbfSetRecordEx(user, 1, r.data(), 8, 1, nullptr, 0, 0, nullptr, nullptr)) {
                front.insert(front.begin(), r);
                ++inserted;
            } else {
                refused += takeError() == DBFERR_ACCESS;
            }
            platform::sleepMs(1);
        }
    });
    // The inserts may wait out the whole load for the cross-process lock (the load takes it again
    // at once for each record), so the header's lock holder is also watched from outside the
    // engine, where no lock is waited for.
    std::atomic<bool> lockSeen{false};
    std::thread watcher([&] {
        while (!stop) {
            if (headerField(db, field::databaseLock) != 0) lockSeen = true;
            platform::sleepMs(1);
        }
    });
    ASSERT_TRUE(waitFor([&] { return inserted > 0; }));
    int code = runTarn("load " + inQuotes(db) + " --format csv --atomic", in, out, err);
    platform::sleepMs(50);
    stop = true;
    inserter.join();
    watcher.join();

    EXPECT_EQ(code, 1);
    EXPECT_NE(text(readFile(err)).find("(error " + std::to_string(DBFERR_DUPLICATE) + ")"), std::string::npos)
        << text(readFile(err));
    EXPECT_NE(text(readFile(err)).find("nothing was loaded"), std::string::npos) << text(readFile(err));
    EXPECT_TRUE(lockSeen || refused > 0) << "the load did not hold the whole-database lock";
    // The other user's records at the front, the original ones after them, none of the load's.
    std::vector<std::string> expected = front;
    expected.insert(expected.end(), original.begin(), original.end());
    EXPECT_EQ(recordsOf(user), expected);
    EXPECT_EQ(dbfIsLocked(user, 0), 0);
    ASSERT_EQ(dbfClose(user), 1);
    EXPECT_EQ(runTarn("check " + inQuotes(db), "", out, err), 0) << text(readFile(out));
    EXPECT_EQ(spoolFilesIn(dir.path()), 0);
}

// Another user holds the whole-database lock: the atomic load refuses and writes nothing; once
// the lock is free it loads, and leaves neither its lock nor its user behind.
TEST(TarnProgram, AtomicLoadOnASharedFileRefusesWhileAnotherUserHoldsTheLock) {
    ScratchDir dir;
    std::string db = dir.file("held.kvr"), in = dir.file("in.csv"), out = dir.file("out.txt"),
                err = dir.file("err.txt");
    DBFHANDLE user = dbfOpenEx(db.c_str(), 0, 0, 1, 0, 0);
    ASSERT_NE(user, nullptr);
    ASSERT_EQ(dbfSetRecordEx(user, 0, "one", 3, 0, nullptr, 0, 0, nullptr, nullptr), 1);
    writeText(in, csvInput({"two", "three"}));
    ASSERT_EQ(dbfLock(user, 0), 1);
    EXPECT_EQ(runTarn("load " + inQuotes(db) + " --format csv --atomic", in, out, err), 1);
    std::string refusal = text(readFile(err));
    EXPECT_NE(refusal.find("--atomic needs the whole-database lock of " + db + " while it loads, and user 1 holds it"),
              std::string::npos)
        << refusal;
    EXPECT_NE(refusal.find("nothing was loaded"), std::string::npos) << refusal;
    EXPECT_EQ(recordsOf(user), std::vector<std::string>{"one"});

    ASSERT_EQ(dbfUnlock(user, 0, 0), 1);
    EXPECT_EQ(runTarn("load " + inQuotes(db) + " --format csv --atomic", in, out, err), 0) << text(readFile(err));
    EXPECT_EQ(recordsOf(user), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(dbfIsLocked(user, 0), 0);
    EXPECT_EQ(headerField(db, field::userCount), 1);
    ASSERT_EQ(dbfClose(user), 1);
    EXPECT_EQ(spoolFilesIn(dir.path()), 0);
}

// An atomic load that is stopped while it writes: interrupted (POSIX signals) it takes its
// records back; killed outright it keeps the whole records it had appended. Either way nothing
// of its spool of decoded records is left.
TEST(TarnProgram, AtomicLoadStoppedWhileItWrites) {
    const std::vector<std::string> original{"first", "second", "third"};
    std::vector<std::string> input;
    for (int n = 1; n <= 100000; ++n) input.push_back(keyed('L', n));
    enum class Stop { Kill, Interrupt, Terminate };
#ifdef _WIN32
    const Stop stops[] = {Stop::Kill};
#else
    const Stop stops[] = {Stop::Kill, Stop::Interrupt, Stop::Terminate};
#endif
    for (Stop stop : stops) {
        SCOPED_TRACE(static_cast<int>(stop));
        ScratchDir dir;
        std::string db = dir.file("big.kvr"), in = dir.file("in.csv"), out = dir.file("out.txt"),
                    err = dir.file("err.txt");
        makeDatabase(db, original);
        writeText(in, csvInput(input));
        const int64_t before = fileSize(db);
        ChildProcess tool = startTarn({"load", db, "--format", "csv", "--atomic"}, in, out, err);
        ASSERT_TRUE(waitFor([&] { return fileSize(db) > before + 100000; }, 60000)) << "the load never wrote";
#ifdef _WIN32
        killProcess(tool);
#else
        if (stop == Stop::Kill) killProcess(tool);
        if (stop != Stop::Kill) kill(tool.pid, stop == Stop::Interrupt ? SIGINT : SIGTERM);
#endif
        int code = waitProcess(tool);
        EXPECT_EQ(spoolFilesIn(dir.path()), 0);
        std::vector<std::string> records = recordsOf(db);
        ASSERT_GE(records.size(), original.size());
        EXPECT_EQ(std::vector<std::string>(records.begin(), records.begin() + 3), original);
        if (stop == Stop::Kill) {
            EXPECT_EQ(code, kKilledExitCode);
            for (size_t i = 3; i < records.size(); ++i) ASSERT_EQ(records[i], input[i - 3]) << "record " << i + 1;
        } else {
            EXPECT_EQ(code, 1) << text(readFile(err));
            EXPECT_NE(text(readFile(err)).find("tarn load: interrupted\n"), std::string::npos) << text(readFile(err));
            EXPECT_EQ(records, original);
        }
        EXPECT_EQ(runTarn("check " + inQuotes(db), "", out, err), 0) << text(readFile(out));
    }
}

// Everything a seek, an index listing or a reader of the user data sees, with the records
// decrypted by key: what a backup must give back.
struct DatabaseContents {
    std::vector<std::string> records;
    std::vector<tarn::client::IndexInfo> indexes;
    std::vector<std::vector<std::pair<std::string, int64_t>>> keys;  // each index's keys and records in order
    std::string userData;
};

DatabaseContents readContents(const std::string& path, const char* key) {
    DatabaseContents contents;
    DBFHANDLE db = dbfOpenEx(path.c_str(), 1, 1, 0, 0, 0);
    EXPECT_NE(db, nullptr) << path;
    if (!db) return contents;
    int64_t count = 0;
    dbfProperty(db, DBFPROP_RECORDS, &count);
    for (int64_t n = 1; n <= count; ++n) {
        std::string bytes(4096, '\0');
        int64_t length = static_cast<int64_t>(bytes.size());
        EXPECT_EQ(dbfGetRecordEx(db, n, bytes.data(), &length, key, nullptr), 1) << n;
        bytes.resize(static_cast<size_t>(length));
        contents.records.push_back(bytes);
    }
    EXPECT_TRUE(tarn::client::listIndexes(db, &contents.indexes));
    for (const tarn::client::IndexInfo& index : contents.indexes) {
        contents.keys.emplace_back();
        for (int64_t k = 1; k <= count; ++k) {
            std::string stored(DBF_MAX_KEY_SIZE, '\0');
            int64_t record = 0, found = 0;
            EXPECT_EQ(dbfKeyValue(db, index.name.c_str(), k, stored.data()), 1);
            EXPECT_EQ(dbfKeyToRecord(db, index.name.c_str(), k, &record), 1);
            // A seek for the key finds an entry with that key.
            EXPECT_EQ(dbfSeek(db, index.name.c_str(), stored.data(), 0, 1, &found), 1) << index.name << " " << k;
            stored.resize(static_cast<size_t>(tarn::client::indexKeyWidth(index)));
            contents.keys.back().emplace_back(stored, record);
        }
    }
    int64_t length = 0;
    if (dbfGetUserData(db, nullptr, &length)) {
        contents.userData.assign(static_cast<size_t>(length), '\0');
        EXPECT_EQ(dbfGetUserData(db, contents.userData.data(), &length), 1);
    }
    dbfClearError();
    dbfClose(db);
    return contents;
}

TEST(TarnProgram, DumpThenLoadOfTheExplorerSampleGivesTheSameDatabase) {
    ScratchDir dir;
    const std::string make = inQuotes(helperProgram("explorer_sample")) + " " + inQuotes(dir.path()) + " > " +
                             inQuotes(dir.file("sample.txt"));
#ifdef _WIN32
    ASSERT_EQ(std::system(("\"" + make + "\"").c_str()), 0);
#else
    ASSERT_EQ(std::system(make.c_str()), 0);
#endif
    const std::string original = dir.file("customers.kvr"), copy = dir.file("copy.kvr");
    ASSERT_EQ(runTarn("dump " + inQuotes(original) + " --format jsonl --key Sesame", "", dir.file("dump.jsonl"),
                      dir.file("dump.err")),
              0)
        << text(readFile(dir.file("dump.err")));
    ASSERT_EQ(runTarn("load " + inQuotes(copy) + " --format jsonl", dir.file("dump.jsonl"), dir.file("load.out"),
                      dir.file("load.err")),
              0)
        << text(readFile(dir.file("load.err")));
    DatabaseContents before = readContents(original, "Sesame"), after = readContents(copy, nullptr);
    ASSERT_EQ(before.indexes.size(), 2u);
    EXPECT_FALSE(before.userData.empty());
    EXPECT_EQ(after.records, before.records);
    ASSERT_EQ(after.indexes.size(), before.indexes.size());
    for (size_t i = 0; i < before.indexes.size(); ++i) {
        const tarn::client::IndexInfo &a = before.indexes[i], &b = after.indexes[i];
        EXPECT_EQ(std::tie(b.name, b.type, b.mode, b.duplicates, b.position, b.length),
                  std::tie(a.name, a.type, a.mode, a.duplicates, a.position, a.length));
    }
    // Equal keys may come in another order after a rebuild: compare each index's keys, and the
    // set of its (key, record) entries.
    for (size_t i = 0; i < before.keys.size(); ++i) {
        auto sorted = [](std::vector<std::pair<std::string, int64_t>> entries) {
            std::sort(entries.begin(), entries.end());
            return entries;
        };
        ASSERT_EQ(after.keys[i].size(), before.keys[i].size());
        for (size_t k = 0; k < before.keys[i].size(); ++k)
            EXPECT_EQ(after.keys[i][k].first, before.keys[i][k].first) << before.indexes[i].name << " " << k;
        EXPECT_EQ(sorted(after.keys[i]), sorted(before.keys[i]));
    }
    EXPECT_EQ(after.userData, before.userData);
    int64_t capacityBefore = 0, capacityAfter = 0;
    DBFHANDLE a = dbfOpenEx(original.c_str(), 1, 1, 0, 0, 0), b = dbfOpenEx(copy.c_str(), 1, 1, 0, 0, 0);
    ASSERT_TRUE(a && b);
    dbfProperty(a, DBFPROP_CAPACITY, &capacityBefore);
    dbfProperty(b, DBFPROP_CAPACITY, &capacityAfter);
    EXPECT_EQ(capacityAfter, capacityBefore);
    dbfClose(a);
    dbfClose(b);
}

}  // namespace
