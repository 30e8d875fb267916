// The document record of an open database without its windows: what the document window keeps
// of the engine's counts, the index names, the view state and the layout state. The window
// layer adds its windows to it; the logic of the views (texts, refresh, close) works on this.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "explorer/logic/client_names.h"
#include "include/tarn32.h"

namespace explorer {

// View numbers; 6 and 8 have no page.
inline constexpr int kViewRecords = 1;
inline constexpr int kViewIndexes = 2;
inline constexpr int kViewUsers = 3;
inline constexpr int kViewLog = 4;
inline constexpr int kViewUserData = 5;
inline constexpr int kViewSearchResults = 7;
inline constexpr int kViewSlots = 8;  // page slots are numbered 1..8

// Control ids of the views' lists and of the tree and tab strip.
inline constexpr int kRecordListId = 100;
inline constexpr int kIndexListId = 101;
inline constexpr int kKeyListId = 102;
inline constexpr int kUserListId = 103;
inline constexpr int kLogListId = 104;
inline constexpr int kUserDataTextId = 105;
inline constexpr int kSearchListId = 107;
inline constexpr int kTreeId = 200;
inline constexpr int kTabsId = 201;

inline constexpr int kMaxIndexes = 16;

// Records read for the record list, kept for the rows on screen. A row's cells are asked for
// one after another and a page is painted again on every selection change, so keeping the reads
// saves the other cells and repaints their reads; the list's hint of the rows it is about to
// paint reads them ahead in one go. Everything is dropped on every refresh (every change to the
// file reaches the window as one), and a read is only used for the same key.
struct RecordReadCache {
    struct Row {
        std::string key;
        int64_t maxBytes = 0;  // how many bytes were asked for
        bool ok = false;
        int32_t error = 0;
        int64_t length = 0;
        std::string bytes;
    };
    std::map<int64_t, Row> rows;  // by record number
    int64_t lastLength = 0;       // the length of the last record read well (0: none yet)
    int textLimit = 0;            // the cell size the list last asked with (0: none yet)
};

// An index as its definition record describes it (the index enumeration hands over the whole
// record): read with the names on every refresh, so painting the index and key lists asks the
// engine for none of these.
struct IndexFacts {
    int64_t type = 0;
    int64_t translate = 0;  // the translation mode byte
    bool duplicates = false;
    int64_t position = 0;
    int64_t length = 0;
    int64_t keySize = 0;  // the stored key's width: 8, or the length of a binary key
};

struct DocumentRecord {
    std::string path;  // full path of the database (dbfGetFileName)
    DBFHANDLE handle = nullptr;
    uint8_t currentView = 0;              // 0 before the first switch
    uint8_t indexSubTab = 0;              // view 2: 0 the index list, 1 the key list
    bool busy = false;                    // a refresh or a bulk deletion runs: notifications are ignored
    bool modified = false;                // the layout state changed since it was loaded or saved
    bool readOnly = false;                // the engine opened the file read-only
    int connectedUsers = 0;               // user count last seen
    int64_t recordCount = -1;             // record count last seen; -1 forces the lists to be rebuilt
    int64_t logSizeSeen = 0;              // size of the log file when its view was last loaded
    std::vector<std::string> indexNames;  // dbfIndexEnum order, at most 16
    std::vector<IndexFacts> indexFacts;   // one per name, in the same order
    int64_t searchResults = 0;            // records found by the last data search
    LayoutState layout;
    std::string layoutPath;
    RecordReadCache readCache;
};

}  // namespace explorer
