#!/usr/bin/env bash
# Installs everything the builds and their tests need on Debian 12 (run as root), and prepares
# the wine prefixes. Safe to run again: it only installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ ccache clang-format googletest zlib1g-dev libsqlite3-dev sqlite3
          libcli11-dev nlohmann-json3-dev libboost-dev
          g++-mingw-w64-i686-posix mingw-w64-i686-dev binutils-mingw-w64-i686
          g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 libz-mingw-w64-dev
          wine wine64 wine32:i386 fonts-wine xvfb xauth imagemagick xdotool
          doxygen fp-utils python3-markdown libchm-bin
          nsis unzip dpkg-dev pkgconf
          openssl python3 libgnutls30 libgnutls30:i386)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi

# The wine prefixes, one per word size: created once, with wine's own fonts (Debian's wine does
# not load them from its data folder), so dialogs and menus render with Tahoma and Marlett. The
# 32-bit one only where this machine can run 32-bit programs.
source scripts/wine_common.sh
# Programs whose windows run unmanaged (Xvfb has no window manager): wine then draws their
# captions itself and does not wait two seconds for a manager whenever one hides.
unmanaged=(winkit_window_tests.exe winkit_demo.exe winkit_exports_test.exe kvrexplore.exe explorer_window_tests.exe)
prepare_prefix() {  # 32|64
  tarn_wine_select "$1"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "setup: creating wine prefix $WINEPREFIX"
    "$WINELOADER" wineboot -i >/dev/null 2>&1 || true
    wineserver -w || true
  fi
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  for f in /usr/share/wine/fonts/*.ttf; do
    [ -e "$WINEPREFIX/drive_c/windows/Fonts/$(basename "$f")" ] || cp "$f" "$WINEPREFIX/drive_c/windows/Fonts/"
  done
  for program in "${unmanaged[@]}"; do
    if ! grep -qF "AppDefaults\\\\$program\\\\X11 Driver]" "$WINEPREFIX/user.reg" 2>/dev/null; then
      "$WINELOADER" reg add "HKCU\\Software\\Wine\\AppDefaults\\$program\\X11 Driver" /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || true
    fi
  done
}
if tarn_can_run_32bit; then
  prepare_prefix 32
fi
prepare_prefix 64
