// The update check driven through its real windows: a driver thread answers the message boxes
// and presses the wizard's buttons while checkForUpdates runs, against update sites of the
// test server, good and tampered. Nothing unverified may stay on disk or be started.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/updater/windows/test_server.h"
#include "updater/logic/publisher_key.h"
#include "updater/logic/update_texts.h"
#include "updater/update_check.h"
#include "updater/verify.h"

namespace updater {
namespace {

using testing::url;
constexpr int kProgressId = 104;
constexpr const char* kProduct = "TarnDB Explorer";

std::string appDirectory() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string text = path;
    return text.substr(0, text.find_last_of('\\'));
}

std::string windowText(HWND window) {
    char text[4096] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

std::string itemText(HWND dialog, int id) { return windowText(GetDlgItem(dialog, id)); }

enum class UpdateWindow { MessageBox, Wizard, Connecting };

struct WindowSearch {
    UpdateWindow kind;
    HWND found;
};

BOOL CALLBACK matchUpdateWindow(HWND window, LPARAM lParam) {
    auto* s = reinterpret_cast<WindowSearch*>(lParam);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char className[64] = {};
    GetClassNameA(window, className, sizeof className);
    if (process != GetCurrentProcessId() || !IsWindowVisible(window) || std::string(className) != "#32770" ||
        windowText(window) != kUpdateCaption) {
        return TRUE;
    }
    UpdateWindow kind = UpdateWindow::MessageBox;
    if (GetDlgItem(window, kProgressId)) kind = UpdateWindow::Wizard;
    if (FindWindowExA(window, nullptr, "Static", kFetchingDescriptionText)) kind = UpdateWindow::Connecting;
    if (kind != s->kind) return TRUE;
    s->found = window;
    return FALSE;
}

// An update-check window of this process: a message box, the wizard (with a progress bar) or
// the window beside the description's fetch.
HWND findUpdateWindow(UpdateWindow kind) {
    WindowSearch search{kind, nullptr};
    EnumWindows(matchUpdateWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}
HWND findUpdateWindow(bool wizard) {
    return findUpdateWindow(wizard ? UpdateWindow::Wizard : UpdateWindow::MessageBox);
}

bool waitUntil(const std::function<bool()>& condition, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

BOOL CALLBACK keepLongestText(HWND child, LPARAM lParam) {
    auto* text = reinterpret_cast<std::string*>(lParam);
    const std::string t = windowText(child);
    if (t.size() > text->size()) *text = t;
    return TRUE;
}

// The longest static text of a message box: its message.
std::string messageOf(HWND box) {
    std::string longest;
    EnumChildWindows(box, keepLongestText, reinterpret_cast<LPARAM>(&longest));
    return longest;
}

// A button press as the dialog receives it from the button.
void press(HWND dialog, int id) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// What the driver saw.
struct Seen {
    std::vector<std::string> messages;
    std::string welcome, versionLine, finalBody, finalError, closeText;
    bool nextVisible = false;
    bool versionVisible = false;
    bool timedOut = false;
};

// Answers message boxes with OK and, when the wizard shows, records it, optionally clears the
// restart box, presses Next (when offered) and Close once the worker is done. Without a wizard
// it ends after `boxes` message boxes.
void drive(Seen& seen, bool restart, size_t boxes) {
    for (;;) {
        HWND box = nullptr, wizard = nullptr;
        if (!waitUntil([&] { return (box = findUpdateWindow(false)) || (wizard = findUpdateWindow(true)); }, 30)) {
            seen.timedOut = true;
            return;
        }
        if (box) {
            seen.messages.push_back(messageOf(box));
            // Pressed again until it goes: a press that arrives while the box is still being
            // set up may be lost.
            waitUntil(
                [&] {
                    press(box, IDOK);
                    Sleep(200);
                    return !IsWindow(box);
                },
                20);
            if (boxes && seen.messages.size() == boxes) return;
            continue;
        }
        seen.welcome = itemText(wizard, 101);
        seen.versionLine = itemText(wizard, 102);
        seen.nextVisible = IsWindowVisible(GetDlgItem(wizard, IDOK));
        seen.versionVisible = IsWindowVisible(GetDlgItem(wizard, 102));
        if (seen.nextVisible) {
            if (!restart) {
                PostMessageA(GetDlgItem(wizard, 103), BM_CLICK, 0, 0);
                waitUntil([&] { return IsDlgButtonChecked(wizard, 103) == BST_UNCHECKED; }, 10);
            }
            press(wizard, IDOK);
            press(wizard, IDOK);  // a second press while the worker runs does nothing
            if (!waitUntil([&] { return itemText(wizard, IDCANCEL) == "&Close"; }, 120)) seen.timedOut = true;
            seen.finalBody = itemText(wizard, 101);
            seen.finalError = itemText(wizard, 102);
        }
        seen.closeText = itemText(wizard, IDCANCEL);
        press(wizard, IDCANCEL);
        return;
    }
}

int runCheck(const std::string& site, Seen& seen, bool restart = true, size_t boxes = 0) {
    setUpdateServer(url("/" + site + "/updater.txt"));
    std::thread driver([&] { drive(seen, restart, boxes); });
    const int result = checkForUpdates(nullptr, kProduct, "1.03");
    driver.join();
    return result;
}

bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::vector<std::string> tempDirectories() {
    std::vector<std::string> found;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA((appDirectory() + "\\STP*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return found;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) found.push_back(appDirectory() + "\\" + data.cFileName);
    } while (FindNextFileA(search, &data));
    FindClose(search);
    return found;
}

void removeFile(const std::string& path) {
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
}

// Sets (or with an empty key removes) the publisher key value under a root key's policy key.
void setPolicyKey(HKEY root, const std::string& modulus) {
    HKEY policy = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, kPolicyRegistryKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &policy, nullptr),
              ERROR_SUCCESS);
    if (modulus.empty()) {
        RegDeleteValueA(policy, kPolicyUpdateKeyValue);
    } else {
        RegSetValueExA(policy, kPolicyUpdateKeyValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(modulus.c_str()),
                       static_cast<DWORD>(modulus.size() + 1));
    }
    RegCloseKey(policy);
}

// The test sites are signed with a key made for this run; the tests trust it the way a private
// mirror's machines would, through the machine-wide policy key of this wine prefix.
class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::useTestServer()) GTEST_SKIP() << "no test server (run through http_fixture.py)";
        setPolicyKey(HKEY_LOCAL_MACHINE, testing::environment("TARN_UPDATE_TEST_KEY"));
        forgetAcceptedSerial();
        cleanUp();
    }
    void TearDown() override {
        setPolicyKey(HKEY_LOCAL_MACHINE, "");
        setPolicyKey(HKEY_CURRENT_USER, "");
        forgetAcceptedSerial();
        cleanUp();
    }
    static void forgetAcceptedSerial() { RegDeleteKeyA(HKEY_CURRENT_USER, kSerialRegistryKey); }
    static void cleanUp() {
        const std::string dir = appDirectory();
        for (const char* name : {"vsetup.exe", "vsetup.exe.ran", "updater1.tmpdat"}) removeFile(dir + "\\" + name);
        for (const std::string& temp : tempDirectories()) {
            removeFile(temp + "\\update.zip");
            RemoveDirectoryA(temp.c_str());
        }
    }
    static std::string setupPath() { return appDirectory() + "\\vsetup.exe"; }
    static void expectNothingLeft() {
        EXPECT_EQ(pendingSetupPath(), "");
        EXPECT_FALSE(exists(setupPath()));
        EXPECT_FALSE(exists(appDirectory() + "\\updater1.tmpdat"));
        EXPECT_TRUE(tempDirectories().empty());
        runPendingSetup();  // nothing pending: nothing may start
        Sleep(1500);
        EXPECT_FALSE(exists(setupPath() + ".ran"));
    }
};

TEST_F(UpdateCheck, PreparesTheVerifiedSetupWithItsScriptAndStartsItAtExit) {
    for (const bool restart : {true, false}) {
        SCOPED_TRACE(restart ? "restart" : "no restart");
        Seen seen;
        const int result = runCheck("good", seen, restart);
        ASSERT_FALSE(seen.timedOut);
        ASSERT_EQ(seen.messages.size(), 1u);
        EXPECT_EQ(seen.messages[0], "Do you want to connect to the internet and check for TarnDB Explorer updates?");
        EXPECT_EQ(seen.welcome, welcomeText(kProduct, true, true));
        EXPECT_EQ(seen.versionLine, "TarnDB Explorer version 1.1 (05 Dec 2026), 146 kb.");
        EXPECT_EQ(seen.finalBody, completedText(restart));
        EXPECT_EQ(seen.finalError, "");
        EXPECT_EQ(result, restart ? 2 : 1);
        EXPECT_FALSE(exists(appDirectory() + "\\updater1.tmpdat"));

        // The setup program is the served one with the install script's trailer appended.
        ASSERT_EQ(pendingSetupPath(), setupPath());
        const auto temps = tempDirectories();
        ASSERT_EQ(temps.size(), 1u);
        std::string archive, setup, probe;
        ASSERT_TRUE(readWholeFile(temps[0] + "\\update.zip", &archive));
        EXPECT_EQ(archive.size(), 100000u);
        ASSERT_TRUE(readWholeFile(setupPath(), &setup));
        ASSERT_TRUE(readWholeFile(appDirectory() + "\\update_setup_probe.exe", &probe));
        char program[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, program, MAX_PATH);
        std::string script = "SLEEP 3\r\nCOPY \"" + temps[0] + "\\update.zip\" \"" + appDirectory() +
                             "\"\r\nDELETE \"" + appDirectory() + "\\old.txt\"\r\n";
        if (restart) script += "RUN \"" + std::string(program) + "\"\r\n";
        script += "REMOVESETUP";
        EXPECT_EQ(setup, probe + scriptTrailer(script));

        // A second check while a setup is pending stops at once.
        Seen again;
        EXPECT_EQ(runCheck("good", again, true, 1), 0);
        EXPECT_EQ(again.messages, std::vector<std::string>{kAlreadyDownloaded});

        // At exit the setup program starts; it reports the end of its own file.
        runPendingSetup();
        EXPECT_EQ(pendingSetupPath(), "");
        ASSERT_TRUE(waitUntil([] { return exists(setupPath() + ".ran"); }, 30));
        std::string tail;
        Sleep(300);
        ASSERT_TRUE(readWholeFile(setupPath() + ".ran", &tail));
        EXPECT_EQ(tail, setup.substr(setup.size() - 64));
        cleanUp();
    }
}

TEST_F(UpdateCheck, SameVersionOffersNothing) {
    Seen seen;
    EXPECT_EQ(runCheck("same-version", seen), 0);
    ASSERT_FALSE(seen.timedOut);
    EXPECT_EQ(seen.welcome, welcomeText(kProduct, false, true));
    EXPECT_FALSE(seen.nextVisible);
    EXPECT_FALSE(seen.versionVisible);
    EXPECT_EQ(seen.closeText, "Close");
    expectNothingLeft();
}

TEST_F(UpdateCheck, UnverifiedOrMissingDescriptionsAreRefusedWithOneMessage) {
    struct Case {
        const char* site;
        const char* message;
    };
    for (const Case& c : {Case{"tampered-description", kUnverifiedDescription},
                          Case{"unsigned", kUnverifiedDescription}, Case{"wrong-key", kUnverifiedDescription},
                          Case{"no-info", kNoProductInfo}, Case{"nowhere", kNoDescription}}) {
        SCOPED_TRACE(c.site);
        Seen seen;
        EXPECT_EQ(runCheck(c.site, seen, true, 2), 0);
        ASSERT_FALSE(seen.timedOut);
        ASSERT_EQ(seen.messages.size(), 2u);
        EXPECT_EQ(seen.messages[1], c.message);
        expectNothingLeft();
    }
}

TEST_F(UpdateCheck, OnlyTheBuiltInOrMachineWideKeyIsTrusted) {
    EXPECT_EQ(publisherKeyInUse(), testing::environment("TARN_UPDATE_TEST_KEY"));
    // Without the machine-wide key the built-in one applies, and the test sites are not signed
    // with it; the same key in a place the user can write changes nothing.
    setPolicyKey(HKEY_LOCAL_MACHINE, "");
    setPolicyKey(HKEY_CURRENT_USER, testing::environment("TARN_UPDATE_TEST_KEY"));
    EXPECT_EQ(publisherKeyInUse(), kPublisherKey);
    Seen seen;
    EXPECT_EQ(runCheck("good", seen, true, 2), 0);
    ASSERT_FALSE(seen.timedOut);
    ASSERT_EQ(seen.messages.size(), 2u);
    EXPECT_EQ(seen.messages[1], kUnverifiedDescription);
    expectNothingLeft();
}

TEST_F(UpdateCheck, ReplayedOlderOrExpiredDescriptionIsRefused) {
    // Accepting the current description raises the serial this user's explorer accepts.
    Seen current;
    EXPECT_EQ(runCheck("same-version", current), 0);
    ASSERT_FALSE(current.timedOut);
    EXPECT_EQ(current.welcome, welcomeText(kProduct, false, true));
    // A description signed properly but with an older serial, or one past its expiry date, is
    // refused with one message before any wizard shows.
    for (const char* site : {"replayed", "expired"}) {
        SCOPED_TRACE(site);
        Seen seen;
        EXPECT_EQ(runCheck(site, seen, true, 2), 0);
        ASSERT_FALSE(seen.timedOut);
        ASSERT_EQ(seen.messages.size(), 2u);
        EXPECT_EQ(seen.messages[1], kStaleDescription);
        expectNothingLeft();
    }
    // The same description again is still fine.
    Seen again;
    EXPECT_EQ(runCheck("same-version", again), 0);
    EXPECT_EQ(again.welcome, welcomeText(kProduct, false, true));
}

TEST_F(UpdateCheck, ClosingTheWizardDuringADownloadEndsItPromptly) {
    // The archive of the "slow" site trickles for a minute; closing the wizard while it does
    // must end the check at once, with nothing prepared or left behind.
    setUpdateServer(url("/slow/updater.txt"));
    DWORD closedAt = 0;
    bool downloading = false;
    std::thread driver([&] {
        HWND box = nullptr, wizard = nullptr;
        if (!waitUntil([&] { return (box = findUpdateWindow(false)) != nullptr; }, 30)) return;
        waitUntil(
            [&] {
                press(box, IDOK);
                Sleep(200);
                return !IsWindow(box);
            },
            20);
        if (!waitUntil([&] { return (wizard = findUpdateWindow(true)) != nullptr; }, 30)) return;
        press(wizard, IDOK);
        downloading = waitUntil([&] { return itemText(wizard, 102).rfind("Downloading, update.zip", 0) == 0; }, 60);
        closedAt = GetTickCount();
        press(wizard, IDCANCEL);
    });
    const int result = checkForUpdates(nullptr, kProduct, "1.03");
    const DWORD returnedAt = GetTickCount();
    driver.join();
    EXPECT_TRUE(downloading);
    EXPECT_EQ(result, 0);
    // Far below the minute the archive would take (a bound, not a timing).
    EXPECT_LT((returnedAt - closedAt) / 1000.0, 15);
    expectNothingLeft();
}

TEST_F(UpdateCheck, CancelStopsTheDescriptionFetchPromptlyAndSaysNothing) {
    // The description of the "slow-description" site trickles for a minute. While it is fetched a
    // window with Cancel stands; Cancel ends the check at once, without a message.
    setUpdateServer(url("/slow-description/updater.txt"));
    DWORD cancelledAt = 0;
    std::vector<std::string> messages;
    std::thread driver([&] {
        HWND box = nullptr, connecting = nullptr;
        if (!waitUntil([&] { return (box = findUpdateWindow(false)) != nullptr; }, 30)) return;
        waitUntil(
            [&] {
                press(box, IDOK);
                Sleep(200);
                return !IsWindow(box);
            },
            20);
        if (!waitUntil([&] { return (connecting = findUpdateWindow(UpdateWindow::Connecting)) != nullptr; }, 30))
            return;
        Sleep(1000);  // the fetch is under way
        cancelledAt = GetTickCount();
        press(connecting, IDCANCEL);
        // Anything said after Cancel is recorded and answered, so that the check cannot hang on it.
        if (waitUntil([&] { return (box = findUpdateWindow(false)) != nullptr; }, 3)) {
            messages.push_back(messageOf(box));
            press(box, IDOK);
        }
    });
    const int result = checkForUpdates(nullptr, kProduct, "1.03");
    const DWORD returnedAt = GetTickCount();
    driver.join();
    ASSERT_NE(cancelledAt, 0u) << "no window with Cancel while the description was fetched";
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(messages.empty()) << messages.front();
    // Far below the minute the description would take (a bound, not a timing).
    EXPECT_LT((returnedAt - cancelledAt) / 1000.0, 10);
    expectNothingLeft();
}

TEST_F(UpdateCheck, TamperedSetupProgramIsDeletedAndNeverStarted) {
    Seen seen;
    EXPECT_EQ(runCheck("tampered-setup", seen), 0);
    ASSERT_FALSE(seen.timedOut);
    EXPECT_EQ(seen.finalBody, failedText());
    EXPECT_EQ(seen.finalError, kErrorSetupDigest);
    expectNothingLeft();
}

TEST_F(UpdateCheck, SetupOrArchiveChangedAfterTheirCheckIsNotStarted) {
    for (const bool changeArchive : {false, true}) {
        SCOPED_TRACE(changeArchive ? "archive changed" : "setup program changed");
        Seen seen;
        ASSERT_EQ(runCheck("good", seen, false), 1);
        ASSERT_EQ(pendingSetupPath(), setupPath());
        const auto temps = tempDirectories();
        ASSERT_EQ(temps.size(), 1u);
        const std::string changed = changeArchive ? temps[0] + "\\update.zip" : setupPath();
        SetFileAttributesA(changed.c_str(), FILE_ATTRIBUTE_NORMAL);
        HANDLE file = CreateFileA(changed.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, "X", 1, &written, nullptr);
        CloseHandle(file);

        Seen warning;
        std::thread driver([&] { drive(warning, true, 1); });
        runPendingSetup();
        driver.join();
        EXPECT_EQ(warning.messages, std::vector<std::string>{kTamperedSetup});
        expectNothingLeft();
    }
}

TEST(HeldFile, NobodyElseCanWriteRenameOrDeleteWhatIsHeld) {
    const std::string path = appDirectory() + "\\held-file-test.bin";
    ASSERT_TRUE(writeWholeFile(path, "checked bytes"));
    {
        HeldFile held;
        Sha256 digest, expected;
        ASSERT_TRUE(holdAndHash(path, &held, &digest));
        ASSERT_TRUE(sha256Of("checked bytes", &expected));
        EXPECT_EQ(digest, expected);
        HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
        if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
        EXPECT_FALSE(DeleteFileA(path.c_str()));
        EXPECT_FALSE(MoveFileA(path.c_str(), (path + ".moved").c_str()));
        // Reading, as the started program does with its own file, stays possible.
        std::string bytes;
        EXPECT_TRUE(readWholeFile(path, &bytes));
    }
    EXPECT_TRUE(DeleteFileA(path.c_str()));
}

}  // namespace
}  // namespace updater
