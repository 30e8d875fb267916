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

// What the cell editor does with a buffer: at most length - 1 characters come back.
std::string typed(const EditBuffer& buffer, const std::string& text) {
    return text.substr(0, std::min(text.size(), buffer.length - 1));
}

}  // namespace

TEST(RecordEdit, WithoutLayoutTheWholeRecordOfAtLeast5192BytesIsEdited) {
    std::string data;
    EditBuffer buffer = beginValueEdit(data, nullptr, 0);
    ASSERT_EQ(buffer.outcome, EditBuffer::Outcome::Buffer);
    EXPECT_EQ(buffer.length, 5192u);
    EXPECT_EQ(finishValueEdit(data, nullptr, 0, typed(buffer, "abc")), "");
    ASSERT_TRUE(completeRecord(data, nullptr));
    EXPECT_EQ(data, "abc" + std::string(5189, '\0'));

    // A longer record is offered whole and keeps its length; a shorter text leaves no old tail.
    std::string longer(6000, 'x');
    buffer = beginValueEdit(longer, nullptr, 0);
    EXPECT_EQ(buffer.length, 6000u);
    EXPECT_EQ(buffer.text, std::string(6000, 'x'));
    EXPECT_EQ(finishValueEdit(longer, nullptr, 0, "yz"), "");
    EXPECT_EQ(longer, "yz" + std::string(5998, '\0'));
    EXPECT_EQ(beginValueEdit(longer, nullptr, 1).outcome, EditBuffer::Outcome::NotEditable);
}

TEST(RecordEdit, RecordsThatAreNotTextAreShownInHexAndNotEditedWithoutLayout) {
    const std::string cases[] = {std::string("Carrow\0Fisheries", 16), std::string("\xEB\x03 ED", 5),
                                 std::string("a\x01z", 3)};
    for (const std::string& record : cases) {
        EXPECT_FALSE(showsAsText(record));
        std::string data = record;
        EXPECT_EQ(beginValueEdit(data, nullptr, 0).outcome, EditBuffer::Outcome::BinaryRefused);
        EXPECT_EQ(data, record);  // not extended either
        const auto rows = editorRows(record, nullptr);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].value.substr(0, 6), hexText(record.substr(0, 2)));
    }
    // Text with trailing NULs (as the editor itself writes) and with line breaks is text.
    EXPECT_TRUE(showsAsText(std::string("Aberdeen\0\0\0", 11)));
    EXPECT_TRUE(showsAsText("two\r\nlines\tand a tab \xE9"));
    // Through a layout the same record is edited field by field.
    FieldLayout layout{"L", {field("STRING", "Name", 8, 9)}};
    std::string data = cases[0];
    EXPECT_EQ(beginValueEdit(data, &layout, 0).text, "Fisheries");
}

TEST(RecordEdit, LayoutFieldsExtendTheRecordToTheirLastByteAndClearTheirTail) {
    FieldLayout layout{"Orders",
                       {field("STRING", "Name", 1, 10), field("STRING", "Code", 15, 6), field("HEX", "Raw", 3, 2)}};
    std::string data;
    EditBuffer buffer = beginValueEdit(data, &layout, 0);
    ASSERT_EQ(buffer.outcome, EditBuffer::Outcome::Buffer);
    EXPECT_EQ(data.size(), 20u);
    EXPECT_EQ(finishValueEdit(data, &layout, 0, typed(buffer, "Jo")), "");
    ASSERT_TRUE(completeRecord(data, &layout));
    EXPECT_EQ(data, std::string("Jo") + std::string(18, '\0'));

    // Typed text is cut to length - 1 characters and a NUL.
    buffer = beginValueEdit(data, &layout, 1);
    EXPECT_EQ(buffer.length, 6u);
    EXPECT_EQ(finishValueEdit(data, &layout, 1, typed(buffer, "ABCDEFGH")), "");
    EXPECT_EQ(data.substr(14), std::string("ABCDE") + '\0');
    // A shorter value clears the rest of the field: no old tail for indexes and searches.
    buffer = beginValueEdit(data, &layout, 1);
    EXPECT_EQ(buffer.text, "ABCDE");
    EXPECT_EQ(finishValueEdit(data, &layout, 1, "AB"), "");
    EXPECT_EQ(data.substr(14), std::string("AB") + std::string(4, '\0'));

    EXPECT_EQ(beginValueEdit(data, &layout, 2).outcome, EditBuffer::Outcome::HexRefused);
    EXPECT_EQ(beginValueEdit(data, &layout, 3).outcome, EditBuffer::Outcome::NotEditable);

    // An unedited new record through a layout is still written to the layout's end.
    std::string untouched;
    ASSERT_TRUE(completeRecord(untouched, &layout));
    EXPECT_EQ(untouched.size(), 20u);
}

TEST(RecordEdit, ActualDataNumbersAreStoredInTheFieldsTypeAndWidth) {
    struct Case {
        const char* type;
        int64_t length;
        const char* text;
        const char* bytes;  // hex of the field after the edit; nullptr: refused
        const char* refusal = "";
    };
    const Case cases[] = {
        {"LONG", 4, "1019", "FB 03 00 00 "},
        {"LONG", 4, " -2 ", "FE FF FF FF "},
        {"LONG", 4, "2147483648", nullptr, "does not fit"},
        {"LONG", 4, "12abc", nullptr, "is not a number"},
        {"LONG", 4, "1.5", nullptr, "does not fit"},
        {"LONG", 4, "", "00 00 00 00 "},
        {"BYTE", 1, "255", "FF "},
        {"BYTE", 1, "-1", nullptr, "does not fit"},
        {"WORD", 2, "65,535", "FF FF "},
        {"INTEGER", 2, "-32768", "00 80 "},
        {"DWORD", 4, "4294967295", "FF FF FF FF "},
        {"QUAD", 8, "-9223372036854775808", "00 00 00 00 00 00 00 80 "},
        {"QUAD", 8, "9223372036854775808", nullptr, "does not fit"},
        {"CURRENCY", 8, "1234.5", "A8 5E BC 00 00 00 00 00 "},
        {"CURRENCY", 8, "0.00001", nullptr, "does not fit"},
        {"DOUBLE", 8, "1234.5", "00 00 00 00 00 4A 93 40 "},
        {"SINGLE", 4, "1e39", nullptr, "does not fit"},
        {"SINGLE", 4, "0.5", "00 00 00 3F "},
        {"LONG", 2, "300", "2C 01 "},  // a field shorter than its type keeps what fits
        {"LONG", 2, "70000", nullptr, "holds only 2 bytes"},
    };
    for (const Case& c : cases) {
        FieldLayout layout{"L", {field(c.type, "Value", 2, c.length)}};
        std::string data(1 + static_cast<size_t>(c.length), '\x55');
        const std::string before = data;
        const EditBuffer buffer = beginValueEdit(data, &layout, 0);
        ASSERT_EQ(buffer.outcome, EditBuffer::Outcome::Buffer);
        const std::string refused = finishValueEdit(data, &layout, 0, c.text);
        if (c.bytes) {
            EXPECT_EQ(refused, "") << c.type << " " << c.text;
            EXPECT_EQ(hexText(data.substr(1)), c.bytes) << c.type << " " << c.text;
            EXPECT_EQ(data[0], '\x55');
        } else {
            EXPECT_NE(refused.find(c.refusal), std::string::npos) << c.type << " " << c.text << ": " << refused;
            EXPECT_NE(refused.find("Value"), std::string::npos);
            EXPECT_EQ(data, before);
        }
    }
    // The value is offered as its plain number, whatever the mask; "From string" keeps characters.
    FieldDefinition balance = field("CURRENCY", "Balance", 1, 8);
    balance.mask = "#,##0.00";
    FieldLayout layout{"L", {balance, field("LONG", "Text", 9, 6, 1)}};
    std::string data;
    ASSERT_EQ(finishValueEdit(data, &layout, 0, "x"), "");  // not begun: nothing happens
    beginValueEdit(data, &layout, 0);
    ASSERT_EQ(finishValueEdit(data, &layout, 0, "1234567.8"), "");
    EXPECT_EQ(beginValueEdit(data, &layout, 0).text, "1234567.8");
    ASSERT_EQ(finishValueEdit(data, &layout, 1, "1019"), "");
    EXPECT_EQ(data.substr(8), std::string("1019\0\0", 6));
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
    auto plain = editorRows(std::string("AB\0\0", 4), nullptr);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].field, "Data Field");
    EXPECT_EQ(plain[0].value, "AB");
    // Bytes after a NUL cannot be shown as characters: the whole record in hex.
    plain = editorRows(record, nullptr);
    EXPECT_EQ(plain[0].field, "Data Field (hex)");
    EXPECT_EQ(plain[0].value, "41 42 00 43 44 2A 00 ");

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
    // The engine refuses a key with a space: the editor says so first.
    RecordEditorInput spaced;
    spaced.recordNumberText = "1";
    spaced.recordCount = 1;
    spaced.key = "two words";
    auto refused = recordWriteFor(spaced);
    ASSERT_TRUE(std::holds_alternative<std::string>(refused));
    EXPECT_EQ(std::get<std::string>(refused), kKeyWithSpaceText);
    EXPECT_EQ(savedRecordText(7), "The data was saved successfully at record number #7");
}
