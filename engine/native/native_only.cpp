// Operations that exist only on Windows: elsewhere they report "not supported" (kErrUnsupported).
#include "engine.h"

using namespace tarn;

extern "C" {

void DBFAPI dbfAbout(void*) {
    if (!errorPending()) setError(kErrUnsupported, nullptr);
}

// Compatibility mode exists for Visual Basic callers on Windows (Currency values, BSTR
// strings, the handler window). Natively it is refused and the mode stays off.
void DBFAPI dbfVBMode(void) {
    if (!errorPending()) setError(kErrUnsupported, nullptr);
}

}  // extern "C"
