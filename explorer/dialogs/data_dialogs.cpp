// "Edit Decryption Keys", "Edit User-data Area" and "Settings": the document's keys, the
// database's user-data area and the program's settings file.
#include <windows.h>

#include <commdlg.h>

#include <algorithm>

#include "explorer/dialogs/document_bridge.h"
#include "explorer/dialogs/property_sheet.h"
#include "explorer/dialogs/tool_dialogs.h"
#include "explorer/explorer.h"
#include "explorer/logic/dialog_checks.h"
#include "explorer/logic/record_edit.h"
#include "winkit/mdi.h"

namespace explorer {
namespace {

// Label of the check box 102 on the decryption keys page.
constexpr const char* kExtendedCharactersText = "Enable e&xtended characters (ie. <0> is ASCII code 0)";

}  // namespace

// Shows the document's key list and its extended-characters flag, and on OK writes both back into
// the document's layout state. The page's controls are key box 100, red note 101 and check box
// 102.
void runDecryptionKeys(Document& document) {
    HBRUSH noBrush = nullptr;
    Sheet sheet;
    sheet.document = &document;
    sheet.init = [&](Sheet& s) {
        const LayoutState& layout = bridge::layoutOf(document);
        // A limit of 0 lifts the edit control's default text limit, so long key lists fit.
        SendDlgItemMessageA(s.page, 100, EM_LIMITTEXT, 0, 0);
        setControlText(s.page, 100, layout.keys);
        setChecked(s.page, 102, layout.extendedCharacters != 0);
    };
    sheet.message = [&](Sheet& s, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
        // Only the note label 101 is coloured. Every other message goes to the sheet's default
        // handling.
        if (message != WM_CTLCOLORSTATIC || reinterpret_cast<HWND>(lParam) != GetDlgItem(s.page, 101)) return false;
        // The note in red on the page's own background.
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, RGB(255, 0, 0));
        SetBkMode(dc, TRANSPARENT);
        // The returned brush paints the label's background, so it matches the page's button-face
        // colour.
        result = reinterpret_cast<LRESULT>(noBrush ? noBrush : GetSysColorBrush(COLOR_BTNFACE));
        return true;
    };
    sheet.ok = [&](Sheet& s) {
        LayoutState& layout = bridge::layoutOf(document);
        // The check box is stored as 1 or 0.
        layout.extendedCharacters = isChecked(s.page, 102) ? 1 : 0;
        layout.keys = keysFromDialogText(controlText(s.page, 100));
        // The document is marked modified before the refresh, so the changed keys count as an
        // unsaved change. The lists are then rebuilt with the new keys.
        bridge::markModified(document);
        bridge::requestRefresh(document);
        return true;
    };
    const std::vector<Control> page = {
        {ControlKind::Label, "&Key list (enter each key on it's own line):", -1, 1, 1, 212, 12},
        {ControlKind::MultiLineBox, "", 100, 1, 15, 212, 80},
        {ControlKind::Label, kKeysNoteText, 101, 1, 97, 212, 35},
        {ControlKind::CheckBox, kExtendedCharactersText, 102, 1, 126, 212, 12},
    };
    runPropertySheet(nullptr, "Edit Decryption Keys", 198, page, sheet);
}

// Reads the database's user-data area, shows it for editing in box 100, and writes the box's text
// back on OK.
void runUserDataDialog(Document& document) {
    DBFHANDLE handle = bridge::handleOf(document);
    int64_t length = 0;
    dbfClearError();
    // A null buffer only asks for the area's length, which lands in `length`.
    dbfGetUserData(handle, nullptr, &length);
    // When the engine reports an error, errorBox shows it and nothing more is done.
    if (errorBox()) return;
    // Areas longer than kLargestEditedRecord are refused before any buffer is allocated.
    if (length > kLargestEditedRecord) {
        messageBox("The user-data area (" + std::to_string(length) + " bytes) is too large to be edited here.");
        return;
    }
    std::string stored;
    // Another user may replace the data meanwhile: a buffer it outgrew is refused (error 12,
    // with the new length) and the read is tried again with that size.
    for (int attempt = 1; length > 0; ++attempt) {
        stored.assign(static_cast<size_t>(length), '\0');
        int64_t size = length;
        dbfClearError();
        if (dbfGetUserData(handle, stored.data(), &size) && dbfGetError() == 0) {
            // Keeps only the bytes the engine says it wrote, clamped to the buffer. For example,
            // size 10 in a 16-byte buffer keeps 10 bytes.
            stored.resize(static_cast<size_t>(std::clamp<int64_t>(size, 0, length)));
            break;
        }
        // A retry needs a larger reported size that is still within the edit limit. For example, a
        // 100-byte buffer with a reported size of 140 is tried again with 140 bytes. Any other
        // failure ends the dialog.
        if (attempt < 4 && dbfGetError() == DBFERR_NOMEMORY && size > length && size <= kLargestEditedRecord) {
            length = size;
            continue;
        }
        if (!errorBox()) messageBox("The user-data area could not be read.");
        return;
    }
    std::string shown;
    Sheet sheet;
    sheet.document = &document;
    sheet.init = [&](Sheet& s) {
        SendDlgItemMessageA(s.page, 100, EM_LIMITTEXT, 0, 0);
        setControlText(s.page, 100, stored);
        // What the box holds may be less than the data (it stops at a NUL byte).
        shown = controlText(s.page, 100);
    };
    sheet.ok = [&](Sheet& s) {
        const std::string text = controlText(s.page, 100);
        // The user-data view is made current before any write, whatever the write decision turns
        // out to be.
        bridge::showView(document, bridge::View::UserData);
        // userDataWriteFor compares the read data, what the box first showed and the edited text.
        // Nothing closes without writing. Confirm asks first, and a refusal keeps the sheet open.
        switch (userDataWriteFor(stored, shown, text)) {
            case UserDataWrite::Nothing:
                return true;
            case UserDataWrite::Confirm:
                if (!confirm(kUserDataReplaceQuestion, s.dialog)) return false;
                break;
            case UserDataWrite::Write:
                break;
        }
        dbfClearError();
        // The whole edited text is written, replacing the area.
        if (!dbfSetUserData(handle, text.data(), static_cast<int64_t>(text.size())) || dbfGetError() != 0) {
            if (!errorBox(s.dialog))
                messageBox("The user-data area could not be written.", MB_ICONINFORMATION, s.dialog);
            // A failed write refuses the OK, so the edit is not lost.
            return false;
        }
        return true;
    };
    const std::vector<Control> page = {
        {ControlKind::Label, "&User-data:", -1, 1, 1, 200, 12},
        {ControlKind::MultiLineBox, "", 100, 1, 15, 212, 80},
    };
    runPropertySheet(nullptr, "Edit User-data Area", 160, page, sheet);
}

// ---- Settings ---------------------------------------------------------------------------------------

void runSettingsDialog() {
    // Reads the settings file at settingsPath, lets the user change its interface, startup and
    // help-file entries, and writes them all back on OK.
    const std::string path = settingsPath();
    LOGFONTA font{};
    // The font starts as the MDI interface font, or the stock ANSI_VAR_FONT when none is set. A
    // font stored in the settings file then takes its place.
    HFONT inUse = mdiSettings().font ? mdiSettings().font : static_cast<HFONT>(GetStockObject(ANSI_VAR_FONT));
    GetObjectA(inUse, sizeof font, &font);
    LOGFONTA stored{};
    if (GetPrivateProfileStructA(kSectionSettings, kKeyInterfaceFont, &stored, sizeof stored, path.c_str()))
        font = stored;
    // Index 0 is the background colour and index 1 the text colour. Swatch id 105 + index shows
    // each one.
    COLORREF colours[2] = {
        static_cast<COLORREF>(readSettingInt(kSectionSettings, kKeyBackColor, kDefaultBackColor)),  // swatch 105
        static_cast<COLORREF>(readSettingInt(kSectionSettings, kKeyTextColor, kDefaultTextColor)),  // swatch 106
    };
    HBRUSH brushes[2] = {nullptr, nullptr};
    // The colour chooser's custom colours are shared by both swatches, but only while this dialog
    // is open.
    COLORREF custom[16] = {};
    // Replaces one swatch's brush with one in its current colour, deleting the old brush first.
    auto renewBrush = [&](int which) {
        if (brushes[which]) DeleteObject(brushes[which]);
        brushes[which] = CreateSolidBrush(colours[which]);
    };
    renewBrush(0);
    renewBrush(1);

    Sheet sheet;
    sheet.init = [&](Sheet& s) {
        setChecked(s.page, 100, readSettingInt(kSectionSettings, kKeyShowSplash, kDefaultShowSplash) != 0);
        setChecked(s.page, 101, readSettingInt(kSectionSettings, kKeyReloadFile, kDefaultReloadFile) != 0);
        setChecked(s.page, 102, readSettingInt(kSectionSettings, kKeyMaxChild, kDefaultMaxChild) != 0);
        setControlText(s.page, 103, font.lfFaceName);
        // One character of the path buffer is kept for the terminating NUL.
        SendDlgItemMessageA(s.page, 107, EM_LIMITTEXT, kPathBufferSize - 1, 0);
        setControlText(s.page, 107, readSetting(kSectionSettings, kKeyTarnHelp));
    };
    sheet.message = [&](Sheet& s, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
        if (message == WM_CTLCOLORSTATIC) {
            for (int which = 0; which < 2; ++which) {
                if (reinterpret_cast<HWND>(lParam) == GetDlgItem(s.page, 105 + which)) {
                    // The swatch is painted with its colour's brush.
                    result = reinterpret_cast<LRESULT>(brushes[which]);
                    return true;
                }
            }
            return false;
        }
        if (message != WM_COMMAND) return false;
        const int id = LOWORD(wParam);
        if (id == 104) {
            CHOOSEFONTA choose{};
            choose.lStructSize = sizeof choose;
            choose.hwndOwner = s.dialog;
            // The chooser edits `font` in place and starts from it (CF_INITTOLOGFONTSTRUCT). Only
            // the face name is shown in label 103.
            choose.lpLogFont = &font;
            choose.Flags = CF_SCREENFONTS | CF_PRINTERFONTS | CF_INITTOLOGFONTSTRUCT | CF_EFFECTS;
            if (ChooseFontA(&choose)) setControlText(s.page, 103, font.lfFaceName);
            return true;
        }
        // Swatches react only to clicks (STN_CLICKED).
        if ((id == 105 || id == 106) && HIWORD(wParam) == STN_CLICKED) {
            const int which = id - 105;
            CHOOSECOLORA choose{};
            choose.lStructSize = sizeof choose;
            choose.hwndOwner = s.dialog;
            choose.rgbResult = colours[which];
            choose.lpCustColors = custom;
            choose.Flags = CC_RGBINIT;
            if (ChooseColorA(&choose)) {
                colours[which] = choose.rgbResult;
                renewBrush(which);
                // Invalidating the swatch makes it repaint through WM_CTLCOLORSTATIC with the new
                // brush.
                InvalidateRect(GetDlgItem(s.page, id), nullptr, TRUE);
            }
            return true;
        }
        if (id == 108) {
            // The file dialog starts from the path in box 107. An empty result (cancelled) leaves
            // the box as it was.
            const std::string chosen = mdiFileDialog(s.dialog, controlText(s.page, 107), "", kHelpFileFilter,
                                                     OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, TRUE);
            if (!chosen.empty()) setControlText(s.page, 107, chosen);
            return true;
        }
        return false;
    };
    sheet.ok = [&](Sheet& s) {
        auto flag = [&](int id) { return std::string(isChecked(s.page, id) ? "1" : "0"); };
        // Each write comes before `&& written`, so every key is still written after an earlier one
        // fails. The result records whether all of them succeeded.
        bool written = WritePrivateProfileStringA(kSectionSettings, kKeyShowSplash, flag(100).c_str(), path.c_str());
        written =
            WritePrivateProfileStringA(kSectionSettings, kKeyReloadFile, flag(101).c_str(), path.c_str()) && written;
        written =
            WritePrivateProfileStringA(kSectionSettings, kKeyMaxChild, flag(102).c_str(), path.c_str()) && written;
        written =
            WritePrivateProfileStructA(kSectionSettings, kKeyInterfaceFont, &font, kInterfaceFontSize, path.c_str()) &&
            written;
        written = WritePrivateProfileStringA(kSectionSettings, kKeyTextColor, std::to_string(colours[1]).c_str(),
                                             path.c_str()) &&
                  written;
        written = WritePrivateProfileStringA(kSectionSettings, kKeyBackColor, std::to_string(colours[0]).c_str(),
                                             path.c_str()) &&
                  written;
        written = WritePrivateProfileStringA(kSectionSettings, kKeyTarnHelp, controlText(s.page, 107).c_str(),
                                             path.c_str()) &&
                  written;
        // Any failed write keeps the sheet open and shows the settings path with the system's
        // error text.
        if (!written) {
            messageBox(settingsWriteFailedText(path, systemErrorText(GetLastError())), MB_ICONINFORMATION, s.dialog);
            return false;
        }
        return true;
    };
    const std::vector<Control> page = {
        {ControlKind::CheckBox, "Show '&splash screen' dialog on startup", 100, 1, 1, 150, 12},
        {ControlKind::CheckBox, "&Reload all open files on startup", 101, 1, 15, 150, 12},
        {ControlKind::CheckBox, "&Maximize database display on open", 102, 1, 30, 150, 12},
        {ControlKind::Label, "Interface &font (requires program restart):", -1, 1, 48, 170, 17},
        {ControlKind::SunkenLabel, "", 103, 1, 61, 190, 15},
        {ControlKind::Button, "...", 104, 192, 61, 20, 15},
        {ControlKind::Label, "Interface &text color (requires program restart): ", -1, 1, 91, 190, 12},
        {ControlKind::Swatch, "", 106, 192, 87, 20, 17},
        {ControlKind::Label, "Interface &background color (requires program restart): ", -1, 1, 110, 190, 12},
        {ControlKind::Swatch, "", 105, 192, 106, 20, 17},
        {ControlKind::Label, "Location of the TarnDB &help file (tarn32.chm): ", -1, 1, 128, 190, 12},
        {ControlKind::TextBox, "", 107, 1, 141, 190, 15},
        {ControlKind::Button, "...", 108, 192, 141, 20, 15},
    };
    runPropertySheet(nullptr, "Settings", 220, page, sheet);
    // The brushes live until the sheet has closed, because the swatches paint with them while it
    // is open.
    for (HBRUSH brush : brushes) DeleteObject(brush);
}

}  // namespace explorer
