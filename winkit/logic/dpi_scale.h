// dpi_scale.h - the kit's sizes are given for 96 dots per inch (100 %); this scales them to the
// DPI a window is shown at. Plain arithmetic, shared by the layout logic and the window code.
#pragma once

namespace winkit {

inline constexpr int kBaseDpi = 96;

// `pixels` at 96 DPI scaled to `dpi`, rounded to the nearest pixel; a DPI of 0 or less (not
// known) leaves the size as it is.
constexpr int dpiScale(int pixels, int dpi) {
    if (dpi <= 0 || dpi == kBaseDpi) return pixels;
    const long long scaled = static_cast<long long>(pixels) * dpi;
    return static_cast<int>(scaled >= 0 ? (scaled + kBaseDpi / 2) / kBaseDpi : -((-scaled + kBaseDpi / 2) / kBaseDpi));
}

}  // namespace winkit
