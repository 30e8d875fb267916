// Calls tarn32.dll the way callers do: LoadLibrary, GetProcAddress("__KVRnnn") and the
// documented argument words (a 64-bit integer is two stack words, low first).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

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

    get<ClearError>(1)();
    void* db = get<OpenEx>(5)(path, 0, 0, 0, 5, 0, 0);
    ASSERT_NE(db, nullptr);
    char text[256];
    EXPECT_EQ(get<LastFunction>(4)(db, text), 9);
    EXPECT_STREQ(text, "dbfOpenEx");
    EXPECT_EQ(get<Close>(7)(db), 1);

    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExA(path, GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 3254u + 8u * 5u);  // capacity 5 arrived through two words

    EXPECT_EQ(get<OpenEx>(5)(path, 1, 1, 1, 0, 0, 0), nullptr);  // read-only with multi-user
    EXPECT_EQ(get<GetError>(2)(), 9);
    EXPECT_GT(get<ErrorText>(3)(9, text), 0);
    EXPECT_STREQ(text, "An invalid parameter was specified");
    get<ClearError>(1)();
    DeleteFileA(path);
}

}  // namespace
