// Record editor rules: rows, edit buffers, the record written and the write's values.
#include "explorer/logic/record_edit.h"

#include <algorithm>

#include "explorer/logic/dialog_checks.h"
#include "explorer/logic/client_names.h"

namespace explorer {

std::string layoutTooLargeText() {
    return "The fields of this layout reach beyond " + std::to_string(kLargestEditedRecord) +
           " bytes, so records cannot be edited through it. Please check the layout's field positions and lengths.";
}

int64_t layoutEnd(const FieldLayout& layout) {
    int64_t end = 0;
    for (const FieldDefinition& field : layout.fields) {
        if (field.position < 1 || field.length < 1) continue;
        // Saturating: a hostile layout file must not overflow the sum.
        const int64_t last = field.position > INT64_MAX - field.length ? INT64_MAX : field.position + field.length - 1;
        end = std::max(end, last);
    }
    return end;
}

std::vector<EditorRow> editorRows(std::string_view data, const FieldLayout* layout) {
    std::vector<EditorRow> rows;
    if (!layout) {
        rows.push_back({"Data Field", std::string(data.substr(0, data.find('\0')))});
        return rows;
    }
    for (const FieldDefinition& field : layout->fields) {
        rows.push_back({field.name, fieldValueText(field, data, FieldRules::Editor)});
    }
    return rows;
}

namespace {

bool extendTo(std::string& data, int64_t size) {
    if (size > kLargestEditedRecord) return false;
    if (static_cast<int64_t>(data.size()) < size) data.resize(static_cast<size_t>(size), '\0');
    return true;
}

}  // namespace

EditBuffer beginValueEdit(std::string& data, const FieldLayout* layout, int row) {
    EditBuffer buffer;
    if (!layout) {
        if (row != 0) return buffer;
        if (!extendTo(data, kUnstructuredEditSize)) return buffer;
        buffer.outcome = EditBuffer::Outcome::Buffer;
        buffer.offset = 0;
        buffer.length = data.size();
        return buffer;
    }
    if (row < 0 || row >= static_cast<int>(layout->fields.size())) return buffer;
    const FieldDefinition& field = layout->fields[static_cast<size_t>(row)];
    if (field.typeName == "HEX") {
        buffer.outcome = EditBuffer::Outcome::HexRefused;
        return buffer;
    }
    if (field.position < 1 || field.length < 1) return buffer;
    if (!extendTo(data, layoutEnd(*layout))) {
        buffer.outcome = EditBuffer::Outcome::TooLarge;
        return buffer;
    }
    buffer.outcome = EditBuffer::Outcome::Buffer;
    buffer.offset = static_cast<size_t>(field.position - 1);
    buffer.length = static_cast<size_t>(field.length);
    return buffer;
}

bool completeRecord(std::string& data, const FieldLayout* layout) {
    if (!layout) return true;
    return extendTo(data, layoutEnd(*layout));
}

std::variant<RecordWrite, std::string> recordWriteFor(const RecordEditorInput& input) {
    RecordWrite write;
    if (input.adding) {
        write.record = roundedNumber(input.recordNumberText);
        // Numbers beyond the next free one would be appended anyway, and those below 1 name no
        // record: both are typing mistakes rather than a place to write.
        if (write.record < 1 || write.record > input.recordCount + 1) {
            return std::to_string(write.record) + " is not a valid record number. Please enter a number from 1 to " +
                   std::to_string(input.recordCount + 1) + ".";
        }
    } else {
        write.record = input.editedRecord;
    }
    write.insert = input.insert ? 1 : 0;
    write.key = input.key;
    write.compression = 0;
    for (int i = 0; i < 3; ++i) {
        if (input.compressionText == kCompressionNames[i]) write.compression = i;
    }
    return write;
}

std::string savedRecordText(int64_t record) {
    return "The data was saved successfully at record number #" + std::to_string(record);
}

}  // namespace explorer
