#!/usr/bin/env bash
# Runs a tree's installer as a user would, in a wine prefix and on an X display of its own:
# silent install (/S, /D=), the installed files, Start-menu entries, the .kvr association and
# the uninstall entry; the example program against the installed tarn32.dll; the installed
# explorer opening a database given on its command line (window title, screenshot in
# BUILD_TREE/package); then the silent uninstall, which must remove every installed file and
# leave the user's database, layout file and the explorer's settings alone.
#   windows_installer_test.sh BUILD_TREE      (after the windows_packages test)
source "$(dirname "$0")/install_common.sh"
source "$(dirname "$0")/../../scripts/wine_common.sh"
tree=$(cd "$1" && pwd)
version=$(tree_version "$tree")
bits=$(tarn_tree_bits "$tree")
if [ "$bits" = 32 ] && ! tarn_can_run_32bit; then
  echo "skipped: $TARN_NO_32BIT_REASON"
  exit 77
fi
package=$tree/package
installer=$package/TarnDB-$version-win$bits-setup.exe
[ -f "$installer" ] || fail "$installer not made (run the windows_packages test first)"

work=$(mktemp -d)
xvfb_pid="" explorer_pid=""
cleanup() {
  if [ -n "$explorer_pid" ]; then kill "$explorer_pid" 2>/dev/null || true; fi
  if [ -d "$work/prefix" ]; then WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A fresh prefix of the tree's word size, with wine's fonts for readable screenshots.
tarn_wine_select "$bits"
export WINEPREFIX=$work/prefix WINEARCH=win$bits
run() { "${TARN_WINE[@]}" "$@" </dev/null; }
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=:$(cat "$work/display")
run wineboot -i >/dev/null 2>&1 || fail "wineboot -i failed"
# One server for the whole test, so that wine's services start once (each start costs seconds
# where 32-bit programs are emulated); the cleanup ends it.
wineserver -p >/dev/null 2>&1 || true
mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
run reg add 'HKCU\Software\Wine\AppDefaults\kvrexplore.exe\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
reg_view=()
[ "$bits" = 64 ] && reg_view=(/reg:64)
has_key() { run reg query "$1" "${reg_view[@]}" >/dev/null 2>&1; }

program_dir='C:\Program Files\TarnDB'
installed=$WINEPREFIX/drive_c/Program\ Files/TarnDB
start_menu=$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/TarnDB
run "$installer" /S "/D=$program_dir" >/dev/null 2>&1 || fail "the installer failed"
while read -r file; do
  [ -f "$installed/$file" ] || fail "$file not installed"
done <"$package/files.txt"
[ -f "$installed/uninstall.exe" ] || fail "no uninstaller"
# The programs carry our application manifest (stored as its text in their resources): the
# caller's rights without file virtualisation, the Windows versions, common controls 6, DPI.
for program in kvrexplore.exe tarn.exe; do
  for mark in 'level="asInvoker"' 'supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"' \
              'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' '<dpiAware' \
              '>PerMonitorV2, system</dpiAwareness>'; do
    LC_ALL=C grep -aqF "$mark" "$installed/$program" || fail "$program: no application manifest with $mark"
  done
done
for link in "TarnDB Explorer.lnk" "Uninstall TarnDB.lnk"; do
  [ -f "$start_menu/$link" ] || fail "no Start-menu entry $link"
done
run reg query 'HKCR\.kvr' /ve | tr -d '\r' | grep -q 'REG_SZ *TarnDB.Database$' || fail ".kvr is not associated"
run reg query 'HKCR\TarnDB.Database\shell\open\command' /ve | tr -d '\r' \
  | grep -qF "\"$program_dir\\kvrexplore.exe\" \"%1\"" || fail "the .kvr open command does not start the explorer"
has_key 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\TarnDB' || fail "no uninstall entry"
# The machine-wide update mark: this release's description serial, where only administrators write.
update_serial=$(sed -n 's/^TARN_UPDATE_SERIAL:STRING=//p' "$tree/CMakeCache.txt")
has_update_mark() {
  run reg query 'HKLM\Software\TarnDB\Updater' /v HighestSerial "${reg_view[@]}" | tr -d '\r' |
    grep -q "REG_SZ *$update_serial\$"
}
has_update_mark || fail "the installer wrote no machine-wide update mark ($update_serial)"

# The user's own folder: a database made with the installed tool, a layout file beside it.
user=$(ls "$WINEPREFIX/drive_c/users" | grep -vx Public | head -1)
data=$WINEPREFIX/drive_c/users/$user/Databases
data_windows="C:\\users\\$user\\Databases"
mkdir -p "$data"
for record in 'first record' 'second record'; do
  printf '%s' "$record" | "${TARN_WINE[@]}" "$installed/tarn.exe" put "$data_windows\\orders.kvr" >/dev/null \
    || fail "installed tarn.exe put"
done
[ "$(run "$installed/tarn.exe" get "$data_windows\\orders.kvr" 2)" = "second record" ] || fail "installed tarn.exe get"
printf 'layout' >"$data/orders.lyt"
run "$installed/tarn.exe" --version | tr -d '\r' | grep -qx "tarn $version" || fail "installed tarn.exe --version"

if [ -f "$package/example/sample_database.exe" ]; then
  cp "$package/example/sample_database.exe" "$data/"
  WINEPATH=$program_dir run "$data/sample_database.exe" "$data_windows\\sample.kvr" | tr -d '\r' >"$work/sample.out"
  check_sample_output "$work/sample.out"
fi
# The explorer on the database named on its command line. It records a database it opened
# at the head of its recent-files list, in its settings file beside the program.
settings=$installed/kvrexplore.ini
printf '[Settings]\r\nShowSplash=0\r\nMaxChild=1\r\n' >"$settings"
"${TARN_WINE[@]}" "$installed/kvrexplore.exe" "$data_windows\\orders.kvr" </dev/null >/dev/null 2>&1 &
explorer_pid=$!
opened=0
for _ in $(seq 60); do
  if tr -d '\r' <"$settings" | grep -qxF "1=$data_windows\\orders.kvr"; then opened=1; break; fi
  sleep 0.5
done
[ "$opened" = 1 ] || fail "the explorer did not open the database given on its command line"
window=""
for _ in $(seq 20); do window=$(xdotool search --name '^TarnDB Explorer' 2>/dev/null | head -1); [ -n "$window" ] && break; sleep 0.5; done
[ -n "$window" ] || fail "no explorer window"
title=$(xdotool getwindowname "$window")
sleep 2  # let the document window paint
import -window root "$package/installed-explorer-win$bits.png" 2>/dev/null || true
kill "$explorer_pid" 2>/dev/null
wait "$explorer_pid" 2>/dev/null || true
explorer_pid=""
# (The explorer registered as a user of the database: the file is compared from here on.)
(cd "$data" && md5sum orders.kvr orders.lyt) >"$work/user-files.md5"

# The uninstaller copies itself to a temporary folder and runs from there: wait for it.
run "$installed/uninstall.exe" /S >/dev/null 2>&1 || fail "the uninstaller failed"
for _ in $(seq 120); do [ -e "$installed/uninstall.exe" ] || break; sleep 0.5; done
[ -e "$installed/uninstall.exe" ] && fail "the uninstaller did not remove itself"
while read -r file; do
  if [ -e "$installed/$file" ]; then fail "$file is still installed after uninstalling"; fi
done <"$package/files.txt"
[ -e "$start_menu" ] && fail "the Start-menu folder is still there"
has_key 'HKCR\.kvr' && fail "the .kvr association is still there"
has_key 'HKCR\TarnDB.Database' && fail "the TarnDB.Database class is still there"
has_key 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\TarnDB' && fail "the uninstall entry is still there"
has_update_mark || fail "the uninstaller removed the machine-wide update mark"
[ -f "$settings" ] || fail "the uninstaller deleted the explorer's settings"
(cd "$data" && md5sum -c --quiet "$work/user-files.md5") || fail "the uninstaller touched the user's database"
echo "win$bits installer: installed, explorer window '$title' opened the database, uninstalled cleanly"
