#!/usr/bin/env bash
# Builds both trees (and the sanitizer tree) and runs every test: natively, under wine (with
# an X server for window tests) and natively again under ASan/UBSan. Ends with the totals.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh --sanitize || { echo "build failed"; echo "Summary: 0 passed, 1 failed"; exit 1; }
source scripts/wine_env.sh

passed=0; failed=0
run_suite() {  # name, build dir, parallel jobs
  local name=$1 dir=$2 jobs=${3:-2} log
  log=$(mktemp)
  echo "=== $name ==="
  (cd "$dir" && ctest --output-on-failure --timeout 900 -j "$jobs") 2>&1 | tee "$log" | grep -vE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed'
  local line
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
  if [ -z "$line" ]; then
    failed=$((failed + 1))
  else
    local f t
    f=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/')
    t=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/')
    passed=$((passed + t - f)); failed=$((failed + f))
  fi
  rm -f "$log"
}

run_suite "native tests" build/native
# One at a time: window tests share the X display and its focus.
run_suite "Windows tests under wine" build/win 1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite "native tests under AddressSanitizer and UndefinedBehaviorSanitizer" build/asan

echo
echo "Summary: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
