// The record editor's rows, edit buffers, written record and write values.
#include <gtest/gtest.h>

#include <cstring>

#include "explorer/logic/record_edit.h"

using namespace explorer;

namespace {

FieldDefinition field(const char* type, const char* name, int64_t position, int64_t length, int display = 0) {
    FieldDefinition f;
    f.typeName = type;
    f.name = name;
    f.position = position;
    f.length = length;
    f.display = display;
    return f;
}

// What the cell editor does with a buffer: at most length - 1 characters, then a NUL byte.
void typeInto(std::string& data, const EditBuffer& buffer, const std::string& text) {
    const size_t count = std::min(text.size(), buffer.length - 1);
    std::memcpy(data.data() + buffer.offset, text.data(), count);
    data[buffer.offset + count] = '\0';
}

}  // namespace

TEST(RecordEdit, WithoutLayoutTheWholeRecordOfAtLeast5192BytesIsEdited) {
    std::string data;
    EditBuffer buffer = beginValueEdit(data, nullptr, 0);
    ASSERT_EQ(buffer.outcome, EditBuffer::Outcome::Buffer);
    EXPECT_EQ(buffer.offset, 0u);
    EXPECT_EQ(buffer.length, 5192u);
    typeInto(data, buffer, "abc");
    ASSERT_TRUE(completeRecord(data, nullptr));
    EXPECT_EQ(data, "abc" + std::string(5189, '\0'));

    // A longer record is offered whole and keeps its length.
    std::string longer(6000, 'x');
    buffer = beginValueEdit(longer, nullptr, 0);
    EXPECT_EQ(buffer.length, 6000u);
    EXPECT_EQ(beginValueEdit(longer, nullptr, 1).outcome, EditBuffer::Outcome::NotEditable);
}

TEST(RecordEdit, LayoutFieldsExtendTheRecordToTheirLastByte) {
    FieldLayout layout{"Orders",
                       {field("STRING", "Name", 1, 10), field("STRING", "Code", 15, 6), field("HEX", "Raw", 3, 2)}};
    std::string data;
    EditBuffer buffer = beginValueEdit(data, &layout, 0);
    ASSERT_EQ(buffer.outcome, EditBuffer::Outcome::Buffer);
    EXPECT_EQ(data.size(), 20u);
    typeInto(data, buffer, "Jo");
    ASSERT_TRUE(completeRecord(data, &layout));
    EXPECT_EQ(data, std::string("Jo") + std::string(18, '\0'));

    // Typed text is cut to length - 1 characters and a NUL.
    buffer = beginValueEdit(data, &layout, 1);
    EXPECT_EQ(buffer.offset, 14u);
    EXPECT_EQ(buffer.length, 6u);
    typeInto(data, buffer, "ABCDEFGH");
    EXPECT_EQ(data.substr(14), std::string("ABCDE") + '\0');

    EXPECT_EQ(beginValueEdit(data, &layout, 2).outcome, EditBuffer::Outcome::HexRefused);
    EXPECT_EQ(beginValueEdit(data, &layout, 3).outcome, EditBuffer::Outcome::NotEditable);

    // An unedited new record through a layout is still written to the layout's end.
    std::string untouched;
    ASSERT_TRUE(completeRecord(untouched, &layout));
    EXPECT_EQ(untouched.size(), 20u);
}

TEST(RecordEdit, HostileLayoutIsRefusedInsteadOfAllocated) {
    FieldLayout layout{"Bad", {field("STRING", "Far", INT64_MAX - 2, INT64_MAX)}};
    EXPECT_EQ(layoutEnd(layout), INT64_MAX);
    std::string data = "keep";
    EXPECT_EQ(beginValueEdit(data, &layout, 0).outcome, EditBuffer::Outcome::TooLarge);
    EXPECT_FALSE(completeRecord(data, &layout));
    EXPECT_EQ(data, "keep");
    // Fields with nonsense positions cover nothing.
    EXPECT_EQ(layoutEnd(FieldLayout{"Odd", {field("STRING", "A", 0, 5), field("STRING", "B", 4, -1)}}), 0);
}

TEST(RecordEdit, RowsShowTheRecordThroughTheLayout) {
    std::string record("AB\0CD", 5);
    record += std::string("\x2A\x00", 2);
    auto plain = editorRows(record, nullptr);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].field, "Data Field");
    EXPECT_EQ(plain[0].value, "AB");

    FieldLayout layout{"L", {field("STRING", "Text", 1, 5, 1), field("WORD", "Count", 6, 2)}};
    auto rows = editorRows(record, &layout);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].field, "Text");
    EXPECT_EQ(rows[0].value, "AB<0>CD");
    EXPECT_EQ(rows[1].value, "42");
}

TEST(RecordEdit, WriteValuesAndRecordNumberChecks) {
    struct Case {
        bool adding;
        const char* number;
        bool insert;
        const char* compression;
        int64_t record;  // expected; 0 = a message
        int32_t method;
    };
    const Case cases[] = {
        {true, "4", false, "DBF_COMPRESS_NONE", 4, 0},  // count + 1: append
        {true, "2.6", true, "DBF_COMPRESS_RLE", 3, 1},  // rounded
        {true, "1", false, "DBF_COMPRESS_LZW", 1, 2},    {true, "0", false, "DBF_COMPRESS_NONE", 0, 0},
        {true, "5", false, "DBF_COMPRESS_NONE", 0, 0},   {true, "abc", false, "DBF_COMPRESS_NONE", 0, 0},
        {false, "999", false, "DBF_COMPRESS_RLE", 2, 1},  // editing keeps the record's number
    };
    for (const Case& c : cases) {
        RecordEditorInput input;
        input.adding = c.adding;
        input.editedRecord = 2;
        input.recordCount = 3;
        input.recordNumberText = c.number;
        input.insert = c.insert;
        input.key = "secret";
        input.compressionText = c.compression;
        auto result = recordWriteFor(input);
        if (c.record == 0) {
            ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.number;
            EXPECT_NE(std::get<std::string>(result).find("is not a valid record number"), std::string::npos);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<RecordWrite>(result)) << c.number;
        const RecordWrite& write = std::get<RecordWrite>(result);
        EXPECT_EQ(write.record, c.record) << c.number;
        EXPECT_EQ(write.insert, c.insert ? 1 : 0);
        EXPECT_EQ(write.compression, c.method);
        EXPECT_EQ(write.key, "secret");
    }
    EXPECT_EQ(savedRecordText(7), "The data was saved successfully at record number #7");
}
