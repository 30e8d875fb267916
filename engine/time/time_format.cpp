// The engine's own formatter for time and date pictures, following the rules of the Windows
// formatting functions with English day and month names.
#include "time_format.h"

#include <cstdio>

#include "platform.h"

namespace tarn {

namespace {

// Longest text formatPicture accepts before refusing.
constexpr size_t kLongestText = 127;

// Indexed by dayOfWeek, 0 being Sunday.
const char* const kDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};

// Pads value with zeros to width digits, so width 1 means no padding.
void appendNumber(std::string& out, int value, int width) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%0*d", width, value);
    out += digits;
}

// One run of a picture letter (count >= 1) in a time picture; false when it is not a letter
// of that picture kind (it is then copied).
bool appendTimeField(std::string& out, char letter, size_t count, const SystemTime& t) {
    // Runs longer than two letters format like two, so "hhh" gives the same as "hh".
    int width = count >= 2 ? 2 : 1;
    switch (letter) {
        case 'h':
            // Maps hours 0 and 12 to 12 and 13 to 23 to 1 to 11, e.g. 13 gives 1.
            appendNumber(out, t.hour % 12 == 0 ? 12 : t.hour % 12, width);
            return true;
        case 'H':
            appendNumber(out, t.hour, width);
            return true;
        case 'm':
            appendNumber(out, t.minute, width);
            return true;
        case 's':
            appendNumber(out, t.second, width);
            return true;
        case 't':
            // "t" gives A or P, "tt" or longer gives AM or PM.
            out += count >= 2 ? (t.hour < 12 ? "AM" : "PM") : (t.hour < 12 ? "A" : "P");
            return true;
        default:
            return false;
    }
}

bool appendDateField(std::string& out, char letter, size_t count, const SystemTime& t) {
    switch (letter) {
        case 'd':
            // For d and dd the letter count is the width, so day 5 gives "5" or "05"; ddd gives
            // the first three letters of the name.
            if (count <= 2)
                appendNumber(out, t.day, static_cast<int>(count));
            else if (count == 3)
                out += std::string(kDayNames[t.dayOfWeek % 7], 3);
            else
                out += kDayNames[t.dayOfWeek % 7];
            return true;
        case 'M':
            if (count <= 2)
                appendNumber(out, t.month, static_cast<int>(count));
            else if (count == 3)
                out += std::string(kMonthNames[t.month - 1], 3);
            else
                out += kMonthNames[t.month - 1];
            return true;
        case 'y':
            // y and yy give the year in its century, e.g. 2005 gives "5" or "05"; three or more
            // letters give the whole year.
            if (count <= 2)
                appendNumber(out, t.year % 100, static_cast<int>(count));
            else
                appendNumber(out, t.year, 1);
            return true;
        default:
            return false;
    }
}

}  // namespace

bool formatPicture(const SystemTime& time, const char* picture, PictureKind kind, std::string* text) {
    // The day of the week is recomputed from the date, as the system formatter does.
    int64_t fileTime = 0;
    SystemTime t;
    // The round trip through a file time refuses an impossible date and fills t with the day of
    // the week that matches the date.
    if (!calendarSystemTimeToFileTime(time, &fileTime) || !calendarFileTimeToSystemTime(fileTime, &t)) return false;
    std::string out;
    // A null picture formats as an empty one.
    for (const char* p = picture ? picture : ""; *p;) {
        char c = *p;
        // Quoted text is copied without interpretation; a quote that is never closed copies the
        // rest of the picture.
        if (c == '\'') {
            ++p;
            for (; *p; ++p) {
                if (*p == '\'') {
                    if (p[1] != '\'') break;
                    ++p;  // '' inside quotes is one quote
                }
                out += *p;
            }
            if (*p) ++p;
            continue;
        }
        // Counts the run of one character, since the run length selects the field's form.
        size_t count = 1;
        while (p[count] == c) ++count;
        bool field = kind == PictureKind::Time ? appendTimeField(out, c, count, t) : appendDateField(out, c, count, t);
        // Characters that are not fields of this picture kind are copied as many times as they
        // appear.
        if (!field) out.append(count, c);
        p += count;
    }
    if (out.size() > kLongestText) return false;
    *text = out;
    return true;
}

// The fields are passed in SYSTEMTIME order for the operating system's formatter.
bool formatMoment(uint32_t locale, const SystemTime& time, const char* picture, PictureKind kind, std::string* text) {
    const uint16_t fields[8] = {time.year, time.month,  time.dayOfWeek, time.day,
                                time.hour, time.minute, time.second,    time.milliseconds};
    bool supported = false;
    bool ok = platform::osFormatMoment(locale, fields, picture, kind == PictureKind::Date, text, &supported);
    // When the system formatter handled the request, its result stands even when it failed; only
    // an unsupported request falls back.
    if (supported) return ok;
    return formatPicture(time, picture, kind, text);
}

}  // namespace tarn
