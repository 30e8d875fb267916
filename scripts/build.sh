#!/usr/bin/env bash
# Configures and builds the native tree (build/native) and the Windows tree (build/win);
# with --sanitize also the native tree with AddressSanitizer and UBSan (build/asan).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

configure() {  # dir, extra cmake arguments...
  local dir=$1; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  fi
}

configure build/native
configure build/win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
jobs=$(nproc)
ninja -C build/native -j "$jobs"
ninja -C build/win -j "$jobs"
if [ "${1:-}" = "--sanitize" ]; then
  configure build/asan -DTARN_SANITIZE=ON
  ninja -C build/asan -j "$jobs"
fi
