// The DPI a kit window is drawn at. GetDpiForWindow is looked up at run time: older systems do
// not have it, and the screen's DPI is then the only one there is.
#include "dpi.h"

int kitSystemDpi() {
    HDC screen = GetDC(nullptr);
    int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : winkit::kBaseDpi;
}

int kitWindowDpi(HWND window) {
    using GetDpiForWindowProc = UINT(WINAPI*)(HWND);
    static const GetDpiForWindowProc getDpiForWindow = [] {
        HMODULE user = GetModuleHandleA("user32.dll");
        FARPROC found = user ? GetProcAddress(user, "GetDpiForWindow") : nullptr;
        return reinterpret_cast<GetDpiForWindowProc>(reinterpret_cast<void*>(found));
    }();
    if (window && getDpiForWindow) {
        UINT dpi = getDpiForWindow(window);
        if (dpi > 0) return static_cast<int>(dpi);
    }
    return kitSystemDpi();
}
