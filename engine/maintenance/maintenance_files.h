// Files that pack, reset and repair work with besides the database: the hidden rescue copy in
// the database's folder, and a writer that appends to a file through a large buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine.h"

namespace tarn {

// The database's folder: its full path up to and including the last "\" or "/".
std::string databaseFolder(const DbfDatabase* db);

// A hidden temporary file ("KVR" prefix) holding the first bytes of the database.
struct RescueCopy {
    std::string path;
    platform::NativeFile file;
    int64_t length = 0;  // bytes copied from position 1

    // Creates the file and copies length bytes of the database into it (flushed).
    int take(DbfDatabase* db, int64_t length);
    // Writes the copy back over the database; the file is cut to fileLength (the copied
    // length when 0).
    int restore(DbfDatabase* db, int64_t fileLength = 0);
    // Empties, closes and deletes the copy. Failures are ignored: the database is sound.
    void discard();
    // Closes the copy and leaves it visible beside the database: it holds data the database
    // could not get back.
    void keep();
};

// Reads a file through a window of up to 1 MB: reads that move on through the file cost one
// large read per piece, scattered ones a small read each.
class WindowedReader {
public:
    WindowedReader(platform::NativeFile file, int64_t fileLength) : file_(file), fileLength_(fileLength) {}
    int read(int64_t position, void* out, int64_t length);

private:
    platform::NativeFile file_;
    int64_t fileLength_;
    int64_t start_ = 0;  // position of window_[0]
    std::vector<uint8_t> window_;
};

// Appends to a file from a position on, in pieces of up to 1 MB.
class SequentialWriter {
public:
    SequentialWriter(platform::NativeFile file, int64_t position) : file_(file), next_(position), start_(position) {}
    int append(const void* bytes, int64_t length);
    int appendZeros(int64_t length);
    // Copies length bytes of another file, from its position from on.
    int appendFrom(platform::NativeFile source, int64_t from, int64_t length);
    int appendFrom(WindowedReader& source, int64_t from, int64_t length);
    int64_t nextPosition() const { return next_; }
    int finish();  // writes what is buffered

private:
    platform::NativeFile file_;
    int64_t next_;   // position the next appended byte takes
    int64_t start_;  // position of the first buffered byte
    std::vector<uint8_t> buffer_;
};

}  // namespace tarn
