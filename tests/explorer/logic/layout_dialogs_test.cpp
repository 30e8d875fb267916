// Field configuration checks and texts, and the layouts dialog's working copy.
#include <gtest/gtest.h>

#include "explorer/logic/layout_dialogs.h"

using namespace explorer;

// The checks run in a fixed order and only the first failure is reported, so the blank-name case
// is refused for its name even though its position, length and width are also invalid.
TEST(FieldConfiguration, ChecksComeInOrderAndBuildTheField) {
    struct Case {
        const char* name;
        const char* position;
        const char* length;
        const char* width;
        const char* message;  // nullptr: accepted
    };
    // The accepted case expects position "0.6" to become 1 and length "1.5" to become 2, while
    // position "0.4" is refused, so fractional text is not simply cut off.
    const Case cases[] = {
        {"", "0", "0", "0", "You must enter a name for the field. It cannot be left blank."},
        {"A", "0.4", "0", "0", "The position field must be a 1-based value."},
        {"A", "1", "-3", "0", "The length field must be a 1-based value."},
        {"A", "1", "1", "0", "The width field must be a 1-based value."},
        {"A", "1", "99999999999", "10", "The field must end within the first"},
        {"A", "67108864", "2", "10", "The field must end within the first"},
        {"A", "0.6", "1.5", "80", nullptr},
    };
    for (const Case& c : cases) {
        // The arguments are name, type item, position, length and width texts, display item and
        // mask; type item 4 is expected to give LONG.
        auto result = fieldFor({c.name, 4, c.position, c.length, c.width, 1, "0.00"});
        if (c.message) {
            ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.message;
            // rfind with start 0 is a prefix test, needed because the end-of-field message goes on
            // past "within the first".
            EXPECT_EQ(std::get<std::string>(result).rfind(c.message, 0), 0u) << std::get<std::string>(result);
        } else {
            ASSERT_TRUE(std::holds_alternative<FieldDefinition>(result));
            const FieldDefinition& f = std::get<FieldDefinition>(result);
            EXPECT_EQ(f.typeName, "LONG");
            EXPECT_EQ(f.position, 1);
            EXPECT_EQ(f.length, 2);
            EXPECT_EQ(f.width, 80);
            EXPECT_EQ(f.display, 1);
            EXPECT_EQ(f.mask, "0.00");
        }
    }
    // Text types take no mask; long names and masks are cut to their fields.
    auto text = std::get<FieldDefinition>(fieldFor({std::string(200, 'n'), 10, "1", "1", "1", 0, "0.00"}));
    // Type item 10 gives HEX, and its mask is dropped even though "0.00" was passed.
    EXPECT_EQ(text.typeName, "HEX");
    // A 200-character name comes back cut to 127 characters.
    EXPECT_EQ(text.name.size(), 127u);
    EXPECT_EQ(text.mask, "");
    // Type item 7 (CURRENCY, see typeItemOf below) keeps its mask, but a 20-character mask is cut
    // to 15.
    EXPECT_EQ(std::get<FieldDefinition>(fieldFor({"x", 7, "1", "1", "1", 0, std::string(20, '0')})).mask.size(), 15u);
}

// Items 0 and 10 get the NULL-handling choices and item 3 gets the number choices; an unknown type
// name falls back to item 0.
TEST(FieldConfiguration, TypeDependentControlsRowTextsAndMoves) {
    EXPECT_EQ(displayItemsFor(0), (std::vector<std::string>{"NULL terminated", "Contains NULL"}));
    EXPECT_EQ(displayItemsFor(10), (std::vector<std::string>{"NULL terminated", "Contains NULL"}));
    EXPECT_EQ(displayItemsFor(3), (std::vector<std::string>{"Actual data", "From string"}));
    EXPECT_FALSE(formatEnabledFor(0));
    EXPECT_TRUE(formatEnabledFor(9));
    EXPECT_EQ(typeItemOf("CURRENCY"), 7);
    EXPECT_EQ(typeItemOf("nonsense"), 0);

    // The aggregate order is type, name, mask, position, length, width and display, while the row
    // shows name, type, position, length, width, display text and mask.
    FieldDefinition s{"STRING", "Name", "", 3, 8, 120, 1};
    EXPECT_EQ(fieldRowTexts(s), (std::vector<std::string>{"Name", "STRING", "3", "8", "120", "With NULL", ""}));
    FieldDefinition n{"QUAD", "Total", "0.00", 11, 8, 60, 0};
    // Display 0 on a number type reads "Actual data", where display 1 on STRING reads "With NULL".
    EXPECT_EQ(fieldRowTexts(n)[5], "Actual data");

    // moveField returns the row's new index; a move past either end changes nothing and returns
    // the same index.
    std::vector<FieldDefinition> fields{s, n};
    EXPECT_EQ(moveField(fields, 0, -1), 0);  // first row up: nothing
    EXPECT_EQ(moveField(fields, 1, +1), 1);  // last row down: nothing
    EXPECT_EQ(fields[0].name, "Name");
    EXPECT_EQ(moveField(fields, 1, -1), 0);
    EXPECT_EQ(fields[0].name, "Total");
}

// Each known type previews a fixed sample shaped by the mask, such as BYTE under "000" giving
// "099"; an unknown type gives an empty cell.
TEST(LayoutsDialog, PreviewCells) {
    struct Case {
        const char* type;
        const char* mask;
        const char* expected;
    };
    const Case cases[] = {
        {"STRING", "", "-String Data-"}, {"HEX", "", "01 02 03 04 05 "}, {"BYTE", "000", "099"}, {"QUAD", "", "99"},
        {"DOUBLE", "0.00", "100.00"},    {"SINGLE", "", "99.99999"},     {"ODD", "", ""},
    };
    for (const Case& c : cases) {
        FieldDefinition f;
        f.typeName = c.type;
        f.mask = c.mask;
        EXPECT_EQ(previewCellText(f), c.expected) << c.type;
    }
}

TEST(LayoutsDialog, WorkingCopyEditDeleteAndCommit) {
    LayoutState document;
    document.layouts = {{"Orders", {}}, {"Stock", {}}};
    // activeLayout counts from 1, so 2 is "Stock"; the last commit shows 0 means none.
    document.activeLayout = 2;
    // All dialog edits go to this copy, and the document changes only in commitLayouts.
    std::vector<FieldLayout> working = document.layouts;

    // Names are trimmed first, so a name of only spaces counts as missing.
    EXPECT_EQ(std::get<std::string>(layoutEditFor(working, "   ")), kLayoutNameMissingText);
    // An existing layout is found without regard to case and edited as a copy.
    auto existing = std::get<LayoutEdit>(layoutEditFor(working, "  ORDERS "));
    EXPECT_FALSE(existing.isNew);
    EXPECT_EQ(existing.layout.name, "Orders");
    // LayoutEdit holds its own copy of the layout, so this push leaves working untouched until
    // applyLayoutEdit.
    existing.layout.fields.push_back(FieldDefinition{"STRING", "Id", "", 1, 4, 50, 0});
    EXPECT_TRUE(working[0].fields.empty());
    // An existing layout is replaced in place, so the count stays 2.
    applyLayoutEdit(working, existing);
    EXPECT_EQ(working.size(), 2u);
    EXPECT_EQ(working[0].fields.size(), 1u);
    // A new one keeps the case typed.
    auto fresh = std::get<LayoutEdit>(layoutEditFor(working, "Invoices"));
    EXPECT_TRUE(fresh.isNew);
    applyLayoutEdit(working, fresh);
    EXPECT_EQ(working.back().name, "Invoices");

    // An empty name gives a message, an unknown name gives -1, and a found name gives its index
    // from 0, matched without regard to case.
    EXPECT_EQ(std::get<std::string>(deleteLayout(working, "")), kLayoutDeleteMissingText);
    EXPECT_EQ(std::get<int>(deleteLayout(working, "nothing")), -1);
    EXPECT_EQ(std::get<int>(deleteLayout(working, "stock")), 1);
    EXPECT_EQ(working.size(), 2u);
    // Until OK the document is untouched.
    EXPECT_EQ(document.layouts.size(), 2u);
    EXPECT_EQ(document.layouts[1].name, "Stock");

    // The active layout is found again by name, ignoring case: "invoices" matches "Invoices", now
    // second of {Orders, Invoices}, so it stays 2.
    commitLayouts(document, working, "invoices");
    EXPECT_EQ(document.layouts.size(), 2u);
    EXPECT_EQ(document.activeLayout, 2);
    // The active layout deleted: none is active.
    commitLayouts(document, document.layouts, "");
    EXPECT_EQ(document.activeLayout, 0);
}
