// Formatting a calendar moment with a time or date picture (the GetTimeFormatA and
// GetDateFormatA picture syntax). The operating system formats where it can; elsewhere the
// engine's own formatter with English names does.
#pragma once

#include <cstdint>
#include <string>

#include "calendar.h"

namespace tarn {

enum class PictureKind { Time, Date };

// Time pictures: h hh (12-hour), H HH (24-hour), m mm, s ss, t tt (A/P, AM/PM).
// Date pictures: d dd, ddd dddd (day names), M MM, MMM MMMM (month names), yy, yyyy; y is
// the year in the century without a leading zero.
// Text in single quotes is copied ('' is one quote); any other character is copied.
// False for an impossible moment or a text longer than 127 characters.
bool formatPicture(const SystemTime& time, const char* picture, PictureKind kind, std::string* text);

// The same through the operating system (locale: a Windows locale identifier) where it
// formats, else formatPicture.
bool formatMoment(uint32_t locale, const SystemTime& time, const char* picture, PictureKind kind, std::string* text);

}  // namespace tarn
