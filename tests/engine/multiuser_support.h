// Helpers for the multi-user tests: raw header and user-record edits on closed files, records
// placed directly in a file, child processes (helper programs in bin/) and waiting for events.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

#include "platform.h"
#include "raw_header.h"
#include "test_support.h"

namespace tarn::test {

inline int64_t userRecordPosition(const std::string& path, int slot) {
    return headerField(path, field::userRecord(slot));
}

// Appends one data block per text (not compressed, not encrypted, not locked) to a closed
// database file and enters them as records after the existing ones.
inline void appendRawRecords(const std::string& path, const std::vector<std::string>& texts) {
    std::vector<uint8_t> bytes = readFile(path);
    int64_t count = headerField(bytes, field::recordCount);
    for (const std::string& text : texts) {
        auto position = static_cast<int64_t>(bytes.size()) + 1;
        std::vector<uint8_t> block(kBlockHeaderSize + text.size(), 0);
        putLe64(block, kBlockStoredLength, static_cast<int64_t>(text.size()));
        std::memcpy(block.data() + kBlockHeaderSize, text.data(), text.size());
        bytes.insert(bytes.end(), block.begin(), block.end());
        ++count;
        putLe64(bytes, recordEntryOffset(bytes, count), position);
    }
    setHeaderField(bytes, field::recordCount, count);
    writeFile(path, bytes);
}

inline std::vector<uint8_t> le64Bytes(int64_t value) {
    std::vector<uint8_t> bytes(8);
    putLe64(bytes, 0, value);
    return bytes;
}

// The lock byte of record n's block.
inline int recordLockByte(const std::string& path, int64_t n) {
    std::vector<uint8_t> bytes = readFile(path);
    return bytes.at(recordBlockOffset(bytes, n) + kBlockLockSlot);
}

// Polls until done() holds or the time is up; true when it held.
inline bool waitFor(const std::function<bool()>& done, int milliseconds = 3000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Path of a helper program built next to the test executable.
inline std::string helperProgram(const std::string& name) {
    std::string self = platform::modulePath();
    size_t slash = self.find_last_of("/\\");
    std::string folder = slash == std::string::npos ? "." : self.substr(0, slash);
#ifdef _WIN32
    return folder + "\\" + name + ".exe";
#else
    return folder + "/" + name;
#endif
}

// A started child process.
struct ChildProcess {
#ifdef _WIN32
    HANDLE process = nullptr;
#else
    pid_t pid = -1;
#endif
};

inline ChildProcess startProcess(const std::string& program, const std::vector<std::string>& arguments) {
    ChildProcess child;
#ifdef _WIN32
    std::string commandLine = "\"" + program + "\"";
    for (const std::string& a : arguments) commandLine += " \"" + a + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    if (CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        CloseHandle(info.hThread);
        child.process = info.hProcess;
    }
#else
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0) child.pid = pid;
#endif
    return child;
}

// The exit code waitProcess reports for a child ended by killProcess.
#ifdef _WIN32
constexpr int kKilledExitCode = 137;
#else
constexpr int kKilledExitCode = 128 + SIGKILL;
#endif

// Ends the child at once, as a task manager or a crash would (SIGKILL, TerminateProcess).
inline void killProcess(ChildProcess& child) {
#ifdef _WIN32
    if (child.process) TerminateProcess(child.process, 137);
#else
    if (child.pid > 0) kill(child.pid, SIGKILL);
#endif
}

// Waits for the child to end; its exit code, or -1 when it could not be started or waited for.
inline int waitProcess(ChildProcess& child) {
#ifdef _WIN32
    if (!child.process) return -1;
    WaitForSingleObject(child.process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child.process, &code);
    CloseHandle(child.process);
    child.process = nullptr;
    return static_cast<int>(code);
#else
    if (child.pid <= 0) return -1;
    int status = 0;
    if (waitpid(child.pid, &status, 0) != child.pid) return -1;
    child.pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
#endif
}

// Whether the child has ended, without waiting; *code then receives its exit code (as
// waitProcess reports it) and the child is done with.
inline bool processEnded(ChildProcess& child, int* code) {
#ifdef _WIN32
    if (!child.process || WaitForSingleObject(child.process, 0) != WAIT_OBJECT_0) return false;
#else
    if (child.pid <= 0) return false;
    int status = 0;
    if (waitpid(child.pid, &status, WNOHANG) != child.pid) return false;
    child.pid = -1;
    *code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return true;
#endif
    *code = waitProcess(child);
    return true;
}

}  // namespace tarn::test
