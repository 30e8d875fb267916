# Sourced by the scripts that run Windows programs: a quiet wine with a persistent server
# (each program then starts in well under a second) and an X server for windows.
export WINEDEBUG=-all
# wine keeps its prefix under the home folder, also when the caller's environment names none.
: "${HOME:=$(getent passwd "$(id -u)" | cut -d: -f6)}"
export HOME
export WINEPREFIX="${WINEPREFIX:-$HOME/.wine}"
export WINEDLLOVERRIDES="mscoree,mshtml="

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

if [ -z "${DISPLAY:-}" ]; then
  export DISPLAY=:97
  tarn_start_xvfb || true
fi
(wineserver -p >/dev/null 2>&1 &) || true
# The first program of a new wine server starts wine's own services, which inherit its output
# and keep it open for as long as the server runs: a test runner reading that output would wait
# for its end forever. Start them here with nothing attached.
if ! pgrep -f 'C:\\windows\\system32\\services.exe' >/dev/null 2>&1; then
  timeout 120 wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
fi
