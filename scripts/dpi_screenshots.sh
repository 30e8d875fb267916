#!/usr/bin/env bash
# Screenshots of the explorer at 96, 144 and 192 DPI (100, 150 and 200 %), to compare side by
# side: a wine prefix and an X display of their own (the shared prefixes keep their DPI), the
# DPI set where wine reads it, the explorer's frame as it starts with the sample database open.
# The main job (scripts/demo.sh) runs it on the 64-bit tree.
# PNG files go to BUILD_TREE/explorer-screenshots/dpi-NNN.png.
#   bash scripts/dpi_screenshots.sh [build/win64]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tree="${1:-build/win64}"
[ "${tree#/}" = "$tree" ] && tree="$root/$tree"
source "$root/scripts/wine_common.sh"
bits=$(tarn_tree_bits "$tree")
if [ "$bits" = 32 ] && ! tarn_can_run_32bit; then
  echo "dpi_screenshots: skipped ($TARN_NO_32BIT_REASON)"
  exit 0
fi
shots="$tree/explorer-screenshots"
mkdir -p "$shots"

work=$(mktemp -d)
xvfb_pid="" explorer_pid=""
cleanup() {
  if [ -n "$explorer_pid" ]; then kill "$explorer_pid" 2>/dev/null || true; fi
  if [ -d "$work/prefix" ]; then WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

tarn_wine_select "$bits"
export WINEPREFIX=$work/prefix WINEARCH=win$bits
run() { "${TARN_WINE[@]}" "$@" </dev/null >/dev/null 2>&1; }
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
run wineboot -i || { echo "dpi_screenshots: wineboot failed" >&2; exit 1; }
mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true

# The program folder: the explorer and the libraries it loads, and the sample database with its
# layout file, so that each shot shows a document with records, the toolbar, the dock bar with
# the document tabs and the status bar.
ninja -C "$tree" kvrexplore explorer_sample >/dev/null
program=$work/program
mkdir -p "$program"
# (find -iname: the zlib library is ZLIB.DLL, in capitals)
cp "$tree/bin/kvrexplore.exe" "$program/"
find "$tree/bin" -maxdepth 1 -iname '*.dll' -exec cp {} "$program/" \;
winpath() { echo "Z:${1//\//\\}"; }
(cd "$tree/bin" && "${TARN_WINE[@]}" explorer_sample.exe "$(winpath "$program")" </dev/null >/dev/null 2>&1) ||
  { echo "dpi_screenshots: the sample database was not written" >&2; exit 1; }
# Unmanaged windows: wine draws the captions itself (no window manager runs here).
run reg add 'HKCU\Software\Wine\AppDefaults\kvrexplore.exe\X11 Driver' /v Managed /t REG_SZ /d N /f

frame_gone() {
  for _ in $(seq 150); do xdotool search --name '^TarnDB Explorer' >/dev/null 2>&1 || return 0; sleep 0.2; done
}
for dpi in 96 144 192; do
  run reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f
  run reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' /v LogPixels /t REG_DWORD \
    /d "$dpi" /f
  wineserver -k 2>/dev/null || true  # the DPI is read when the wine server starts
  sleep 1
  printf '[Settings]\r\nShowSplash=0\r\nMaxChild=1\r\n' >"$program/kvrexplore.ini"
  (cd "$program" && exec "${TARN_WINE[@]}" kvrexplore.exe "$(winpath "$program/customers.kvr")" >/dev/null 2>&1) &
  explorer_pid=$!
  window=""
  for _ in $(seq 120); do
    window=$(xdotool search --name '^TarnDB Explorer' 2>/dev/null | head -1) && [ -n "$window" ] && break
    sleep 0.5
  done
  [ -n "$window" ] || { echo "dpi_screenshots: no explorer window at $dpi DPI" >&2; exit 1; }
  sleep 6  # the document opens after the frame shows, and draws slowly at 200 %
  import -window root "$shots/dpi-$dpi.png"
  echo "  dpi-$dpi.png"
  kill "$explorer_pid" 2>/dev/null || true
  wait "$explorer_pid" 2>/dev/null || true
  explorer_pid=""
  frame_gone
done
