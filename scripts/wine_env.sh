# Sourced by the scripts that run Windows programs: a quiet wine with a persistent server
# (each program then starts in well under a second) and an X server for windows.
export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-$HOME/.wine}"
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ -z "${DISPLAY:-}" ]; then
  export DISPLAY=:97
  if ! [ -e /tmp/.X11-unix/X97 ]; then
    (Xvfb :97 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &)
    for _ in $(seq 50); do [ -e /tmp/.X11-unix/X97 ] && break; sleep 0.1; done
  fi
fi
(wineserver -p >/dev/null 2>&1 &) || true
