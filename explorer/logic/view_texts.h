// The texts the document window shows, read from the engine: the tree of facts, the cells of
// the record, index, key and user lists, and time texts. Each function clears the engine's
// error before every call and clears any failure after use, so a text never leaves an error
// pending and a damaged record or a wrong key shows in its own cells only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "explorer/logic/document_record.h"
#include "explorer/logic/settings.h"

namespace explorer {

// A FILETIME as local time with the time and date pictures; empty when it cannot be formatted.
std::string timeText(int64_t fileTime, const TimeDatePictures& pictures);

// The text of the tree item with the parameter (0 the root, 1..16 and 18 the facts).
std::string treeItemText(const DocumentRecord& record, int parameter, const TimeDatePictures& pictures);

// The parameters of the tree's items under the root, in order, and their images.
inline constexpr int kTreeParameters[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18};
inline constexpr int treeItemImage(int parameter) { return parameter == 16 ? 6 : parameter; }

// "< Record is inaccessible. Check decryption setting (error code: n) >".
std::string inaccessibleText(int32_t errorCode);

// Record n read with its key (layout state): at most maxBytes of its bytes (the first ones),
// its full length, or the error code of the failed read.
struct RecordRead {
    bool ok = false;
    int32_t error = 0;
    int64_t length = 0;  // the record's full length
    std::string bytes;   // the first min(length, maxBytes) bytes
};
// lengthHint, the length of a record read before (0: none), sizes a single read that tells the
// record's length and bytes in one engine call whenever the record is no longer than that; only a
// longer record costs a second call.
RecordRead readRecordForView(const DocumentRecord& record, int64_t n, int64_t maxBytes, int64_t lengthHint = 0);

// A cell of the record list (row parameter n, zero-based column). textLimit is the number of
// characters the cell can take: only the bytes that can show are read. The row's read is kept
// in the record's read cache for its other cells and later paints.
std::string recordCellText(DocumentRecord& record, int64_t n, int column, int textLimit = 1 << 20);
// Drops the kept reads (after any change to the file or the layout state).
void dropReadCache(DocumentRecord& record);
// Reads records first..last (the rows the list is about to paint, at most 256 of them) into the
// read cache, on a shared file all in one engine operation; rows already kept are not read
// again. Nothing is read on a single-user handle or when the operation fails: the cells read
// their rows themselves then.
void readRecordsAhead(DocumentRecord& record, int64_t first, int64_t last);

// A cell of the index list (row parameter i = 1..index count).
std::string indexCellText(const DocumentRecord& record, int i, int column);

// A cell of the key list: key k of the named index.
std::string keyCellText(const DocumentRecord& record, const std::string& indexName, int64_t k, int column,
                        const TimeDatePictures& pictures);
inline constexpr const char* kInvalidTimeText = "< Invalid time\\date value >";

// A cell of the user list (row parameter = user slot).
std::string userCellText(const DocumentRecord& record, int32_t slot, int column, const TimeDatePictures& pictures);

// Names of index types (0..4) and of date translation modes (0..4); empty outside.
std::string indexTypeName(int64_t type);
std::string dateModeName(int64_t mode);

// Column headers and widths of the lists.
struct ColumnSpec {
    std::string header;
    int width = 0;
};
// Lists 101..104 and 107 (fixed columns), and the record list without a layout.
std::vector<ColumnSpec> listColumns(int listId);
// The record list's columns for a layout state: the active layout's fields, or the defaults.
std::vector<ColumnSpec> recordListColumns(const LayoutState& layout);

}  // namespace explorer
