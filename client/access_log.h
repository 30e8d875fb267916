// The lines of a database's access log (see dbfLogging in include/tarn32.h) read back into
// their fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarn::client {

struct AccessLogLine {
    // The line's UTC date and time, when its first two fields are "yyyymmdd" and "hh:mm:ss".
    bool hasTime = false;
    int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::string operation;  // dbf name, or "journal set aside as <path>"
    std::string user;       // user name or "[SingleUserMode]"
    std::string action;     // "Read" or "Write"
};

// One line ("yyyymmdd,hh:mm:ss,path,operation,user,Read|Write"), with or without its line end.
// The path and the user name may hold commas, the operation's name never does (a set-aside
// journal's name holds as many as the path); a line that names no operation is read field by
// field as it stands.
AccessLogLine parseAccessLogLine(std::string_view line);

}  // namespace tarn::client
