// Index definitions and keys: the 148-byte definition record, index names, the
// key extractor (cutting a record's field and encoding it by type and
// translation mode) and the key order. Relies on the calendar rules for date
// keys; touches no file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarn32.h"

namespace tarn {

constexpr int kIndexDefinitionSize = 148;
constexpr int kIndexNameWidth = 128;  // 127 characters and the terminating zero

// Definition record offsets.
constexpr int kDefinitionName = 0;
constexpr int kDefinitionType = 128;
constexpr int kDefinitionMode = 129;
constexpr int kDefinitionDuplicates = 130;
constexpr int kDefinitionInUse = 131;
constexpr int kDefinitionPosition = 132;
constexpr int kDefinitionLength = 140;

struct IndexDefinition {
    std::string name;  // normalised, at most 127 characters
    uint8_t type = 0;
    uint8_t mode = 0;
    uint8_t duplicates = 0;
    uint8_t inUse = 1;
    int64_t position = 0;  // 1-based byte position of the field in the record
    int64_t length = 0;    // byte length of the field
};

void decodeDefinition(const uint8_t* bytes, IndexDefinition* definition);
void encodeDefinition(const IndexDefinition& definition, uint8_t* bytes);

// Upper-cases a-z and the code-page-437 letters with an upper-case partner.
uint8_t upperCaseByte(uint8_t byte);
// Trims spaces (character 32) on both sides, upper-cases and keeps at most 127
// characters.
std::string normaliseIndexName(const char* name);

// 8 for the numeric and date types, the field length for binary keys, 0 for an
// unknown type.
int64_t indexKeyWidth(const IndexDefinition& definition);
// The widest key an index may have (DBF_MAX_KEY_SIZE): dbfIndexCreate refuses a wider binary
// key, and a block whose definition claims one is damage. Keys are held in memory and copied
// into callers' buffers whole, so their width is bounded before anything is sized by it.
constexpr int64_t kMaxKeyWidth = DBF_MAX_KEY_SIZE;

// Number text as callers store it: blanks, sign, decimals, exponent (E or D),
// or an integer after "&H", "&B", "&O", "&Q" or a bare "&". Reads at most
// length bytes and stops at a zero.
struct NumberText {
    bool isInteger = false;  // a radix integer: exact in integerValue
    int64_t integerValue = 0;
    double value = 0;
};
NumberText parseNumberText(const uint8_t* text, size_t length);

// The stored key (indexKeyWidth bytes) of a record of the given length.
std::vector<uint8_t> indexExtractKey(const IndexDefinition& definition, const uint8_t* record, int64_t recordLength);
// The same into a buffer of indexKeyWidth bytes.
void extractKeyInto(const IndexDefinition& definition, const uint8_t* record, int64_t recordLength, uint8_t* key);

// Key order: <0, 0 or >0. Binary keys byte by byte, integer, currency and date
// keys as signed 64-bit values, float keys by value (-0.0 equals 0.0) with
// every NaN equal to every other NaN and above +infinity.
int compareKeys(uint8_t type, const uint8_t* a, const uint8_t* b, size_t width);

}  // namespace tarn
