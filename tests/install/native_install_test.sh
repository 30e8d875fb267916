#!/usr/bin/env bash
# Installs a native tree into a staging folder and builds the example program against that
# copy alone, once through pkg-config and once through find_package(TarnDB); both must run.
#   native_install_test.sh BUILD_TREE EXAMPLE_SOURCE
source "$(dirname "$0")/install_common.sh"
tree=$(cd "$1" && pwd)
example=$2
version=$(tree_version "$tree")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/stage
cmake --install "$tree" --prefix "$stage" >"$work/install.log" || fail "cmake --install: $(cat "$work/install.log")"

# The library under its versioned name, its soname link and the development link.
library=$(find "$stage" -name "libtarn32.so.$version" -type f)
[ -n "$library" ] || fail "libtarn32.so.$version not installed: $(cd "$stage" && find . | sort)"
libdir=$(dirname "$library")
soname=$(objdump -p "$library" | awk '$1 == "SONAME" {print $2}')
[ "$soname" = "libtarn32.so.${version%%.*}" ] || fail "soname is '$soname'"
[ "$(readlink "$libdir/$soname")" = "libtarn32.so.$version" ] || fail "no $soname link"
[ -L "$libdir/libtarn32.so" ] || fail "no libtarn32.so link"
readelf -d "$library" | grep -Eq 'RPATH|RUNPATH' && fail "the installed library keeps a build-tree run path"
for file in include/tarn32.h bin/tarn share/doc/tarndb/README.md share/doc/tarndb/copyright; do
  [ -f "$stage/$file" ] || fail "$file not installed"
done
[ "$("$stage/bin/tarn" --version)" = "tarn $version" ] || fail "tarn --version: $("$stage/bin/tarn" --version)"

# A copy of the example outside the source tree, so that only the installed header is seen.
mkdir "$work/example"
cp "$example" "$work/example/sample_database.c"
cd "$work/example"

export PKG_CONFIG_PATH="$libdir/pkgconfig" PKG_CONFIG_LIBDIR="$libdir/pkgconfig"
[ "$(pkg-config --modversion tarn32)" = "$version" ] || fail "pkg-config version $(pkg-config --modversion tarn32)"
# shellcheck disable=SC2046
cc -o with_pkg_config sample_database.c $(pkg-config --cflags --libs tarn32) -Wl,-rpath,"$libdir" \
  || fail "the example does not build with pkg-config"
./with_pkg_config pkg-config.kvr >pkg-config.out
check_sample_output pkg-config.out
grep -q "^v$version" pkg-config.out || fail "dbfVersion does not name version $version: $(head -3 pkg-config.out)"

mkdir consumer
cat >consumer/CMakeLists.txt <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(consumer C)
find_package(TarnDB $version REQUIRED)
add_executable(with_find_package $work/example/sample_database.c)
target_link_libraries(with_find_package PRIVATE TarnDB::tarn32)
CMAKE
cmake -S consumer -B consumer/build -G Ninja -DCMAKE_PREFIX_PATH="$stage" >consumer.log 2>&1 \
  || fail "find_package(TarnDB): $(cat consumer.log)"
cmake --build consumer/build >>consumer.log 2>&1 || fail "the example does not build with find_package: $(cat consumer.log)"
consumer/build/with_find_package find-package.kvr >find-package.out
check_sample_output find-package.out
echo "native install of $version: pkg-config and find_package builds of the example pass"
