// A read-only check of a whole database file, for tests and diagnostics (not exported):
// header fields, the record table, every block inside the file and overlapping no other,
// free-space entries, every index sorted with record numbers 1..count each once, the user
// table and the lock count.
#pragma once

#include <string>
#include <vector>

namespace tarn {

// Opens the file for reading (sharing reads and writes) and returns one line per problem
// found; an empty list means the file is consistent. A file that cannot be read is a problem.
std::vector<std::string> checkDatabaseFile(const std::string& path);

}  // namespace tarn
