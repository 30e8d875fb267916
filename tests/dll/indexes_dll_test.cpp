// Index operations through tarn32.dll the way callers reach them: GetProcAddress("__KVRnnn") and
// the documented argument words (a 64-bit integer is two stack words, low first).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

int searchCalls = 0;
// recordLow 2 is the record holding 10, whose "key" starts at byte offset 8, which is position 9
// counted from 1. The other records have "key" at offset 9, position 10. `user` is the 5 passed to
// Search.
int __stdcall countMatch(void*, unsigned recordLow, unsigned recordHigh, unsigned positionLow, unsigned, int user) {
    EXPECT_EQ(user, 5);
    EXPECT_EQ(recordHigh, 0u);
    EXPECT_EQ(positionLow, recordLow == 2 ? 9u : 10u);
    ++searchCalls;
    return 1;
}

TEST(DllIndexes, CreateSeekMapAndSearchThroughOrdinalNames) {
    HMODULE module = LoadLibraryA("tarn32.dll");
    ASSERT_NE(module, nullptr);
    auto get = [&](int n) {
        char name[16];
        std::snprintf(name, sizeof name, "__KVR%03d", n);
        return reinterpret_cast<void*>(GetProcAddress(module, name));
    };
    using OpenEx = void*(__stdcall*)(const char*, int, int, int, unsigned, unsigned, int);
    using Close = int(__stdcall*)(void*);
    using GetError = int(__stdcall*)();
    using SetRecord = int(__stdcall*)(void*, unsigned, unsigned, const void*, unsigned, unsigned, int64_t*);
    using IndexCreate =
        int(__stdcall*)(void*, const char*, unsigned, unsigned, unsigned, unsigned, int, int, int, const char*);
    using Seek = int(__stdcall*)(void*, const char*, const void*, int, unsigned, unsigned, int64_t*);
    using KeyToRecord = int(__stdcall*)(void*, const char*, unsigned, unsigned, int64_t*);
    using IndexProperty = int(__stdcall*)(void*, const char*, int, int64_t*);
    using IndexEnum = int(__stdcall*)(void*, void*, int);
    using Search = int(__stdcall*)(void*, unsigned, unsigned, const void*, unsigned, unsigned, unsigned, unsigned,
                                   unsigned, unsigned, const char*, int, void*, int, int64_t*);

    char folder[MAX_PATH], path[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    std::snprintf(path, sizeof path, "%sdll-index-%lu.kvr", folder, GetCurrentProcessId());
    DeleteFileA(path);
    void* db = reinterpret_cast<OpenEx>(get(5))(path, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(db, nullptr);
    const int64_t numbers[] = {30, 10, 20};
    for (int64_t n : numbers) {
        char record[16] = {};
        std::memcpy(record, &n, 8);
        // Records 1 to 3 hold 30, 10 and 20, with "key" one byte later except in the record for
        // 10.
        std::memcpy(record + 8 + (n == 10 ? 0 : 1), "key", 3);
        ASSERT_EQ(reinterpret_cast<SetRecord>(get(26))(db, 0, 0, record, 16, 0, nullptr), 1);
    }
    // The index covers bytes 1 to 8, the 64-bit number, with position and length each passed as
    // two words.
    ASSERT_EQ(reinterpret_cast<IndexCreate>(get(8))(db, " num", 1, 0, 8, 0, 1, 0, 0, nullptr), 1);
    int64_t value = 0;
    ASSERT_EQ(reinterpret_cast<IndexProperty>(get(56))(db, "NUM", 6, &value), 1);
    EXPECT_EQ(value, 8);
    EXPECT_EQ(reinterpret_cast<IndexEnum>(get(55))(db, nullptr, 0), 1);
    int64_t key = 20, position = 0, record = 0;
    // Keys sort as 10, 20, 30, so 20 is at index position 2.
    ASSERT_EQ(reinterpret_cast<Seek>(get(13))(db, "num", &key, 0, 0, 0, &position), 1);
    EXPECT_EQ(position, 2);
    // Position 2 maps to record 3, the record where 20 was written.
    ASSERT_EQ(reinterpret_cast<KeyToRecord>(get(15))(db, "num", 2, 0, &record), 1);
    EXPECT_EQ(record, 3);
    int64_t result = 0;
    searchCalls = 0;
    ASSERT_EQ(reinterpret_cast<Search>(get(14))(db, 1, 0, "key", 3, 0, 1, 0, 0, 0, nullptr, 0,
                                                reinterpret_cast<void*>(&countMatch), 5, &result),
              1);
    // Each of the three records contains "key", so the callback runs three times and the result
    // counts three matches.
    EXPECT_EQ(result, 3);
    EXPECT_EQ(searchCalls, 3);
    EXPECT_EQ(reinterpret_cast<GetError>(get(2))(), 0);
    EXPECT_EQ(reinterpret_cast<Close>(get(7))(db), 1);
    DeleteFileA(path);
    FreeLibrary(module);
}

}  // namespace
