// The first line of a jsonl dump: what a new file needs, beside its records, to be the same
// database (format version, record table capacity, every index definition, the user data), read
// from an open database, written as one JSON object and read back; and how load applies it to a
// new file or merges it into an existing one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/listings.h"
#include "include/tarn32.h"

namespace tarn::tool {

struct DatabaseDescription {
    int64_t version = 1;
    int64_t capacity = 0;  // record table capacity in records
    std::vector<client::IndexInfo> indexes;
    bool hasUserData = false;
    std::vector<uint8_t> userData;
};

// Reads the description of an open database; false with the engine error pending.
bool describeDatabase(DBFHANDLE handle, DatabaseDescription* description);

// {"tarn":"database","version":1,"capacity":N,"indexes":[...],"userData":"<base64>"}
std::string descriptionLine(const DatabaseDescription& description);

// Whether a jsonl line is a description (an object with "tarn":"database"); cheap for record lines.
bool isDescriptionLine(const std::string& line);
// Reads a description line; empty text when it is good, else what is wrong with it.
std::string parseDescriptionLine(const std::string& line, DatabaseDescription* description);

// What differs between the description and an existing database, which a load into it cannot
// merge: an index of the same name defined otherwise, other user data, an unknown version. Empty
// when the two agree or the database lacks only what the load will add. False with the engine
// error pending when the database cannot be read.
bool descriptionConflict(DBFHANDLE handle, const DatabaseDescription& description, std::string* conflict);

// Gives the database, its records written, what the description has and it lacks: each missing
// index created over the records (one pass each, key decrypting them), then the user data when
// it has none. *created receives the names of the indexes made; *failed names what could not be
// done, with the engine error pending.
bool applyDescription(DBFHANDLE handle, const DatabaseDescription& description, const char* key,
                      std::vector<std::string>* created, std::string* failed);

}  // namespace tarn::tool
