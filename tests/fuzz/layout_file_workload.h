// One input read the way the explorer, the tool and the SQL module read a layout file: decoded,
// every field's text under the list and the editor rules, every layout as SQL columns, their
// values in a record and a value written into each. The record is the input's own bytes. A
// crash, an out-of-bounds access or an overflow (under ASan/UBSan) is the finding; broken
// invariants come back as false with a reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/field_text.h"
#include "client/keys.h"
#include "client/layout_file.h"
#include "sql/field_columns.h"

namespace tarn::fuzz {

inline bool exerciseLayoutFile(const uint8_t* data, size_t size, std::string* problem) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string_view record = bytes.substr(0, 4096);
    const client::LayoutLoadResult loaded = client::decodeLayoutFile(bytes);
    if (loaded.outcome != client::LayoutLoad::Loaded) {
        if (!loaded.state.layouts.empty() || !loaded.state.keys.empty()) {
            *problem = "a refused file left a state";
            return false;
        }
        return true;
    }
    // What was decoded encodes and decodes to itself.
    const std::string again = client::encodeLayoutFile(loaded.state);
    const client::LayoutLoadResult reloaded = client::decodeLayoutFile(again);
    if (reloaded.outcome != client::LayoutLoad::Loaded || client::encodeLayoutFile(reloaded.state) != again) {
        *problem = "a decoded state does not survive encoding: " + reloaded.problem;
        return false;
    }
    client::effectiveKeys(loaded.state);
    client::recordKey(loaded.state, 3);
    for (const client::FieldLayout& layout : loaded.state.layouts) {
        for (const client::FieldDefinition& field : layout.fields) {
            if (!client::fieldWithinLargestRecord(field)) {
                *problem = "a field outside the largest record was loaded";
                return false;
            }
            client::fieldValueText(field, record, client::FieldRules::List);
            client::fieldValueText(field, record, client::FieldRules::Editor);
        }
        std::vector<sql::Column> columns;
        std::string keys, columnProblem;
        if (!sql::columnsFromLayoutFile(bytes, "fuzz.lyt", layout.name, &columns, &keys, &columnProblem)) {
            *problem = "a loaded layout gives no columns: " + columnProblem;
            return false;
        }
        const int64_t end = sql::columnsEnd(columns);
        if (end < 0 || end > client::kLargestLayoutRecord) {
            *problem = "the columns end outside the largest record";
            return false;
        }
        sql::Value values[4];
        values[0].type = sql::ValueType::Integer;
        values[0].integer = -1;
        values[1].type = sql::ValueType::Real;
        values[1].real = 12.5;
        values[2].type = sql::ValueType::Text;
        values[2].bytes = "1e3";
        values[3].type = sql::ValueType::Blob;
        values[3].bytes = std::string(3, '\0');
        for (const sql::Column& column : columns) {
            sql::columnValue(column, record);
            // Building a record of many megabytes would slow every run: fields that far out are
            // written only where the module refuses them.
            const int64_t columnEnd = column.position - 1 + column.length;
            if (columnEnd > (int64_t{1} << 16) && columnEnd <= sql::kLargestBuiltRecord) continue;
            for (const sql::Value& value : values) {
                std::string built(record);
                std::string refused;
                if (sql::storeColumnValue(column, value, &built, &refused) && value.type != sql::ValueType::Null &&
                    column.kind != sql::FieldKind::Unknown &&
                    static_cast<int64_t>(built.size()) < column.position - 1 + column.length) {
                    *problem = "a stored value did not reach its field";
                    return false;
                }
            }
        }
    }
    return true;
}

}  // namespace tarn::fuzz
