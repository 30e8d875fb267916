// Operations that exist only on Windows: elsewhere they report "not supported" (error 16).
#include "engine.h"

using namespace tarn;

extern "C" {

void DBFAPI dbfAbout(void*) {
    if (!errorPending()) setError(kErrUnsupported, nullptr);
}

}  // extern "C"
