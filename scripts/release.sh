#!/usr/bin/env bash
# Builds the release packages into build/release:
#   TarnDB-VERSION-win32-setup.exe, TarnDB-VERSION-win64-setup.exe   NSIS installers
#   TarnDB-VERSION-win32.zip, TarnDB-VERSION-win64.zip                the same files, unpacked
#   tarndb_VERSION_ARCH.deb                                             library, header, pkg-config, tarn
#   SHA256SUMS
# The Windows packages come from Release trees without tests (build/release-win32,
# build/release-win64), the Debian package from build/release-native configured for /usr.
# The version is the project's (project(TarnDB VERSION ...) in CMakeLists.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$PWD"
fi
build() {  # dir, cmake arguments...
  local dir=$1 log
  shift
  echo "=== building $dir ==="
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARN_WERROR=ON "${launcher[@]}" "$@" >/dev/null
  log=$(mktemp)
  if ! ninja -C "$dir" -j "$(nproc)" >"$log" 2>&1; then
    grep -vE '^\[[0-9]+/[0-9]+\] ' "$log" | tail -60
    rm -f "$log"
    echo "release.sh: building $dir failed" >&2
    exit 1
  fi
  rm -f "$log"
}

out=build/release
rm -rf "$out"
mkdir -p "$out"
for bits in 32 64; do
  toolchain=()  # a configured tree keeps its toolchain
  if [ ! -f "build/release-win$bits/CMakeCache.txt" ]; then
    if [ "$bits" = 32 ]; then toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake)
    else toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake); fi
  fi
  build "build/release-win$bits" "${toolchain[@]}" -DTARN_TESTS=OFF
  ninja -C "build/release-win$bits" windows_packages >/dev/null
  cp build/release-win$bits/package/TarnDB-*-win$bits-setup.exe build/release-win$bits/package/TarnDB-*-win$bits.zip "$out/"
done

# Debian's multiarch library folder (lib/x86_64-linux-gnu), named so that it does not depend on
# what an earlier configuration of the tree cached.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
build build/release-native -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR="lib/$multiarch"
rm -f build/release-native/package/*.deb
(cd build/release-native && cpack -G DEB >/dev/null)
cp build/release-native/package/*.deb "$out/"

(cd "$out" && sha256sum -- * >SHA256SUMS)
echo "=== release packages in $out ==="
ls -l "$out"
