// Compatibility mode for Visual Basic callers (dbfVBMode) and its hidden handler window
// "TARNDB_VBHANDLER", which runs notify procedures on the thread that switched the mode on.
// The watcher thread sends its notifications here while the mode is on.
#include <windows.h>

#include "engine_state.h"
#include "exports_operations.h"

using namespace tarn;

namespace {

constexpr char kHandlerClass[] = "TARNDB_VBHANDLER";

LRESULT CALLBACK handlerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message >= DBFN_CHANGED && message <= DBFN_BROADCAST) {
        // The handle may have been closed since the notification was sent.
        DBFNOTIFYPROC procedure = nullptr;
        {
            ScopedEngineLock lock;
            DbfDatabase* db = validHandle(reinterpret_cast<DBFHANDLE>(wParam));
            if (db) procedure = db->notifyProcedure;
        }
        if (!procedure) return 0;
        return procedure(static_cast<int32_t>(message), reinterpret_cast<DBFHANDLE>(wParam),
                         static_cast<int32_t>(lParam));
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

void tarn::enterCompatibilityMode() {
    EngineState& state = engine();
    {
        ScopedEngineLock lock;
        if (state.compatibilityMode) return;
        state.compatibilityMode = true;
        if (state.handlerWindow) return;
    }
    auto instance = static_cast<HINSTANCE>(state.moduleInstance ? state.moduleInstance : GetModuleHandleA(nullptr));
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = handlerWindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kHandlerClass;
    RegisterClassA(&windowClass);
    // Never shown; it belongs to this thread, whose message loop delivers the notifications.
    HWND window = CreateWindowA(kHandlerClass, kHandlerClass, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    ScopedEngineLock lock;
    state.handlerWindow = window;
    state.handlerThread = GetCurrentThreadId();
}
