// The date and time utilities behind the dbfTime entry points, over FILETIME values (100 ns
// units since 1 January 1601). A false result is a refused argument. Values are plain here:
// the entry points do the compatibility-mode conversions.
#pragma once

#include <cstdint>
#include <string>

namespace tarn {

int64_t timeNow(bool local);
bool addToTime(int64_t time, int64_t days, int64_t hours, int64_t minutes, int64_t seconds, int64_t* result);
// calendar: a date and time of day; otherwise an amount of days, hours, minutes and seconds.
bool makeTime(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second, bool calendar,
              int64_t* result);

struct TimeParts {
    int64_t year = 0, month = 0, day = 0;
    int32_t weekday = 0;  // 1 = Sunday; only for a calendar split
    int64_t hour = 0, minute = 0, second = 0;
};
// calendar: the date and time of day; otherwise the amount of time in whole units of each size.
bool splitTime(int64_t time, bool calendar, TimeParts* parts);
// The distance between two times in days, hours, minutes and seconds: each the whole distance,
// or with remainders each what is left after the larger units.
void timeDifference(int64_t first, int64_t second, bool remainders, int64_t parts[4]);
// One DBFTIME_* part of a time.
bool timePart(int64_t time, int32_t selector, int32_t* value);
// time (0: now) by the two pictures, time first; local converts from UTC first.
bool formatTime(int64_t time, const char* timePicture, const char* datePicture, bool local, int32_t locale,
                std::string* text);

}  // namespace tarn
