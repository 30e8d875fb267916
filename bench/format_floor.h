// The byte movement the file format forces on a delete and on a key insert, done with bare
// pread/pwrite on a file of its own: record numbers are positions in the record table and every
// index is one sorted array of (key, record number) entries, so a delete shifts the table tail
// and rewrites every index with one entry gone and the numbers above it lowered, and an insert
// in the middle of an index shifts its tail. No engine operation can move fewer bytes; the
// benchmarks print each engine figure beside this floor.
// Journaled, the floor adds what any rollback journal must do: before a page is first changed in
// an operation, its original bytes (with the page's number, and the file's length at the start)
// go to a side file in one write, taken from the bytes the operation has just read where it has
// them; the side file is emptied when the operation ends.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench_support.h"

namespace bench {

class FormatFloor {
public:
    // A file laid out like a store of `count` records with a record table and one index per
    // entry size (key width + 8), each sized for `capacity` entries; index entry i holds
    // record i. journaled: every operation keeps a rollback journal (path + "-journal").
    FormatFloor(const std::string& path, int64_t count, int64_t capacity, std::vector<int64_t> entrySizes,
                bool journaled = false)
        : entrySizes_(std::move(entrySizes)), count_(count) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        if (fd_ < 0) fail("floor file");
        path_ = path;
        int64_t at = 0;
        tableAt_ = at;
        at += capacity * 8;
        for (int64_t size : entrySizes_) {
            indexAt_.push_back(at);
            at += capacity * size;
        }
        end_ = at;
        std::vector<uint8_t> table(static_cast<size_t>(count * 8));
        for (int64_t i = 0; i < count; ++i) put(&table[static_cast<size_t>(i * 8)], end_ + 1 + i * kBlock);
        writeAt(tableAt_, table.data(), table.size());
        for (size_t k = 0; k < entrySizes_.size(); ++k) {
            const int64_t size = entrySizes_[k];
            std::vector<uint8_t> entries(static_cast<size_t>(count * size));
            for (int64_t i = 0; i < count; ++i) put(&entries[static_cast<size_t>(i * size + size - 8)], i + 1);
            writeAt(indexAt_[k], entries.data(), entries.size());
        }
        std::vector<uint8_t> blocks(static_cast<size_t>(count * kBlock), 'r');
        writeAt(end_, blocks.data(), blocks.size());
        end_ += count * kBlock;
        if (journaled) {
            journalPath_ = path + "-journal";
            journalFd_ = ::open(journalPath_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
            if (journalFd_ < 0) fail("floor journal");
        }
    }
    ~FormatFloor() {
        ::close(fd_);
        ::unlink(path_.c_str());
        if (journalFd_ >= 0) {
            ::close(journalFd_);
            ::unlink(journalPath_.c_str());
        }
    }
    FormatFloor(const FormatFloor&) = delete;
    FormatFloor& operator=(const FormatFloor&) = delete;

    // Deleting record n (1..count): the table entries above it move down one slot (the last one
    // becomes zero), and each index is read, loses the record's entry, has the numbers above n
    // lowered and is written back.
    void erase(int64_t n) {
        const size_t tail = static_cast<size_t>((count_ - n) * 8);
        buffer_.assign(tail + 8, 0);
        readAt(tableAt_ + n * 8, buffer_.data(), tail);
        journal(tableAt_ + n * 8, tableAt_ + (n - 1) * 8, tableAt_ + count_ * 8);
        writeAt(tableAt_ + (n - 1) * 8, buffer_.data(), tail + 8);
        for (size_t k = 0; k < entrySizes_.size(); ++k) {
            const int64_t size = entrySizes_[k];
            buffer_.resize(static_cast<size_t>(count_ * size));
            readAt(indexAt_[k], buffer_.data(), buffer_.size());
            journal(indexAt_[k], indexAt_[k], indexAt_[k] + count_ * size);
            uint8_t* out = buffer_.data();
            for (const uint8_t* in = buffer_.data(); in < buffer_.data() + buffer_.size(); in += size) {
                int64_t record = get(in + size - 8);
                if (record == n) continue;
                if (out != in) std::memmove(out, in, static_cast<size_t>(size));
                if (record > n) put(out + size - 8, record - 1);
                out += size;
            }
            std::memset(out, 0, static_cast<size_t>(size));
            writeAt(indexAt_[k], buffer_.data(), buffer_.size());
        }
        --count_;
        commit();
    }

    // Appending a record whose key takes entry `place` (1..count + 1) in every index: each index
    // tail from there moves up one entry and the new entry is written, then the record's block
    // goes to the end of the file and its table entry after the last.
    void append(int64_t place) {
        for (size_t k = 0; k < entrySizes_.size(); ++k) {
            const int64_t size = entrySizes_[k];
            const int64_t at = indexAt_[k] + (place - 1) * size;
            buffer_.resize(static_cast<size_t>((count_ - place + 1) * size));
            if (!buffer_.empty()) readAt(at, buffer_.data(), buffer_.size());
            journal(at, at, at + static_cast<int64_t>(buffer_.size()) + size);
            if (!buffer_.empty()) writeAt(at + size, buffer_.data(), buffer_.size());
            std::vector<uint8_t> entry(static_cast<size_t>(size), 'k');
            put(&entry[static_cast<size_t>(size - 8)], count_ + 1);
            writeAt(at, entry.data(), entry.size());
        }
        uint8_t block[kBlock];
        std::memset(block, 'r', sizeof block);
        buffer_.clear();
        journal(end_, end_, end_ + kBlock);
        writeAt(end_, block, sizeof block);
        uint8_t entry[8];
        put(entry, end_ + 1);
        journal(0, tableAt_ + count_ * 8, tableAt_ + count_ * 8 + 8);
        writeAt(tableAt_ + count_ * 8, entry, 8);
        end_ += kBlock;
        ++count_;
        commit();
    }

private:
    static constexpr int64_t kBlock = 118;  // an 18-byte block header and a 100-byte record
    static constexpr int64_t kPage = 4096;
    static constexpr int64_t kRecordHeader = 16;  // the page's number and room for a checksum
    static constexpr int64_t kJournalHeader = 64;

    // Before bytes [first, last) change: the pages among them not yet saved in this operation
    // go to the journal in one write, their original bytes taken from buffer_ (just read from
    // `bufferAt`) where it holds the whole page and read from the file otherwise.
    void journal(int64_t bufferAt, int64_t first, int64_t last) {
        if (journalFd_ < 0) return;
        records_.clear();
        if (!started_) {
            originalEnd_ = end_;
            records_.assign(kJournalHeader, 0);
            put(records_.data(), originalEnd_);
        }
        const int64_t bufferEnd = bufferAt + static_cast<int64_t>(buffer_.size());
        for (int64_t page = first / kPage; page * kPage < std::min(last, originalEnd_); ++page) {
            if (!saved_.insert(page).second) continue;
            const size_t at = records_.size();
            records_.resize(at + kRecordHeader + kPage, 0);
            put(&records_[at], page);
            uint8_t* bytes = &records_[at + kRecordHeader];
            const int64_t start = page * kPage, valid = std::min(kPage, originalEnd_ - start);
            if (start >= bufferAt && start + valid <= bufferEnd)
                std::memcpy(bytes, &buffer_[static_cast<size_t>(start - bufferAt)], static_cast<size_t>(valid));
            else
                readAt(start, bytes, static_cast<size_t>(valid));
        }
        if (records_.empty()) return;
        if (::pwrite(journalFd_, records_.data(), records_.size(), journalEnd_) !=
            static_cast<ssize_t>(records_.size()))
            fail("floor journal write");
        journalEnd_ += static_cast<int64_t>(records_.size());
        started_ = true;
    }
    // The operation is complete: the journal is emptied.
    void commit() {
        if (!started_) return;
        if (::ftruncate(journalFd_, 0) != 0) fail("floor journal truncate");
        started_ = false;
        journalEnd_ = 0;
        saved_.clear();
    }

    static void put(uint8_t* at, int64_t value) { std::memcpy(at, &value, 8); }
    static int64_t get(const uint8_t* at) {
        int64_t value;
        std::memcpy(&value, at, 8);
        return value;
    }
    void readAt(int64_t offset, void* data, size_t length) {
        if (::pread(fd_, data, length, offset) != static_cast<ssize_t>(length)) fail("floor read");
    }
    void writeAt(int64_t offset, const void* data, size_t length) {
        if (::pwrite(fd_, data, length, offset) != static_cast<ssize_t>(length)) fail("floor write");
    }

    int fd_ = -1;
    std::string path_;
    std::vector<int64_t> entrySizes_;
    std::vector<int64_t> indexAt_;
    int64_t tableAt_ = 0, end_ = 0, count_ = 0;
    std::vector<uint8_t> buffer_;

    int journalFd_ = -1;
    std::string journalPath_;
    bool started_ = false;
    int64_t originalEnd_ = 0, journalEnd_ = 0;
    std::unordered_set<int64_t> saved_;
    std::vector<uint8_t> records_;
};

}  // namespace bench
