// What every command shares: engine error reports, opening a database in the right mode, the
// progress bar, and the command bodies' signatures.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "include/tarn32.h"
#include "tool.h"

namespace tarn::tool {

// "tarn <command>: <what>: <engine text> (error N)" on err; clears the pending error.
void reportEngineError(std::ostream& err, const Request& r, const std::string& what);
// The pending error's text and number, "File not found (error 2)"; clears it.
std::string takeEngineError();

// What a record operation on record n was doing when error 3 came back.
enum class RecordAccess { Read, Change };
// As reportEngineError for an operation on record n; error 3, whose engine text ("No permission
// to access the specified database") stands for several causes, gets the cause named after it:
// a record locked by another user (and who), the whole-database lock, or for a read the wrong or
// missing decryption key.
void reportRecordError(std::ostream& err, const Request& r, DBFHANDLE handle, int64_t n, RecordAccess access,
                       const std::string& what);

enum class Access {
    Read,    // read-only; shares the file as a user when another process has it open
    Write,   // single-user; shares the file as a user when another process has it open
    Create,  // as Write, creating a missing file
};

// An open database, closed when it goes out of scope.
struct Database {
    DBFHANDLE handle = nullptr;
    bool shared = false;  // joined as a user of a file other processes hold
    Database() = default;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();
    // Closes now; false (with the error reported) when the close failed.
    bool close(std::ostream& err, const Request& r);
};

// Opens r.file; on failure reports the engine's error and returns false. A file that Create
// makes gets a record table of initialCapacity records (0: the engine's 1000). Joining a file
// other processes hold, the tool's user gets sharedTimeOut seconds of idleness before other
// users may disconnect it (0: never).
bool openDatabase(const Request& r, Access access, Database* db, std::ostream& err, int64_t initialCapacity = 0,
                  int32_t sharedTimeOut = 0);

// A one-line progress bar redrawn on err; draws nothing when disabled.
class Progress {
public:
    Progress(std::ostream& err, bool enabled, std::string label, int64_t total);
    ~Progress();
    void update(int64_t done);
    void finish();

private:
    std::ostream& err_;
    bool enabled_;
    std::string label_;
    int64_t total_;
    int64_t nextDraw_ = 0;
    bool drawn_ = false;
    void draw(int64_t done);
};

// Record number or count text for messages.
std::string number(int64_t value);
// The parts one after another (gcc 12 at -O3 warns falsely about literal + std::string).
template <typename... Parts>
std::string concat(const Parts&... parts) {
    std::string out;
    (out.append(std::string_view(parts)), ...);
    return out;
}

// Command bodies (one file per group).
int commandInfo(const Request& r, std::ostream& out, std::ostream& err);
int commandCheck(const Request& r, std::ostream& out, std::ostream& err);
int commandUsers(const Request& r, std::ostream& out, std::ostream& err);
int commandIndexList(const Request& r, std::ostream& out, std::ostream& err);
int commandGet(const Request& r, std::ostream& out, std::ostream& err);
int commandSeek(const Request& r, std::ostream& out, std::ostream& err);
int commandSearch(const Request& r, std::ostream& out, std::ostream& err);
int commandDump(const Request& r, std::ostream& out, std::ostream& err);
int commandLoad(const Request& r, std::istream& in, std::ostream& out, std::ostream& err);
int commandPut(const Request& r, std::istream& in, std::ostream& out, std::ostream& err);
int commandDelete(const Request& r, std::ostream& out, std::ostream& err);
int commandIndexCreate(const Request& r, std::ostream& out, std::ostream& err);
int commandIndexDrop(const Request& r, std::ostream& out, std::ostream& err);
int commandPack(const Request& r, std::ostream& out, std::ostream& err);
int commandRepair(const Request& r, std::ostream& out, std::ostream& err);
int commandReset(const Request& r, std::ostream& out, std::ostream& err);

// Reads record n (a key position of index when given) whole into buffer, which grows for long
// records; *length receives its length. False with the engine error pending.
bool readRecordBytes(DBFHANDLE handle, int64_t n, const Request& r, const char* index, std::vector<uint8_t>* buffer,
                     int64_t* length);

// DBF_COMPRESS_* of "none", "rle", "zlib".
int32_t compressionMethod(const std::string& name);
// The key argument for the engine: null when none was given.
inline const char* keyOrNull(const Request& r) { return r.key.empty() ? nullptr : r.key.c_str(); }

}  // namespace tarn::tool
