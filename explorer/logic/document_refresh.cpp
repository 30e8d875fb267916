// The refresh of a document against the engine, the access-log view and received messages.
#include "explorer/logic/document_refresh.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "explorer/logic/field_text.h"
#include "explorer/logic/view_texts.h"

namespace explorer {
namespace {

constexpr int kUserSlots = 250;
// Another user can replace the user data or the message between the call that reports its
// length and the one that fetches it. The engine then refuses the short buffer (error 12) and
// reports the new length; the fetch is tried again with that, a few times at most.
constexpr int kFetchAttempts = 4;
constexpr int64_t kLargestFetched = 1 << 24;

// The lists the enumeration fills: the callback's 32-bit user value cannot carry a pointer in a
// 64-bit build, and the enumeration runs on the calling thread.
struct IndexCollection {
    std::vector<std::string>* names = nullptr;
    std::vector<IndexFacts>* facts = nullptr;
};
thread_local IndexCollection* collecting = nullptr;

// Fields of the 148-byte definition record, little-endian.
constexpr size_t kDefinitionTypeOffset = 128;
constexpr size_t kDefinitionModeOffset = 129;
constexpr size_t kDefinitionDuplicatesOffset = 130;
constexpr size_t kDefinitionPositionOffset = 132;
constexpr size_t kDefinitionLengthOffset = 140;

int64_t definitionInt64(const unsigned char* definition, size_t offset) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | definition[offset + static_cast<size_t>(i)];
    return static_cast<int64_t>(value);
}

int32_t DBFAPI collectIndexName(DBFHANDLE, const void* definition, int32_t) {
    IndexCollection* into = collecting;
    if (!into || !definition) return 0;
    const auto* bytes = static_cast<const unsigned char*>(definition);
    const char* name = static_cast<const char*>(definition);
    if (into->names->size() >= kMaxIndexes) return 1;
    into->names->emplace_back(name, strnlen(name, kIndexNameSize));
    IndexFacts facts;
    facts.type = bytes[kDefinitionTypeOffset];
    facts.translate = bytes[kDefinitionModeOffset];
    facts.duplicates = bytes[kDefinitionDuplicatesOffset] != 0;
    facts.position = definitionInt64(bytes, kDefinitionPositionOffset);
    facts.length = definitionInt64(bytes, kDefinitionLengthOffset);
    facts.keySize = facts.type == DBFIDX_BINARY ? facts.length : 8;
    into->facts->push_back(facts);
    return 1;
}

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

// The access log's line for a journal the open set aside names it in the operation's place.
constexpr std::string_view kSetAsidePrefix = "journal set aside as ";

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

RefreshResult refreshDocument(DocumentRecord& record, int code) {
    RefreshResult result;
    dropReadCache(record);
    DBFHANDLE handle = record.handle;
    int64_t users = 0;
    dbfClearError();
    const bool usersOk = dbfProperty(handle, DBFPROP_USERS, &users) != 0 && dbfGetError() == 0;
    if (dbfGetError() == DBFERR_DISCONNECTED) {
        dbfClearError();
        result.disconnected = true;
        return result;
    }
    dbfClearError();
    if (usersOk && users != record.connectedUsers) {
        record.connectedUsers = static_cast<int>(users);
        result.usersRenewed = true;
        unsigned char buffer[DBF_USER_RECORD_SIZE];
        for (int32_t slot = 1; slot <= kUserSlots; ++slot) {
            dbfClearError();
            if (!dbfUserValid(handle, slot)) continue;
            dbfClearError();
            if (dbfUserInfo(handle, slot, buffer) && dbfGetError() == 0) result.userSlots.push_back(slot);
            dbfClearError();
        }
    }
    if (code == DBFN_USERS) return result;

    // Indexes.
    const size_t indexCountBefore = record.indexNames.size();
    record.indexNames.clear();
    record.indexFacts.clear();
    dbfClearError();
    IndexCollection collection{&record.indexNames, &record.indexFacts};
    collecting = &collection;
    dbfIndexEnum(handle, collectIndexName, 0);
    collecting = nullptr;
    const bool enumerated = dbfGetError() == 0;
    dbfClearError();
    result.indexesRenewed = true;
    result.indexListFilled = enumerated && !record.indexNames.empty();

    // Records.
    int64_t records = 0;
    dbfClearError();
    const bool recordsOk = dbfProperty(handle, DBFPROP_RECORDS, &records) != 0 && dbfGetError() == 0;
    dbfClearError();
    if (recordsOk && (record.indexNames.size() != indexCountBefore || records != record.recordCount)) {
        record.recordCount = records;
        result.recordsRebuilt = true;
    }

    // User data.
    int64_t length = 0;
    dbfClearError();
    bool userDataOk = dbfGetUserData(handle, nullptr, &length) != 0 && dbfGetError() == 0 && length >= 0;
    if (userDataOk && length > 0) {
        std::string bytes;
        for (int attempt = 1;; ++attempt) {
            bytes.assign(static_cast<size_t>(length), '\0');
            int64_t size = length;
            dbfClearError();
            userDataOk = dbfGetUserData(handle, bytes.data(), &size) != 0 && dbfGetError() == 0;
            if (userDataOk) {
                bytes.resize(static_cast<size_t>(std::clamp<int64_t>(size, 0, length)));
                break;
            }
            const bool grew = dbfGetError() == DBFERR_NOMEMORY && size > length && size <= kLargestFetched;
            if (!grew || attempt == kFetchAttempts) break;
            length = size;
        }
        if (userDataOk) result.userDataText = rawText(bytes);
    }
    dbfClearError();
    if (!userDataOk) result.userDataText = kNoUserDataText;
    result.userDataRenewed = true;
    return result;
}

LogRow logRow(std::string_view line, const TimeDatePictures& pictures) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    const std::vector<std::string> fields = splitFields(line);
    LogRow row;
    int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (fields.size() >= 2 && fields[0].size() == 8 && fields[1].size() == 8 && digitsAt(fields[0], 0, 4, year) &&
        digitsAt(fields[0], 4, 2, month) && digitsAt(fields[0], 6, 2, day) && digitsAt(fields[1], 0, 2, hour) &&
        digitsAt(fields[1], 3, 2, minute) && digitsAt(fields[1], 6, 2, second)) {
        int64_t fileTime = 0;
        dbfClearError();
        if (dbfTimeMake(year, month, day, hour, minute, second, 1, &fileTime) && dbfGetError() == 0 && fileTime > 0) {
            row.time = timeText(fileTime, pictures);
        }
        dbfClearError();
    }
    // date,time,path,operation,user,Read|Write: the path and the user name may hold commas, the
    // operation's name never does (a set-aside journal's name holds as many as the path).
    if (fields.size() <= 6) {
        if (fields.size() > 3) row.function = fields[3];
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
    row.function = joinFields(fields, operation, operationEnd);
    row.user = joinFields(fields, operationEnd, last);
    row.action = fields[last];
    return row;
}

LogReload reloadLog(const std::string& logFile, int64_t sizeSeen, const TimeDatePictures& pictures) {
    LogReload reload;
    if (logFile.empty()) return reload;
    std::ifstream file(logFile, std::ios::binary);
    if (!file) return reload;
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    if (size < 0 || size <= sizeSeen) return reload;
    file.seekg(0, std::ios::beg);
    std::string contents(static_cast<size_t>(size), '\0');
    file.read(contents.data(), size);
    contents.resize(static_cast<size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    reload.reloaded = true;
    reload.size = size;
    size_t start = 0;
    while (start < contents.size()) {
        size_t end = contents.find('\n', start);
        if (end == std::string::npos) end = contents.size();
        std::string_view line(contents.data() + start, end - start);
        if (!line.empty() && line != "\r") reload.rows.push_back(logRow(line, pictures));
        start = end + 1;
    }
    std::reverse(reload.rows.begin(), reload.rows.end());
    return reload;
}

std::string messageReceivedText(std::string_view senderName, int32_t senderSlot, std::string_view text) {
    std::string message = "Message received from ";
    message += senderName;
    message += " (" + std::to_string(senderSlot) + ")\r\n\r\nMessage reads: \r\n\r\n";
    message += text;
    return message;
}

ReceivedMessage readWaitingMessage(DBFHANDLE handle) {
    ReceivedMessage message;
    int64_t length = 0;
    dbfClearError();
    // A message always has text: a length of 0 would also ask the engine for an unbounded copy.
    if (!dbfGetMessage(handle, nullptr, nullptr, nullptr, &length) || dbfGetError() != 0 || length < 1 ||
        length > kLargestFetched) {
        dbfClearError();
        return message;
    }
    std::string text;
    int32_t sender = 0;
    for (int attempt = 1;; ++attempt) {
        // length characters and the terminating zero; the engine writes no more.
        text.assign(static_cast<size_t>(length) + 1, '\0');
        int64_t room = length;
        dbfClearError();
        if (dbfGetMessage(handle, text.data(), nullptr, &sender, &room) && dbfGetError() == 0) break;
        const bool grew = dbfGetError() == DBFERR_NOMEMORY && room > length && room <= kLargestFetched;
        dbfClearError();
        if (!grew || attempt == kFetchAttempts) return message;
        length = room;
    }
    text.resize(strnlen(text.c_str(), static_cast<size_t>(length)));
    unsigned char user[DBF_USER_RECORD_SIZE] = {};
    dbfClearError();
    if (dbfUserInfo(handle, sender, user) && dbfGetError() == 0) {
        message.senderName.assign(reinterpret_cast<const char*>(user),
                                  strnlen(reinterpret_cast<const char*>(user), 128));
    }
    dbfClearError();
    message.ok = true;
    message.sender = sender;
    message.text = std::move(text);
    return message;
}

}  // namespace explorer
