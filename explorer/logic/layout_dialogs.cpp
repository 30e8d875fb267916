// Working copies of field layouts, preview cells and the field configuration's checks.
#include "explorer/logic/layout_dialogs.h"

#include <cctype>
#include <utility>

#include "explorer/logic/dialog_checks.h"
#include "explorer/logic/client_names.h"
#include "explorer/logic/record_edit.h"

namespace explorer {
namespace {

// Item numbers in the type list: 0 and 10 are the only types edited as characters, and 11 is the
// item count, used to bound a typed item and to scan kFieldTypeNames.
constexpr int kStringItem = 0;
constexpr int kHexItem = 10;
constexpr int kTypeItems = 11;

bool isTextType(int typeItem) { return typeItem == kStringItem || typeItem == kHexItem; }

// Compares names case-insensitively, byte by byte, after a length check. The result is the index
// of the first match or -1, so "Orders" finds a layout stored as "ORDERS" and "Order" finds
// neither.
int findIn(const std::vector<FieldLayout>& layouts, std::string_view name) {
    for (size_t i = 0; i < layouts.size(); ++i) {
        const std::string& candidate = layouts[i].name;
        if (candidate.size() != name.size()) continue;
        bool same = true;
        for (size_t k = 0; k < name.size() && same; ++k) {
            same = std::tolower(static_cast<unsigned char>(candidate[k])) ==
                   std::tolower(static_cast<unsigned char>(name[k]));
        }
        if (same) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

// ---- Field configuration ------------------------------------------------------------------------

std::variant<FieldDefinition, std::string> fieldFor(const FieldInput& input) {
    FieldDefinition field;
    // The name is cut to 127 characters before the blank check, and it is not trimmed, so a name
    // of only spaces passes.
    field.name = input.name.substr(0, kFieldNameLimit);
    if (field.name.empty()) return std::string("You must enter a name for the field. It cannot be left blank.");
    field.position = roundedNumber(input.positionText);
    if (field.position < 1) return std::string("The position field must be a 1-based value.");
    field.length = roundedNumber(input.lengthText);
    if (field.length < 1) return std::string("The length field must be a 1-based value.");
    field.width = roundedNumber32(input.widthText);
    if (field.width < 1) return std::string("The width field must be a 1-based value.");
    // Written as a subtraction so that position + length cannot overflow. With the limit written
    // N, a field of length 4 may start at most at N - 3, where it ends on byte N. Checking the
    // length first keeps N - length + 1 from ever being below 1.
    if (field.length > kLargestEditedRecord || field.position > kLargestEditedRecord - field.length + 1) {
        return "The field must end within the first " + std::to_string(kLargestEditedRecord) +
               " bytes of the record. Please check its position and length.";
    }
    // Any item outside 0..10 is taken as item 0.
    const int typeItem = input.typeItem >= 0 && input.typeItem < kTypeItems ? input.typeItem : 0;
    // The type name is the first word of the type's text, in upper case.
    std::string text = kFieldTypeTexts[typeItem];
    // When the text has no space, npos makes substr keep the whole text.
    field.typeName = text.substr(0, text.find(' '));
    for (char& c : field.typeName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The two text types never keep a mask. The others keep at most its first 15 characters.
    field.mask = isTextType(typeItem) ? std::string() : input.mask.substr(0, kFieldMaskLimit);
    // Any display item other than 1 is stored as 0.
    field.display = input.displayItem == 1 ? 1 : 0;
    return field;
}

std::vector<std::string> displayItemsFor(int typeItem) {
    if (isTextType(typeItem)) return {"NULL terminated", "Contains NULL"};
    return {"Actual data", "From string"};
}

bool formatEnabledFor(int typeItem) { return !isTextType(typeItem); }

// An exact, case-sensitive match against kFieldTypeNames. An unknown name gives item 0, the same
// fallback fieldFor uses.
int typeItemOf(std::string_view typeName) {
    for (int i = 0; i < kTypeItems; ++i) {
        if (typeName == kFieldTypeNames[i]) return i;
    }
    return 0;
}

std::vector<std::string> fieldRowTexts(const FieldDefinition& field) {
    // Chooses the display texts by the stored type name, not by type item, so it works on fields
    // read back from a layout.
    const bool text = field.typeName == "STRING" || field.typeName == "HEX";
    std::string display;
    if (text) {
        display = field.display ? "With NULL" : "NULL terminated";
    } else {
        display = field.display ? "From string" : "Actual data";
    }
    return {field.name,
            field.typeName,
            std::to_string(field.position),
            std::to_string(field.length),
            std::to_string(field.width),
            display,
            field.mask};
}

// Both ends are checked. With 3 fields, row 2 and step +1 gives target 3, which is out of range,
// so 2 comes back unchanged. Row 1 and step -1 swaps rows 0 and 1 and returns 0.
int moveField(std::vector<FieldDefinition>& fields, int row, int step) {
    const int target = row + step;
    if (row < 0 || row >= static_cast<int>(fields.size()) || target < 0 || target >= static_cast<int>(fields.size())) {
        return row;
    }
    std::swap(fields[static_cast<size_t>(row)], fields[static_cast<size_t>(target)]);
    return target;
}

// ---- Layouts --------------------------------------------------------------------------------------

std::string previewCellText(const FieldDefinition& field) {
    const std::string& type = field.typeName;
    if (type == "STRING") return "-String Data-";
    // The preview shows fixed sample values: five set bytes for HEX, and 99 or 99.99999 passed
    // through the field's mask for numbers. Any other type name gives an empty cell.
    if (type == "HEX") return hexText(std::string_view("\x01\x02\x03\x04\x05", 5));
    if (type == "BYTE" || type == "INTEGER" || type == "WORD" || type == "LONG" || type == "DWORD" || type == "QUAD") {
        return formatInteger(99, field.mask);
    }
    if (type == "CURRENCY" || type == "SINGLE" || type == "DOUBLE") return formatNumber(99.99999, field.mask);
    return "";
}

std::variant<LayoutEdit, std::string> layoutEditFor(const std::vector<FieldLayout>& working,
                                                    std::string_view comboText) {
    // Trimmed, then cut to 127 characters. Because findIn ignores case, typing "orders" edits a
    // stored "Orders", and the copy keeps the stored spelling.
    const std::string name = trimmedText(comboText).substr(0, kLayoutNameLimit);
    if (name.empty()) return std::string(kLayoutNameMissingText);
    LayoutEdit edit;
    const int found = findIn(working, name);
    if (found >= 0) {
        edit.layout = working[static_cast<size_t>(found)];
    } else {
        edit.layout.name = name;
        edit.isNew = true;
    }
    return edit;
}

void applyLayoutEdit(std::vector<FieldLayout>& working, const LayoutEdit& edit) {
    const int found = findIn(working, edit.layout.name);
    // A new edit is appended even if a layout of that name now exists. Otherwise the first
    // case-insensitive match is replaced.
    if (edit.isNew || found < 0) {
        working.push_back(edit.layout);
    } else {
        working[static_cast<size_t>(found)] = edit.layout;
    }
}

std::variant<int, std::string> deleteLayout(std::vector<FieldLayout>& working, std::string_view comboText) {
    // An unknown name erases nothing and gives -1.
    const std::string name = trimmedText(comboText);
    if (name.empty()) return std::string(kLayoutDeleteMissingText);
    const int found = findIn(working, name);
    if (found >= 0) working.erase(working.begin() + found);
    return found;
}

void commitLayouts(LayoutState& state, std::vector<FieldLayout> working, std::string_view comboText) {
    state.layouts = std::move(working);
    const int found = findIn(state.layouts, trimmedText(comboText));
    // The active layout is 1-based so that 0 can mean none. A combo naming the third layout gives
    // 3.
    state.activeLayout = found >= 0 ? found + 1 : 0;
}

}  // namespace explorer
