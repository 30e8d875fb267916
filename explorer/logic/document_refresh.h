// What a document window learns from the engine when it refreshes: the user slots, the index
// names and the record count, and which of its lists must be rebuilt. Also the access-log view
// (read from the log file) and the text of a received message. The window layer applies the
// results to its lists; these functions only read the engine and the files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "explorer/logic/document_record.h"
#include "explorer/logic/settings.h"

namespace explorer {

struct RefreshResult {
    bool disconnected = false;  // the engine removed this user: the window goes at once
    bool usersRenewed = false;  // the user count changed: the user list is rebuilt from userSlots
    std::vector<int32_t> userSlots;
    bool indexesRenewed = false;   // the index list is rebuilt (every refresh but DBFN_USERS)
    bool indexListFilled = false;  // ... with rows 1..index count (the enumeration succeeded)
    bool recordsRebuilt = false;   // the record and key lists get record-count rows
    bool userDataRenewed = false;  // the user-data text box shows userDataText
    std::string userDataText;
};

inline constexpr const char* kNoUserDataText = "(No user-data specified)";

// Runs a refresh for a notification code (DBFN_CHANGED, DBFN_USERS or DBFN_BROADCAST) against
// the engine, updating the record's user count, index names and record count. The caller
// marks the document busy around it and applies the result.
RefreshResult refreshDocument(DocumentRecord& record, int code);

// ---- Access-log view ----------------------------------------------------------------------

struct LogRow {
    std::string time;  // time text of the line's UTC date and time
    std::string function;
    std::string user;
    std::string action;
};

// One line of the access log ("yyyymmdd,hh:mm:ss,path,operation,user,Read|Write").
LogRow logRow(std::string_view line, const TimeDatePictures& pictures);

// The log view after a timer tick: reloaded (rows newest first, the file's new size) when the
// log file can be opened and has grown beyond sizeSeen; otherwise left as it is.
struct LogReload {
    bool reloaded = false;
    int64_t size = 0;
    std::vector<LogRow> rows;
};
LogReload reloadLog(const std::string& logFile, int64_t sizeSeen, const TimeDatePictures& pictures);

// ---- Messages -----------------------------------------------------------------------------

// "Message received from <name> (<slot>)", two line breaks, "Message reads: ", two line
// breaks and the text.
std::string messageReceivedText(std::string_view senderName, int32_t senderSlot, std::string_view text);

// The message waiting for this handle: read before the notification is answered, since the
// engine removes it afterwards. ok false when none could be read.
struct ReceivedMessage {
    bool ok = false;
    int32_t sender = 0;
    std::string senderName;
    std::string text;
};
ReceivedMessage readWaitingMessage(DBFHANDLE handle);

}  // namespace explorer
