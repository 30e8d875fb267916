// The refresh of a document against the engine, the access-log view and received messages.
#include "explorer/logic/document_refresh.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "client/access_log.h"
#include "client/listings.h"
#include "explorer/logic/client_names.h"
#include "explorer/logic/view_texts.h"

namespace explorer {
namespace {

// Another user can replace the user data or the message between the call that reports its
// length and the one that fetches it. The engine then refuses the short buffer (error 12) and
// reports the new length; the fetch is tried again with that, a few times at most.
constexpr int kFetchAttempts = 4;
// Caps the size a retry may grow to, and for a waiting message also the first length read: 1 << 24
// is 16,777,216 bytes.
constexpr int64_t kLargestFetched = 1 << 24;

}  // namespace

// The read cache goes first, since every change to the file reaches the window as a refresh. The
// user count is read before anything else: a disconnection returns at once with every other field
// left unset, and DBFN_USERS stops after the users. Any other code always renews the index list
// and the user-data text.
RefreshResult refreshDocument(DocumentRecord& record, int code) {
    RefreshResult result;
    dropReadCache(record);
    DBFHANDLE handle = record.handle;
    int64_t users = 0;
    // The error is cleared before each engine call, so dbfGetError reports only that call; the
    // disconnection check reads it again after the property call.
    dbfClearError();
    const bool usersOk = dbfProperty(handle, DBFPROP_USERS, &users) != 0 && dbfGetError() == 0;
    if (dbfGetError() == DBFERR_DISCONNECTED) {
        dbfClearError();
        result.disconnected = true;
        return result;
    }
    dbfClearError();
    // The slots are read only when the count changed, for example from 2 to 3; a failed read keeps
    // the old count and list.
    if (usersOk && users != record.connectedUsers) {
        record.connectedUsers = static_cast<int>(users);
        result.usersRenewed = true;
        result.userSlots = tarn::client::listUserSlots(handle);
    }
    if (code == DBFN_USERS) return result;

    // Indexes.
    const size_t indexCountBefore = record.indexNames.size();
    record.indexNames.clear();
    record.indexFacts.clear();
    std::vector<tarn::client::IndexInfo> indexes;
    const bool enumerated = tarn::client::listIndexes(handle, &indexes);
    dbfClearError();
    for (const tarn::client::IndexInfo& index : indexes) {
        // Only the first 16 indexes are kept, and a facts entry is pushed with each name so the
        // two vectors stay the same length.
        if (record.indexNames.size() >= kMaxIndexes) break;
        record.indexNames.push_back(index.name);
        IndexFacts facts;
        facts.type = index.type;
        facts.translate = index.mode;
        facts.duplicates = index.duplicates != 0;
        facts.position = index.position;
        facts.length = index.length;
        facts.keySize = tarn::client::indexKeyWidth(index);
        record.indexFacts.push_back(facts);
    }
    result.indexesRenewed = true;
    // The list is marked renewed even when enumeration fails; it gets rows only when enumeration
    // succeeded and found at least one index.
    result.indexListFilled = enumerated && !record.indexNames.empty();

    // Records.
    int64_t records = 0;
    dbfClearError();
    const bool recordsOk = dbfProperty(handle, DBFPROP_RECORDS, &records) != 0 && dbfGetError() == 0;
    dbfClearError();
    // recordCount starts at -1, so the first successful count always rebuilds; a failed count read
    // leaves the old count and the lists alone.
    if (recordsOk && (record.indexNames.size() != indexCountBefore || records != record.recordCount)) {
        record.recordCount = records;
        result.recordsRebuilt = true;
    }

    // User data.
    int64_t length = 0;
    dbfClearError();
    // A null buffer asks only for the length. A length of 0 passes but skips the fetch, leaving
    // the text empty rather than kNoUserDataText.
    bool userDataOk = dbfGetUserData(handle, nullptr, &length) != 0 && dbfGetError() == 0 && length >= 0;
    if (userDataOk && length > 0) {
        std::string bytes;
        // For example, 10 bytes are reported, another user stores 25, and the fetch fails with a
        // size of 25. The next attempt allocates 25 bytes, and the fourth failure ends the loop.
        for (int attempt = 1;; ++attempt) {
            bytes.assign(static_cast<size_t>(length), '\0');
            int64_t size = length;
            dbfClearError();
            userDataOk = dbfGetUserData(handle, bytes.data(), &size) != 0 && dbfGetError() == 0;
            if (userDataOk) {
                // The size returned can be below the buffer when the data shrank; clamping to
                // 0..length keeps the string to the bytes the engine filled.
                bytes.resize(static_cast<size_t>(std::clamp<int64_t>(size, 0, length)));
                break;
            }
            // A retry happens only when the engine asks for more room and no more than 1 << 24
            // bytes; any other error ends the loop.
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
    const tarn::client::AccessLogLine fields = tarn::client::parseAccessLogLine(line);
    LogRow row;
    if (fields.hasTime) {
        int64_t fileTime = 0;
        dbfClearError();
        if (dbfTimeMake(fields.year, fields.month, fields.day, fields.hour, fields.minute, fields.second, 1,
                        &fileTime) &&
            dbfGetError() == 0 && fileTime > 0) {
            // The time stays empty when the line has no time, the conversion fails or it gives no
            // positive file time.
            row.time = timeText(fileTime, pictures);
        }
        dbfClearError();
    }
    row.function = fields.operation;
    row.user = fields.user;
    row.action = fields.action;
    return row;
}

// The whole file is read again, not just its new tail. An empty name, a file that cannot be
// opened, or a size no larger than sizeSeen returns reloaded false and leaves the view as it is.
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
    // gcount keeps only the bytes actually read if the read stops early.
    contents.resize(static_cast<size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    reload.reloaded = true;
    reload.size = size;
    size_t start = 0;
    while (start < contents.size()) {
        size_t end = contents.find('\n', start);
        if (end == std::string::npos) end = contents.size();
        std::string_view line(contents.data() + start, end - start);
        // Lines are split at LF. Empty lines and a lone CR left by a CR LF pair are skipped; other
        // lines keep a trailing CR when they reach the parser.
        if (!line.empty() && line != "\r") reload.rows.push_back(logRow(line, pictures));
        start = end + 1;
    }
    // The log grows at its end, so reversing puts the newest line first.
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
        // The room passed excludes the extra zero byte allocated above.
        int64_t room = length;
        dbfClearError();
        if (dbfGetMessage(handle, text.data(), nullptr, &sender, &room) && dbfGetError() == 0) break;
        const bool grew = dbfGetError() == DBFERR_NOMEMORY && room > length && room <= kLargestFetched;
        dbfClearError();
        if (!grew || attempt == kFetchAttempts) return message;
        length = room;
    }
    // strnlen cuts at the first zero within length characters, so a shorter text drops the
    // padding: with room 40 and a 12-character text, 12 remain.
    text.resize(strnlen(text.c_str(), static_cast<size_t>(length)));
    tarn::client::UserInfo user;
    // A failed user lookup leaves the sender name empty but still returns the message.
    if (tarn::client::readUser(handle, sender, &user)) message.senderName = user.name;
    message.ok = true;
    message.sender = sender;
    message.text = std::move(text);
    return message;
}

}  // namespace explorer
