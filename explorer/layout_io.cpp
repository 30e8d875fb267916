// Loading and saving a document's layout file. A save goes to a temporary file beside the
// layout file, which then replaces it, so a failed save never leaves a cut file behind. The
// keys in the file are never quoted in a message.
#include <windows.h>

#include "explorer/document.h"
#include "explorer/explorer.h"
#include "explorer/logic/messages.h"
#include "winkit/mdi.h"

namespace explorer {
namespace {

// Reads a whole file; false with the system's error code on failure.
bool readWholeFile(const std::string& path, std::string& bytes, DWORD& error) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return false;
    }
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart < (64LL << 20);  // far beyond any real layout file
    if (ok) {
        bytes.assign(static_cast<size_t>(size.QuadPart), '\0');
        DWORD read = 0;
        ok = bytes.empty() ||
             (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) && read == bytes.size());
    }
    error = ok ? 0 : (GetLastError() ? GetLastError() : ERROR_HANDLE_EOF);
    CloseHandle(file);
    return ok;
}

}  // namespace

// Loads the layout file of a document when it exists. A file of another kind is ignored; a
// damaged one is reported and left untouched, and the document starts with an empty state.
void loadLayoutFile(Document& document) {
    std::string bytes;
    DWORD error = 0;
    if (!readWholeFile(document.layoutPath, bytes, error)) return;
    LayoutLoadResult loaded = decodeLayoutFile(bytes);
    if (loaded.outcome == LayoutLoad::Damaged) {
        messageBox(layoutDamagedText(document.layoutPath, loaded.problem));
        return;
    }
    if (loaded.outcome == LayoutLoad::Loaded) document.layout = std::move(loaded.state);
}

bool saveLayoutFile(Document& document) {
    const std::string bytes = encodeLayoutFile(document.layout);
    const std::string temporary = document.layoutPath + ".saving";
    DWORD error = 0;
    HANDLE file =
        CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
    } else {
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
            written != bytes.size() || !FlushFileBuffers(file)) {
            error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
        }
        CloseHandle(file);
        if (error == 0 && !MoveFileExA(temporary.c_str(), document.layoutPath.c_str(),
                                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            error = GetLastError();
        }
        if (error != 0) DeleteFileA(temporary.c_str());
    }
    if (error != 0) {
        messageBox(layoutSaveFailedText(document.layoutPath, systemErrorText(error)));
        return false;
    }
    document.modified = false;
    return true;
}

}  // namespace explorer
