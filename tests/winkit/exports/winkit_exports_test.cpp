// This program links the window kit the way kvrexplore does (winkit_exporting: built with
// WINKIT_EXPORTS, linked whole, undecorated names) and proves that the dock-bar and menu
// functions are exported from the program under their plain names and can be called through
// the addresses GetProcAddress finds, with the standard calling convention.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "winkit/coolmenu.h"
#include "winkit/dockbar.h"

namespace {

// GetModuleHandleA(nullptr) is the running program itself, so the name is looked up in the
// program's own export table. It returns null when the name is not exported.
FARPROC exported(const char* name) { return GetProcAddress(GetModuleHandleA(nullptr), name); }

// The second parameter only fixes the function-pointer type by deduction, and its value is unused.
// FARPROC is cast through void* to that type.
template <typename Function>
Function exportedAs(const char* name, Function) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(exported(name)));
}

}  // namespace

// Each exported address must equal the address the linker resolved directly, so the export leads
// to the function itself.
TEST(WinkitExports, ProgramExportsEveryDockAndMenuFunctionByPlainName) {
    struct Export {
        const char* name;
        void* function;
    };
    const Export exports[] = {
        {"dckInitialize", reinterpret_cast<void*>(&dckInitialize)},
        {"dckCreate", reinterpret_cast<void*>(&dckCreate)},
        {"dckAlign", reinterpret_cast<void*>(&dckAlign)},
        {"dckClient", reinterpret_cast<void*>(&dckClient)},
        {"dckIndexFromID", reinterpret_cast<void*>(&dckIndexFromID)},
        {"dckAdd", reinterpret_cast<void*>(&dckAdd)},
        {"CoolMenu_SetColorScheme", reinterpret_cast<void*>(&CoolMenu_SetColorScheme)},
        {"CoolMenu_ColorSchemeName", reinterpret_cast<void*>(&CoolMenu_ColorSchemeName)},
        {"CoolMenu_SetOptions", reinterpret_cast<void*>(&CoolMenu_SetOptions)},
        {"CoolMenu_AddSubMenu", reinterpret_cast<void*>(&CoolMenu_AddSubMenu)},
        {"CoolMenu_InitOwnerDraw", reinterpret_cast<void*>(&CoolMenu_InitOwnerDraw)},
        {"CoolMenu_RegisterWindow", reinterpret_cast<void*>(&CoolMenu_RegisterWindow)},
        {"CoolMenu_UnregisterWindow", reinterpret_cast<void*>(&CoolMenu_UnregisterWindow)},
    };
    for (const Export& e : exports) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(reinterpret_cast<void*>(exported(e.name)), e.function);
    }
    // Decorated names are not what callers look up.
    EXPECT_EQ(exported("dckCreate@12"), nullptr);
    EXPECT_EQ(exported("_dckCreate@12"), nullptr);
}

TEST(WinkitExports, MenuFunctionsWorkThroughTheirExportedAddresses) {
    auto schemeName = exportedAs("CoolMenu_ColorSchemeName", &CoolMenu_ColorSchemeName);
    auto setScheme = exportedAs("CoolMenu_SetColorScheme", &CoolMenu_SetColorScheme);
    auto addSubMenu = exportedAs("CoolMenu_AddSubMenu", &CoolMenu_AddSubMenu);
    auto initOwnerDraw = exportedAs("CoolMenu_InitOwnerDraw", &CoolMenu_InitOwnerDraw);
    // Stops before any call if a lookup returned null.
    ASSERT_TRUE(schemeName && setScheme && addSubMenu && initOwnerDraw);

    char name[16] = {};
    // Scheme 1 writes "Royale" and returns 6, its length. Index 6 is past the six schemes and
    // returns 0.
    EXPECT_EQ(schemeName(1, name), 6);
    EXPECT_STREQ(name, "Royale");
    EXPECT_EQ(schemeName(6, name), 0);
    EXPECT_TRUE(setScheme("metal"));
    EXPECT_FALSE(setScheme("no such scheme"));

    HMENU bar = CreateMenu();
    HMENU popup = CreatePopupMenu();
    AppendMenuA(popup, MF_STRING, 100, "&New");
    // The popup is attached to the bar. Turning owner-draw on for the bar must reach the popup's
    // item 100, which is checked through MFT_OWNERDRAW.
    EXPECT_TRUE(addSubMenu(bar, popup, -1, 7, MFT_STRING));
    initOwnerDraw(bar, FALSE, FALSE);
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE;
    GetMenuItemInfoA(popup, 100, FALSE, &info);
    EXPECT_TRUE(info.fType & MFT_OWNERDRAW);
    // DestroyMenu on the bar also destroys the popup attached to it.
    DestroyMenu(bar);
}

TEST(WinkitExports, DockFunctionsWorkThroughTheirExportedAddresses) {
    auto initialize = exportedAs("dckInitialize", &dckInitialize);
    auto create = exportedAs("dckCreate", &dckCreate);
    auto add = exportedAs("dckAdd", &dckAdd);
    auto indexFromId = exportedAs("dckIndexFromID", &dckIndexFromID);
    auto align = exportedAs("dckAlign", &dckAlign);
    auto client = exportedAs("dckClient", &dckClient);
    ASSERT_TRUE(initialize && create && add && indexFromId && align && client);

    // The kit is initialised with 0 before any bar is created, and called with 1 after the parent
    // is destroyed.
    ASSERT_EQ(initialize(0), 1);
    HWND parent =
        CreateWindowExA(0, "STATIC", "parent", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(parent);
    HWND bar = create(parent, 77, 0);
    ASSERT_TRUE(bar);
    // For a child window the HMENU argument is its control ID, so the band carries ID 55.
    // indexFromId finds it at index 0 and gives -1 for an unknown ID or a null bar.
    HWND band = CreateWindowExA(0, "BUTTON", "band", WS_CHILD | WS_VISIBLE, 0, 0, 60, 20, parent,
                                reinterpret_cast<HMENU>(55), nullptr, nullptr);
    EXPECT_EQ(add(bar, band, "Band", 60, 20), 1);
    EXPECT_EQ(indexFromId(bar, 55), 0);
    EXPECT_EQ(indexFromId(bar, 56), -1);
    EXPECT_EQ(indexFromId(nullptr, 55), -1);
    align(bar);
    RECT free{};
    client(bar, &free);
    RECT whole;
    GetClientRect(parent, &whole);
    RECT barRect;
    GetWindowRect(bar, &barRect);
    // After align, the free client area begins below the bar and still reaches the parent's bottom
    // edge.
    EXPECT_EQ(free.top, barRect.bottom - barRect.top);  // the top bar takes its height
    EXPECT_EQ(free.bottom, whole.bottom);
    DestroyWindow(parent);
    EXPECT_NE(initialize(1), 0);
}
