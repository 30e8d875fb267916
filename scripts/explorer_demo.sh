#!/usr/bin/env bash
# The explorer's demonstration: builds kvrexplore.exe in a Windows tree, writes a sample
# database with its layout file, starts the explorer on it (on the user's display when DISPLAY
# is set, otherwise on the project's Xvfb of scripts/wine_env.sh) and saves screenshots of what
# it shows as PNG files.
#   bash scripts/explorer_demo.sh [build/win64]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tree="${1:-build/win64}"
[ "${tree#/}" = "$tree" ] && tree="$root/$tree"
bin="$tree/bin"
ninja -C "$tree" kvrexplore explorer_sample tarn zlib_dll >/dev/null

# wine for the tree's word size; a display: the user's, or the project's own Xvfb.
source "$root/scripts/wine_common.sh"
tarn_wine_select "$(tarn_tree_bits "$tree")"
# A prefix of the caller's choice (another wine server than the one the tests use).
[ -n "${TARN_DEMO_WINEPREFIX:-}" ] && export WINEPREFIX="$TARN_DEMO_WINEPREFIX"
wine_cmd=("${TARN_WINE[@]}")
# Emulated 32-bit programs draw several times slower: the pauses before each screenshot grow.
slow=1
[ "$(tarn_tree_bits "$tree")" = 32 ] && [ "${TARN_I386_MODE:-}" = emulated ] && slow=3
pause() { sleep "$(awk -v seconds="$1" -v factor="$slow" 'BEGIN { print seconds * factor }')"; }
if [ -z "${DISPLAY:-}" ]; then
  source "$root/scripts/wine_env.sh"
fi
mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
for f in /usr/share/wine/fonts/*.ttf; do
  [ -e "$WINEPREFIX/drive_c/windows/Fonts/$(basename "$f")" ] || cp "$f" "$WINEPREFIX/drive_c/windows/Fonts/"
done
explorer_pid=""
cleanup() { [ -n "$explorer_pid" ] && kill "$explorer_pid" 2>/dev/null || true; }
trap cleanup EXIT
# Unmanaged windows: wine draws the captions itself when no window manager runs.
"${wine_cmd[@]}" reg add 'HKCU\Software\Wine\AppDefaults\kvrexplore.exe\X11 Driver' /v Managed /t REG_SZ /d N /f \
  >/dev/null 2>&1 || true

sample="$tree/explorer-demo"
shots="$tree/explorer-screenshots"
rm -rf "$sample" "$shots"
mkdir -p "$sample" "$shots"
winpath() { echo "Z:${1//\//\\}"; }
(cd "$bin" && "${wine_cmd[@]}" explorer_sample.exe "$(winpath "$sample")" >/dev/null)

shot() { pause "${2:-1.5}"; import -window root "$shots/$1.png"; echo "  $1.png"; }
# Starts the explorer with a settings file and waits for its frame.
start() {
  printf '%s' "$1" >"$bin/kvrexplore.ini"
  shift
  (cd "$bin" && exec "${wine_cmd[@]}" kvrexplore.exe "$@" >/dev/null 2>&1) &
  explorer_pid=$!
  for _ in $(seq 300); do xdotool search --name '^TarnDB Explorer' >/dev/null 2>&1 && break; sleep 0.2; done
  pause 2
}
# Ends the explorer and waits until its frame is gone: a frame still standing (wine tears it
# down after the process, slowly when emulated) would be found by the next start, which would
# hand its databases to the dying explorer.
stop() {
  kill "$explorer_pid" 2>/dev/null || true
  wait "$explorer_pid" 2>/dev/null || true
  explorer_pid=""
  for _ in $(seq 150); do xdotool search --name '^TarnDB Explorer' >/dev/null 2>&1 || break; sleep 0.2; done
  sleep 1
}

echo "explorer_demo: screenshots"
customers="$(winpath "$sample/customers.kvr")"
orders="$(winpath "$sample/orders.kvr")"

# 1. The splash dialog after start-up.
start $'[Settings]\nShowSplash=1\n'
shot splash 0.5
xdotool key Escape
stop

# 2. Both sample databases from the command line; the layout file names the customers' fields.
start $'[Settings]\nShowSplash=0\nMaxChild=1\n' "$orders" "$customers"
shot customers-records
# Every view of the document: indexes and keys, users, log, user data, search results.
frame="$(xdotool search --name '^TarnDB Explorer' | head -1)"
eval "$(xdotool getwindowgeometry --shell "$frame")"
frame_x=$X frame_y=$Y
# A click at a place relative to the frame's top left corner: the offsets are those of the
# maximised document below the menu bar and the dock bar, with wine's own caption.
click() { xdotool mousemove $((frame_x + $1)) $((frame_y + $2)) click 1; }
xdotool key ctrl+i
shot customers-indexes
click 358 129  # the "Keys" tab
shot customers-keys
xdotool key ctrl+u
shot customers-users
xdotool key ctrl+l
shot customers-log 2.5
click 107 337  # the tree's "User-data size" item; Enter activates it
xdotool key Return
shot customers-user-data
xdotool key alt+s Return
shot customers-search-results
xdotool key ctrl+r
pause 0.5
# 3. The File menu with the recent files, and the Records menu.
xdotool key alt+f
shot menu-file 1
xdotool key Up Up Right
shot menu-recent-files 1
xdotool key Escape Escape Escape
pause 0.5
xdotool key alt+r
shot menu-records 1
xdotool key Escape Escape
# 4. The other document: raw and hex columns without a layout file.
xdotool key ctrl+F6
shot orders-records
# 5. The about box.
xdotool key alt+h Up Return
shot about 1.5
xdotool key Escape
stop

# 6. An engine failure in the error box: a file that is not a database.
printf 'These are notes, not a database.\r\n%.0s' $(seq 200) >"$sample/notes.kvr"
start $'[Settings]\nShowSplash=0\n' "$(winpath "$sample/notes.kvr")"
shot error-box 0.5
stop

source "$root/scripts/explorer_dialog_shots.sh"
rm -f "$bin/kvrexplore.ini"
# 7. The update wizard's two steps, against the local update server of the updater tests.
bash "$root/scripts/updater_screenshots.sh" "$tree"
echo "explorer_demo: sample database in $sample"
echo "explorer_demo: screenshots in $shots"
