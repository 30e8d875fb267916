// Date conversions by the Windows calendar rules: the engine's own
// implementation and the one the engine uses on this platform (the operating
// system's on Windows) must agree on every case.
#include <gtest/gtest.h>

#include "calendar.h"

namespace tarn {
namespace {

// One row of the date table; the third initializer of each SystemTime is the day of week, left 0
// in every row because conversion into a file time does not read it.
struct DateCase {
    SystemTime time;
    bool valid;
    // FILETIME ticks of 100 nanoseconds from 1601-01-01, so one day is 864000000000; for example
    // 1601-12-31 is 364 days on, 364 × 864000000000 = 314496000000000.
    int64_t fileTime;  // when valid
    // Expected on the way back, counting 0 as Sunday: 1601-01-01 gives 1 (Monday) and 1970-01-01
    // gives 4 (Thursday).
    uint16_t dayOfWeek;
};

// Valid rows include a leap day in 2000, which is divisible by 400, and the 999-millisecond rows
// whose file times end in 9990000 ticks. The refused rows cover a year before 1601, months 0 and
// 13, days 0 and April 31, February 29 in 2001 and 2100, and each time field one past its range.
const DateCase kDates[] = {
    {{1601, 1, 0, 1, 0, 0, 0, 0}, true, 0, 1},
    {{1601, 12, 0, 31, 0, 0, 0, 0}, true, 314496000000000LL, 1},
    {{1700, 3, 0, 1, 0, 0, 0, 0}, true, 31292352000000000LL, 1},
    {{1970, 1, 0, 1, 0, 0, 0, 0}, true, 116444736000000000LL, 4},
    {{2006, 7, 0, 7, 0, 0, 0, 0}, true, 127967040000000000LL, 5},
    {{2000, 2, 0, 29, 23, 59, 59, 999}, true, 125963423999990000LL, 2},
    {{2004, 2, 0, 29, 12, 30, 15, 250}, true, 127225314152500000LL, 0},
    {{9999, 12, 0, 31, 23, 59, 59, 999}, true, 2650467743999990000LL, 5},
    // Impossible dates and times.
    {{1600, 12, 0, 31, 0, 0, 0, 0}, false, 0, 0},
    {{2006, 13, 0, 1, 0, 0, 0, 0}, false, 0, 0},
    {{2006, 0, 0, 1, 0, 0, 0, 0}, false, 0, 0},
    {{2006, 4, 0, 31, 0, 0, 0, 0}, false, 0, 0},
    {{2006, 4, 0, 0, 0, 0, 0, 0}, false, 0, 0},
    {{2001, 2, 0, 29, 0, 0, 0, 0}, false, 0, 0},
    {{2100, 2, 0, 29, 0, 0, 0, 0}, false, 0, 0},
    {{2006, 7, 0, 7, 24, 0, 0, 0}, false, 0, 0},
    {{2006, 7, 0, 7, 0, 60, 0, 0}, false, 0, 0},
    {{2006, 7, 0, 7, 0, 0, 60, 0}, false, 0, 0},
    {{2006, 7, 0, 7, 0, 0, 0, 1000}, false, 0, 0},
};

TEST(Calendar, ConvertsTheTableOfDatesBothWays) {
    for (const DateCase& c : kDates) {
        SCOPED_TRACE(testing::Message() << c.time.year << "-" << c.time.month << "-" << c.time.day << " " << c.time.hour
                                        << ":" << c.time.minute << ":" << c.time.second << "." << c.time.milliseconds);
        // -1 is a value no conversion produces, so an output the function did not write can be
        // told apart.
        int64_t own = -1, used = -1;
        EXPECT_EQ(calendarSystemTimeToFileTime(c.time, &own), c.valid);
        EXPECT_EQ(systemTimeToFileTime(c.time, &used), c.valid);
        if (!c.valid) {
            // Only the engine's own conversion is held to leaving its output untouched; the
            // platform one is checked just for its result.
            EXPECT_EQ(own, -1);  // left unchanged
            continue;
        }
        EXPECT_EQ(own, c.fileTime);
        EXPECT_EQ(used, c.fileTime);
        // Both back-conversions share one signature, so each valid row is decoded, and its day of
        // week checked, by both.
        for (auto convert : {&calendarFileTimeToSystemTime, &fileTimeToSystemTime}) {
            SystemTime back;
            ASSERT_TRUE(convert(c.fileTime, &back));
            EXPECT_EQ(back.year, c.time.year);
            EXPECT_EQ(back.month, c.time.month);
            EXPECT_EQ(back.day, c.time.day);
            EXPECT_EQ(back.dayOfWeek, c.dayOfWeek);
            EXPECT_EQ(back.hour, c.time.hour);
            EXPECT_EQ(back.minute, c.time.minute);
            EXPECT_EQ(back.second, c.time.second);
            EXPECT_EQ(back.milliseconds, c.time.milliseconds);
        }
    }
}

// 2006-07-07 is a Friday (5), so a day of week of 3 must neither make the conversion fail nor
// change the result.
TEST(Calendar, DayOfWeekIsIgnoredOnTheWayIn) {
    int64_t a = 0, b = 0;
    ASSERT_TRUE(systemTimeToFileTime({2006, 7, 0, 7, 0, 0, 0, 0}, &a));
    ASSERT_TRUE(systemTimeToFileTime({2006, 7, 3, 7, 0, 0, 0, 0}, &b));
    EXPECT_EQ(a, b);
}

TEST(Calendar, RangeEnds) {
    SystemTime t;
    EXPECT_FALSE(fileTimeToSystemTime(-1, &t));
    EXPECT_FALSE(calendarFileTimeToSystemTime(-1, &t));
    // The largest FILETIME is in the year 30828; converting back stops at 30827.
    ASSERT_TRUE(calendarFileTimeToSystemTime(INT64_MAX, &t));
    // INT64_MAX mod 10^7 is 4775807 ticks, which gives 477 milliseconds with the 5807 ticks below
    // a millisecond dropped.
    EXPECT_EQ(t.year, 30828);
    EXPECT_EQ(t.month, 9);
    EXPECT_EQ(t.day, 14);
    EXPECT_EQ(t.hour, 2);
    EXPECT_EQ(t.minute, 48);
    EXPECT_EQ(t.second, 5);
    EXPECT_EQ(t.milliseconds, 477);
    int64_t ft = 0;
    EXPECT_TRUE(calendarSystemTimeToFileTime({30827, 12, 0, 31, 23, 59, 59, 999}, &ft));
    EXPECT_FALSE(calendarSystemTimeToFileTime({30828, 1, 0, 1, 0, 0, 0, 0}, &ft));
}

TEST(Calendar, EveryDayOfFourCenturiesRoundTrips) {
    // 1601 to 2001 covers every leap-year rule; the days must follow each other
    // without gaps.
    int64_t previous = -864000000000LL;
    for (uint16_t year = 1601; year <= 2001; ++year) {
        for (uint16_t month = 1; month <= 12; ++month) {
            for (uint16_t day = 1; day <= 31; ++day) {
                int64_t ft = 0;
                // The loop tries 31 days in every month, and impossible dates are skipped by the
                // encoder's refusal.
                if (!calendarSystemTimeToFileTime({year, month, 0, day, 0, 0, 0, 0}, &ft)) continue;
                ASSERT_EQ(ft - previous, 864000000000LL) << year << "-" << month << "-" << day;
                previous = ft;
                SystemTime back;
                // The last tick of the day must still decode to the same date, which shows the
                // time of day is cut off and not rounded.
                ASSERT_TRUE(calendarFileTimeToSystemTime(ft + 864000000000LL - 1, &back));
                ASSERT_EQ(back.year, year);
                ASSERT_EQ(back.month, month);
                ASSERT_EQ(back.day, day);
            }
        }
    }
}

}  // namespace
}  // namespace tarn
