// The in-memory dialog template as the system reads it: dialogs built from it are created for
// real under wine, with captions of both parities (so items need padding or not), with and
// without a font, and with items named by atom and by class name; the windows report back.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "dialog_template.h"

namespace {

INT_PTR CALLBACK quietProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

std::string textOf(HWND window) {
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

std::string classOf(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

struct Case {
    const char* caption;
    const char* fontFace;  // nullptr: the system font
};

TEST(DialogTemplate, DialogsBuiltFromItShowEveryItemAsWritten) {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    // The header before the caption is 11 WORDs, so "" and "Ab" leave the first item on a DWORD and
    // "A" and "Abc" need a padding WORD; the font's size and face shift it again.
    const std::vector<Case> cases = {{"", nullptr},           {"A", nullptr},         {"Ab", nullptr},
                                     {"Abc", "MS Shell Dlg"}, {"Ab", "MS Shell Dlg"}, {"Abcd", "Tahoma"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("caption \"") + c.caption + "\" font " + (c.fontFace ? c.fontFace : "none"));
        winkit::DialogTemplate dialog(WS_POPUP | WS_CAPTION, 0, 200, 100, c.caption, {8, c.fontFace});
        dialog.item(WS_VISIBLE | SS_LEFT, 0, 5, 5, 100, 10, 101, winkit::kDialogStaticClass, "Odd");
        dialog.item(WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 5, 20, 50, 14, 102, winkit::kDialogButtonClass, "Even");
        dialog.item(PBS_SMOOTH, 0, 5, 40, 100, 10, 103, PROGRESS_CLASSA, "");
        dialog.item(WS_VISIBLE | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, 5, 55, 100, 12, 104, winkit::kDialogEditClass,
                    "last");
        EXPECT_EQ(dialog.get()->cdit, 4);

        HWND window = CreateDialogIndirectParamA(GetModuleHandleA(nullptr), dialog.get(), nullptr, quietProc, 0);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(textOf(window), c.caption);
        const auto font = reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0));
        if (c.fontFace) {
            LOGFONTA logical = {};
            ASSERT_NE(font, nullptr);
            GetObjectA(font, sizeof logical, &logical);
            EXPECT_STREQ(logical.lfFaceName, c.fontFace);
        } else {
            EXPECT_EQ(font, nullptr);
        }

        struct Expected {
            int id;
            const char* className;
            const char* text;
            bool visible;
        };
        const Expected items[] = {{101, "Static", "Odd", true},
                                  {102, "Button", "Even", true},
                                  {103, PROGRESS_CLASSA, "", false},
                                  {104, "Edit", "last", true}};
        for (const Expected& item : items) {
            HWND child = GetDlgItem(window, item.id);
            ASSERT_NE(child, nullptr) << item.id;
            EXPECT_STRCASEEQ(classOf(child).c_str(), item.className);
            EXPECT_EQ(textOf(child), item.text);
            EXPECT_TRUE(GetWindowLongA(child, GWL_STYLE) & WS_CHILD);
            EXPECT_EQ((GetWindowLongA(child, GWL_STYLE) & WS_VISIBLE) != 0, item.visible) << item.id;
        }
        EXPECT_TRUE(GetWindowLongA(GetDlgItem(window, 104), GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
        int children = 0;
        for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) ++children;
        EXPECT_EQ(children, 4);
        DestroyWindow(window);
    }
}

}  // namespace
