// Calendar conversions between SYSTEMTIME-style dates and FILETIME values (100
// ns units since 1 January 1601 UTC), by the Windows rules. On Windows the
// operating system converts; elsewhere the engine's own implementation of the
// same rules does (also callable directly for tests).
#pragma once

#include <cstdint>

namespace tarn {

// The fields of a Windows SYSTEMTIME, in its order.
struct SystemTime {
    uint16_t year = 0;
    uint16_t month = 0;      // 1..12
    uint16_t dayOfWeek = 0;  // 0 = Sunday; ignored when converting to a FILETIME
    uint16_t day = 0;        // 1..days in the month
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
};

// False for an impossible date or time (year outside 1601..30827, month, day,
// hour, minute, second or milliseconds out of range); *fileTime is then left
// unchanged.
bool systemTimeToFileTime(const SystemTime& time, int64_t* fileTime);
// False for a negative FILETIME; fills every field, the day of the week
// included.
bool fileTimeToSystemTime(int64_t fileTime, SystemTime* time);

// The engine's own implementation of the rules above (used where the OS has
// none).
bool calendarSystemTimeToFileTime(const SystemTime& time, int64_t* fileTime);
bool calendarFileTimeToSystemTime(int64_t fileTime, SystemTime* time);

}  // namespace tarn
