# Sourced by the scripts that run Windows programs: an X server for windows, and for each word
# size that runs here a persistent wine server with wine's services already started (each
# program then starts in well under a second). Afterwards TARN_RUN_32BIT is 1 or 0, and
# TARN_I386_MODE says how 32-bit programs run: native, emulated, or "none: <reason>".
source "$(dirname "${BASH_SOURCE[0]}")/wine_common.sh"

# An X server on display :97. A server that ended without cleaning up (a killed session, a
# reboot) leaves its lock file and socket behind; they are removed so that a new one starts,
# since wine would otherwise talk to a socket nobody listens on and every window would fail.
tarn_start_xvfb() {
  local lock=/tmp/.X97-lock socket=/tmp/.X11-unix/X97 pid
  if [ -e "$lock" ]; then
    pid=$(tr -d ' \n' <"$lock" 2>/dev/null)
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && [ -S "$socket" ]; then
      return 0
    fi
    rm -f "$lock" "$socket"
  elif [ -e "$socket" ]; then
    rm -f "$socket"
  fi
  (Xvfb :97 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &)
  for _ in $(seq 100); do [ -S "$socket" ] && return 0; sleep 0.1; done
  echo "wine_env: the X server on :97 did not start" >&2
  return 1
}

# A persistent server for the chosen prefix. The first program of a new wine server starts
# wine's own services, which inherit its output and keep it open for as long as the server
# runs: a test runner reading that output would wait for its end forever. Start them here with
# nothing attached.
tarn_start_wine() {
  (
    tarn_wine_select "$1"
    (wineserver -p >/dev/null 2>&1 &) || true
    timeout 300 "${TARN_WINE[@]}" cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
  )
}

if [ -z "${DISPLAY:-}" ]; then
  export DISPLAY=:97
  tarn_start_xvfb || true
fi
if tarn_can_run_32bit; then
  TARN_RUN_32BIT=1
  tarn_start_wine 32
else
  TARN_RUN_32BIT=0
fi
tarn_start_wine 64
