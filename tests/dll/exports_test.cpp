// Calls tarn32.dll the way callers do: LoadLibrary, GetProcAddress("__KVRnnn") and the
// documented argument words (a 64-bit integer is two stack words, low first).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Each test loads its own copy of the DLL and frees it afterwards.
class Dll : public ::testing::Test {
protected:
    void SetUp() override {
        module = LoadLibraryA("tarn32.dll");
        ASSERT_NE(module, nullptr);
    }
    void TearDown() override { FreeLibrary(module); }
    template <typename F>
    F get(int n) {
        char name[16];
        std::snprintf(name, sizeof name, "__KVR%03d", n);
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
    HMODULE module = nullptr;
};

// Exports 1 to 63 exist except 46, nothing past 63 is exported, and the plain function names are
// not exported.
TEST_F(Dll, ExportsExactlyTheNumberedNamesWithout046) {
    for (int n = 1; n <= 63; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "__KVR%03d", n);
        bool present = GetProcAddress(module, name) != nullptr;
        EXPECT_EQ(present, n != 46) << name;
    }
    EXPECT_EQ(GetProcAddress(module, "__KVR064"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "dbfOpen"), nullptr);
}

TEST_F(Dll, OpenCloseAndErrorsThroughOrdinalNames) {
    using ClearError = void(__stdcall*)();
    using GetError = int(__stdcall*)();
    using ErrorText = int(__stdcall*)(int, char*);
    // dbfOpenEx: name, must-exist, read-only, multi-user, capacity low, capacity high, time-out.
    using OpenEx = void*(__stdcall*)(const char*, int, int, int, unsigned, unsigned, int);
    using Close = int(__stdcall*)(void*);
    using LastFunction = int(__stdcall*)(void*, char*);

    char folder[MAX_PATH], path[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    std::snprintf(path, sizeof path, "%sdll-test-%lu.kvr", folder, GetCurrentProcessId());
    DeleteFileA(path);

    // Clearing the error first means the GetError check below sees only what this test caused.
    get<ClearError>(1)();
    // Capacity 5 is passed as two words, low 5 and high 0.
    void* db = get<OpenEx>(5)(path, 0, 0, 0, 5, 0, 0);
    ASSERT_NE(db, nullptr);
    char text[256];
    // The last-function call returns the name's length, 9 for "dbfOpenEx".
    EXPECT_EQ(get<LastFunction>(4)(db, text), 9);
    EXPECT_STREQ(text, "dbfOpenEx");
    EXPECT_EQ(get<Close>(7)(db), 1);

    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExA(path, GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 3254u + 8u * 5u);  // capacity 5 arrived through two words

    EXPECT_EQ(get<OpenEx>(5)(path, 1, 1, 1, 0, 0, 0), nullptr);  // read-only with multi-user
    // The refused open leaves error 9, and its text is read back through export 3.
    EXPECT_EQ(get<GetError>(2)(), 9);
    EXPECT_GT(get<ErrorText>(3)(9, text), 0);
    EXPECT_STREQ(text, "An invalid parameter was specified");
    get<ClearError>(1)();
    DeleteFileA(path);
}

// What the about box showed, read by a thread timer inside its modal loop, which then closes it.
struct AboutSeen {
    std::string caption, text, notice, button;
    char font[LF_FACESIZE] = {};
    bool icon = false;
    bool boldNotice = false;
};
// The timer callback gets no context pointer, so its findings go into this global.
AboutSeen g_about;

std::string windowText(HWND window) {
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// "#32770" is the window class of a standard dialog box; returning FALSE stops the enumeration at
// the first one found.
BOOL CALLBACK findDialog(HWND window, LPARAM found) {
    char name[16] = {};
    GetClassNameA(window, name, sizeof name);
    if (std::strcmp(name, "#32770") != 0) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

// The thread timer keeps firing inside the dialog's modal message loop. Until the dialog exists it
// just returns and waits for the next tick.
void CALLBACK readAboutBox(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), findDialog, reinterpret_cast<LPARAM>(&dialog));
    if (!dialog) return;
    // The timer is killed before the controls are read, so a later tick cannot read the dialog a
    // second time.
    KillTimer(nullptr, timer);
    g_about.caption = windowText(dialog);
    g_about.text = windowText(GetDlgItem(dialog, 101));
    g_about.notice = windowText(GetDlgItem(dialog, 102));
    g_about.button = windowText(GetDlgItem(dialog, IDCANCEL));
    g_about.icon = SendDlgItemMessageA(dialog, 100, STM_GETICON, 0, 0) != 0;
    LOGFONTA logical = {};
    if (auto font = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0))) {
        GetObjectA(font, sizeof logical, &logical);
        std::memcpy(g_about.font, logical.lfFaceName, sizeof g_about.font);
    }
    if (auto bold = reinterpret_cast<HFONT>(SendDlgItemMessageA(dialog, 102, WM_GETFONT, 0, 0))) {
        GetObjectA(bold, sizeof logical, &logical);
        g_about.boldNotice = logical.lfWeight == FW_BOLD;
    }
    // Posting IDCANCEL closes the dialog and lets the blocked About call return.
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
}

TEST_F(Dll, AboutBoxShowsTheVersionNoticeAndIconAndClosesOnOk) {
    using About = void(__stdcall*)(void*);
    g_about = {};
    // The timer is set before the call, because the About export does not return until the dialog
    // closes.
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, readAboutBox);
    get<About>(45)(nullptr);
    // Killed again here in case the timer never found the dialog.
    KillTimer(nullptr, timer);
    EXPECT_EQ(g_about.caption, "About TarnDB");
    EXPECT_EQ(g_about.text.rfind("Tarn Database Manager v", 0), 0u) << g_about.text;
    EXPECT_NE(g_about.text.find("\r\n\r\nCompact custom database manager"), std::string::npos) << g_about.text;
    EXPECT_EQ(g_about.notice, "Copyright (c) the TarnDB developers. All rights reserved.");
    EXPECT_EQ(g_about.button, "OK");
    EXPECT_TRUE(g_about.icon);
    EXPECT_STREQ(g_about.font, "MS Sans Serif");
    EXPECT_TRUE(g_about.boldNotice);
}

}  // namespace
