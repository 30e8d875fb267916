// Stands in for a downloaded setup program: when started it writes "<own path>.ran" holding its
// own file's last 64 bytes, which is where the install script's trailer ends.
#include <windows.h>

#include <cstdio>
#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string tail;
    if (FILE* in = std::fopen(self, "rb")) {
        std::fseek(in, -64, SEEK_END);
        char buffer[64];
        tail.assign(buffer, std::fread(buffer, 1, sizeof buffer, in));
        std::fclose(in);
    }
    if (FILE* out = std::fopen((std::string(self) + ".ran").c_str(), "wb")) {
        std::fwrite(tail.data(), 1, tail.size(), out);
        std::fclose(out);
    }
    return 0;
}
