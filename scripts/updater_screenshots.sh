#!/usr/bin/env bash
# Screenshots of the update wizard's two steps in the explorer, against the local update server
# of the updater tests (tests/updater/http_fixture.py, which needs port 80 and so root):
# the offer of a new version, and the finished download. PNG files go beside the explorer's.
#   bash scripts/updater_screenshots.sh [build/win64]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tree="${1:-build/win64}"
[ "${tree#/}" = "$tree" ] && tree="$root/$tree"
bin="$tree/bin"
shots="$tree/explorer-screenshots"

if [ -z "${TARN_UPDATE_TEST_PORT:-}" ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "updater_screenshots: skipped (the update server needs port 80, which needs root)"
    exit 0
  fi
  ninja -C "$tree" kvrexplore update_setup_probe >/dev/null
  # Runs this script again with the server up; the server stops when it ends.
  # The sites are signed above the serial this build refuses to go below.
  serial=$(sed -n 's/^TARN_UPDATE_SERIAL:STRING=//p' "$tree/CMakeCache.txt")
  exec python3 "$root/tests/updater/http_fixture.py" --signer "$root/scripts/sign_update.sh" \
    --setup "$bin/update_setup_probe.exe" --release-serial "$serial" -- bash "$0" "$tree"
fi

source "$root/scripts/wine_common.sh"
tarn_wine_select "$(tarn_tree_bits "$tree")"
[ -n "${TARN_DEMO_WINEPREFIX:-}" ] && export WINEPREFIX="$TARN_DEMO_WINEPREFIX"
if [ -z "${DISPLAY:-}" ]; then
  source "$root/scripts/wine_env.sh"
fi
mkdir -p "$shots"
explorer_pid=""
cleanup() {
  [ -n "$explorer_pid" ] && kill "$explorer_pid" 2>/dev/null || true
  rm -rf "$bin"/STP* "$bin/vsetup.exe" "$bin/vsetup.exe.ran" "$bin/updater1.tmpdat" "$bin/kvrexplore.ini"
  "${TARN_WINE[@]}" reg delete 'HKLM\Software\Policies\TarnDB' /v UpdateKey /f >/dev/null 2>&1 || true
}
trap cleanup EXIT
"${TARN_WINE[@]}" reg add 'HKCU\Software\Wine\AppDefaults\kvrexplore.exe\X11 Driver' /v Managed /t REG_SZ /d N /f \
  >/dev/null 2>&1 || true

shot() { sleep "${2:-1.5}"; import -window root "$shots/$1.png"; echo "  $1.png"; }
wait_for() {  # window title, seconds
  for _ in $(seq $(($2 * 5))); do xdotool search --name "$1" >/dev/null 2>&1 && return 0; sleep 0.2; done
  echo "updater_screenshots: no window \"$1\"" >&2
  return 1
}

# The test sites are signed with this run's key, trusted here as a private mirror's machines
# trust theirs: through the machine-wide policy key of this wine prefix.
"${TARN_WINE[@]}" reg add 'HKLM\Software\Policies\TarnDB' /v UpdateKey /t REG_SZ /d "$TARN_UPDATE_TEST_KEY" /f \
  >/dev/null 2>&1
printf '[Settings]\r\nShowSplash=0\r\nUpdateServer=http://127.0.0.1/good/updater.txt\r\n' >"$bin/kvrexplore.ini"
(cd "$bin" && exec "${TARN_WINE[@]}" kvrexplore.exe >/dev/null 2>&1) &
explorer_pid=$!
wait_for '^TarnDB Explorer' 20
sleep 2
echo "updater_screenshots: screenshots"
# Help > Update TarnDB Explorer..., then OK to the question.
xdotool key alt+h Up Up Return
wait_for '^TarnDB Update Server$' 20
sleep 1
xdotool key Return
sleep 3
shot update-wizard-offer 0.5
# Keep the program running afterwards (no restart), then Next.
xdotool key alt+r
sleep 0.5
xdotool key alt+n
sleep 20
shot update-wizard-done 0.5
xdotool key Escape
sleep 1
