// Access-log lines read back into fields.
#include "client/access_log.h"

#include <algorithm>
#include <vector>

#include "include/tarn32.h"

namespace tarn::client {
namespace {

constexpr std::string_view kSetAsidePrefix = DBF_LOG_SET_ASIDE_PREFIX;

std::vector<std::string> splitFields(std::string_view line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t comma = line.find(',', start);
        fields.emplace_back(line.substr(start, comma == std::string_view::npos ? line.npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return fields;
}

// Fields first..end-1 joined again by the commas that separated them.
std::string joinFields(const std::vector<std::string>& fields, size_t first, size_t end) {
    std::string joined;
    for (size_t i = first; i < end; ++i) {
        if (i > first) joined += ',';
        joined += fields[i];
    }
    return joined;
}

// An operation's name as the access log writes it: dbf and letters, or a set-aside journal.
bool isOperationName(std::string_view field) {
    if (field.rfind(kSetAsidePrefix, 0) == 0) return true;
    if (field.size() < 4 || field.substr(0, 3) != "dbf") return false;
    for (char c : field)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

// Digits of a field as a number; false when the text is not all digits of that count.
bool digitsAt(std::string_view text, size_t position, size_t count, int64_t& value) {
    if (position + count > text.size()) return false;
    value = 0;
    for (size_t i = position; i < position + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

AccessLogLine parseAccessLogLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    const std::vector<std::string> fields = splitFields(line);
    AccessLogLine row;
    row.hasTime = fields.size() >= 2 && fields[0].size() == 8 && fields[1].size() == 8 &&
                  digitsAt(fields[0], 0, 4, row.year) && digitsAt(fields[0], 4, 2, row.month) &&
                  digitsAt(fields[0], 6, 2, row.day) && digitsAt(fields[1], 0, 2, row.hour) &&
                  digitsAt(fields[1], 3, 2, row.minute) && digitsAt(fields[1], 6, 2, row.second);
    if (fields.size() <= 6) {
        if (fields.size() > 3) row.operation = fields[3];
        if (fields.size() > 4) row.user = fields[4];
        if (fields.size() > 5) row.action = fields[5];
        return row;
    }
    const size_t last = fields.size() - 1;
    size_t operation = 3;
    while (operation < last - 1 && !isOperationName(fields[operation])) ++operation;
    if (operation == last - 1) operation = 3;  // none recognised: read it as it stands
    size_t operationEnd = operation + 1;
    if (fields[operation].rfind(kSetAsidePrefix, 0) == 0)
        operationEnd = std::min(last - 1, operation + (operation - 2));
    row.operation = joinFields(fields, operation, operationEnd);
    row.user = joinFields(fields, operationEnd, last);
    row.action = fields[last];
    return row;
}

}  // namespace tarn::client
