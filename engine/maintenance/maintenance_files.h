// Reading and writing in large pieces for pack, reset and repair: a windowed reader (of a file,
// or of the database as it was before the running change) and a buffered sequential writer; and
// the identity check that keeps pack and repair from writing over the file they read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "database.h"

namespace tarn {

// The database's folder: its full path up to and including the last "\" or "/".
std::string databaseFolder(const DbfDatabase* db);

// Whether a name reaches the open file `file`: the same name, or another name of that file (a
// hard link, another spelling on a case-insensitive folder). Names are not compared: only the
// file's identity tells. A name that reaches no file reaches nothing; an identity that cannot be
// had is an error (*reaches is then true, so that nothing is deleted on a guess).
int nameReachesFile(const std::string& name, DbFile& file, bool* reaches);

// Reads a file through a window of up to 1 MB: reads that move on through the file cost one
// large read per piece, scattered ones a small read each.
class WindowedReader {
public:
    // original: reads the database file as it was when the running change began, from its
    // journal (every page saved first), while the change writes over it.
    WindowedReader(DbFile& file, int64_t fileLength, bool original = false)
        : file_(file), fileLength_(fileLength), original_(original) {}
    int read(int64_t position, void* out, int64_t length);

private:
    int fetch(int64_t position, void* out, int64_t length);
    DbFile& file_;
    int64_t fileLength_;
    bool original_ = false;
    int64_t start_ = 0;  // position of window_[0]
    std::vector<uint8_t> window_;
};

// Appends to a file from a position on, in pieces of up to 1 MB.
class SequentialWriter {
public:
    SequentialWriter(DbFile& file, int64_t position) : file_(file), next_(position), start_(position) {}
    int append(const void* bytes, int64_t length);
    int appendZeros(int64_t length);
    // Copies length bytes of another file, from its position from on.
    int appendFrom(DbFile& source, int64_t from, int64_t length);
    int appendFrom(WindowedReader& source, int64_t from, int64_t length);
    int64_t nextPosition() const { return next_; }
    int finish();  // writes what is buffered

private:
    DbFile& file_;
    int64_t next_;   // position the next appended byte takes
    int64_t start_;  // position of the first buffered byte
    std::vector<uint8_t> buffer_;
};

}  // namespace tarn
