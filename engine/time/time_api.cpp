// The dbfTime entry points. They take no handle and no engine lock and run while an error is
// pending; each converts its arguments and results (compatibility-mode scaling, string results)
// and calls the time utility that does the work.
#include "interface_conventions.h"
#include "notifications.h"
#include "tarn32.h"
#include "time_operations.h"

using namespace tarn;

namespace {

constexpr size_t kLongestFormattedTime = 255;

// A failure of a utility keeps an error that is already pending: the caller reads the first
// failure, as with every other operation. No handle, so no notification.
int32_t fail() {
    if (!errorPending()) setError(kErrBadParam, nullptr);
    return 0;
}

// Counts stored through pointers: scaled as Currency in compatibility mode.
void storeCount(int64_t* out, int64_t value, int32_t& stored) {
    if (!out) return;
    *out = scaleResult(value);
    ++stored;
}

}  // namespace

extern "C" {

int32_t DBFAPI dbfTimeNow(int64_t* timeOut, int32_t local) {
    return guardedEntry(0, [&]() -> int32_t {
        if (!timeOut) return fail();
        *timeOut = timeNow(local != 0);
        return 1;
    });
}

int32_t DBFAPI dbfTimeAdd(int64_t time, int64_t days, int64_t hours, int64_t minutes, int64_t seconds,
                          int64_t* result) {
    return guardedEntry(0, [&]() -> int32_t {
        if (!result) return fail();
        if (!addToTime(time, unscaleArgument(days), unscaleArgument(hours), unscaleArgument(minutes),
                       unscaleArgument(seconds), result))
            return fail();
        return 1;
    });
}

int32_t DBFAPI dbfTimeMake(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second,
                           int32_t calendar, int64_t* result) {
    return guardedEntry(0, [&]() -> int32_t {
        if (!result) return fail();
        if (!makeTime(unscaleArgument(year), unscaleArgument(month), unscaleArgument(day), unscaleArgument(hour),
                      unscaleArgument(minute), unscaleArgument(second), calendar != 0, result))
            return fail();
        return 1;
    });
}

int32_t DBFAPI dbfTimeSplit(int64_t time, int64_t* year, int64_t* month, int64_t* day, int32_t* weekday, int64_t* hour,
                            int64_t* minute, int64_t* second, int32_t calendar) {
    return guardedEntry(0, [&]() -> int32_t {
        TimeParts parts;
        if (!splitTime(time, calendar != 0, &parts)) return 0;
        int32_t stored = 0;
        storeCount(year, parts.year, stored);
        storeCount(month, parts.month, stored);
        storeCount(day, parts.day, stored);
        if (calendar != 0 && weekday) {
            *weekday = parts.weekday;
            ++stored;
        }
        storeCount(hour, parts.hour, stored);
        storeCount(minute, parts.minute, stored);
        storeCount(second, parts.second, stored);
        return stored;
    });
}

int32_t DBFAPI dbfTimeDiff(int64_t first, int64_t second, int64_t* days, int64_t* hours, int64_t* minutes,
                           int64_t* seconds, int32_t remainders) {
    return guardedEntry(0, [&]() -> int32_t {
        int64_t parts[4];
        timeDifference(first, second, remainders != 0, parts);
        int32_t stored = 0;
        int64_t* outs[4] = {days, hours, minutes, seconds};
        for (int i = 0; i < 4; ++i) storeCount(outs[i], parts[i], stored);
        return stored;
    });
}

int32_t DBFAPI dbfTimePart(int64_t time, int32_t selector) {
    return guardedEntry(0, [&]() -> int32_t {
        int32_t value = 0;
        if (!timePart(time, selector, &value)) return fail();
        return value;
    });
}

int32_t DBFAPI dbfTimeFormat(int64_t time, const char* timePicture, const char* datePicture, char* textOut,
                             int32_t local, int32_t locale) {
    return guardedEntry(0, [&]() -> int32_t {
        std::string text;
        if (!formatTime(time, timePicture, datePicture, local != 0, locale, &text)) return fail();
        // Each picture gives at most 127 characters: the header promises callers at most 255.
        if (text.size() > kLongestFormattedTime) return fail();
        return putStringResult(textOut, text);
    });
}

}  // extern "C"
