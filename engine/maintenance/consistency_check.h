// A read-only check of a whole database file, for tests and diagnostics (not exported):
// header fields, the record table, every block inside the file and overlapping no other,
// free-space entries, every index sorted with record numbers 1..count each once, the user
// table and the lock count.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarn {

// Opens the file for reading (sharing reads and writes) and returns one line per problem
// found; an empty list means the file is consistent. A file that cannot be read is a problem.
std::vector<std::string> checkDatabaseFile(const std::string& path);

struct ConsistencyReport {
    bool readable = false;  // the file could be opened and holds a whole header
    std::vector<std::string> problems;
};
// Called now and then with the entries checked so far out of the total (records and index
// entries together).
using ConsistencyProgress = std::function<void(int64_t done, int64_t total)>;

// The same check, telling a file that cannot be read apart from one with problems. Each
// problem names the structure (header, record n, index n with its name, user slot, free-space
// entry) and what is wrong. Index entries are also compared with the keys of the records they
// name, for every record that is stored without encryption.
ConsistencyReport checkDatabase(const std::string& path, const ConsistencyProgress& progress = {});

}  // namespace tarn
