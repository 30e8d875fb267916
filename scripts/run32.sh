#!/usr/bin/env bash
# Runs a command so that the 32-bit programs it starts can execute: run32.sh COMMAND [ARGUMENTS...]
#
# Where the kernel executes 32-bit programs itself the command simply runs. Where it cannot
# ("Exec format error"), the command runs inside a private user and mount namespace with its
# own binfmt_misc, in which every 32-bit x86 program (and every one it starts in turn: wine's
# loader, its services, our helper processes) goes through qemu-i386's user-mode emulation.
# Nothing is registered on the host, and the registration ends with the last process of the
# namespace. Needs kernel 6.7 or later (binfmt_misc in user namespaces) and qemu-i386 10.x (an
# older one maps wine's fixed regions as hints and shows code pages unexecutable).
#
# Sourced instead of run, it defines tarn_i386_mode only (see below).

tarn_qemu_i386=${TARN_QEMU_I386:-/usr/bin/qemu-i386}

# Prints how 32-bit programs run here: "native", "emulated" (qemu-i386 in a private namespace)
# or "none: <reason>". A 32-bit probe program is wine's own loader, which the Windows trees
# need anyway.
tarn_i386_mode() {
  local probe=/usr/lib/wine/wine output
  if [ "${TARN_I386_EMULATED:-0}" = 1 ]; then
    echo emulated
    return
  fi
  if [ ! -e "$probe" ]; then
    echo "none: wine's 32-bit loader ($probe, package wine32:i386) is not installed"
    return
  fi
  if "$probe" --version >/dev/null 2>&1; then
    echo native
    return
  fi
  if [ ! -x "$tarn_qemu_i386" ]; then
    output=$("$probe" --version 2>&1 | tail -1)
    echo "none: this machine cannot execute 32-bit programs (${output##*: }) and $tarn_qemu_i386 is not installed"
    return
  fi
  if ! output=$(bash "${BASH_SOURCE[0]}" --emulate "$probe" --version 2>&1); then
    echo "none: this machine cannot execute 32-bit programs, and emulating them failed: $(echo "$output" | tail -1)"
    return
  fi
  echo emulated
}

if [ "${BASH_SOURCE[0]}" != "$0" ]; then
  return 0
fi
set -uo pipefail

# The i386 ELF header (executables and shared objects), as qemu's own binfmt list has it. With
# the F flag the kernel opens the interpreter now, so it is found from every mount namespace.
register_i386() {
  local magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  local mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc || return 1
  printf '%s' ":tarn-i386:M::$magic:$mask:$tarn_qemu_i386:F" >/proc/sys/fs/binfmt_misc/register
}

case "${1:-}" in
  --inside)
    # Inside the new namespaces: register, then become the command.
    shift
    register_i386 || { echo "run32: registering qemu-i386 in the private binfmt_misc failed" >&2; exit 126; }
    export TARN_I386_EMULATED=1
    exec "$@"
    ;;
  --emulate)
    # Always through the emulation (the probe above, and tests of this script).
    shift
    exec unshare --user --map-root-user --mount -- bash "${BASH_SOURCE[0]}" --inside "$@"
    ;;
  "")
    echo "usage: run32.sh COMMAND [ARGUMENTS...]" >&2
    exit 2
    ;;
esac

# The scripts ask once and pass the answer on (TARN_I386_MODE); a caller of its own asks here.
mode=${TARN_I386_MODE:-$(tarn_i386_mode)}
case "$mode" in
  native | emulated)
    if [ "$mode" = native ] || [ "${TARN_I386_EMULATED:-0}" = 1 ]; then
      exec "$@"
    fi
    exec unshare --user --map-root-user --mount -- bash "${BASH_SOURCE[0]}" --inside "$@"
    ;;
  *)
    echo "run32: ${mode#none: }" >&2
    exit 126
    ;;
esac
