#!/usr/bin/env bash
# Configures and builds the native tree (build/native, RelWithDebInfo) and both Windows trees in
# the Release configuration that we ship: build/win32 (i686, the engine's 32-bit contract) and
# build/win64 (x86_64).
#   --sanitize  also the native tree with AddressSanitizer and UBSan (build/asan)
#   --release   also the native tree's Release configuration (build/release-native), built, not run
# Warnings are errors in these trees (TARN_WERROR); ccache speeds up rebuilds when installed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

sanitize=0; release=0
for argument in "$@"; do
  case "$argument" in
    --sanitize) sanitize=1 ;;
    --release) release=1 ;;
    *) echo "build.sh: unknown option $argument" >&2; exit 2 ;;
  esac
done

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Paths below the checkout count relative to it, so other clones share the cache.
  export CCACHE_BASEDIR="$PWD"
fi
configure() {  # dir, build type, extra cmake arguments...
  local dir=$1 type=$2; shift 2
  if [ ! -f "$dir/build.ninja" ] || ! grep -qx "CMAKE_BUILD_TYPE:STRING=$type" "$dir/CMakeCache.txt"; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DTARN_WERROR=ON "${launcher[@]}" "$@" >/dev/null
  fi
}
jobs=$(nproc)
build() {  # dir, build type, extra cmake arguments...
  local log start=$SECONDS
  echo "=== building $1 ($2) ==="
  configure "$@"
  log=$(mktemp)
  if ! ninja -C "$1" -j "$jobs" >"$log" 2>&1; then
    grep -vE '^\[[0-9]+/[0-9]+\] ' "$log" | tail -80
    rm -f "$log"
    echo "build.sh: building $1 failed" >&2
    return 1
  fi
  rm -f "$log"
  echo "    done in $((SECONDS - start)) s"
}

build build/native RelWithDebInfo
build build/win32 Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
build build/win64 Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
if [ "$sanitize" = 1 ]; then
  build build/asan RelWithDebInfo -DTARN_SANITIZE=ON
fi
if [ "$release" = 1 ]; then
  build build/release-native Release
fi
