#!/usr/bin/env bash
# Makes the Windows packages of a tree (target windows_packages: NSIS installer and zip) and
# checks them without running anything: the installer is a Windows program of the tree's word
# size, the zip holds every file a user needs, the DLL carries the project's version, and the
# example program builds and links against the installed header and import library alone.
#   windows_packages_test.sh BUILD_TREE C_COMPILER EXAMPLE_SOURCE
source "$(dirname "$0")/install_common.sh"
tree=$(cd "$1" && pwd)
compiler=$2
example=$3
version=$(tree_version "$tree")
if [[ $compiler == *x86_64* ]]; then
  flavour=win64 format=pei-x86-64
else
  flavour=win32 format=pei-i386
fi
objdump=${compiler%-gcc*}-objdump
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --build "$tree" --target windows_packages >"$work/build.log" 2>&1 || fail "windows_packages: $(tail -20 "$work/build.log")"
package=$tree/package
installer=$package/TarnDB-$version-$flavour-setup.exe
zip=$package/TarnDB-$version-$flavour.zip
[ -f "$installer" ] || fail "$installer not made"
"$objdump" -f "$installer" | grep -q "file format $format" || fail "$installer is not a $format program"

unzip -Z1 "$zip" | grep -v '/$' | sed "s|^TarnDB-$version-$flavour/||" | sort >"$work/zip-files"
for file in kvrexplore.exe tarn.exe tarn_sqlite.dll tarn32.dll ZLIB.DLL include/tarn32.h lib/libtarn32.a lib/tarn32.def \
            README.md LICENSE.txt; do
  grep -qx "$file" "$work/zip-files" || fail "$file missing from $(basename "$zip"): $(cat "$work/zip-files")"
done
# The installer installs (and its uninstaller deletes) the same files as the zip holds.
diff "$work/zip-files" <(sort "$package/files.txt") >/dev/null || fail "installer and zip differ"

# The version resource of tarn32.dll (UTF-16 texts) names the project's version.
strings -el "$package/stage/development/tarn32.dll" | grep -A1 -x FileVersion | grep -qx "$version" \
  || fail "tarn32.dll has no FileVersion $version"

# The example against the installed developer files only (header and import library).
unzip -q "$zip" -d "$work"
installed=$work/TarnDB-$version-$flavour
cp "$example" "$work/sample_database.c"
"$compiler" -o "$work/sample_database.exe" "$work/sample_database.c" -I"$installed/include" -L"$installed/lib" -ltarn32 \
  || fail "the example does not build against the installed import library"
"$objdump" -p "$work/sample_database.exe" | grep -q 'DLL Name: tarn32.dll' || fail "the example does not import tarn32.dll"
mkdir -p "$package/example" && cp "$work/sample_database.exe" "$package/example/"
echo "$(basename "$installer") and $(basename "$zip") made; the example links against the installed library"
