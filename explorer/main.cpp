// kvrexplore.exe: the TarnDB Explorer. Database paths on the command line are opened at start.
#include <windows.h>

#include "explorer/explorer.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) { return explorer::explorerMain(commandLine); }
