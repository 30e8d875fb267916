// Texts of the document window's tree and lists, read from the engine on request. Every engine
// call is preceded by dbfClearError and its failure cleared after use.
#include "explorer/logic/view_texts.h"

#include <algorithm>
#include <cstring>

#include "client/listings.h"
#include "explorer/logic/client_names.h"
#include "explorer/logic/messages.h"

namespace explorer {
namespace {

int64_t littleEndian(const unsigned char* bytes, int width) {
    uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    if (width == 4) return static_cast<int32_t>(static_cast<uint32_t>(value));
    return static_cast<int64_t>(value);
}

// One engine property; ok tells whether the call succeeded.
int64_t property(DBFHANDLE handle, int32_t id, bool* ok = nullptr) {
    int64_t value = 0;
    dbfClearError();
    const bool succeeded = dbfProperty(handle, id, &value) != 0 && dbfGetError() == 0;
    dbfClearError();
    if (ok) *ok = succeeded;
    return value;
}

int64_t indexProperty(DBFHANDLE handle, const std::string& name, int32_t id, bool* ok) {
    int64_t value = 0;
    dbfClearError();
    *ok = dbfIndexProperty(handle, name.c_str(), id, &value) != 0 && dbfGetError() == 0;
    dbfClearError();
    return value;
}

// The facts of the named index as the last refresh read them; NULL when it did not see it.
const IndexFacts* factsOf(const DocumentRecord& record, const std::string& name) {
    for (size_t i = 0; i < record.indexNames.size() && i < record.indexFacts.size(); ++i)
        if (record.indexNames[i] == name) return &record.indexFacts[i];
    return nullptr;
}

// A property of the named index: from the last refresh's facts, or from the engine for an index
// the refresh did not see.
int64_t indexFact(const DocumentRecord& record, const std::string& name, int32_t id, bool* ok) {
    const IndexFacts* facts = factsOf(record, name);
    if (!facts) return indexProperty(record.handle, name, id, ok);
    *ok = true;
    switch (id) {
        case DBFIDXPROP_TYPE:
            return facts->type;
        case DBFIDXPROP_POSITION:
            return facts->position;
        case DBFIDXPROP_LENGTH:
            return facts->length;
        case DBFIDXPROP_TRANSLATE:
            return facts->translate;
        case DBFIDXPROP_DUPLICATES:
            return facts->duplicates ? 1 : 0;
        case DBFIDXPROP_KEYSIZE:
            return facts->keySize;
        default:
            return indexProperty(record.handle, name, id, ok);
    }
}

std::string enabledText(int64_t value) { return value ? "enabled" : "disabled"; }

}  // namespace

std::string timeText(int64_t fileTime, const TimeDatePictures& pictures) {
    char text[512] = {};
    dbfClearError();
    const int32_t length = dbfTimeFormat(fileTime, pictures.time.c_str(), pictures.date.c_str(), text, 1, 0);
    const bool ok = dbfGetError() == 0;
    dbfClearError();
    if (!ok || length <= 0) return "";
    return std::string(text, strnlen(text, sizeof text - 1));
}

std::string treeItemText(const DocumentRecord& record, int parameter, const TimeDatePictures& pictures) {
    DBFHANDLE handle = record.handle;
    switch (parameter) {
        case 0: {
            std::string name = lastPathComponent(record.path);
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
            return name;
        }
        case 1:
            return "File size: " + std::to_string(property(handle, DBFPROP_FILESIZE)) + " bytes";
        case 2:
            return "Locks in place: " + std::to_string(property(handle, DBFPROP_LOCKS));
        case 3:
            return "Record count: " + std::to_string(property(handle, DBFPROP_RECORDS));
        case 4:
            return "Record table size: " + std::to_string(property(handle, DBFPROP_CAPACITY));
        case 5:
            return "Indexes in use: " + std::to_string(property(handle, DBFPROP_INDEXES));
        case 6:
            return "Users connected: " + std::to_string(property(handle, DBFPROP_USERS));
        case 7:
            return "Read-only mode is " + enabledText(property(handle, DBFPROP_READONLY));
        case 8:
            return "Multi-user mode is " + enabledText(property(handle, DBFPROP_MULTIUSER));
        case 9:
            return "LZW (ZLIB) compression is " + enabledText(property(handle, DBFPROP_LZW));
        case 10:
            return std::string("Network drive is ") + (property(handle, DBFPROP_NETWORK) ? "" : "not ") + "utilized";
        case 11:
            return "Logging is " + enabledText(property(handle, DBFPROP_LOGGING));
        case 12: {
            const int64_t version = property(handle, DBFPROP_VERSION);
            return "Version of the database: v" + std::to_string(version & 0xFF) + "." +
                   formatInteger((version >> 8) & 0xFF, "00");
        }
        case 13: {
            int64_t length = 0;
            dbfClearError();
            dbfGetUserData(handle, nullptr, &length);
            dbfClearError();
            return "User-data size: " + std::to_string(length) + " bytes";
        }
        case 14: {
            int64_t time = 0;
            int32_t slot = 0;
            dbfClearError();
            dbfLastWrite(handle, &time, &slot);
            dbfClearError();
            std::string text =
                "Last written on " + (time == 0 ? std::string("(Unspecified)") : timeText(time, pictures));
            tarn::client::UserInfo user;
            if (slot != 0 && tarn::client::readUser(handle, slot, &user)) text += " by " + user.name;
            return text;
        }
        case 15:
            return "File path: " + pathFolder(record.path);
        case 16: {
            dbfClearError();
            const int32_t slot = dbfUserSlot(handle);
            dbfClearError();
            return "User number: " + std::to_string(slot);
        }
        case 18:
            return "Search: found " + std::to_string(record.searchResults) + " results.";
        default:
            return "";
    }
}

std::string inaccessibleText(int32_t errorCode) {
    return "< Record is inaccessible. Check decryption setting (error code: " + std::to_string(errorCode) + ") >";
}

RecordRead readRecordForView(const DocumentRecord& record, int64_t n, int64_t maxBytes, int64_t lengthHint) {
    RecordRead read;
    const std::string key = recordKey(record.layout, n);
    const char* keyText = key.empty() ? nullptr : key.c_str();
    auto failed = [&read] {
        read.ok = false;
        read.error = dbfGetError();
        read.bytes.clear();
        dbfClearError();
        return read;
    };
    maxBytes = std::max<int64_t>(maxBytes, 0);
    // One call: a buffer one byte longer than the record delivers all of it, and with it its
    // length. Records of one database tend to be alike, so the last length read is the guess.
    constexpr int64_t kLargestSingleRead = int64_t{1} << 20;
    const int64_t guess = std::max(maxBytes, lengthHint) + 1;
    if (guess <= kLargestSingleRead) {
        std::string bytes(static_cast<size_t>(guess), '\0');
        int64_t delivered = guess;
        dbfClearError();
        if (!dbfGetRecordEx(record.handle, n, bytes.data(), &delivered, keyText, nullptr) || dbfGetError() != 0)
            return failed();
        if (delivered >= 0 && delivered < guess) {
            read.length = delivered;
            bytes.resize(static_cast<size_t>(std::min(delivered, maxBytes)));
            read.bytes = std::move(bytes);
            read.ok = true;
            return read;
        }
        // A longer record: the bytes wanted are here (guess > maxBytes), only its length is not.
        int64_t length = 0;
        dbfClearError();
        if (!dbfGetRecordEx(record.handle, n, nullptr, &length, keyText, nullptr) || dbfGetError() != 0)
            return failed();
        read.length = std::max<int64_t>(length, 0);
        bytes.resize(static_cast<size_t>(std::clamp<int64_t>(std::min(maxBytes, read.length), 0, delivered)));
        read.bytes = std::move(bytes);
        read.ok = true;
        return read;
    }
    int64_t length = 0;
    dbfClearError();
    if (!dbfGetRecordEx(record.handle, n, nullptr, &length, keyText, nullptr) || dbfGetError() != 0) return failed();
    read.length = std::max<int64_t>(length, 0);
    const int64_t wanted = std::min(read.length, std::max<int64_t>(maxBytes, 0));
    if (wanted > 0) {
        read.bytes.assign(static_cast<size_t>(wanted), '\0');
        int64_t delivered = wanted;
        if (!dbfGetRecordEx(record.handle, n, read.bytes.data(), &delivered, keyText, nullptr) || dbfGetError() != 0) {
            return failed();
        }
        read.bytes.resize(static_cast<size_t>(std::clamp<int64_t>(delivered, 0, wanted)));
    }
    dbfClearError();
    read.ok = true;
    return read;
}

namespace {

constexpr size_t kMaxCachedRows = 512;  // far more than a screen of rows
constexpr int64_t kMaxPageRows = 256;   // rows one hint reads ahead at most
constexpr int kDefaultTextLimit = 260;  // the cell size assumed before the list has asked

// The bytes a row of the record list needs: with a layout, up to the last field's end; without,
// those that fit the cell (a raw character shows one byte at most and a hex byte takes three
// characters, so they are enough for both), and at least one even for the size: a record whose
// bytes cannot be decoded has no size to show.
int64_t rowBytes(const DocumentRecord& record, int textLimit) {
    const FieldLayout* layout = activeLayout(record.layout);
    if (layout && !layout->fields.empty()) {
        int64_t end = 0;
        for (const FieldDefinition& field : layout->fields) {
            if (field.position > 0 && field.length > 0) end = std::max(end, field.position - 1 + field.length);
        }
        return end;
    }
    return std::max(textLimit, 1);
}

// The kept read of record n when it was made with this key and holds the bytes asked for.
const RecordReadCache::Row* keptRead(const RecordReadCache& cache, int64_t n, const std::string& key,
                                     int64_t maxBytes) {
    const auto found = cache.rows.find(n);
    if (found == cache.rows.end()) return nullptr;
    const RecordReadCache::Row& row = found->second;
    const bool enough = row.maxBytes >= maxBytes || (row.ok && row.length <= row.maxBytes);
    return row.key == key && enough ? &row : nullptr;
}

const RecordReadCache::Row& readIntoCache(DocumentRecord& record, int64_t n, const std::string& key, int64_t maxBytes) {
    RecordReadCache& cache = record.readCache;
    const RecordRead read = readRecordForView(record, n, maxBytes, cache.lastLength);
    if (read.ok) cache.lastLength = read.length;
    if (cache.rows.size() >= kMaxCachedRows && cache.rows.count(n) == 0) cache.rows.clear();
    RecordReadCache::Row& row = cache.rows[n];
    row = {key, maxBytes, read.ok, read.error, read.length, read.bytes};
    return row;
}

// Record n through the read cache: read again unless a kept read serves.
RecordRead cachedRead(DocumentRecord& record, int64_t n, int64_t maxBytes) {
    const std::string key = recordKey(record.layout, n);
    const RecordReadCache::Row* kept = keptRead(record.readCache, n, key, maxBytes);
    const RecordReadCache::Row& row = kept ? *kept : readIntoCache(record, n, key, maxBytes);
    RecordRead read;
    read.ok = row.ok;
    read.error = row.error;
    read.length = row.length;
    read.bytes = row.bytes.substr(0, static_cast<size_t>(std::min<int64_t>(maxBytes, row.bytes.size())));
    return read;
}

// The rows of a page read ahead, handed to the enumeration's callback (the callback's own
// parameter is 32 bits wide). Only the user-interface thread reads pages.
struct PageRead {
    DocumentRecord* record = nullptr;
    int64_t first = 0;
    int64_t last = 0;
    int64_t maxBytes = 0;
};
PageRead* pageBeingRead = nullptr;

void readPage(const PageRead& page) {
    for (int64_t n = page.first; n <= page.last; ++n) {
        const std::string key = recordKey(page.record->layout, n);
        if (!keptRead(page.record->readCache, n, key, page.maxBytes))
            readIntoCache(*page.record, n, key, page.maxBytes);
    }
}

int32_t DBFAPI readPageForFirstUser(DBFHANDLE, int32_t, int32_t, int32_t) {
    if (pageBeingRead) readPage(*pageBeingRead);
    return 0;  // one user is enough
}

}  // namespace

// The cell size and the length guess stay: they are no reads.
void dropReadCache(DocumentRecord& record) { record.readCache.rows.clear(); }

void readRecordsAhead(DocumentRecord& record, int64_t first, int64_t last) {
    first = std::max<int64_t>(first, 1);
    last = std::min(last, first + kMaxPageRows - 1);
    if (last < first || !record.handle) return;
    RecordReadCache& cache = record.readCache;
    PageRead page{&record, first, last, rowBytes(record, cache.textLimit > 0 ? cache.textLimit : kDefaultTextLimit)};
    bool missing = false;
    for (int64_t n = first; n <= last && !missing; ++n)
        missing = keptRead(cache, n, recordKey(record.layout, n), page.maxBytes) == nullptr;
    if (!missing) return;
    // Room for the page: the rows kept from elsewhere go first.
    if (cache.rows.size() + static_cast<size_t>(last - first + 1) > kMaxCachedRows) {
        cache.rows.erase(cache.rows.begin(), cache.rows.lower_bound(first));
        cache.rows.erase(cache.rows.upper_bound(last), cache.rows.end());
    }
    // On a shared file every engine call is a whole operation (the file lock, the journal
    // check, the header, the last-access stamp). The engine keeps the operation of a user
    // enumeration open while its callback runs and reads made from there join it, so the page
    // costs one operation in place of one per row. Without users to enumerate (a single-user
    // handle, where reads are cheap) the rows are read one by one; when the enumeration fails,
    // nothing is read here: the cells read their rows and show what goes wrong.
    pageBeingRead = &page;
    dbfClearError();
    const bool visited = dbfUserEnum(record.handle, readPageForFirstUser, 0) > 0;
    const bool failed = dbfGetError() != 0;
    dbfClearError();
    pageBeingRead = nullptr;
    if (!visited && !failed) readPage(page);
}

std::string recordCellText(DocumentRecord& record, int64_t n, int column, int textLimit) {
    const int64_t limit = std::max(textLimit, 1);
    record.readCache.textLimit = static_cast<int>(limit);
    const FieldLayout* layout = activeLayout(record.layout);
    if (layout && !layout->fields.empty()) {
        if (column < 0 || column >= static_cast<int>(layout->fields.size())) return "";
        const RecordRead read = cachedRead(record, n, rowBytes(record, textLimit));
        if (!read.ok) return inaccessibleText(read.error);
        return fieldValueText(layout->fields[static_cast<size_t>(column)], read.bytes, FieldRules::List);
    }
    if (column == 0) return formatInteger(n, "00000");
    if (column < 1 || column > 3) return "";
    // One read serves the row (rowBytes).
    const RecordRead read = cachedRead(record, n, rowBytes(record, textLimit));
    if (column == 1) return read.ok ? std::to_string(read.length) : "N\\A";
    if (!read.ok) return inaccessibleText(read.error);
    if (column == 2) return rawText(read.bytes);
    return hexText(std::string_view(read.bytes)
                       .substr(0, static_cast<size_t>(std::min<int64_t>(limit / 3 + 1, read.bytes.size()))));
}

std::string indexTypeName(int64_t type) {
    static const char* const kNames[] = {"DBFIDX_BINARY", "DBFIDX_INTEGER", "DBFIDX_FLOAT", "DBFIDX_CURRENCY",
                                         "DBFIDX_DATE"};
    return type >= 0 && type < 5 ? kNames[type] : "";
}

std::string dateModeName(int64_t mode) {
    static const char* const kNames[] = {"DBFDATE_TIMESTRUCT", "DBFDATE_SYSTEMTIME", "DBFDATE_YYYYMMDD",
                                         "DBFDATE_MMDDYYYY", "DBFDATE_DDMMYYYY"};
    return mode >= 0 && mode < 5 ? kNames[mode] : "";
}

std::string indexCellText(const DocumentRecord& record, int i, int column) {
    if (i < 1 || i > static_cast<int>(record.indexNames.size())) return "";
    const std::string& name = record.indexNames[static_cast<size_t>(i - 1)];
    bool ok = false;
    switch (column) {
        case 0:
            return formatInteger(i, "00");
        case 1:
            return name;
        case 2: {
            const int64_t type = indexFact(record, name, DBFIDXPROP_TYPE, &ok);
            return ok ? indexTypeName(type) : "";
        }
        case 3:
        case 4: {
            const int64_t value = indexFact(record, name, column == 3 ? DBFIDXPROP_POSITION : DBFIDXPROP_LENGTH, &ok);
            return ok ? formatInteger(value, "00000") : "";
        }
        case 5: {
            const int64_t type = indexFact(record, name, DBFIDXPROP_TYPE, &ok);
            if (!ok) return "";
            const int64_t mode = indexFact(record, name, DBFIDXPROP_TRANSLATE, &ok);
            if (!ok) return "";
            if (type == DBFIDX_DATE) return dateModeName(mode);
            return mode != 0 ? "True" : "False";
        }
        case 6: {
            const int64_t duplicates = indexFact(record, name, DBFIDXPROP_DUPLICATES, &ok);
            return ok ? (duplicates != 0 ? "Yes" : "No") : "";
        }
        default:
            return "";
    }
}

std::string keyCellText(const DocumentRecord& record, const std::string& indexName, int64_t k, int column,
                        const TimeDatePictures& pictures) {
    if (column == 0) return formatInteger(k, "00000");
    if (indexName.empty()) return "";
    if (column == 1) {
        int64_t n = 0;
        dbfClearError();
        const bool ok = dbfKeyToRecord(record.handle, indexName.c_str(), k, &n) != 0 && dbfGetError() == 0;
        dbfClearError();
        return ok ? formatInteger(n, "00000") : "";
    }
    if (column != 2 && column != 3) return "";
    bool ok = false;
    const int64_t type = indexFact(record, indexName, DBFIDXPROP_TYPE, &ok);
    if (!ok) return "";
    const int64_t keySize = indexFact(record, indexName, DBFIDXPROP_KEYSIZE, &ok);
    if (!ok || keySize < 1 || keySize > (1 << 24)) return "";
    int64_t shown = 8;
    if (type == DBFIDX_BINARY) {
        shown = indexFact(record, indexName, DBFIDXPROP_LENGTH, &ok);
        if (!ok) return "";
    }
    // Room for the widest key there is: another user may rebuild the index wider meanwhile.
    std::string key(static_cast<size_t>(DBF_MAX_KEY_SIZE), '\0');
    dbfClearError();
    ok = dbfKeyValue(record.handle, indexName.c_str(), k, key.data()) != 0 && dbfGetError() == 0;
    dbfClearError();
    if (!ok) return "";
    key.resize(static_cast<size_t>(std::clamp<int64_t>(shown, 0, keySize)));
    if (column == 3) return hexText(key);
    if (type == DBFIDX_BINARY) return rawText(key);
    const auto* bytes = reinterpret_cast<const unsigned char*>(key.data());
    const int64_t value = littleEndian(bytes, 8);
    switch (type) {
        case DBFIDX_INTEGER:
            return std::to_string(value);
        case DBFIDX_FLOAT: {
            double number = 0;
            std::memcpy(&number, &value, 8);
            return formatNumber(number, "0.00");
        }
        case DBFIDX_CURRENCY:
            return formatCurrency(value, "0.00");
        case DBFIDX_DATE: {
            // 0 is what an impossible date is stored as; formatted it would read as "now".
            if (value <= 0) return kInvalidTimeText;
            const std::string text = timeText(value, pictures);
            return text.empty() ? kInvalidTimeText : text;
        }
        default:
            return "";
    }
}

std::string userCellText(const DocumentRecord& record, int32_t slot, int column, const TimeDatePictures& pictures) {
    if (column == 0) return formatInteger(slot, "000");
    tarn::client::UserInfo user;
    if (!tarn::client::readUser(record.handle, slot, &user)) return "";
    switch (column) {
        case 1:
            return user.name;
        case 2:
            return user.computer;
        case 3:
            return timeText(user.connected, pictures);
        case 4:
            return timeText(user.lastAccess, pictures);
        case 5:
            return std::to_string(user.timeOut);
        default:
            return "";
    }
}

std::vector<ColumnSpec> listColumns(int listId) {
    switch (listId) {
        case kRecordListId:
            return {{"No.", 60}, {"Size (bytes)", 80}, {"Record Data (RAW)", 200}, {"Record Data (HEX)", 200}};
        case kIndexListId:
            return {{"No.", 50},    {"Name", 120},     {"Type", 120},     {"Position", 60},
                    {"Length", 60}, {"Translate", 70}, {"Duplicates", 70}};
        case kKeyListId:
            return {{"Key No.", 75}, {"Record No.", 75}, {"Key Data (RAW)", 200}, {"Key Data (HEX)", 200}};
        case kUserListId:
            return {{"No.", 50},        {"Name", 100},        {"Computer", 100},
                    {"Logged on", 110}, {"Last access", 110}, {"Timeout", 65}};
        case kLogListId:
            return {{"Time", 150}, {"Function", 100}, {"User", 150}, {"Action", 50}};
        case kSearchListId:
            return {{"Record No.", 400}};
        default:
            return {};
    }
}

std::vector<ColumnSpec> recordListColumns(const LayoutState& layout) {
    const FieldLayout* active = activeLayout(layout);
    if (!active || active->fields.empty()) return listColumns(kRecordListId);
    std::vector<ColumnSpec> columns;
    for (const FieldDefinition& field : active->fields) columns.push_back({field.name, field.width});
    return columns;
}

}  // namespace explorer
