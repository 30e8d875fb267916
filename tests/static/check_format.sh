#!/bin/bash
# Fails when a C++ source or header of the product, its tests or its benchmarks differs from
# what the root .clang-format makes of it, and names each such file. Usage: check_format.sh
# SOURCE_DIR [CLANG_FORMAT]
set -u
root=$1
format=${2:-clang-format}
cd "$root" || exit 2
mapfile -t files < <(find engine client explorer updater tools winkit include bench examples tests \
  -type f \( -name '*.cpp' -o -name '*.h' \) -not -path '*/build/*' | sort)
bad=0
for f in "${files[@]}"; do
  if ! "$format" --dry-run --Werror "$f" >/dev/null 2>&1; then
    echo "not formatted: $f (clang-format -i $f)"
    bad=$((bad + 1))
  fi
done
echo "${#files[@]} files checked, $bad not formatted"
[ "$bad" -eq 0 ]
