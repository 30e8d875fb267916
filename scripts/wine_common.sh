# Sourced by the scripts that use wine: which loader and prefix serve a tree's word size, and
# whether this machine can execute 32-bit programs at all. Defines functions only.

# wine keeps its prefixes under the home folder, also when the caller's environment names none.
: "${HOME:=$(getent passwd "$(id -u)" | cut -d: -f6)}"
export HOME
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
tarn_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

source "$(dirname "${BASH_SOURCE[0]}")/run32.sh"

# Chooses wine for 32-bit (32) or 64-bit (64) programs: each word size has its own loader and
# its own prefix ($HOME/.wine, a 32-bit prefix, and $HOME/.wine64), so the two never disturb
# each other and the 64-bit one works on machines without 32-bit support. TARN_WINE is the
# command that runs a Windows program of that size: for 32-bit programs on a machine that
# emulates them, the loader behind scripts/run32.sh.
tarn_wine_select() {
  local arch
  if [ "$1" = 32 ]; then
    arch=win32
    export WINEPREFIX="$HOME/.wine" WINELOADER=/usr/lib/wine/wine
    tarn_settle_i386_mode
    if [ "$TARN_I386_MODE" = emulated ] && [ "${TARN_I386_EMULATED:-0}" != 1 ]; then
      TARN_WINE=(bash "$tarn_scripts/run32.sh" "$WINELOADER")
    else
      TARN_WINE=("$WINELOADER")
    fi
  else
    arch=win64
    export WINEPREFIX="$HOME/.wine64" WINELOADER=/usr/lib/wine/wine64
    TARN_WINE=("$WINELOADER")
  fi
  # The architecture matters only when wine creates the prefix; naming it for an existing prefix
  # made otherwise (an older ~/.wine) would make wine refuse to start.
  if [ -f "$WINEPREFIX/system.reg" ]; then
    unset WINEARCH
  else
    export WINEARCH=$arch
  fi
}

# How 32-bit programs run here (tarn_i386_mode of run32.sh), asked once and then kept in
# TARN_I386_MODE, exported for the scripts and test programs started from this one.
tarn_settle_i386_mode() {
  if [ -z "${TARN_I386_MODE:-}" ]; then
    if [ "${TARN_NO_32BIT:-0}" = 1 ]; then
      TARN_I386_MODE="none: TARN_NO_32BIT=1 is set"
    else
      TARN_I386_MODE=$(tarn_i386_mode)
    fi
  fi
  export TARN_I386_MODE
}

# Succeeds when this machine can run 32-bit Windows programs, natively or through the
# emulation; TARN_NO_32BIT=1 makes the answer "no" on any machine (to exercise that path). On
# "no", TARN_NO_32BIT_REASON says why.
tarn_can_run_32bit() {
  tarn_settle_i386_mode
  case "$TARN_I386_MODE" in
    native | emulated) return 0 ;;
  esac
  TARN_NO_32BIT_REASON=${TARN_I386_MODE#none: }
  return 1
}

# The word size (32 or 64) of a configured Windows build tree.
tarn_tree_bits() {
  if grep -q '^CMAKE_TOOLCHAIN_FILE:.*mingw-x86_64' "$1/CMakeCache.txt" 2>/dev/null; then
    echo 64
  else
    echo 32
  fi
}
