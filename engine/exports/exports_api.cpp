// The Windows-only entry points of tarn32.dll: the about box and compatibility mode.
#include "exports_operations.h"
#include "interface_conventions.h"
#include "tarn32.h"

extern "C" {

void DBFAPI dbfAbout(void* parentWindow) {
    tarn::guardedEntry([&] { tarn::showAboutBox(parentWindow); });
}

void DBFAPI dbfVBMode(void) {
    tarn::guardedEntry([] { tarn::enterCompatibilityMode(); });
}

}  // extern "C"
