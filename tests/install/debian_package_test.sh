#!/usr/bin/env bash
# Makes the Debian package of a native tree (CPack) and checks what it holds. Installing it
# with dpkg -i, building the example against the installed copy through pkg-config and
# removing it with dpkg -r changes the machine, so that part runs only in CI (CI=true) or with
# TARN_DPKG_TEST=1.
#   debian_package_test.sh BUILD_TREE EXAMPLE_SOURCE
source "$(dirname "$0")/install_common.sh"
tree=$(cd "$1" && pwd)
example=$2
version=$(tree_version "$tree")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$tree" && cpack -G DEB) >"$work/cpack.log" 2>&1 || fail "cpack: $(cat "$work/cpack.log")"
deb=$(ls "$tree"/package/tarndb_"${version}"_*.deb)
[ "$(dpkg-deb -f "$deb" Package)" = tarndb ] || fail "package name $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version)"
dpkg-deb -f "$deb" Depends | grep -q libc6 || fail "no dependency on the C library: $(dpkg-deb -f "$deb" Depends)"

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||' >"$work/contents"
for pattern in "usr/include/tarn32.h" "usr/lib/(.*/)?libtarn32\.so\.$version" "usr/lib/(.*/)?libtarn32\.so\.1" \
               "usr/lib/(.*/)?libtarn32\.so" "usr/lib/(.*/)?pkgconfig/tarn32\.pc" \
               "usr/lib/(.*/)?cmake/TarnDB/TarnDBConfig\.cmake" "usr/bin/tarn" "usr/share/doc/tarndb/copyright" \
               "usr/lib/(.*/)?tarndb/libtarn_sqlite\.so"; do
  grep -Eqx "$pattern" "$work/contents" || fail "$pattern missing from the package: $(cat "$work/contents")"
done
# The pkg-config file names the prefix the package installs into.
pc=$(grep -E 'pkgconfig/tarn32\.pc$' "$work/contents")
dpkg-deb --fsys-tarfile "$deb" | tar -xO "./$pc" | grep -qx 'prefix=/usr' || fail "tarn32.pc does not say prefix=/usr"
# The packaged SQL extension loads into Debian's sqlite3 (its key function answers).
extension=$(grep -E 'tarndb/libtarn_sqlite\.so$' "$work/contents")
mkdir "$work/unpacked" && dpkg-deb -x "$deb" "$work/unpacked"
answer=$(sqlite3 :memory: ".load $work/unpacked/${extension%.so}" "SELECT typeof(tarn_key('x.kvr', NULL));") ||
  fail "the packaged extension does not load: $answer"
[ "$answer" = null ] || fail "the packaged extension's tarn_key answers $answer"

if [ "${CI:-}" != true ] && [ "${TARN_DPKG_TEST:-0}" != 1 ]; then
  echo "$(basename "$deb") holds the expected files (installing it runs in CI or with TARN_DPKG_TEST=1)"
  exit 0
fi
[ "$(id -u)" = 0 ] || fail "installing the package needs root"
dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || fail "dpkg -i: $(cat "$work/dpkg.log")"
removed=0
trap 'if [ "$removed" != 1 ]; then dpkg --purge tarndb >/dev/null 2>&1 || true; fi; rm -rf "$work"' EXIT
cp "$example" "$work/sample_database.c"
cd "$work"
[ "$(tarn --version)" = "tarn $version" ] || fail "installed tarn --version: $(tarn --version)"
# shellcheck disable=SC2046
cc -o sample sample_database.c $(pkg-config --cflags --libs tarn32) || fail "the example does not build against the package"
./sample installed.kvr >sample.out
check_sample_output sample.out
dpkg -r tarndb >"$work/dpkg.log" 2>&1 || fail "dpkg -r: $(cat "$work/dpkg.log")"
removed=1
dpkg --purge tarndb >/dev/null 2>&1 || true  # forget the package's maintainer scripts as well
while read -r file; do
  if [ ! -d "/$file" ] && { [ -e "/$file" ] || [ -L "/$file" ]; }; then fail "/$file is still there after dpkg -r"; fi
done <"$work/contents"
echo "$(basename "$deb") installs, builds the example through pkg-config and removes cleanly"
