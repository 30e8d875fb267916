// The date and time utilities: building, splitting, shifting, comparing and formatting
// FILETIME values. They take no handle and no engine lock and run while an error is pending;
// calendar work goes through calendar.h, formatting through time_format.h.
#include <string>

#include "calendar.h"
#include "engine.h"
#include "time_format.h"

namespace tarn {

namespace {

constexpr int64_t kSecond = 10000000LL;
constexpr int64_t kMinute = 60 * kSecond;
constexpr int64_t kHour = 60 * kMinute;
constexpr int64_t kDay = 24 * kHour;

// A failure of a utility keeps an error that is already pending: the caller reads the first
// failure, as with every other operation. No handle, so no notification.
int32_t fail() {
    if (!errorPending()) setError(kErrBadParam, nullptr);
    return 0;
}

// sum += count * unit, false on overflow.
bool addScaled(int64_t* sum, int64_t count, int64_t unit) {
    int64_t product = 0;
    if (__builtin_mul_overflow(count, unit, &product)) return false;
    return !__builtin_add_overflow(*sum, product, sum);
}

bool fitsField(int64_t value) { return value >= 0 && value <= 0xFFFF; }

// Counts stored through pointers: scaled as Currency in compatibility mode.
void storeCount(int64_t* out, int64_t value, int32_t& stored) {
    if (!out) return;
    *out = scaleResult(value);
    ++stored;
}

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

}  // namespace tarn

using namespace tarn;

extern "C" {

int32_t DBFAPI dbfTimeNow(int64_t* timeOut, int32_t local) {
    if (!timeOut) return fail();
    int64_t now = platform::systemTimeAsFileTime();
    *timeOut = local ? platform::fileTimeToLocal(now) : now;
    return 1;
}

int32_t DBFAPI dbfTimeAdd(int64_t time, int64_t days, int64_t hours, int64_t minutes, int64_t seconds,
                          int64_t* result) {
    if (!result) return fail();
    int64_t sum = time;
    if (!addScaled(&sum, unscaleArgument(days), kDay) || !addScaled(&sum, unscaleArgument(hours), kHour) ||
        !addScaled(&sum, unscaleArgument(minutes), kMinute) || !addScaled(&sum, unscaleArgument(seconds), kSecond))
        return fail();
    *result = sum;
    return 1;
}

int32_t DBFAPI dbfTimeMake(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second,
                           int32_t calendar, int64_t* result) {
    if (!result) return fail();
    year = unscaleArgument(year);
    month = unscaleArgument(month);
    day = unscaleArgument(day);
    hour = unscaleArgument(hour);
    minute = unscaleArgument(minute);
    second = unscaleArgument(second);
    int64_t value = 0;
    if (calendar != 0) {
        // Values that do not fit a SYSTEMTIME field are impossible dates, not wrapped ones.
        for (int64_t field : {year, month, day, hour, minute, second})
            if (!fitsField(field)) return fail();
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
        if (!calendarSystemTimeToFileTime(t, &checked) || !systemTimeToFileTime(t, &value)) return fail();
    } else {
        SystemTime check;
        if (!addScaled(&value, day, kDay) || !addScaled(&value, hour, kHour) || !addScaled(&value, minute, kMinute) ||
            !addScaled(&value, second, kSecond) || !fileTimeToSystemTime(value, &check))
            return fail();
    }
    *result = value;
    return 1;
}

int32_t DBFAPI dbfTimeSplit(int64_t time, int64_t* year, int64_t* month, int64_t* day, int32_t* weekday, int64_t* hour,
                            int64_t* minute, int64_t* second, int32_t calendar) {
    SystemTime t;
    if (!fileTimeToSystemTime(time, &t)) return 0;
    int32_t stored = 0;
    if (calendar != 0) {
        storeCount(year, t.year, stored);
        storeCount(month, t.month, stored);
        storeCount(day, t.day, stored);
        if (weekday) {
            *weekday = t.dayOfWeek + 1;
            ++stored;
        }
        storeCount(hour, t.hour, stored);
        storeCount(minute, t.minute, stored);
        storeCount(second, t.second, stored);
        return stored;
    }
    // An amount of time: whole years and whole calendar months elapsed since 1 January 1601
    // (the moment the amount 0 stands for); days, hours, minutes and seconds each count the
    // whole amount.
    storeCount(year, t.year - 1601, stored);
    storeCount(month, (t.year - 1601) * 12 + (t.month - 1), stored);
    storeCount(day, time / kDay, stored);
    storeCount(hour, time / kHour, stored);
    storeCount(minute, time / kMinute, stored);
    storeCount(second, time / kSecond, stored);
    return stored;
}

int32_t DBFAPI dbfTimeDiff(int64_t first, int64_t second, int64_t* days, int64_t* hours, int64_t* minutes,
                           int64_t* seconds, int32_t remainders) {
    // Unsigned, so that the difference of any two values is exact.
    uint64_t later = static_cast<uint64_t>(first >= second ? first : second);
    uint64_t earlier = static_cast<uint64_t>(first >= second ? second : first);
    uint64_t d = later - earlier;
    uint64_t parts[4];
    const uint64_t units[4] = {kDay, kHour, kMinute, kSecond};
    for (int i = 0; i < 4; ++i) {
        parts[i] = d / units[i];
        if (remainders) d %= units[i];
    }
    int32_t stored = 0;
    int64_t* outs[4] = {days, hours, minutes, seconds};
    for (int i = 0; i < 4; ++i) storeCount(outs[i], static_cast<int64_t>(parts[i]), stored);
    return stored;
}

int32_t DBFAPI dbfTimePart(int64_t time, int32_t selector) {
    SystemTime t;
    if (!fileTimeToSystemTime(time, &t)) return fail();
    bool leap = false;
    switch (selector) {
        case DBFTIME_HOUR:
            return t.hour;
        case DBFTIME_MINUTE:
            return t.minute;
        case DBFTIME_SECOND:
            return t.second;
        case DBFTIME_WEEKDAY:
            return t.dayOfWeek + 1;
        case DBFTIME_MONTH:
            return t.month;
        case DBFTIME_DAYOFYEAR:
        case DBFTIME_WEEK: {
            SystemTime first{};
            first.year = t.year;
            first.month = first.day = 1;
            int64_t start = 0;
            if (!systemTimeToFileTime(first, &start)) return fail();
            int32_t dayOfYear = static_cast<int32_t>((time - start) / kDay + 1);
            return selector == DBFTIME_DAYOFYEAR ? dayOfYear : (dayOfYear - 1) / 7 + 1;
        }
        case DBFTIME_DAYSINMONTH:
            if (!isLeap(t, &leap)) return fail();
            switch (t.month) {
                case 4:
                case 6:
                case 9:
                case 11:
                    return 30;
                case 2:
                    return leap ? 29 : 28;
                default:
                    return 31;
            }
        case DBFTIME_DAYSINYEAR:
            if (!isLeap(t, &leap)) return fail();
            return leap ? 366 : 365;
        case DBFTIME_LEAPYEAR:
            if (!isLeap(t, &leap)) return fail();
            return leap ? 1 : 0;
        default:
            return fail();
    }
}

int32_t DBFAPI dbfTimeFormat(int64_t time, const char* timePicture, const char* datePicture, char* textOut,
                             int32_t local, int32_t locale) {
    int64_t moment = time;
    if (time == 0) {
        moment = platform::systemTimeAsFileTime();
        if (local) moment = platform::fileTimeToLocal(moment);
    } else if (local) {
        if (time < 0) return fail();
        moment = platform::fileTimeToLocal(time);
    }
    SystemTime t;
    if (!fileTimeToSystemTime(moment, &t)) return fail();
    uint32_t language = static_cast<uint32_t>(locale) & 0xFFFF;
    std::string timeText, dateText;
    if (timePicture && !formatMoment(language, t, timePicture, PictureKind::Time, &timeText)) return fail();
    if (datePicture && !formatMoment(language, t, datePicture, PictureKind::Date, &dateText)) return fail();
    std::string text = timeText + " " + dateText;
    size_t begin = text.find_first_not_of(' ');
    size_t end = text.find_last_not_of(' ');
    text = begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
    return putStringResult(textOut, text);
}

}  // extern "C"
