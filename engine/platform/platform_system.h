// The platform layer's system services: mutexes, threads, clocks and the system's calendar
// conversions and date formats, the process's identity, run-time library loading and memory
// checks. Implemented in platform_win32.cpp and platform_posix.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarn::platform {

// Process-wide recursive lock.
struct RecursiveMutex;
RecursiveMutex* createRecursiveMutex();
void lockMutex(RecursiveMutex* mutex);
void unlockMutex(RecursiveMutex* mutex);

// Threads.
using ThreadProc = void (*)(void* argument);
struct Thread;
Thread* startThread(ThreadProc proc, void* argument);
void joinThread(Thread* thread);
void sleepMs(uint32_t milliseconds);

// Clocks. FILETIME values: 100 ns units since 1601-01-01 UTC.
int64_t systemTimeAsFileTime();
int64_t fileTimeToLocal(int64_t utc);
uint32_t tickCount();
// Test seam: while set (non-zero), systemTimeAsFileTime returns this value.
void setClockForTesting(int64_t fileTime);
// Calendar conversions of the operating system over SYSTEMTIME fields (year, month, day of
// week, day, hour, minute, second, milliseconds). *supported is false where the OS has none
// (the engine then applies its own rules, calendar.cpp).
bool osSystemTimeToFileTime(const uint16_t fields[8], int64_t* fileTime, bool* supported);
bool osFileTimeToSystemTime(int64_t fileTime, uint16_t fields[8], bool* supported);

// Identity of this process.
std::string userName();
std::string computerName();
std::string modulePath();

// Run-time library loading.
void* loadLibrary(const std::string& name);
void* librarySymbol(void* library, const char* name);

// Whether address points at executable code in this process (callback checks).
bool isCodeAddress(const void* address);
// Whether a range of memory can be read (caller buffers that the engine only reads).
bool isReadableMemory(const void* address, size_t length);

// Formats SYSTEMTIME fields (year, month, day of week, day, hour, minute, second,
// milliseconds) with a time picture (GetTimeFormatA) or a date picture (GetDateFormatA),
// flags 0, at most 127 characters. *supported is false where the OS has no such formatter
// (the engine then formats by its own rules, time/time_format.cpp).
bool osFormatMoment(uint32_t locale, const uint16_t fields[8], const char* picture, bool datePicture, std::string* text,
                    bool* supported);

// File names under which the zlib compression library is looked for, in order.
std::vector<std::string> compressionLibraryNames();

}  // namespace tarn::platform
