// Which indexes of a file can serve a column of its field layout, and the stored keys that bound
// a constraint on that column. A column is served only where key order follows the column's
// value order, so walking the index between two keys visits every row the constraint keeps
// (SQLite checks the constraint again on each row). Plain functions over plain data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "field_columns.h"

namespace tarn::sql {

// An index definition as the engine enumerates it.
struct IndexInfo {
    std::string name;
    int type = 0;  // DBFIDX_*
    int mode = 0;  // translation mode
    bool duplicates = false;
    int64_t position = 0;
    int64_t length = 0;
};

// Decodes the 148-byte definition record that dbfIndexEnum hands out.
IndexInfo indexInfoFromDefinition(const uint8_t* definition);

// How the stored keys of a serving index compare.
enum class KeyOrder { Bytes, Signed64, Double };

struct IndexPlan {
    size_t column = 0;  // into the layout's columns
    IndexInfo index;
    KeyOrder order = KeyOrder::Bytes;
    size_t keyWidth = 8;
    // Key order is not the value order (upper-cased text, negative numbers of narrow signed
    // fields after the positive ones): only equality and some one-sided ranges, no ORDER BY.
    bool followsOrder = true;
    bool equalityOnly = false;
};

// Every (column, index) pair where the index serves the column: the same position, and a key
// that is the column's value itself (raw numbers of the same width, doubles, the bytes of a
// NULL-terminated string over the same length).
std::vector<IndexPlan> indexPlans(const std::vector<Column>& columns, const std::vector<IndexInfo>& indexes);

enum class Bound {
    Open,    // no limit on this side (the value gives none)
    At,      // the key given
    Nothing  // no entry can match
};

// The keys that rows satisfying a constraint on the column can have: column >= value (Lower),
// column <= value (Upper) or column = value (Equal). Each end Open, At its key, or Nothing.
enum class Side { Lower, Upper, Equal };
struct KeyLimits {
    Bound low = Bound::Open, high = Bound::Open;
    std::string lowKey, highKey;
};
KeyLimits keyLimits(const IndexPlan& plan, const Column& column, const Value& value, Side side);

// <0, 0, >0 as the key order of the index compares two stored keys.
int compareKeys(KeyOrder order, const uint8_t* a, const uint8_t* b, size_t width);

}  // namespace tarn::sql
