// Index and user listings. The enumeration's callback gets a 32-bit user value, which cannot
// carry a pointer in a 64-bit build; the list it fills is reached through a thread-local, since
// the enumeration runs on the calling thread.
#include "client/listings.h"

#include <cstring>

#include "client/handle.h"
#include "client/little_endian.h"

namespace tarn::client {
namespace {

std::string fixedText(const uint8_t* bytes, size_t size) {
    const char* text = reinterpret_cast<const char*>(bytes);
    return std::string(text, strnlen(text, size));
}

thread_local std::vector<IndexInfo>* collectingIndexes = nullptr;

int32_t DBFAPI collectIndex(DBFHANDLE, const void* definition, int32_t) {
    if (!collectingIndexes || !definition) return 0;
    collectingIndexes->push_back(decodeIndexDefinition(static_cast<const uint8_t*>(definition)));
    return 1;
}

thread_local std::vector<int32_t>* collectingSlots = nullptr;

int32_t DBFAPI collectSlot(DBFHANDLE, int32_t slot, int32_t, int32_t) {
    if (!collectingSlots) return 0;
    collectingSlots->push_back(slot);
    return 1;
}

}  // namespace

IndexInfo decodeIndexDefinition(const uint8_t* definition) {
    IndexInfo index;
    // At most 127 characters: the last byte of the field is never part of the name.
    index.name = fixedText(definition + DBF_INDEX_NAME_OFFSET, DBF_INDEX_NAME_SIZE - 1);
    index.type = definition[DBF_INDEX_TYPE_OFFSET];
    index.mode = definition[DBF_INDEX_MODE_OFFSET];
    index.duplicates = definition[DBF_INDEX_DUPLICATES_OFFSET];
    index.inUse = definition[DBF_INDEX_INUSE_OFFSET];
    index.position = getI64(definition + DBF_INDEX_POSITION_OFFSET);
    index.length = getI64(definition + DBF_INDEX_LENGTH_OFFSET);
    return index;
}

int64_t indexKeyWidth(const IndexInfo& index) {
    switch (index.type) {
        case DBFIDX_BINARY:
            return index.length;
        case DBFIDX_INTEGER:
        case DBFIDX_FLOAT:
        case DBFIDX_CURRENCY:
        case DBFIDX_DATE:
            return 8;
        default:
            return 0;
    }
}

bool listIndexes(DBFHANDLE handle, std::vector<IndexInfo>* indexes) {
    indexes->clear();
    dbfClearError();
    collectingIndexes = indexes;
    dbfIndexEnum(handle, collectIndex, 0);
    collectingIndexes = nullptr;
    return dbfGetError() == DBFERR_NONE;
}

UserInfo decodeUserRecord(const uint8_t* record) {
    UserInfo user;
    user.name = fixedText(record + DBF_USER_NAME_OFFSET, DBF_USER_NAME_SIZE);
    user.computer = fixedText(record + DBF_USER_COMPUTER_OFFSET, DBF_USER_NAME_SIZE);
    user.program = fixedText(record + DBF_USER_PROGRAM_OFFSET, DBF_USER_PROGRAM_SIZE);
    user.connected = getI64(record + DBF_USER_CONNECTED_OFFSET);
    user.lastAccess = getI64(record + DBF_USER_LASTACCESS_OFFSET);
    user.timeOut = getI32(record + DBF_USER_TIMEOUT_OFFSET);
    return user;
}

bool readUser(DBFHANDLE handle, int32_t slot, UserInfo* user) {
    uint8_t record[DBF_USER_RECORD_SIZE] = {};
    if (!succeeds([&] { return dbfUserInfo(handle, slot, record); })) return false;
    *user = decodeUserRecord(record);
    return true;
}

std::vector<int32_t> listUserSlots(DBFHANDLE handle) {
    // One walk of the user table by the engine, in place of a question per slot.
    std::vector<int32_t> slots;
    collectingSlots = &slots;
    const bool walked = succeeds([&] { return dbfUserEnum(handle, collectSlot, 0) >= 0; });
    collectingSlots = nullptr;
    if (!walked) slots.clear();
    return slots;
}

}  // namespace tarn::client
