// Named header fields over raw file bytes: little-endian reads and in-place writes.
#include "raw_header.h"

#include "test_support.h"

namespace tarn::test {

// Bytes are read low first, so 34 12 in a width-2 field gives 0x1234, and bytes.at throws if the
// field runs past the end.
int64_t headerField(const std::vector<uint8_t>& bytes, HeaderField field) {
    uint64_t value = 0;
    for (int i = field.width - 1; i >= 0; --i) value = (value << 8) | bytes.at(static_cast<size_t>(field.offset + i));
    return static_cast<int64_t>(value);
}

void setHeaderField(std::vector<uint8_t>& bytes, HeaderField field, int64_t value) {
    for (int i = 0; i < field.width; ++i)
        bytes.at(static_cast<size_t>(field.offset + i)) = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
}

int64_t headerField(const std::string& path, HeaderField field) { return headerField(readFile(path), field); }

// The buffer is just long enough to reach the field, and only the field's width bytes are written
// at its offset.
void patchHeaderField(const std::string& path, HeaderField field, int64_t value) {
    std::vector<uint8_t> bytes(static_cast<size_t>(field.offset + field.width));
    setHeaderField(bytes, field, value);
    patchFile(path, field.offset, std::vector<uint8_t>(bytes.begin() + field.offset, bytes.end()));
}

size_t recordEntryOffset(const std::vector<uint8_t>& bytes, int64_t record) {
    // Header positions count from 1, hence the -1, and entries take 8 bytes each, so with the
    // table at position 101, record 3's entry starts at 116.
    return static_cast<size_t>(headerField(bytes, field::recordTablePosition) - 1 + 8 * (record - 1));
}

size_t recordBlockOffset(const std::vector<uint8_t>& bytes, int64_t record) {
    // The entry holds the 1-based position of the record's block.
    return static_cast<size_t>(le64(bytes, recordEntryOffset(bytes, record)) - 1);
}

}  // namespace tarn::test
