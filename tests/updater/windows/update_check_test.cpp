// The update check driven through its real windows: a driver thread answers the message boxes
// and presses the wizard's buttons while checkForUpdates runs, against update sites of the
// test server, good and tampered. Nothing unverified may stay on disk or be started.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/updater/windows/test_server.h"
#include "updater/logic/publisher_key.h"
#include "updater/logic/update_texts.h"
#include "updater/update_check.h"
#include "updater/verify.h"
#include "updater/webpull.h"
#include "updater/work_folder.h"

#include <aclapi.h>
#include <sddl.h>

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

// The update's work folders standing now.
std::vector<std::string> tempDirectories() {
    std::vector<std::string> found;
    WIN32_FIND_DATAA data;
    const std::string base = updateWorkBase();
    HANDLE search = FindFirstFileA((base + "\\*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return found;
    do {
        const std::string name = data.cFileName;
        if (name != "." && name != ".." && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            found.push_back(base + "\\" + name);
    } while (FindNextFileA(search, &data));
    FindClose(search);
    return found;
}

// The host's path of a Windows path, for the server's link planting.
std::string hostPath(const std::string& path) {
    using UnixName = char*(__cdecl*)(const wchar_t*);
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    wchar_t wide[MAX_PATH] = {};
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
    char* name = unixName ? unixName(wide) : nullptr;
    if (!name) return {};
    std::string text = name;
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}

std::string escaped(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        out += std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_' ? std::string(1, char(c)) : hex;
    }
    return out;
}

// Asks the test server to plant or remove links (host-side symbolic links); true when it did.
bool control(const std::string& action) { return webpullGet(url("/control/" + action), nullptr, nullptr) == "ok"; }

// A folder with files that must survive whatever is done through links to it.
struct Victim {
    std::string path = appDirectory() + "\\victim";
    Victim() {
        CreateDirectoryA(path.c_str(), nullptr);
        for (const char* name : {"keep1.txt", "keep2.txt"}) writeWholeFile(path + "\\" + name, "precious");
    }
    ~Victim() {
        for (const char* name : {"keep1.txt", "keep2.txt", "update.zip"}) DeleteFileA((path + "\\" + name).c_str());
        RemoveDirectoryA(path.c_str());
    }
    bool intact() const {
        std::string bytes;
        return readWholeFile(path + "\\keep1.txt", &bytes) && bytes == "precious" &&
               readWholeFile(path + "\\keep2.txt", &bytes) && bytes == "precious" &&
               GetFileAttributesA((path + "\\update.zip").c_str()) == INVALID_FILE_ATTRIBUTES;
    }
};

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
        // A test that stopped early may leave a setup prepared: start it (answering the warning
        // it may give), so that the next test does not meet it.
        if (!pendingSetupPath().empty()) {
            Seen any;
            std::thread driver([&] { drive(any, true, 1); });
            runPendingSetup();
            driver.join();
        }
        setPolicyKey(HKEY_LOCAL_MACHINE, "");
        setPolicyKey(HKEY_CURRENT_USER, "");
        forgetAcceptedSerial();
        cleanUp();
    }
    static void forgetAcceptedSerial() {
        RegDeleteKeyA(HKEY_CURRENT_USER, kSerialRegistryKey);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSerialRegistryKey);
    }
    static uint64_t currentSerial() { return std::stoull(testing::environment("TARN_UPDATE_TEST_SERIAL")); }
    static void storeSerial(HKEY root, DWORD type, const std::string& bytes) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(root, kSerialRegistryKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(key, kSerialRegistryValue, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                       static_cast<DWORD>(bytes.size()));
        RegCloseKey(key);
    }
    static std::string qword(uint64_t value) { return std::string(reinterpret_cast<const char*>(&value), 8); }
    // This user's stored serial: its type and bytes.
    static std::pair<DWORD, std::string> userSerial() {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, kSerialRegistryKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return {};
        char bytes[256] = {};
        DWORD size = sizeof bytes, type = 0;
        RegQueryValueExA(key, kSerialRegistryValue, nullptr, &type, reinterpret_cast<BYTE*>(bytes), &size);
        RegCloseKey(key);
        return {type, std::string(bytes, size)};
    }
    static void cleanUp() {
        const std::string dir = appDirectory();
        for (const char* name : {"vsetup.exe", "vsetup.exe.ran", "updater1.tmpdat"}) removeFile(dir + "\\" + name);
        for (const std::string& temp : tempDirectories()) {
            for (const char* name : {"update.zip", "handed-over", "in-use.lock"}) removeFile(temp + "\\" + name);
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
    EXPECT_EQ(userSerial(), std::make_pair(DWORD(REG_QWORD), qword(currentSerial())));
    // A description signed properly but with an older serial, or one past its expiry date or
    // without any, is refused with one message before any wizard shows.
    struct Case {
        const char* site;
        const char* message;
    };
    for (const Case& c : {Case{"replayed", kStaleDescription}, Case{"expired", kExpiredDescription},
                          Case{"no-expiry", kExpiredDescription}}) {
        SCOPED_TRACE(c.site);
        Seen seen;
        EXPECT_EQ(runCheck(c.site, seen, true, 2), 0);
        ASSERT_FALSE(seen.timedOut);
        ASSERT_EQ(seen.messages.size(), 2u);
        EXPECT_EQ(seen.messages[1], c.message);
        expectNothingLeft();
    }
    // The same description again is still fine.
    Seen again;
    EXPECT_EQ(runCheck("same-version", again), 0);
    EXPECT_EQ(again.welcome, welcomeText(kProduct, false, true));
}

TEST_F(UpdateCheck, OlderDescriptionIsRefusedEvenWithoutTheUsersRememberedSerial) {
    // A new user or a lost profile has no remembered serial: the machine-wide mark (written by
    // the installer) and the build's own release still hold, and the user's value is not
    // lowered to the old description's.
    struct Case {
        const char* site;
        bool machineMark;
    };
    for (const Case& c : {Case{"replayed", true}, Case{"ancient", false}}) {
        SCOPED_TRACE(c.site);
        forgetAcceptedSerial();
        if (c.machineMark) storeSerial(HKEY_LOCAL_MACHINE, REG_SZ, std::to_string(currentSerial()));
        Seen seen;
        EXPECT_EQ(runCheck(c.site, seen, true, 2), 0);
        ASSERT_FALSE(seen.timedOut);
        ASSERT_EQ(seen.messages.size(), 2u);
        EXPECT_EQ(seen.messages[1], kStaleDescription);
        EXPECT_EQ(userSerial().second, "");
        expectNothingLeft();
    }
}

TEST_F(UpdateCheck, CorruptedStoredSerialIsRepairedNotObeyed) {
    struct Case {
        const char* what;
        DWORD type;
        std::string bytes;
    };
    const Case cases[] = {
        {"-1 as a 64-bit value", REG_QWORD, qword(~0ull)},     {"-1 as text", REG_SZ, std::string("-1", 3)},
        {"twenty nines", REG_SZ, std::string(20, '9') + '\0'}, {"over-long text", REG_SZ, std::string(200, '1') + '\0'},
        {"a DWORD", REG_DWORD, std::string(4, '\xFF')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forgetAcceptedSerial();
        storeSerial(HKEY_CURRENT_USER, c.type, c.bytes);
        Seen seen;
        EXPECT_EQ(runCheck("same-version", seen), 0);
        ASSERT_FALSE(seen.timedOut);
        ASSERT_EQ(seen.messages.size(), 1u);  // only the question: the description was accepted
        EXPECT_EQ(seen.welcome, welcomeText(kProduct, false, true));
        EXPECT_EQ(userSerial(), std::make_pair(DWORD(REG_QWORD), qword(currentSerial())));
    }
}

TEST_F(UpdateCheck, OversizedDescriptionOrSignatureIsRefusedWithOneMessage) {
    for (const char* site : {"big-description", "big-signature"}) {
        SCOPED_TRACE(site);
        Seen seen;
        EXPECT_EQ(runCheck(site, seen, true, 2), 0);
        ASSERT_FALSE(seen.timedOut);
        ASSERT_EQ(seen.messages.size(), 2u);
        EXPECT_EQ(seen.messages[1], kRefusedDescription + responseProblemText(ResponseProblem::TooLarge));
        expectNothingLeft();
    }
}

TEST_F(UpdateCheck, LinksAtTheOldPredictableFolderNamesAreNeverFollowed) {
    // Links at every name the application directory's temporary names can take, all to one
    // folder: the update must neither empty that folder nor put the archive there.
    Victim victim;
    const std::string folder = hostPath(appDirectory()), target = hostPath(victim.path);
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(control("link-many?folder=" + escaped(folder) + "&prefix=STP&to=" + escaped(target)));
    Seen seen;
    const int result = runCheck("good", seen, false);
    control("unlink-many?folder=" + escaped(folder) + "&prefix=STP");
    EXPECT_TRUE(victim.intact());
    EXPECT_EQ(result, 1);
    EXPECT_EQ(seen.finalError, "");
    runPendingSetup();
    EXPECT_TRUE(waitUntil([] { return exists(setupPath() + ".ran"); }, 30));
}

TEST_F(UpdateCheck, AWorkFolderNameThatIsTakenIsRefusedAndNothingIsDeletedThroughIt) {
    Victim victim;
    const std::string taken = updateWorkBase() + "\\taken";
    HANDLE inUse = INVALID_HANDLE_VALUE;
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link to another folder" : "a folder");
        if (link) {
            ASSERT_TRUE(control("link?from=" + escaped(hostPath(taken)) + "&to=" + escaped(hostPath(victim.path))));
        } else {
            // Another running explorer's folder of the same name: in use, so no start removes it.
            ASSERT_TRUE(CreateDirectoryA(taken.c_str(), nullptr));
            ASSERT_TRUE(writeWholeFile(taken + "\\keep.txt", "theirs"));
            inUse = CreateFileA((taken + "\\in-use.lock").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_FLAG_DELETE_ON_CLOSE, nullptr);
            ASSERT_NE(inUse, INVALID_HANDLE_VALUE);
        }
        useNextWorkFolderName("taken");
        Seen seen;
        EXPECT_EQ(runCheck("good", seen), 0);
        ASSERT_FALSE(seen.timedOut);
        EXPECT_EQ(seen.finalError, kErrorWorkFolder);
        EXPECT_TRUE(victim.intact());
        // Cleaning leftovers at the next start does not go through it either.
        removeUpdateLeftovers();
        EXPECT_TRUE(victim.intact());
        if (link) {
            control("unlink?from=" + escaped(hostPath(taken)));
        } else {
            std::string bytes;
            EXPECT_TRUE(readWholeFile(taken + "\\keep.txt", &bytes));
            CloseHandle(inUse);
            removeFile(taken + "\\keep.txt");
            RemoveDirectoryA(taken.c_str());
        }
        EXPECT_FALSE(exists(setupPath()));
    }
}

// The SIDs that an object's DACL grants anything to, as strings; empty when it cannot be read.
std::vector<std::string> grantees(const std::string& path) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &descriptor) != ERROR_SUCCESS)
        return {};
    std::vector<std::string> sids;
    if (dacl) {
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            ACE_HEADER* ace = nullptr;
            if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace)) || ace->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
            char* sid = nullptr;
            if (ConvertSidToStringSidA(&reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &sid)) {
                sids.push_back(sid);
                LocalFree(sid);
            }
        }
    }
    LocalFree(descriptor);
    return sids;
}

TEST_F(UpdateCheck, TheArchiveWaitsWhereOnlyTheUserAdministratorsAndSystemCanWrite) {
    // The setup program reads the archive after the explorer has gone: from then on only the
    // folder's access rights keep others from changing it.
    Seen seen;
    ASSERT_EQ(runCheck("good", seen, false), 1);
    const auto temps = tempDirectories();
    ASSERT_EQ(temps.size(), 1u);
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    char user[256];
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, sizeof user, &size));
    CloseHandle(token);
    char* userSid = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &userSid));
    const std::vector<std::string> allowed = {userSid, "S-1-5-32-544", "S-1-5-18"};
    LocalFree(userSid);
    for (const std::string& path : {temps[0], temps[0] + "\\update.zip"}) {
        SCOPED_TRACE(path);
        const auto sids = grantees(path);
        EXPECT_FALSE(sids.empty());
        for (const std::string& sid : sids)
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), sid), allowed.end()) << sid;
    }
    runPendingSetup();
    ASSERT_TRUE(waitUntil([] { return exists(setupPath() + ".ran"); }, 30));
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
