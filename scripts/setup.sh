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
          openssl python3 strace libgnutls30 libgnutls30:i386)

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

# Where the kernel cannot execute 32-bit programs, the 32-bit tree runs through qemu-i386's
# user-mode emulation (scripts/run32.sh). Debian 12's own qemu-user (7.2) cannot run 32-bit
# wine (it treats fixed mappings as hints and shows code pages unexecutable), so version 10 comes
# from the bookworm-backports suite of the machine's own Debian source, pinned so that nothing
# else is ever installed or upgraded from there.
qemu_is_current() {
  [ -x /usr/bin/qemu-i386 ] && /usr/bin/qemu-i386 --version 2>/dev/null | grep -qE 'version (1[0-9]|[2-9][0-9])\.'
}
if [ "${TARN_NO_32BIT:-0}" != 1 ] && ! /usr/lib/wine/wine --version >/dev/null 2>&1 && ! qemu_is_current; then
  sources=/etc/apt/sources.list.d/tarn-bookworm-backports.sources
  if [ ! -f "$sources" ]; then
    mirror=$(apt-get indextargets --format '$(REPO_URI)' 'Release: bookworm' 'Identifier: Packages' | head -1)
    if [ -z "$mirror" ]; then
      echo "setup: no Debian bookworm source is configured for apt, so qemu-user cannot come from its backports" >&2
      exit 1
    fi
    printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$mirror" >"$sources"
    printf 'Package: *\nPin: release n=bookworm-backports\nPin-Priority: 1\n\nPackage: qemu-user\nPin: release n=bookworm-backports\nPin-Priority: 500\n' \
      >/etc/apt/preferences.d/tarn-bookworm-backports
  fi
  echo "setup: installing qemu-user from bookworm-backports (this machine cannot execute 32-bit programs)"
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends qemu-user
fi

# The wine prefixes, one per word size: created once, with wine's own fonts (Debian's wine does
# not load them from its data folder), so dialogs and menus render with Tahoma and Marlett. The
# 32-bit one where this machine can run 32-bit programs, natively or emulated.
source scripts/wine_common.sh
# Programs whose windows run unmanaged (Xvfb has no window manager): wine then draws their
# captions itself and does not wait two seconds for a manager whenever one hides.
unmanaged=(winkit_window_tests.exe winkit_demo.exe winkit_exports_test.exe kvrexplore.exe explorer_window_tests.exe)
prepare_prefix() {  # 32|64
  tarn_wine_select "$1"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "setup: creating wine prefix $WINEPREFIX"
    "${TARN_WINE[@]}" wineboot -i >/dev/null 2>&1 || true
    wineserver -w || true
  fi
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  for f in /usr/share/wine/fonts/*.ttf; do
    [ -e "$WINEPREFIX/drive_c/windows/Fonts/$(basename "$f")" ] || cp "$f" "$WINEPREFIX/drive_c/windows/Fonts/"
  done
  # One import for all of them: every start of wine's own tools costs seconds when emulated.
  local program entries=""
  for program in "${unmanaged[@]}"; do
    if ! grep -qF "AppDefaults\\\\$program\\\\X11 Driver]" "$WINEPREFIX/user.reg" 2>/dev/null; then
      entries+=$(printf '\r\n[HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\%s\\X11 Driver]\r\n"Managed"="N"\r\n' "$program")
    fi
  done
  if [ -n "$entries" ]; then
    printf 'REGEDIT4\r\n%s\r\n' "$entries" >"$WINEPREFIX/drive_c/tarn-unmanaged.reg"
    "${TARN_WINE[@]}" regedit /S 'C:\tarn-unmanaged.reg' >/dev/null 2>&1 || true
    rm -f "$WINEPREFIX/drive_c/tarn-unmanaged.reg"
  fi
}
if tarn_can_run_32bit; then
  prepare_prefix 32
fi
prepare_prefix 64
