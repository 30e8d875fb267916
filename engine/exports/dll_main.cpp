// tarn32.dll entry: keeps the module instance (for the about box icon) and initialises the
// engine once on process attach. Detach does nothing: the engine lock and state live as long as
// the process, which gives them back when it ends.
#include <windows.h>

#include "engine_state.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        tarn::initialiseEngine();
        tarn::engine().moduleInstance = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}
