// Multi-user notifications through tarn32.dll as Windows callers use them: a window target
// served by this thread's message loop, and compatibility mode (Currency values, BSTR results,
// notify procedures called on the thread that switched the mode on). Compatibility mode lasts
// for the life of a process, so that test runs in a child process of its own.
#include <gtest/gtest.h>
#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using OpenEx = void*(__stdcall*)(const char*, int, int, int, unsigned, unsigned, int);
using Close = int(__stdcall*)(void*);
using ClearError = void(__stdcall*)();
using GetError = int(__stdcall*)();
using ErrorText = int(__stdcall*)(int, void*);
using NotifyProcedure = int(__stdcall*)(int, void*, int);
using NotifyProc = int(__stdcall*)(void*, NotifyProcedure, HWND, int);
using SendMessageOp = int(__stdcall*)(void*, int, const char*);
using GetMessageOp = int(__stdcall*)(void*, void*, long long*, int*, long long*);
using UserEdit = int(__stdcall*)(void*, const char*, const char*);
using Lock = int(__stdcall*)(void*, unsigned, unsigned);
using LockInfo = int(__stdcall*)(void*, unsigned, unsigned, int*);
using VbMode = void(__stdcall*)();

// Set in the parent's environment just before the child starts, so the child inherits it; its
// presence is what tells each side which test to run.
constexpr char kChildVariable[] = "TARN_DLL_COMPATIBILITY_CHILD";

// Loads the library once for the test and frees it when the test ends; module stays null if the
// load fails, which each test asserts before any get call.
struct Library {
    HMODULE module = LoadLibraryA("tarn32.dll");
    ~Library() {
        if (module) FreeLibrary(module);
    }
    template <typename F>
    F get(int n) const {
        char name[16];
        // Exports are looked up by name built from a number: get<OpenEx>(5) asks for "__KVR005",
        // and 44 gives "__KVR044"; the 16-byte buffer holds the eight characters and the
        // terminator.
        std::snprintf(name, sizeof name, "__KVR%03d", n);
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
};

std::string scratchFile(const char* name) {
    char folder[MAX_PATH], path[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    // The process id keeps the parent's and the child's files apart, and the delete starts every
    // run from a missing file, so the open creates it afresh.
    std::snprintf(path, sizeof path, "%s%s-%lu.kvr", folder, name, GetCurrentProcessId());
    DeleteFileA(path);
    return path;
}

// Pumps this thread's messages until done() holds or about three seconds have passed.
template <typename Done>
bool pumpUntil(Done done) {
    // 300 rounds of a 10 ms sleep give the roughly three seconds, and done() is tested before each
    // round.
    for (int i = 0; i < 300 && !done(); ++i) {
        MSG msg;
        // Drains everything queued before sleeping; DispatchMessageA is what runs
        // targetWindowProc, so notifications land on this thread.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(10);
    }
    // Checked once more so a condition met during the last round still counts as success.
    return done();
}

// One delivered notification; thread records which thread delivered it, so the tests can require
// the test thread itself.
struct Received {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD thread;
};
// Shared by the window procedure and the notify procedure; each test clears it before it starts
// waiting.
std::vector<Received> received;

LRESULT CALLBACK targetWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Only messages 1824 to 1829 are recorded; all others go to DefWindowProcA so window creation
    // and destruction behave normally.
    if (message >= 1824 && message <= 1829) {
        received.push_back({message, wParam, lParam, GetCurrentThreadId()});
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int __stdcall targetProcedure(int code, void* handle, int value) {
    // The procedure's code, handle and value fill the message, wParam and lParam slots, so
    // receivedFor and firstFor match either kind of target in the same way.
    received.push_back({static_cast<UINT>(code), reinterpret_cast<WPARAM>(handle), value, GetCurrentThreadId()});
    return 0;
}

bool receivedFor(UINT message, void* handle) {
    for (const Received& r : received)
        if (r.message == message && r.wParam == reinterpret_cast<WPARAM>(handle)) return true;
    return false;
}

// The returned pointer points into received and stays valid only until the next push_back.
const Received* firstFor(UINT message, void* handle) {
    for (const Received& r : received)
        if (r.message == message && r.wParam == reinterpret_cast<WPARAM>(handle)) return &r;
    return nullptr;
}

TEST(DllNotifications, WindowTargetGetsOtherUsersChangesThroughItsMessageLoop) {
    Library dll;
    ASSERT_NE(dll.module, nullptr);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = targetWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "TarnTestNotifyTarget";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowA("TarnTestNotifyTarget", "target", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    received.clear();

    std::string path = scratchFile("window-target");
    // Starts from no error, so the final GetError check reflects only this test's calls.
    dll.get<ClearError>(1)();
    // Two handles opened with mode 1 on one file act as two users; b is notified of what a does.
    void* a = dll.get<OpenEx>(5)(path.c_str(), 0, 0, 1, 0, 0, 0);
    void* b = dll.get<OpenEx>(5)(path.c_str(), 0, 0, 1, 0, 0, 0);
    ASSERT_NE(b, nullptr);
    // b's notifications go to the window, carrying 33 as lParam.
    ASSERT_EQ(dll.get<NotifyProc>(44)(b, nullptr, window, 33), 1);
    ASSERT_EQ(dll.get<UserEdit>(54)(a, "someone", "elsewhere"), 1);
    ASSERT_TRUE(pumpUntil([&] { return receivedFor(1824, b); }));
    const Received* changed = firstFor(1824, b);
    EXPECT_EQ(changed->lParam, 33);
    EXPECT_EQ(changed->thread, GetCurrentThreadId());

    // a sends "ping" to user number 2; b is then told of it with message 1826.
    ASSERT_EQ(dll.get<SendMessageOp>(42)(a, 2, "ping"), 1);
    ASSERT_TRUE(pumpUntil([&] { return receivedFor(1826, b); }));

    // Null procedure and null window take b's target away before the handles close and the window
    // is destroyed.
    EXPECT_EQ(dll.get<NotifyProc>(44)(b, nullptr, nullptr, 0), 1);
    EXPECT_EQ(dll.get<Close>(7)(a), 1);
    EXPECT_EQ(dll.get<Close>(7)(b), 1);
    EXPECT_EQ(dll.get<GetError>(2)(), 0);
    DestroyWindow(window);
    DeleteFileA(path.c_str());
}

TEST(DllCompatibilityMode, RunsInAChildProcess) {
    if (std::getenv(kChildVariable)) GTEST_SKIP() << "this is the child";
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    // The child runs only the child suite, so compatibility mode never touches this process.
    std::string commandLine = std::string("\"") + self + "\" --gtest_filter=DllCompatibilityModeChild.*";
    SetEnvironmentVariableA(kChildVariable, "1");
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    // CreateProcessA may write into the command line, so it gets a writable copy; inheriting no
    // handles keeps the child independent.
    BOOL started = CreateProcessA(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info);
    // Cleared right after the start, so later tests in this process do not take themselves for the
    // child.
    SetEnvironmentVariableA(kChildVariable, nullptr);
    ASSERT_TRUE(started);
    // If the child is still running after 60 seconds, the exit code reads as still active, which
    // fails the check below.
    WaitForSingleObject(info.hProcess, 60000);
    // Starts nonzero, so an exit code that cannot be read counts as failure.
    DWORD code = 1;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    EXPECT_EQ(code, 0u);
}

TEST(DllCompatibilityModeChild, CurrencyBstrAndCallerThread) {
    if (!std::getenv(kChildVariable)) GTEST_SKIP() << "runs only in the child process";
    Library dll;
    ASSERT_NE(dll.module, nullptr);
    dll.get<VbMode>(57)();
    dll.get<VbMode>(57)();  // a second call changes nothing
    EXPECT_NE(FindWindowA("TARNDB_VBHANDLER", "TARNDB_VBHANDLER"), nullptr);
    received.clear();

    // A capacity of 7 records arrives as the Currency value 7.0000.
    std::string path = scratchFile("compatibility");
    // Currency is a 64-bit integer scaled by 10000, so 7 records travel as 70000.
    const long long capacity = 7 * 10000LL;
    void* a = dll.get<OpenEx>(5)(path.c_str(), 0, 0, 1, static_cast<unsigned>(capacity), 0, 0);
    void* b = dll.get<OpenEx>(5)(path.c_str(), 0, 0, 1, 0, 0, 0);
    ASSERT_NE(b, nullptr);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data));
    // The 8 × 7 term is a record table of seven 8-byte entries, showing that the capacity was read
    // as 7 and not as 70000.
    EXPECT_EQ(data.nFileSizeLow, 3254u + 8u * 7u + 2u * 536u);

    // String results replace the caller's BSTR with a new ANSI one.
    BSTR text = SysAllocStringByteLen("old value", 9);
    EXPECT_EQ(dll.get<ErrorText>(3)(9, &text), 34);
    ASSERT_NE(text, nullptr);
    // The byte length is 34 and not 17 wide characters, so the result holds ANSI bytes.
    EXPECT_EQ(SysStringByteLen(text), 34u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text), 34), "An invalid parameter was specified");

    // Record number 0 (the whole database) is 0 in any scale; the slot is a plain int.
    ASSERT_EQ(dll.get<Lock>(17)(a, 0, 0), 1);
    int slot = 0;
    // b asks about the lock on record 0 that a holds; the slot comes back as 1, a's user number.
    EXPECT_EQ(dll.get<LockInfo>(22)(b, 0, 0, &slot), 1);
    EXPECT_EQ(slot, 1);

    // The notification thread's calls reach the procedure on this thread, through the
    // handler window; the message length comes back as Currency.
    ASSERT_EQ(dll.get<NotifyProc>(44)(b, targetProcedure, nullptr, 8), 1);
    ASSERT_EQ(dll.get<UserEdit>(54)(a, "vb", "caller"), 1);
    // The procedure only runs while this thread pumps the handler window's messages, so the wait
    // must pump.
    ASSERT_TRUE(pumpUntil([&] { return receivedFor(1824, b); }));
    EXPECT_EQ(firstFor(1824, b)->thread, GetCurrentThreadId());
    EXPECT_EQ(firstFor(1824, b)->lParam, 8);

    ASSERT_EQ(dll.get<SendMessageOp>(42)(a, 2, "hello"), 1);
    long long length = 0;
    int sender = 0;
    // The message text replaces text's previous contents, the error string above; the length comes
    // back as Currency, so 5 characters read as 50000.
    ASSERT_EQ(dll.get<GetMessageOp>(43)(b, &text, nullptr, &sender, &length), 1);
    EXPECT_EQ(length, 5 * 10000LL);
    EXPECT_EQ(sender, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text), SysStringByteLen(text)), "hello");
    ASSERT_TRUE(pumpUntil([&] { return receivedFor(1826, b); }));
    EXPECT_EQ(firstFor(1826, b)->thread, GetCurrentThreadId());
    SysFreeString(text);

    EXPECT_EQ(dll.get<NotifyProc>(44)(b, nullptr, nullptr, 0), 1);
    EXPECT_EQ(dll.get<Close>(7)(a), 1);
    EXPECT_EQ(dll.get<Close>(7)(b), 1);
    EXPECT_EQ(dll.get<GetError>(2)(), 0);
    DeleteFileA(path.c_str());
}

}  // namespace
