// The MDI frame kit's plain logic: specs, status-bar arithmetic, texts, the remembered position
// and file-dialog set-up. Runs natively and under wine.
#include <gtest/gtest.h>

#include "winkit/logic/mdi_logic.h"

using namespace winkit;

TEST(MdiToolbarSpec, ItemsBecomeButtonsAndEmptyItemsSeparators) {
    // Items are separated by '|'. The image is the first number minus one (36 becomes 35), state
    // and style default to 4 and 0, and an empty item becomes a separator with style 1.
    std::vector<MdiToolbarButton> buttons = mdiToolbarButtons("36,100|33,101|5,120||19,130,8,2");
    ASSERT_EQ(buttons.size(), 5u);
    struct Expected {
        int image, command, state, style;
    };
    const Expected expected[] = {{35, 100, 4, 0}, {32, 101, 4, 0}, {4, 120, 4, 0}, {0, 0, 0, 1}, {18, 130, 8, 2}};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(buttons[i].image, expected[i].image);
        EXPECT_EQ(buttons[i].command, expected[i].command);
        EXPECT_EQ(buttons[i].state, expected[i].state);
        EXPECT_EQ(buttons[i].style, expected[i].style);
    }
    // An empty spec gives no buttons at all, not even a single separator.
    EXPECT_TRUE(mdiToolbarButtons("").empty());
}

TEST(MdiToolbarSpec, FieldsFollowCsvRules) {
    // Blanks before a field are dropped. A quoted field keeps any text after its closing quote up
    // to the comma, so it reads "b,c " with its trailing blank.
    EXPECT_EQ(mdiSplitFields("  a, \"b,c\" ,d"), (std::vector<std::string>{"a", "b,c ", "d"}));
    // A doubled quote inside quotes stands for a single one.
    EXPECT_EQ(mdiSplitFields("\"say \"\"hi\"\"\""), (std::vector<std::string>{"say \"hi\""}));
    // An empty line still holds one empty field.
    EXPECT_EQ(mdiSplitFields(""), (std::vector<std::string>{""}));
    // Blanks before numbers and missing fields read as 0; junk after the digits is ignored.
    std::vector<MdiToolbarButton> buttons = mdiToolbarButtons(" 3 , 7x");
    ASSERT_EQ(buttons.size(), 1u);
    // " 3 " reads as 3 and becomes image 2, "7x" reads as 7, and the missing style field reads as
    // 0.
    EXPECT_EQ(buttons[0].image, 2);
    EXPECT_EQ(buttons[0].command, 7);
    EXPECT_EQ(buttons[0].style, 0);
}

TEST(MdiStatusSpec, PartEdgesAreRoundedRunningSums) {
    struct Case {
        const char* spec;
        int width;
        std::vector<int> edges;
    };
    const Case cases[] = {
        {"Ready,50%|,100|,-1", 600, {300, 400, -1}},
        {"a,33.3%|b,33.3%|c,-1", 100, {33, 66, -1}},  // 33.3 rounds to 33 after each addition
        {"a,12.5%|b,10", 100, {13, 23}},              // 12.5 rounds half away from zero
        {"a,50%", 801, {401}},                        // 400.5
        {"|-1", 600, {}},                             // the first empty item ends the list
        {"a,10||b,20", 600, {10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        EXPECT_EQ(mdiStatusPartEdges(mdiStatusParts(c.spec), c.width), c.edges);
    }
}

TEST(MdiStatusSpec, PixelWidthsGrowWithTheDpiAndSharesFollowTheClient) {
    const std::vector<MdiStatusPart> parts = mdiStatusParts("Ready,100|,25%|,-1");
    // Pixel widths scale by dpi / 96, while percent shares stay a share of the client width. At
    // 144 DPI: 100 * 144 / 96 = 150, then 150 + 25% of 800 = 350.
    EXPECT_EQ(mdiStatusPartEdges(parts, 800, 96), (std::vector<int>{100, 300, -1}));
    EXPECT_EQ(mdiStatusPartEdges(parts, 800, 144), (std::vector<int>{150, 350, -1}));
    EXPECT_EQ(mdiStatusPartEdges(parts, 800, 192), (std::vector<int>{200, 400, -1}));
}

TEST(MdiStatusSpec, PartsCarryTextAndTooltip) {
    // The third field of an item is its tooltip, and quotes let a comma stand inside the text.
    std::vector<MdiStatusPart> parts = mdiStatusParts("Ready,50%,Help line|\"1,2\",100");
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].text, "Ready");
    EXPECT_EQ(parts[0].tooltip, "Help line");
    EXPECT_EQ(parts[1].text, "1,2");
    EXPECT_EQ(parts[1].tooltip, "");
    // Help with no text falls back to the default prompt.
    EXPECT_EQ(mdiStatusHelp(""), "For Help, press F1");
    EXPECT_EQ(mdiStatusHelp("Closes the window"), "Closes the window");
}

TEST(MdiTexts, TabTextIsTheFileNameCutAtThirtyCharacters) {
    std::string name45 = "abcdefghijklmnopqrstuvwxyz0123456789ABCDE.kvr";
    ASSERT_EQ(name45.size(), 45u);
    // The name after the last separator, '\' or '/', is kept. Past 30 characters it is cut to the
    // first 30 and "..." is added, while exactly 30 stays whole.
    EXPECT_EQ(mdiTabText("C:\\data\\sub\\" + name45), name45.substr(0, 30) + "...");
    EXPECT_EQ(mdiTabText("/mnt/x/" + name45.substr(0, 30)), name45.substr(0, 30));
    EXPECT_EQ(mdiTabText("C:\\data/mixed\\file.kvr"), "file.kvr");
    EXPECT_EQ(mdiTabText("Untitled"), "Untitled");
    // A path ending in a separator has an empty name.
    EXPECT_EQ(mdiTabText("C:\\dir\\"), "");
}

TEST(MdiTexts, WindowMenuTextsAndHelp) {
    EXPECT_EQ(mdiWindowMenuTextFor(11001, ""), "Tile &Horizontally");
    EXPECT_EQ(mdiWindowMenuTextFor(11008, ""), "-");
    // Ids from 12000 to 12008 get "&1" to "&9" and the window's name, and 12009 gets the "More
    // Windows" entry.
    EXPECT_EQ(mdiWindowMenuTextFor(12000, "C:\\a.kvr"), "&1 C:\\a.kvr");
    EXPECT_EQ(mdiWindowMenuTextFor(12008, "x"), "&9 x");
    EXPECT_EQ(mdiWindowMenuTextFor(12009, "x"), "&More Windows...");
    EXPECT_EQ(mdiWindowMenuTextFor(100, "x"), "");

    EXPECT_EQ(mdiWindowHelpText(11004), "Closes all open windows");
    EXPECT_EQ(mdiWindowHelpText(12003), "Activates this window");
    EXPECT_EQ(mdiWindowHelpText(12009), "Manages the currently open windows");
    // An id can have help that is an empty string, which differs from having no help: 100 and
    // 12010 give no value at all.
    EXPECT_EQ(mdiWindowHelpText(11009), "");
    EXPECT_FALSE(mdiWindowHelpText(100).has_value());
    EXPECT_FALSE(mdiWindowHelpText(12010).has_value());
}

TEST(MdiTexts, WindowCommandsEnableByDocumentCount) {
    const int all[] = {11000, 11001, 11002, 11003, 11004, 11005, 11006, 11007};
    for (int id : all) {
        SCOPED_TRACE(id);
        // Only 11005 and 11006 need two documents; every other window command is enabled with one.
        bool stepping = id == 11005 || id == 11006;
        EXPECT_FALSE(mdiWindowCommandEnabled(id, 0));
        EXPECT_EQ(mdiWindowCommandEnabled(id, 1), !stepping);
        EXPECT_TRUE(mdiWindowCommandEnabled(id, 2));
    }
}

TEST(MdiPlacement, ParsesFiveNumbersAndTurnsShowZeroIntoShow) {
    std::optional<MdiPlacement> p = mdiParsePlacement("10 20 810 620 3");
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(mdiFormatPlacement(*p), "10 20 810 620 3");
    // A show value of 0 is read as 5, and negative coordinates are allowed.
    EXPECT_EQ(mdiParsePlacement("-5 -8 700 500 0")->showCommand, 5);
    EXPECT_EQ(mdiParsePlacement("-5 -8 700 500 0")->left, -5);

    // Anything else falls back to the work area instead of sizing the frame from junk.
    const char* bad[] = {"",
                         "10 20 810 620",
                         "10 20 810 620 3 4",
                         "10  20 810 620 3",
                         " 10 20 810 620 3",
                         "10 20 x 620 3",
                         "810 20 10 620 3",
                         "10 20 10 620 3",
                         "10 20 810 620 99999999999"};
    for (const char* value : bad) {
        SCOPED_TRACE(value);
        EXPECT_FALSE(mdiParsePlacement(value).has_value());
    }
    MdiPlacement d = mdiDefaultPlacement(0, 0, 1280, 994);
    // The default insets the work area by 50 on each side and uses show value 5: 1280 - 50 = 1230
    // and 994 - 50 = 944.
    EXPECT_EQ(mdiFormatPlacement(d), "50 50 1230 944 5");
}

TEST(MdiPaths, SettingsFileAndAppDirectoryFromProgramPath) {
    // The file name's last dot and what follows are replaced by ".ini". A dot in a folder name
    // does not count, so "prog" just gets ".ini" added.
    EXPECT_EQ(mdiSettingsPathFor("C:\\dir\\prog.exe"), "C:\\dir\\prog.ini");
    EXPECT_EQ(mdiSettingsPathFor("C:\\my.dir\\prog"), "C:\\my.dir\\prog.ini");
    EXPECT_EQ(mdiSettingsPathFor("C:\\dir\\a.b.exe"), "C:\\dir\\a.b.ini");
    // A path this long, over 300 characters, gives an empty settings path.
    EXPECT_EQ(mdiSettingsPathFor("C:\\" + std::string(300, 'x') + ".exe"), "");
    EXPECT_EQ(mdiAppDirectoryFor("C:\\dir\\prog.exe"), "C:\\dir");
    EXPECT_EQ(mdiAppDirectoryFor("/opt/x/prog"), "/opt/x");
    // A name with no separator has no directory.
    EXPECT_EQ(mdiAppDirectoryFor("prog.exe"), "");
}

TEST(MdiCloseProtocol, AnswersMapToStopDestroyOrKeep) {
    // 2 maps to Stop, 6 and 7 to Destroy, and any other answer keeps the window open.
    EXPECT_EQ(mdiCloseAnswer(2), MdiCloseAnswer::Stop);
    EXPECT_EQ(mdiCloseAnswer(6), MdiCloseAnswer::Destroy);
    EXPECT_EQ(mdiCloseAnswer(7), MdiCloseAnswer::Destroy);
    EXPECT_EQ(mdiCloseAnswer(0), MdiCloseAnswer::KeepOpen);
    EXPECT_EQ(mdiCloseAnswer(1), MdiCloseAnswer::KeepOpen);
}

TEST(MdiFileDialog, FilterListDefaultExtensionAndDirectory) {
    MdiFileDialogSetup s = mdiFileDialogSetup("C:\\data\\db.kvr", "TarnDB (*.kvr)|*.kvr", "D:\\cwd");
    // The '|' separators become NULs, an "All Files" pair is appended, and a second NUL ends the
    // list. The explicit length of 42 keeps the embedded NULs in the comparison.
    EXPECT_EQ(s.filters, std::string("TarnDB (*.kvr)\0*.kvr\0All Files (*.*)\0*.*\0\0", 42));
    // The default extension comes from the first pattern, the text after "*.".
    EXPECT_EQ(s.defaultExtension, "kvr");
    // The start folder is the file's folder with its trailing backslash.
    EXPECT_EQ(s.initialDirectory, "C:\\data\\");
    EXPECT_EQ(s.initialFile, "C:\\data\\db.kvr");

    // A path that ends in two backslashes gives its folder with a single trailing one and no
    // initial file.
    s = mdiFileDialogSetup("C:\\data\\\\", "", "D:\\cwd");
    EXPECT_EQ(s.filters, std::string("All Files (*.*)\0*.*\0\0", 21));
    EXPECT_EQ(s.defaultExtension, "");  // "*" is no extension
    EXPECT_EQ(s.initialDirectory, "C:\\data\\");
    EXPECT_EQ(s.initialFile, "");

    // With no path the current directory is used, and a trailing backslash it already has is not
    // doubled. Only the first pattern of a ';' list gives the extension.
    s = mdiFileDialogSetup("", "Layouts|*.lyt;*.txt", "D:\\cwd\\");
    EXPECT_EQ(s.defaultExtension, "lyt");
    EXPECT_EQ(s.initialDirectory, "D:\\cwd\\");

    s = mdiFileDialogSetup("db.kvr", "Odd|x", "D:\\cwd");  // a name without folder
    // A name without a folder starts in the current directory, with a backslash added, and keeps
    // the name as the initial file.
    EXPECT_EQ(s.initialDirectory, "D:\\cwd\\");
    EXPECT_EQ(s.initialFile, "db.kvr");
    EXPECT_EQ(s.defaultExtension, "");
}

TEST(MdiAboutBox, TextAndNoticeLines) {
    EXPECT_EQ(mdiNoticeLines("one line"), 1);
    // Lines are counted by "\r\n" only, so an empty notice is one line and a bare "\n" does not
    // start a new one.
    EXPECT_EQ(mdiNoticeLines(""), 1);
    EXPECT_EQ(mdiNoticeLines("a\r\nb\r\nc"), 3);
    EXPECT_EQ(mdiNoticeLines("a\nb"), 1);
    // The about text is the name, " v" and the version, a blank line, the description, and then
    // the notice, joined by "\r\n".
    EXPECT_EQ(mdiAboutText("TarnDB Explorer", "1.05", "Explores databases", "(c) us"),
              "TarnDB Explorer v1.05\r\n\r\nExplores databases\r\n(c) us");
}
