// The typed columns of a field layout: a layout file's field layout becomes SQL columns, and a
// record's bytes become (and are built from) their values. The only code of the SQL extension
// that reads layout files or field texts; it relies on the client library's layout codec for both.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::sql {

enum class ValueType { Null, Integer, Real, Text, Blob };

// A column value, without SQLite's types so that the rules stay plain and testable.
struct Value {
    ValueType type = ValueType::Null;
    int64_t integer = 0;
    double real = 0;
    std::string bytes;  // Text and Blob
};

// How a field's bytes hold its value.
enum class FieldKind {
    String,    // characters: the value the explorer shows
    Hex,       // bytes (a blob)
    Unsigned,  // BYTE, WORD, DWORD
    Signed,    // INTEGER, LONG, QUAD
    Currency,  // signed 64-bit count of ten-thousandths, a real in SQL
    Single,
    Double,
    Unknown,  // a type name this system does not know: always NULL
};

struct Column {
    std::string name;      // as the layout names the field
    std::string typeName;  // "STRING", "LONG", ...
    FieldKind kind = FieldKind::Unknown;
    ValueType type = ValueType::Null;  // the SQL type of the column
    int width = 0;                     // bytes of the numeric types
    int32_t display = 0;               // 0 actual data / NULL terminated, 1 from string / with NULL
    int64_t position = 1;
    int64_t length = 0;
};

// The SQL declared type of a column: INTEGER, REAL, TEXT or BLOB (Unknown: no type).
const char* declaredType(const Column& column);

// Reads the layout file and takes the field layout named (the file's active one when the name
// is empty) as columns, and the layout file's decryption keys (as the engine takes them: the key
// of record n is the n-th of several separated by blanks) into *keys. False with *problem set
// (words for the user) when the file cannot be read, is no layout file or is damaged, or has no
// such layout.
bool loadColumns(const std::string& layoutPath, const std::string& layoutName, std::vector<Column>* columns,
                 std::string* keys, std::string* problem);

// loadColumns over a layout file's bytes already read (layoutPath only names it in *problem).
bool columnsFromLayoutFile(std::string_view bytes, const std::string& layoutPath, const std::string& layoutName,
                           std::vector<Column>* columns, std::string* keys, std::string* problem);

// A layout file larger than this is refused unread (real ones are a few kilobytes).
inline constexpr uintmax_t kLargestLayoutFile = 16u << 20;

// The column's value in a record: the value the explorer's list shows, typed.
Value columnValue(const Column& column, std::string_view record);

// Writes a value into the column's bytes of a record (the record grows with NUL bytes to reach
// them): numbers of "Actual data" fields as their bytes, of "From string" fields as text,
// strings cut to the field (a NULL-terminated one keeps its last byte for the NUL). A NULL
// value writes the field's empty value: zero bytes (empty text, 0, 0.0, an empty blob). False
// with *problem set when the value does not fit.
bool storeColumnValue(const Column& column, const Value& value, std::string* record, std::string* problem);

// The last byte any column covers (largest position + length - 1); 0 without columns.
int64_t columnsEnd(const std::vector<Column>& columns);

// The largest record built from column values.
inline constexpr int64_t kLargestBuiltRecord = 64LL << 20;

}  // namespace tarn::sql
