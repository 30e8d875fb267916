// dbfRepair: reads every record that can still be decoded from a database file, however
// damaged, and writes them densely into a new database or, one per line, into a text file.
// Works on file names under the engine lock; decodes through the codecs, writes through the
// buffered writer of the maintenance files.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "byte_order.h"
#include "record_store.h"
#include "file_layer.h"
#include "journal.h"
#include "maintenance_files.h"
#include "maintenance_operations.h"

namespace tarn {

namespace {

// The source, opened for reading: a handle image that only the codecs look at.
struct RepairSource {
    DbfDatabase image{};
    Header header;
    int64_t records = 0;  // records that can be looked for: the count, as far as the table lies in the file
};

int openSource(const std::string& name, RepairSource* source) {
    // A missing source is reported as missing; no empty file is left behind in its place.
    if (!platform::fileInfo(name).exists) return kErrNotFound;
    DbFile& file = source->image.file;
    if (int rc = openDbFile(name, platform::FileAccess::Read, platform::FileSharing::None, false, &file)) return rc;
    int64_t length = 0;
    if (int rc = fileLengthOf(file, &length)) return rc;
    if (length < kHeaderSize) return kErrCorrupt;
    uint8_t bytes[kHeaderSize];
    if (int rc = readBytes(file, 1, bytes, kHeaderSize)) return rc;
    decodeHeader(bytes, &source->header);
    Header& h = source->header;
    // Damaged header fields must not send the search beyond the file: only table entries
    // that lie inside it are looked at, whatever the count and table size say.
    int64_t inFile = 0;
    if (h.recordTablePosition >= 1 && h.recordTablePosition <= length)
        inFile = (length - h.recordTablePosition + 1) / 8;
    int64_t records = std::min(h.recordCount, inFile);
    // A count the file cannot hold is damaged: the table size then says how far to look.
    if (h.recordCount > inFile && h.recordTableSize / 8 > 0) records = std::min(records, h.recordTableSize / 8);
    source->records = std::max<int64_t>(0, records);
    h.recordCount = source->records;
    h.recordTableSize = source->records * 8;
    return kOk;
}

// Text target: each decodable record followed by CR LF.
int repairToText(RepairSource& source, const std::string& target, const char* key, int64_t* written) {
    DbFile out;
    if (int rc = openDbFile(target, platform::FileAccess::ReadWrite, platform::FileSharing::None, true, &out))
        return rc;
    int rc = cutFileAt(out, 1);
    SequentialWriter writer(out, 1);
    std::vector<uint8_t> record;
    for (int64_t n = 1; rc == kOk && n <= source.records; ++n) {
        if (decodeRecord(&source.image, source.header, n, key, &record) != kOk) continue;
        rc = writer.append(record.data(), static_cast<int64_t>(record.size()));
        if (rc == kOk) rc = writer.append("\r\n", 2);
        if (rc == kOk) ++*written;
    }
    if (rc == kOk) rc = writer.finish();
    closeDbFile(out);
    return rc;
}

// The capacity of a repaired database: the record count plus (count mod 1000) from 1000
// records on, else 1000.
int64_t repairedCapacity(int64_t count) { return count >= 1000 ? count + count % 1000 : 1000; }

// Database target: a new single-user file laid out as consecutive appends would lay it out
// (header, record table, the blocks in record order), stored plain: no key, no compression,
// no indexes, no user data, no users.
int repairToDatabase(RepairSource& source, const std::string& target, const char* key, int64_t* written) {
    platform::FileInfo info = platform::fileInfo(target);
    if (info.directory) return kErrAccess;
    if (info.exists) {
        if (int rc = mapFileError(platform::deleteFile(target))) return rc;
    }
    DbFile out;
    if (int rc = openDbFile(target, platform::FileAccess::ReadWrite, platform::FileSharing::None, true, &out))
        return rc;
    // The target is written as one journaled change: a repair that dies part way leaves an empty
    // file (which the next open makes a new database), never half a database.
    journal::attach(out, journal::Level::Flush, /*keepOpen=*/true);
    journal::begin(out);
    Header header = newHeader(repairedCapacity(source.records));
    SequentialWriter writer(out, 1);
    std::vector<uint8_t> table;
    int rc = writer.appendZeros(kHeaderSize + header.recordTableSize);
    std::vector<uint8_t> record;
    uint8_t blockHeader[kBlockHeaderSize] = {};
    for (int64_t n = 1; rc == kOk && n <= source.records; ++n) {
        if (decodeRecord(&source.image, source.header, n, key, &record) != kOk) continue;
        uint8_t entry[8];
        putI64(entry, writer.nextPosition());
        putI64(blockHeader + kBlockStoredLength, static_cast<int64_t>(record.size()));
        rc = writer.append(blockHeader, kBlockHeaderSize);
        if (rc == kOk) rc = writer.append(record.data(), static_cast<int64_t>(record.size()));
        if (rc == kOk) {
            table.insert(table.end(), entry, entry + 8);
            ++*written;
        }
    }
    if (rc == kOk) rc = writer.finish();
    if (rc == kOk) rc = writeBytes(out, kFirstPositionAfterHeader, table.data(), static_cast<int64_t>(table.size()));
    if (rc == kOk) {
        header.recordCount = *written;
        header.lastWriteTime = platform::systemTimeAsFileTime();
        header.lastWriter = 1;
        uint8_t bytes[kHeaderSize];
        encodeHeader(header, bytes);
        rc = writeBytes(out, 1, bytes, kHeaderSize);
    }
    int ended = journal::end(out, rc == kOk);
    if (rc == kOk) rc = ended;
    closeDbFile(out);
    return rc;
}

int repair(const char* sourceName, const char* targetName, bool text, const char* key, int64_t* written) {
    if (!sourceName || !*sourceName || !targetName || !*targetName) return kErrBadParam;
    RepairSource source;
    int rc = openSource(sourceName, &source);
    // Replacing the target would destroy the source it is read from, and the target may be the
    // source under another name (a hard link, another spelling on a case-insensitive folder):
    // the file's identity decides, before anything is deleted or written.
    bool targetIsSource = false;
    if (rc == kOk) rc = nameReachesFile(targetName, source.image.file, &targetIsSource);
    if (rc == kOk && targetIsSource) rc = kErrBadParam;
    if (rc == kOk && source.records >= 1) {
        rc = text ? repairToText(source, targetName, key, written) : repairToDatabase(source, targetName, key, written);
        if (rc != kOk || *written == 0) platform::deleteFile(targetName);
    }
    closeDbFile(source.image.file);
    return rc;
}

}  // namespace

int32_t repairDatabase(const char* sourceFileName, const char* targetFileName, bool text, const char* key,
                       int64_t* recordCount) {
    if (errorPending()) return 0;
    ScopedEngineLock lock;
    if (recordCount) *recordCount = 0;
    int64_t written = 0;
    int rc = repair(sourceFileName, targetFileName, text, key, &written);
    if (rc != kOk) {
        setError(rc, nullptr);
        return 0;
    }
    if (written == 0) return 0;  // nothing could be read: no error
    if (recordCount) *recordCount = written;
    return 1;
}

}  // namespace tarn
