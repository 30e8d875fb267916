// SYSTEMTIME <-> FILETIME by the Windows rules: the proleptic Gregorian
// calendar from 1601 on, no time zones and no leap seconds. The operating
// system's conversion is used where there is one.
#include "calendar.h"

#include "platform.h"

namespace tarn {

namespace {

// FILETIME counts 100 ns ticks, so a millisecond is 10,000 ticks and a day is 86,400,000 ms ×
// 10,000 = 864,000,000,000 ticks.
constexpr int64_t kTicksPerMillisecond = 10000;
constexpr int64_t kTicksPerDay = 864000000000LL;

// By the Gregorian rule 1604 and 2000 are leap years, but 1700 and 1900 are not.
bool isLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month must already be 1..12 because it indexes the table; both callers keep it in that range.
int daysInMonth(int64_t year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1601-01-01 to the given date (valid date assumed).
int64_t daysSince1601(int64_t year, int month, int day) {
    // 1601 starts a 400-year cycle, so the y whole years before the date hold y/4 - y/100 + y/400
    // leap years. For 2000-03-01, y = 399 gives 399*365 + 99 - 3 + 0 = 145,731; adding 31 + 29 for
    // January and February and day - 1 = 0 gives 145,791.
    int64_t y = year - 1601;
    int64_t days = y * 365 + y / 4 - y / 100 + y / 400;
    for (int m = 1; m < month; ++m) days += daysInMonth(year, m);
    return days + day - 1;
}

// Lays the fields out in SYSTEMTIME order for the platform call, which takes eight 16-bit values;
// fromFields reads them back in the same order.
void toFields(const SystemTime& time, uint16_t fields[8]) {
    fields[0] = time.year;
    fields[1] = time.month;
    fields[2] = time.dayOfWeek;
    fields[3] = time.day;
    fields[4] = time.hour;
    fields[5] = time.minute;
    fields[6] = time.second;
    fields[7] = time.milliseconds;
}

void fromFields(const uint16_t fields[8], SystemTime* time) {
    time->year = fields[0];
    time->month = fields[1];
    time->dayOfWeek = fields[2];
    time->day = fields[3];
    time->hour = fields[4];
    time->minute = fields[5];
    time->second = fields[6];
    time->milliseconds = fields[7];
}

}  // namespace

bool calendarSystemTimeToFileTime(const SystemTime& time, int64_t* fileTime) {
    if (time.year < 1601 || time.year > 30827) return false;
    if (time.month < 1 || time.month > 12) return false;
    // The day is checked after the month because daysInMonth needs a valid month.
    if (time.day < 1 || time.day > daysInMonth(time.year, time.month)) return false;
    if (time.hour > 23 || time.minute > 59 || time.second > 59 || time.milliseconds > 999) return false;
    int64_t days = daysSince1601(time.year, time.month, time.day);
    // 60LL makes the arithmetic 64-bit. The sum stays below 86,400,000 ms, so it never spills into
    // the next day.
    int64_t milliseconds = ((time.hour * 60LL + time.minute) * 60 + time.second) * 1000 + time.milliseconds;
    *fileTime = days * kTicksPerDay + milliseconds * kTicksPerMillisecond;
    return true;
}

bool calendarFileTimeToSystemTime(int64_t fileTime, SystemTime* time) {
    if (fileTime < 0) return false;
    int64_t days = fileTime / kTicksPerDay;
    int64_t milliseconds = (fileTime % kTicksPerDay) / kTicksPerMillisecond;
    // 1 January 1601 was a Monday.
    time->dayOfWeek = static_cast<uint16_t>((days + 1) % 7);
    // Whole 400-, 100-, 4- and 1-year cycles; the last year of a cycle may hold
    // day 365.
    int64_t cycles400 = days / 146097;
    days %= 146097;
    // A 400-year cycle has 146,097 days and a century whose last year is not leap has 36,524. Only
    // the final day of a 400-year cycle gives 4, and it belongs to the fourth century, which is
    // one day longer. So the value is clamped to 3, as years is below.
    int64_t cycles100 = days / 36524;
    if (cycles100 == 4) cycles100 = 3;
    days -= cycles100 * 36524;
    int64_t cycles4 = days / 1461;
    days %= 1461;
    int64_t years = days / 365;
    if (years == 4) years = 3;
    days -= years * 365;
    int64_t year = 1601 + cycles400 * 400 + cycles100 * 100 + cycles4 * 4 + years;
    int month = 1;
    while (days >= daysInMonth(year, month)) days -= daysInMonth(year, month++);
    time->year = static_cast<uint16_t>(year);
    time->month = static_cast<uint16_t>(month);
    time->day = static_cast<uint16_t>(days + 1);
    // milliseconds is below 86,400,000, so hour is 0..23.
    time->hour = static_cast<uint16_t>(milliseconds / 3600000);
    time->minute = static_cast<uint16_t>(milliseconds / 60000 % 60);
    time->second = static_cast<uint16_t>(milliseconds / 1000 % 60);
    time->milliseconds = static_cast<uint16_t>(milliseconds % 1000);
    return true;
}

bool systemTimeToFileTime(const SystemTime& time, int64_t* fileTime) {
    // The range checks come first: some implementations of the system call (Wine's) accept
    // 29 February of any year.
    int64_t own = 0;
    if (!calendarSystemTimeToFileTime(time, &own)) return false;
    uint16_t fields[8];
    toFields(time, fields);
    // When the OS answers, its result is stored and own serves only as the range check. If the OS
    // call fails, *fileTime stays unchanged.
    bool supported = false;
    int64_t converted = 0;
    bool ok = platform::osSystemTimeToFileTime(fields, &converted, &supported);
    if (!supported) return calendarSystemTimeToFileTime(time, fileTime);
    if (ok) *fileTime = converted;
    return ok;
}

bool fileTimeToSystemTime(int64_t fileTime, SystemTime* time) {
    uint16_t fields[8] = {};
    bool supported = false;
    bool ok = platform::osFileTimeToSystemTime(fileTime, fields, &supported);
    // When the OS does not answer, the engine's own conversion applies, with its rejection of
    // negative values. If the OS call fails, *time is left untouched.
    if (!supported) return calendarFileTimeToSystemTime(fileTime, time);
    if (ok) fromFields(fields, time);
    return ok;
}

}  // namespace tarn
