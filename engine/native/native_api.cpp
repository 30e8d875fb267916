// The Windows-only entry points as the native library answers them: "not supported"
// (kErrUnsupported), unless an error is already pending.
#include "notifications.h"
#include "tarn32.h"

namespace {

void refuseUnsupported() {
    if (!tarn::errorPending()) tarn::setError(tarn::kErrUnsupported, nullptr);
}

}  // namespace

extern "C" {

void DBFAPI dbfAbout(void*) { refuseUnsupported(); }

// Compatibility mode exists for Visual Basic callers on Windows (Currency values, BSTR
// strings, the handler window). Natively it is refused and the mode stays off.
void DBFAPI dbfVBMode(void) { refuseUnsupported(); }

}  // extern "C"
