#!/usr/bin/env bash
# Runs the window kit's demonstration program under wine on a private Xvfb display and saves
# what it draws as PNG files in <build dir>/screenshots: the frame with toolbar, tabs and status
# bar; the File menu in each of the six colour schemes; the window menu; a floating palette; a
# cell being edited; the about box.
# Usage: scripts/winkit_screenshots.sh [build dir, default build/win64] [one picture name]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/win64}
only=${2:-}
bash scripts/setup.sh  # Xvfb, ImageMagick, wine and the prefix settings of the kit's programs
if [ ! -f "$build/build.ninja" ]; then
  toolchain=cmake/mingw-x86_64.cmake
  case "$build" in *32*) toolchain=cmake/mingw-i686.cmake ;; esac
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=$toolchain -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
ninja -C "$build" winkit_demo >/dev/null
out="$(cd "$build" && pwd)/screenshots"
mkdir -p "$out"

# A display of our own, so that windows of test runs elsewhere never appear in the pictures.
display=93
while [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
work=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display"
source scripts/wine_env.sh
bits=$(tarn_tree_bits "$build")
tarn_wine_select "$bits"

# The frame takes its place from the settings file: 800 x 600 at the top left corner.
settings="$work/winkit_demo.ini"
printf '[Position]\r\nMainWindow=0 0 800 600 1\r\n' >"$settings"

shoot() {  # scene, picture name
  local scene=$1 name=$2 ready="$work/ready-$1"
  if [ -n "$only" ] && [ "$only" != "$name" ]; then return 0; fi
  rm -f "$ready"
  (cd "$build/bin" && exec "${TARN_WINE[@]}" winkit_demo.exe --scene "$scene" --ready "$("${TARN_WINE[@]}" winepath -w "$ready")" \
     --settings "$("${TARN_WINE[@]}" winepath -w "$settings")") >/dev/null 2>&1 &
  local demo=$!
  for _ in $(seq 300); do [ -e "$ready" ] && break; sleep 0.1; done
  sleep 2.5
  if [ -e "$ready" ]; then
    # The frame's rectangle, with whatever is open over it (menus, palette, dialogs).
    import -display "$DISPLAY" -window root "$work/shot.png"
    convert "$work/shot.png" -crop 800x600+0+0 +repage "$out/$name.png"
    echo "screenshot: $out/$name.png"
  else
    echo "screenshot: $scene did not get ready" >&2
  fi
  kill "$demo" 2>/dev/null || true
  wait "$demo" 2>/dev/null || true
}

shoot frame frame
for scheme in classic royale volcano olive forest metal; do
  shoot "menu-$scheme" "menu-$scheme"
done
shoot window-menu window-menu
shoot palette palette
shoot cell cell
shoot about about
