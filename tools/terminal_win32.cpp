// Windows side of the terminal seam: a console answers GetConsoleMode, a pipe or file does not.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include "terminal.h"

namespace tarn::tool {

bool standardErrorIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void useBinaryStandardStreams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace tarn::tool
