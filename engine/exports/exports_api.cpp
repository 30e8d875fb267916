// The Windows-only entry points of tarn32.dll: the about box and compatibility mode.
#include "exports_operations.h"
#include "tarn32.h"

extern "C" {

void DBFAPI dbfAbout(void* parentWindow) { tarn::showAboutBox(parentWindow); }

void DBFAPI dbfVBMode(void) { tarn::enterCompatibilityMode(); }

}  // extern "C"
