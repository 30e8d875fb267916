// Date and time utilities: calendar cases, amounts of time, differences and formatting.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform.h"
#include "test_support.h"
#include "time_format.h"

using tarn::test::takeError;

namespace {

constexpr int64_t kSecond = 10000000LL;
constexpr int64_t kHour = 3600 * kSecond;
constexpr int64_t kDay = 24 * kHour;
constexpr int64_t k2006_07_07 = 127967040000000000LL;

// Builds a calendar moment, with 1 as the seventh argument of dbfTimeMake; mode 0 gives an amount
// of time instead, as AmountsOfTime shows. A refused call leaves value untouched, so the helper
// then returns -1 and the EXPECT reports the date.
int64_t make(int64_t y, int64_t mo, int64_t d, int64_t h = 0, int64_t mi = 0, int64_t s = 0) {
    int64_t value = -1;
    EXPECT_EQ(dbfTimeMake(y, mo, d, h, mi, s, 1, &value), 1) << y << "-" << mo << "-" << d;
    return value;
}

TEST(TimeUtils, MakeAndSplitRoundTripCalendarMoments) {
    EXPECT_EQ(make(2006, 7, 7), k2006_07_07);
    EXPECT_EQ(make(1601, 1, 1), 0);
    int64_t t = make(2006, 7, 7, 12, 34, 56);
    EXPECT_EQ(t, k2006_07_07 + 12 * kHour + (34 * 60 + 56) * kSecond);

    int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int32_t weekday = 0;
    // The return value counts the outputs written: all seven here, and two when five of them are
    // null.
    EXPECT_EQ(dbfTimeSplit(t, &year, &month, &day, &weekday, &hour, &minute, &second, 1), 7);
    EXPECT_EQ(year, 2006);
    EXPECT_EQ(month, 7);
    EXPECT_EQ(day, 7);
    // Weekdays count from Sunday as 1, as the 9 July 2006 case in PartsOfTheYear also gives 1.
    EXPECT_EQ(weekday, 6);  // Friday
    EXPECT_EQ(hour, 12);
    EXPECT_EQ(minute, 34);
    EXPECT_EQ(second, 56);
    // Null outputs are skipped and not counted.
    EXPECT_EQ(dbfTimeSplit(t, nullptr, &month, nullptr, nullptr, nullptr, nullptr, &second, 1), 2);
    // A negative moment is refused in calendar mode, with a return of 0.
    EXPECT_EQ(dbfTimeSplit(-1, &year, &month, &day, &weekday, &hour, &minute, &second, 1), 0);
    // The refused split above leaves no error pending; it reports only through its return of 0.
    EXPECT_EQ(takeError(), 0);
}

// The cases cover 29 February in a common year, including the century year 1900, and day 31 of a
// 30-day month. They also cover months 0 and 13, day 0, the day before the 1601 epoch, hour 24,
// minute 60 and second 60. The last two cases are a negative year and a year past 16 bits.
TEST(TimeUtils, ImpossibleDatesAreRefused) {
    struct Case {
        int64_t y, mo, d, h, mi, s;
    } cases[] = {
        {2006, 2, 29, 0, 0, 0},  {1900, 2, 29, 0, 0, 0},
        {2006, 4, 31, 0, 0, 0},  {2006, 13, 1, 0, 0, 0},
        {2006, 0, 1, 0, 0, 0},   {2006, 1, 0, 0, 0, 0},
        {1600, 12, 31, 0, 0, 0}, {2006, 1, 1, 24, 0, 0},
        {2006, 1, 1, 0, 60, 0},  {2006, 1, 1, 0, 0, 60},
        {-2006, 1, 1, 0, 0, 0},  {2006 + 65536, 1, 1, 0, 0, 0},  // would wrap to a valid 16-bit year
    };
    for (const Case& c : cases) {
        // The output is preset to 42 so that the check below proves a refused call writes nothing.
        int64_t value = 42;
        EXPECT_EQ(dbfTimeMake(c.y, c.mo, c.d, c.h, c.mi, c.s, 1, &value), 0) << c.y << "-" << c.mo << "-" << c.d;
        EXPECT_EQ(value, 42);
        EXPECT_EQ(takeError(), DBFERR_BADPARAM);
    }
    // Leap days that exist.
    for (int64_t y : {2000, 2004, 1604}) EXPECT_NE(make(y, 2, 29), -1);
    // A null output pointer is refused with BADPARAM even for a valid date.
    EXPECT_EQ(dbfTimeMake(2006, 1, 1, 0, 0, 0, 1, nullptr), 0);
    EXPECT_EQ(takeError(), DBFERR_BADPARAM);
}

TEST(TimeUtils, PartsOfTheYear) {
    // Worked values: 1 March is day 31+29+1 = 61 in 2004 and 31+28+1 = 60 in 2006. 1 January 2006
    // is a Sunday, so Saturday the 7th closes week 1 and Sunday the 8th opens week 2.
    struct Case {
        int64_t y, mo, d;
        int32_t selector, expected;
    } cases[] = {
        {2004, 2, 10, DBFTIME_DAYSINMONTH, 29}, {2006, 2, 10, DBFTIME_DAYSINMONTH, 28},
        {1900, 2, 1, DBFTIME_DAYSINMONTH, 28},  {2000, 2, 1, DBFTIME_DAYSINMONTH, 29},
        {2006, 4, 1, DBFTIME_DAYSINMONTH, 30},  {2006, 12, 31, DBFTIME_DAYSINMONTH, 31},
        {2004, 6, 1, DBFTIME_LEAPYEAR, 1},      {2006, 6, 1, DBFTIME_LEAPYEAR, 0},
        {2004, 6, 1, DBFTIME_DAYSINYEAR, 366},  {2006, 6, 1, DBFTIME_DAYSINYEAR, 365},
        {2004, 1, 1, DBFTIME_DAYOFYEAR, 1},     {2004, 3, 1, DBFTIME_DAYOFYEAR, 61},
        {2006, 3, 1, DBFTIME_DAYOFYEAR, 60},    {2004, 12, 31, DBFTIME_DAYOFYEAR, 366},
        {2006, 1, 7, DBFTIME_WEEK, 1},          {2006, 1, 8, DBFTIME_WEEK, 2},
        {2004, 12, 31, DBFTIME_WEEK, 53},       {2006, 7, 7, DBFTIME_WEEKDAY, 6},
        {2006, 7, 9, DBFTIME_WEEKDAY, 1},       {2006, 7, 7, DBFTIME_MONTH, 7},
    };
    // Each moment is made at 23:59:59 so that the date selectors are shown to depend on the day
    // alone, even in its last second.
    for (const Case& c : cases)
        EXPECT_EQ(dbfTimePart(make(c.y, c.mo, c.d, 23, 59, 59), c.selector), c.expected)
            << c.y << "-" << c.mo << "-" << c.d << " selector " << c.selector;
    int64_t t = make(2006, 7, 7, 13, 5, 9);
    EXPECT_EQ(dbfTimePart(t, DBFTIME_HOUR), 13);
    EXPECT_EQ(dbfTimePart(t, DBFTIME_MINUTE), 5);
    EXPECT_EQ(dbfTimePart(t, DBFTIME_SECOND), 9);
    // Selectors 0 and 11 lie outside the accepted set, so each gives 0 and BADPARAM.
    for (int32_t selector : {0, 11}) {
        EXPECT_EQ(dbfTimePart(t, selector), 0);
        EXPECT_EQ(takeError(), DBFERR_BADPARAM);
    }
    // A moment before the 1601 epoch is refused, even for a part that needs only the time of day.
    EXPECT_EQ(dbfTimePart(-kDay, DBFTIME_HOUR), 0);
    EXPECT_EQ(takeError(), DBFERR_BADPARAM);
}

TEST(TimeUtils, DifferencesWithAndWithoutRemaindersInBothOrders) {
    int64_t a = k2006_07_07;
    // b is 1 day, 2 hours and 3 seconds after a; the loop checks that both orders give the same
    // positive parts.
    int64_t b = a + kDay + 2 * kHour + 3 * kSecond;
    for (auto [first, second] : {std::pair{a, b}, std::pair{b, a}}) {
        int64_t d = 0, h = 0, m = 0, s = 0;
        // With remainders (1), each part keeps only what is left after the larger unit. So the
        // span gives 1 day, 2 hours, 0 minutes and 3 seconds.
        EXPECT_EQ(dbfTimeDiff(first, second, &d, &h, &m, &s, 1), 4);
        EXPECT_EQ(d, 1);
        EXPECT_EQ(h, 2);
        EXPECT_EQ(m, 0);
        EXPECT_EQ(s, 3);
        // Without remainders (0), each part is the whole span in that unit, rounded down. So 26
        // hours, 26*60 = 1560 minutes (the 3 seconds are dropped) and 86400+7200+3 = 93603
        // seconds.
        EXPECT_EQ(dbfTimeDiff(first, second, &d, &h, &m, &s, 0), 4);
        EXPECT_EQ(d, 1);
        EXPECT_EQ(h, 26);
        EXPECT_EQ(m, 1560);
        EXPECT_EQ(s, 93603);
    }
    // Remainders are taken whether or not the larger parts are asked for.
    int64_t s = 0;
    // Only seconds are asked for, yet the result is 3 and not 93603, because the remainder is
    // still taken after the whole minutes.
    EXPECT_EQ(dbfTimeDiff(a, b, nullptr, nullptr, nullptr, &s, 1), 1);
    EXPECT_EQ(s, 3);
    // Extreme values do not overflow.
    int64_t d = 0;
    // The span from INT64_MIN to INT64_MAX is UINT64_MAX ticks. The expected day count is that
    // span divided by 864,000,000,000 ticks per day, in unsigned arithmetic.
    EXPECT_EQ(dbfTimeDiff(INT64_MIN, INT64_MAX, &d, nullptr, nullptr, nullptr, 0), 1);
    EXPECT_EQ(d, static_cast<int64_t>(UINT64_MAX / static_cast<uint64_t>(kDay)));
}

TEST(TimeUtils, AddShiftsWithoutCalendarCheckAndRefusesOverflow) {
    tarn::test::ClockGuard clockGuard;
    int64_t result = 0;
    EXPECT_EQ(dbfTimeAdd(k2006_07_07, -1, 0, 0, 0, &result), 1);
    // One day back is 864,000,000,000 ticks.
    EXPECT_EQ(result, k2006_07_07 - 864000000000LL);
    // The result lies before 1601, which dbfTimeMake would refuse, yet dbfTimeAdd accepts it.
    EXPECT_EQ(dbfTimeAdd(0, 0, -1, 0, 0, &result), 1);  // no calendar check
    EXPECT_EQ(result, -kHour);
    EXPECT_EQ(dbfTimeAdd(0, 1, 1, 1, 1, &result), 1);
    EXPECT_EQ(result, kDay + kHour + 60 * kSecond + kSecond);
    // INT64_MAX/2 days times the ticks per day cannot fit in 64 bits, so the call is refused
    // rather than wrapped.
    EXPECT_EQ(dbfTimeAdd(0, INT64_MAX / 2, 0, 0, 0, &result), 0);
    EXPECT_EQ(takeError(), DBFERR_BADPARAM);
    EXPECT_EQ(dbfTimeAdd(0, 1, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(takeError(), DBFERR_BADPARAM);
    EXPECT_EQ(dbfTimeNow(nullptr, 0), 0);
    EXPECT_EQ(takeError(), DBFERR_BADPARAM);
    int64_t now = 0;
    // The clock is fixed only for the dbfTimeNow call, and is put back before the comparison,
    // which reads the value already captured.
    tarn::platform::setClockForTesting(k2006_07_07);
    EXPECT_EQ(dbfTimeNow(&now, 0), 1);
    tarn::platform::setClockForTesting(0);
    EXPECT_EQ(now, k2006_07_07);
}

TEST(TimeUtils, AmountsOfTime) {
    int64_t amount = 0;
    // In amount mode (0) only days, hours, minutes and seconds count, so month 99 is accepted.
    EXPECT_EQ(dbfTimeMake(1999, 99, 45, 3, 0, 7, 0, &amount), 1);  // year and month ignored
    EXPECT_EQ(amount, 45 * kDay + 3 * kHour + 7 * kSecond);
    EXPECT_EQ(dbfTimeMake(0, 0, -1, 0, 0, 0, 0, &amount), 0);  // negative
    EXPECT_EQ(takeError(), DBFERR_BADPARAM);

    // Months report whole calendar months elapsed, counted from 1 January 1601.
    struct Case {
        // Worked cases from 1601, a common year: day 31 is 1 February (1 month), day 58 is still
        // 28 February, and day 59 is 1 March (2 months). Day 365 is 1 January 1602 (1 year, 12
        // months); day 400 is 35 days later, past January (13 months).
        int64_t days, years, months;
    } cases[] = {{0, 0, 0}, {10, 0, 0}, {31, 0, 1}, {45, 0, 1}, {58, 0, 1}, {59, 0, 2}, {365, 1, 12}, {400, 1, 13}};
    for (const Case& c : cases) {
        int64_t year = -1, month = -1, day = -1, hour = -1, minute = -1, second = -1;
        int32_t weekday = -7;
        // Three extra hours make the running totals distinct, for example 10 days give 243 hours.
        int64_t t = c.days * kDay + 3 * kHour;
        // Six outputs are written, because the weekday is left alone for amounts.
        EXPECT_EQ(dbfTimeSplit(t, &year, &month, &day, &weekday, &hour, &minute, &second, 0), 6) << c.days;
        EXPECT_EQ(year, c.years) << c.days;
        EXPECT_EQ(month, c.months) << c.days;
        EXPECT_EQ(day, c.days);
        EXPECT_EQ(hour, c.days * 24 + 3);
        EXPECT_EQ(minute, (c.days * 24 + 3) * 60);
        EXPECT_EQ(second, (c.days * 24 + 3) * 3600);
        EXPECT_EQ(weekday, -7);  // not used for amounts
    }
}

TEST(TimeUtils, RunWhilePendingAndKeepTheFirstError) {
    // An empty path makes the open fail and leaves BADPARAM pending.
    EXPECT_EQ(dbfOpenEx("", 0, 0, 0, 0, 0), nullptr);
    ASSERT_EQ(dbfGetError(), DBFERR_BADPARAM);
    // The time utilities still run while that error is pending; they are refused here only because
    // the output pointer is null.
    EXPECT_EQ(dbfTimeMake(2006, 7, 7, 0, 0, 0, 1, nullptr), 0);
    int64_t value = 0;
    EXPECT_EQ(dbfTimeMake(2006, 7, 7, 0, 0, 0, 1, &value), 1);
    EXPECT_EQ(value, k2006_07_07);
    // A database call is refused while an error is pending. The error taken next is still the
    // first BADPARAM.
    EXPECT_EQ(dbfOpenEx("x", 0, 1, 1, 0, 0), nullptr);  // refused while pending
    ASSERT_EQ(takeError(), DBFERR_BADPARAM);
    // Selector 99 is outside the accepted set.
    EXPECT_EQ(dbfTimePart(value, 99), 0);
    EXPECT_EQ(takeError(), DBFERR_BADPARAM);
}

TEST(TimeUtils, CompatibilityModeScalesCountsButNotTimes) {
    auto vb = std::make_unique<tarn::test::CompatibilityModeGuard>();
    int64_t t = 0;
    EXPECT_EQ(dbfTimeMake(20060000, 70000, 70000, 0, 0, 0, 1, &t), 1);
    int64_t year = 0, days = 0;
    EXPECT_EQ(dbfTimeSplit(t, &year, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1), 1);
    int64_t result = 0;
    EXPECT_EQ(dbfTimeAdd(t, -10000, 0, 0, 0, &result), 1);
    EXPECT_EQ(dbfTimeDiff(t, result, &days, nullptr, nullptr, nullptr, 0), 1);
    // The mode ends before the comparisons; every value compared was captured while it was on.
    vb.reset();
    EXPECT_EQ(t, k2006_07_07);
    EXPECT_EQ(year, 20060000);
    EXPECT_EQ(result, t - kDay);
    EXPECT_EQ(days, 10000);
}

// One table checks the system formatter (through dbfTimeFormat, on Windows) and the engine's
// own formatter alike.
struct FormatCase {
    const char* timePicture;
    const char* datePicture;
    const char* expected;
};
// A null picture omits that half, and the halves are joined with one space. Empty or null pictures
// give empty text.
const FormatCase kFormatCases[] = {
    {nullptr, "yyyy-MM-dd", "2006-07-07"},
    {"HH:mm:ss", nullptr, "13:05:09"},
    {"hh:mm tt", "d MMM yy", "01:05 PM 7 Jul 06"},
    {"h:m:s t", "dddd, MMMM dd yyyy", "1:5:9 P Friday, July 07 2006"},
    {"H 'h' mm", "ddd M/d/yy", "13 h 05 Mon 7/3/06"},
    {"", "", ""},
    {nullptr, nullptr, ""},
};

TEST(TimeFormat, PicturesAgreeWithTheTable) {
    // 0x0409 is the Windows locale identifier for English (United States), which gives English
    // month and day names.
    constexpr int32_t kEnglishUs = 0x0409;
    for (const FormatCase& c : kFormatCases) {
        // The "Mon 7/3/6" case is a Monday; the rest fall on Friday 7 July 2006.
        bool monday = c.datePicture && std::strchr(c.datePicture, '/') != nullptr;
        int64_t t = make(2006, 7, monday ? 3 : 7, 13, 5, 9);
        // The buffer is prefilled with junk so that an empty result proves the formatter writes
        // its terminator.
        char text[256] = "junk";
        int32_t length = dbfTimeFormat(t, c.timePicture, c.datePicture, text, 0, kEnglishUs);
        EXPECT_STREQ(text, c.expected) << (c.timePicture ? c.timePicture : "null");
        // The returned length is the length of the text, without the terminator.
        EXPECT_EQ(length, static_cast<int32_t>(std::strlen(c.expected)));
        EXPECT_EQ(takeError(), 0);

        // The same moment goes through the engine's own formatter, one picture at a time.
        tarn::SystemTime st;
        ASSERT_TRUE(tarn::fileTimeToSystemTime(t, &st));
        std::string timeText, dateText;
        if (c.timePicture) {
            ASSERT_TRUE(tarn::formatPicture(st, c.timePicture, tarn::PictureKind::Time, &timeText));
        }
        if (c.datePicture) {
            ASSERT_TRUE(tarn::formatPicture(st, c.datePicture, tarn::PictureKind::Date, &dateText));
        }
        // Joining with a space and trimming both ends makes a missing half leave no stray space.
        // Both halves null give " ", which trims to "".
        std::string joined = timeText + " " + dateText;
        size_t b = joined.find_first_not_of(' '), e = joined.find_last_not_of(' ');
        EXPECT_EQ(b == std::string::npos ? "" : joined.substr(b, e - b + 1), c.expected);
    }
}

TEST(TimeFormat, NowImpossibleTimesAndOverlongText) {
    char text[256] = "";
    // Seven characters are two hour digits, the joining space and four year digits.
    EXPECT_GT(dbfTimeFormat(0, "HH", "yyyy", text, 0, 0x0409), 0);
    EXPECT_EQ(std::strlen(text), 7u);
    // A negative moment cannot be formatted, so the call returns 0 with BADPARAM.
    EXPECT_EQ(dbfTimeFormat(-5, "HH", nullptr, text, 0, 0x0409), 0);
    EXPECT_EQ(takeError(), DBFERR_BADPARAM);
    std::string longPicture(200, 'x');
    // A 200-character picture is refused with BADPARAM, although 200 characters would fit in text.
    EXPECT_EQ(dbfTimeFormat(k2006_07_07, longPicture.c_str(), nullptr, text, 0, 0x0409), 0);
    EXPECT_EQ(takeError(), DBFERR_BADPARAM);
}

}  // namespace
