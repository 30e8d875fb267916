// Dialog templates built in memory (a DLGTEMPLATE header and its DLGITEMTEMPLATE items), for the
// dialogs that have no resource. Header-only: the engine's about box uses it without linking the kit.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace winkit {

// The predefined control classes, named in an item by atom.
constexpr WORD kDialogButtonClass = 0x0080;
constexpr WORD kDialogEditClass = 0x0081;
constexpr WORD kDialogStaticClass = 0x0082;
constexpr WORD kDialogListBoxClass = 0x0083;

// The dialog's font; without a face the dialog keeps the system font (no DS_SETFONT).
struct DialogFont {
    WORD pointSize = 0;
    const char* face = nullptr;
};

// The template is a run of WORDs: numbers and UTF-16 texts, each item starting on a DWORD (the
// vector's storage is aligned for that). The item count in the header follows the items added.
class DialogTemplate {
public:
    DialogTemplate(DWORD style, DWORD exStyle, short cx, short cy, const std::string& caption, DialogFont font = {}) {
        if (font.face) style |= DS_SETFONT;
        add32(style);
        add32(exStyle);
        words_.push_back(0);  // items, counted as they are added
        for (short v : {short{0}, short{0}, cx, cy}) words_.push_back(static_cast<WORD>(v));
        words_.push_back(0);  // no menu
        words_.push_back(0);  // the standard dialog class
        text(caption);
        if (font.face) {
            words_.push_back(font.pointSize);
            text(font.face);
        }
    }

    // An item of a predefined class. Every item is a child; WS_VISIBLE is the caller's choice.
    void item(DWORD style, DWORD exStyle, short x, short y, short cx, short cy, int id, WORD classAtom,
              const std::string& caption) {
        itemStart(style, exStyle, x, y, cx, cy, id);
        words_.push_back(0xFFFF);
        words_.push_back(classAtom);
        itemEnd(caption);
    }
    // An item of a class named by its window class name (common controls).
    void item(DWORD style, DWORD exStyle, short x, short y, short cx, short cy, int id, const char* className,
              const std::string& caption) {
        itemStart(style, exStyle, x, y, cx, cy, id);
        text(className);
        itemEnd(caption);
    }

    const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }
    const std::vector<WORD>& words() const { return words_; }

private:
    static constexpr size_t kItemCountWord = 4;  // after the style and extended style DWORDs

    void add32(DWORD value) {
        words_.push_back(LOWORD(value));
        words_.push_back(HIWORD(value));
    }
    // Texts are in the ANSI code page, as the A functions that show the dialog take them.
    void text(const std::string& value) {
        if (!value.empty()) {
            const int count = MultiByteToWideChar(CP_ACP, 0, value.data(), static_cast<int>(value.size()), nullptr, 0);
            if (count > 0) {
                std::wstring wide(static_cast<size_t>(count), L'\0');
                MultiByteToWideChar(CP_ACP, 0, value.data(), static_cast<int>(value.size()), wide.data(), count);
                for (wchar_t c : wide) {
                    if (c == L'\0') break;
                    words_.push_back(static_cast<WORD>(c));
                }
            }
        }
        words_.push_back(0);
    }
    void itemStart(DWORD style, DWORD exStyle, short x, short y, short cx, short cy, int id) {
        if (words_.size() % 2) words_.push_back(0);
        add32(style | WS_CHILD);
        add32(exStyle);
        for (short v : {x, y, cx, cy}) words_.push_back(static_cast<WORD>(v));
        words_.push_back(static_cast<WORD>(id));
        ++words_[kItemCountWord];
    }
    void itemEnd(const std::string& caption) {
        text(caption);
        words_.push_back(0);  // no creation data
    }

    std::vector<WORD> words_;
};

}  // namespace winkit
