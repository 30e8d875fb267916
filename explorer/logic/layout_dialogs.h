// The layouts dialog and the field configuration dialog as plain rules: the working copy of a
// document's field layouts, the preview's cells, the checks of a new field and the texts of
// the field list. The dialogs keep the copies; the document changes only when the layouts
// dialog's OK hands the working copy over (commitLayouts).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "explorer/logic/client_names.h"

namespace explorer {

inline constexpr int kFieldNameLimit = 127;
inline constexpr int kFieldMaskLimit = 15;
inline constexpr int kLayoutNameLimit = 127;
inline constexpr int kPreviewRows = 5;

// ---- Field configuration ------------------------------------------------------------------------

// What the field configuration dialog's controls hold when "&Add" is pressed.
struct FieldInput {
    std::string name;
    int typeItem = 0;  // item of the type list (0..10, the order of kFieldTypeTexts)
    std::string positionText;
    std::string lengthText;
    std::string widthText;
    int displayItem = 0;  // item of the display list (0 or 1)
    std::string mask;
};
// The new field, or the first check's message (name, position, length, width, then a field
// that ends beyond what a record can be edited with).
std::variant<FieldDefinition, std::string> fieldFor(const FieldInput& input);

// The two display texts offered for a type item: "NULL terminated"/"Contains NULL" for
// "String" and "Hex", "Actual data"/"From string" for the others; whether the format box is
// enabled for it.
std::vector<std::string> displayItemsFor(int typeItem);
bool formatEnabledFor(int typeItem);
// The type item of a type name (the first when none matches).
int typeItemOf(std::string_view typeName);

// The texts of a field's row: name, type, position, length, width, display, format.
std::vector<std::string> fieldRowTexts(const FieldDefinition& field);

// Swaps field `row` with its neighbour (step -1 up, +1 down). Result: the row the field moved
// to, or `row` when nothing moved (first row up, last row down, no such row).
int moveField(std::vector<FieldDefinition>& fields, int row, int step);

// ---- Layouts --------------------------------------------------------------------------------------

// The text of a preview cell of a field.
std::string previewCellText(const FieldDefinition& field);

inline constexpr const char* kLayoutNameMissingText = "You must enter a name for the new layout before continuing.";
inline constexpr const char* kLayoutDeleteMissingText = "You must select a valid layout to delete.";

// "&Edit" with the combo box's text: the layout to configure (a copy of the working layout of
// that name, or a new empty layout of that name) and whether it is new; or the message.
struct LayoutEdit {
    FieldLayout layout;
    bool isNew = false;
};
std::variant<LayoutEdit, std::string> layoutEditFor(const std::vector<FieldLayout>& working,
                                                    std::string_view comboText);
// Puts a configured layout into the working copy: appended when new, else replacing the one of
// its name.
void applyLayoutEdit(std::vector<FieldLayout>& working, const LayoutEdit& edit);
// "&Del": removes the working layout named by the combo box's text. Result: the index it had,
// -1 when none has that name; the message when the text is empty.
std::variant<int, std::string> deleteLayout(std::vector<FieldLayout>& working, std::string_view comboText);
// OK: the document's layouts become the working copy, the active layout the one named in the
// combo box (0 when none).
void commitLayouts(LayoutState& state, std::vector<FieldLayout> working, std::string_view comboText);

}  // namespace explorer
