// Engine error reports, opening databases, the progress bar and the dispatch of a request to
// its command.
#include "tool_support.h"

#include "client/handle.h"

#include <algorithm>
#include <ostream>

namespace tarn::tool {

std::string number(int64_t value) { return std::to_string(value); }

// Turns the error taken through client::takeError into text.
std::string takeEngineError() { return client::errorText(client::takeError()); }

void reportEngineError(std::ostream& err, const Request& r, const std::string& what) {
    err << "tarn " << r.command << ": " << what << ": " << takeEngineError() << "\n";
}

// Adds a likely cause to an access-denied error. The lock and slot lookups are each followed by
// dbfClearError so they leave no error behind.
void reportRecordError(std::ostream& err, const Request& r, DBFHANDLE handle, int64_t n, RecordAccess access,
                       const std::string& what) {
    // Read before takeEngineError, which is what reads the engine error for the message.
    const bool denied = dbfGetError() == DBFERR_ACCESS;
    std::string text = takeEngineError();
    if (denied && handle) {
        int32_t holder = 0, databaseHolder = 0;
        const bool recordLocked = dbfLockInfo(handle, n, &holder) == 1;
        dbfClearError();
        const bool databaseLocked = dbfLockInfo(handle, 0, &databaseHolder) == 1;
        dbfClearError();
        const int32_t self = dbfUserSlot(handle);
        dbfClearError();
        std::string cause;
        // For a change, a record lock held by another user is named before the whole-database lock
        // (asked for as record 0). A read is blamed on the key. Locks held by this user add
        // nothing.
        if (access == RecordAccess::Change && recordLocked && holder != self)
            cause = concat("record ", number(n), " is locked by user ", number(holder));
        else if (access == RecordAccess::Change && databaseLocked && databaseHolder != self)
            cause = concat("user ", number(databaseHolder), " holds the whole-database lock");
        else if (access == RecordAccess::Read)
            cause = r.key.empty() ? concat("record ", number(n), " is encrypted and no key was given (--key)")
                                  : concat("the key does not decrypt record ", number(n));
        if (!cause.empty()) text += ": " + cause;
    }
    err << "tarn " << r.command << ": " << what << ": " << text << "\n";
}

// Clears the engine error so that a close failing here does not carry over into later calls.
Database::~Database() {
    if (handle) dbfClose(handle);
    dbfClearError();
}

bool Database::close(std::ostream& err, const Request& r) {
    // The handle is dropped before closing, so the destructor never closes it a second time, even
    // when dbfClose fails.
    DBFHANDLE h = handle;
    handle = nullptr;
    if (h && !dbfClose(h)) {
        reportEngineError(err, r, "closing " + r.file);
        return false;
    }
    return true;
}

bool openDatabase(const Request& r, Access access, Database* db, std::ostream& err, int64_t initialCapacity,
                  int32_t sharedTimeOut) {
    dbfClearError();
    // Only Create may make a new file, and only Read opens read-only.
    int32_t mustExist = access == Access::Create ? 0 : 1;
    int32_t readOnly = access == Access::Read ? 1 : 0;
    db->handle = dbfOpenEx(r.file.c_str(), mustExist, readOnly, 0, initialCapacity, 0);
    // The retry opens as a shared user with sharedTimeOut and is never read-only, even for
    // Access::Read.
    if (!db->handle && dbfGetError() == DBFERR_ACCESS) {
        // Another process holds the file: join it as a user, the way shared files are used.
        dbfClearError();
        db->handle = dbfOpenEx(r.file.c_str(), mustExist, 0, 1, initialCapacity, sharedTimeOut);
        db->shared = db->handle != nullptr;
    }
    if (!db->handle) {
        // Refused even as a user of a shared file: a program that does not share it holds it.
        const bool held = dbfGetError() == DBFERR_ACCESS;
        std::string text = takeEngineError();
        err << "tarn " << r.command << ": cannot open " << r.file << ": " << text
            << (held ? ": the file is held open by another program" : "") << "\n";
        return false;
    }
    return true;
}

Progress::Progress(std::ostream& err, bool enabled, std::string label, int64_t total)
    : err_(err), enabled_(enabled), label_(std::move(label)), total_(total) {}

Progress::~Progress() { finish(); }

void Progress::update(int64_t done) {
    // The final count is always drawn. With a total of 1000 the step is 5. With a total of 100,
    // 100/200 is 0 and the step becomes 1.
    if (!enabled_ || (done < nextDraw_ && done != total_)) return;
    draw(done);
    // Redraw about 200 times over a known total, every 4096 items otherwise.
    nextDraw_ = done + std::max<int64_t>(total_ > 0 ? total_ / 200 : 4096, 1);
}

void Progress::draw(int64_t done) {
    drawn_ = true;
    if (total_ > 0) {
        constexpr int kWidth = 30;
        // For 250 of 1000, filled is 7 and the text shows 25% 250/1000. min keeps the bar at 30
        // when done passes total.
        int64_t filled = std::min<int64_t>(kWidth, done * kWidth / total_);
        err_ << "\r" << label_ << " [" << std::string(static_cast<size_t>(filled), '#')
             << std::string(static_cast<size_t>(kWidth - filled), '.') << "] " << done * 100 / total_ << "% " << done
             << "/" << total_;
    } else {
        err_ << "\r" << label_ << " " << done;
    }
    err_.flush();
}

void Progress::finish() {
    if (!enabled_) return;
    // Returns to the line start and erases the bar with the ANSI erase-to-end-of-line code.
    // Disabling makes the destructor's call do nothing.
    if (drawn_) err_ << "\r\033[K";
    err_.flush();
    enabled_ = false;
}

int32_t compressionMethod(const std::string& name) {
    // Names other than rle and zlib give DBF_COMPRESS_NONE.
    if (name == "rle") return DBF_COMPRESS_RLE;
    if (name == "zlib") return DBF_COMPRESS_LZW;
    return DBF_COMPRESS_NONE;
}

int runRequest(const Request& r, std::istream& in, std::ostream& out, std::ostream& err) {
    // Each command starts with no engine error left over. A null handler means the command was not
    // found.
    dbfClearError();
    if (r.run) return r.run(r, in, out, err);
    err << "tarn: unknown command " << r.command << "\n";
    return kExitUsage;
}

int runTool(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out, std::ostream& err) {
    // parseArguments expects argv[0], so "tarn" is put first. The pointers stay valid because
    // arguments outlives both calls.
    std::vector<const char*> argv{"tarn"};
    for (const std::string& a : arguments) argv.push_back(a.c_str());
    Request request;
    int code = parseArguments(static_cast<int>(argv.size()), argv.data(), &request, out, err);
    // A code of 0 or more is the exit code without running. -1 runs the command.
    if (code >= 0) return code;
    return runRequest(request, in, out, err);
}

}  // namespace tarn::tool
