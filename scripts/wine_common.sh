# Sourced by the scripts that use wine: which loader and prefix serve a tree's word size, and
# whether this machine can execute 32-bit programs at all. Defines functions only.

# wine keeps its prefixes under the home folder, also when the caller's environment names none.
: "${HOME:=$(getent passwd "$(id -u)" | cut -d: -f6)}"
export HOME
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# Chooses wine for 32-bit (32) or 64-bit (64) programs: each word size has its own loader and
# its own prefix ($HOME/.wine, a 32-bit prefix, and $HOME/.wine64), so the two never disturb
# each other and the 64-bit one works on machines without 32-bit support.
tarn_wine_select() {
  local arch
  if [ "$1" = 32 ]; then
    arch=win32
    export WINEPREFIX="$HOME/.wine" WINELOADER=/usr/lib/wine/wine
  else
    arch=win64
    export WINEPREFIX="$HOME/.wine64" WINELOADER=/usr/lib/wine/wine64
  fi
  # The architecture matters only when wine creates the prefix; naming it for an existing prefix
  # made otherwise (an older ~/.wine) would make wine refuse to start.
  if [ -f "$WINEPREFIX/system.reg" ]; then
    unset WINEARCH
  else
    export WINEARCH=$arch
  fi
}

# Succeeds when this machine can run 32-bit Windows programs. Some kernels cannot execute 32-bit
# programs at all ("Exec format error"), so the probe runs wine's 32-bit loader for real.
# TARN_NO_32BIT=1 makes the answer "no" on any machine (to exercise that path). On "no",
# TARN_NO_32BIT_REASON says why.
tarn_can_run_32bit() {
  if [ "${TARN_NO_32BIT:-0}" = 1 ]; then
    TARN_NO_32BIT_REASON="TARN_NO_32BIT=1 is set"
    return 1
  fi
  local output
  if [ ! -e /usr/lib/wine/wine ]; then
    TARN_NO_32BIT_REASON="wine's 32-bit loader (/usr/lib/wine/wine, package wine32:i386) is not installed"
    return 1
  fi
  if ! output=$(/usr/lib/wine/wine --version 2>&1); then
    TARN_NO_32BIT_REASON="this machine cannot execute 32-bit programs ($(echo "$output" | tail -1))"
    return 1
  fi
  return 0
}

# The word size (32 or 64) of a configured Windows build tree.
tarn_tree_bits() {
  if grep -q '^CMAKE_TOOLCHAIN_FILE:.*mingw-x86_64' "$1/CMakeCache.txt" 2>/dev/null; then
    echo 64
  else
    echo 32
  fi
}
