// The date and time utilities: building, splitting, shifting, comparing and formatting
// FILETIME values. They take no handle and no engine lock and run while an error is pending;
// calendar work goes through calendar.h, formatting through time_format.h.
#include <string>

#include "calendar.h"
#include "platform.h"
#include "tarn32.h"
#include "time_operations.h"
#include "time_format.h"

namespace tarn {

namespace {

// File times count 100 ns units, so one second is ten million of them.
constexpr int64_t kSecond = 10000000LL;
constexpr int64_t kMinute = 60 * kSecond;
constexpr int64_t kHour = 60 * kMinute;
constexpr int64_t kDay = 24 * kHour;

// sum += count * unit, false on overflow.
bool addScaled(int64_t* sum, int64_t count, int64_t unit) {
    int64_t product = 0;
    if (__builtin_mul_overflow(count, unit, &product)) return false;
    return !__builtin_add_overflow(*sum, product, sum);
}

// SYSTEMTIME fields are 16-bit unsigned, so only 0 to 65535 fit.
bool fitsField(int64_t value) { return value >= 0 && value <= 0xFFFF; }

// Counts the days from 1 January to 31 December: 365 in a leap year (366 days), 364 otherwise,
// e.g. 2024 gives 365 and so leap.
bool isLeap(const SystemTime& t, bool* leap) {
    SystemTime first{}, last{};
    first.year = last.year = t.year;
    first.month = first.day = 1;
    last.month = 12;
    last.day = 31;
    int64_t a = 0, b = 0;
    if (!systemTimeToFileTime(first, &a) || !systemTimeToFileTime(last, &b)) return false;
    *leap = (b - a) / kDay == 365;
    return true;
}

}  // namespace

int64_t timeNow(bool local) {
    int64_t now = platform::systemTimeAsFileTime();
    return local ? platform::fileTimeToLocal(now) : now;
}

// Each amount is converted to 100 ns units and added in turn; any overflow in a product or a sum
// refuses the whole call, e.g. days 1 adds 864000000000.
bool addToTime(int64_t time, int64_t days, int64_t hours, int64_t minutes, int64_t seconds, int64_t* result) {
    int64_t sum = time;
    if (!addScaled(&sum, days, kDay) || !addScaled(&sum, hours, kHour) || !addScaled(&sum, minutes, kMinute) ||
        !addScaled(&sum, seconds, kSecond))
        return false;
    *result = sum;
    return true;
}

bool makeTime(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second, bool calendar,
              int64_t* result) {
    int64_t value = 0;
    if (calendar) {
        // Values that do not fit a SYSTEMTIME field are impossible dates, not wrapped ones.
        for (int64_t field : {year, month, day, hour, minute, second})
            if (!fitsField(field)) return false;
        SystemTime t;
        t.year = static_cast<uint16_t>(year);
        t.month = static_cast<uint16_t>(month);
        t.day = static_cast<uint16_t>(day);
        t.hour = static_cast<uint16_t>(hour);
        t.minute = static_cast<uint16_t>(minute);
        t.second = static_cast<uint16_t>(second);
        // Every field is checked by the calendar's own rules as well: some system converters
        // roll an impossible day (30 February) over into the next month instead of refusing it.
        int64_t checked = 0;
        // The calendar conversion only checks; the value returned comes from the system
        // conversion.
        if (!calendarSystemTimeToFileTime(t, &checked) || !systemTimeToFileTime(t, &value)) return false;
    } else {
        // An amount must still convert to a SystemTime, so one the converter cannot represent is
        // refused.
        SystemTime check;
        if (!addScaled(&value, day, kDay) || !addScaled(&value, hour, kHour) || !addScaled(&value, minute, kMinute) ||
            !addScaled(&value, second, kSecond) || !fileTimeToSystemTime(value, &check))
            return false;
    }
    *result = value;
    return true;
}

// weekday counts from 1 for Sunday.
bool splitTime(int64_t time, bool calendar, TimeParts* parts) {
    SystemTime t;
    if (!fileTimeToSystemTime(time, &t)) return false;
    if (calendar) {
        parts->year = t.year;
        parts->month = t.month;
        parts->day = t.day;
        parts->weekday = t.dayOfWeek + 1;
        parts->hour = t.hour;
        parts->minute = t.minute;
        parts->second = t.second;
        return true;
    }
    // An amount of time: whole years and whole calendar months elapsed since 1 January 1601
    // (the moment the amount 0 stands for); days, hours, minutes and seconds each count the
    // whole amount.
    parts->year = t.year - 1601;
    parts->month = (t.year - 1601) * 12 + (t.month - 1);
    parts->day = time / kDay;
    parts->hour = time / kHour;
    parts->minute = time / kMinute;
    parts->second = time / kSecond;
    return true;
}

// With the 4 units largest first, whole distances keep d unchanged; remainders reduce it after
// each unit, so 1 day and 2 hours gives 1, 26, 1560, 93600 whole or 1, 2, 0, 0 with remainders.
void timeDifference(int64_t first, int64_t second, bool remainders, int64_t parts[4]) {
    // Unsigned, so that the difference of any two values is exact.
    uint64_t later = static_cast<uint64_t>(first >= second ? first : second);
    uint64_t earlier = static_cast<uint64_t>(first >= second ? second : first);
    // Unsigned wraparound makes later - earlier the exact distance even when the two values have
    // opposite signs.
    uint64_t d = later - earlier;
    const uint64_t units[4] = {kDay, kHour, kMinute, kSecond};
    for (int i = 0; i < 4; ++i) {
        parts[i] = static_cast<int64_t>(d / units[i]);
        if (remainders) d %= units[i];
    }
}

bool timePart(int64_t time, int32_t selector, int32_t* value) {
    SystemTime t;
    if (!fileTimeToSystemTime(time, &t)) return false;
    bool leap = false;
    switch (selector) {
        case DBFTIME_HOUR:
            *value = t.hour;
            return true;
        case DBFTIME_MINUTE:
            *value = t.minute;
            return true;
        case DBFTIME_SECOND:
            *value = t.second;
            return true;
        case DBFTIME_WEEKDAY:
            *value = t.dayOfWeek + 1;
            return true;
        case DBFTIME_MONTH:
            *value = t.month;
            return true;
        case DBFTIME_DAYOFYEAR:
        case DBFTIME_WEEK: {
            SystemTime first{};
            first.year = t.year;
            first.month = first.day = 1;
            int64_t start = 0;
            if (!systemTimeToFileTime(first, &start)) return false;
            // Truncating division makes 1 January day 1 whatever the time of day; weeks are
            // counted from 1 January in blocks of 7, so days 1 to 7 are week 1 and day 8 starts
            // week 2.
            int32_t dayOfYear = static_cast<int32_t>((time - start) / kDay + 1);
            *value = selector == DBFTIME_DAYOFYEAR ? dayOfYear : (dayOfYear - 1) / 7 + 1;
            return true;
        }
        case DBFTIME_DAYSINMONTH:
            if (!isLeap(t, &leap)) return false;
            switch (t.month) {
                case 4:
                case 6:
                case 9:
                case 11:
                    *value = 30;
                    break;
                case 2:
                    *value = leap ? 29 : 28;
                    break;
                default:
                    *value = 31;
            }
            return true;
        case DBFTIME_DAYSINYEAR:
            if (!isLeap(t, &leap)) return false;
            *value = leap ? 366 : 365;
            return true;
        case DBFTIME_LEAPYEAR:
            if (!isLeap(t, &leap)) return false;
            *value = leap ? 1 : 0;
            return true;
        default:
            return false;
    }
}

bool formatTime(int64_t time, const char* timePicture, const char* datePicture, bool local, int32_t locale,
                std::string* text) {
    int64_t moment = time;
    // A time of 0 stands for now; local then converts the current time.
    if (time == 0) {
        moment = platform::systemTimeAsFileTime();
        if (local) moment = platform::fileTimeToLocal(moment);
    } else if (local) {
        // A negative time is refused when it must be converted to local time.
        if (time < 0) return false;
        moment = platform::fileTimeToLocal(time);
    }
    SystemTime t;
    if (!fileTimeToSystemTime(moment, &t)) return false;
    // Only the low 16 bits of locale are passed on as the language identifier.
    uint32_t language = static_cast<uint32_t>(locale) & 0xFFFF;
    std::string timeText, dateText;
    if (timePicture && !formatMoment(language, t, timePicture, PictureKind::Time, &timeText)) return false;
    if (datePicture && !formatMoment(language, t, datePicture, PictureKind::Date, &dateText)) return false;
    // Joining with a space and trimming spaces at both ends leaves no stray space when a picture
    // is missing, e.g. time "14:05" alone gives "14:05"; spaces the pictures produce at the ends
    // are trimmed too.
    std::string joined = timeText + " " + dateText;
    size_t begin = joined.find_first_not_of(' ');
    size_t end = joined.find_last_not_of(' ');
    *text = begin == std::string::npos ? std::string() : joined.substr(begin, end - begin + 1);
    return true;
}

}  // namespace tarn
