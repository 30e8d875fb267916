#!/usr/bin/env bash
# Builds every tree and runs every test: natively, the 32-bit and 64-bit Windows trees (Release)
# under wine (with an X server for window tests), and natively again under ASan/UBSan; the
# native Release configuration is built too. Ends with the totals.
#
# The 32-bit tree runs natively where the kernel executes 32-bit programs, and otherwise through
# qemu-i386's user-mode emulation (scripts/run32.sh); the summary says which. Only where neither
# works (or TARN_NO_32BIT=1 is set) is the 32-bit tree just built, its static checks run (the
# DLL's export table) and its other tests counted as skipped.
set -uo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
bash scripts/build.sh --sanitize --release || { echo "build failed"; echo "Summary: 0 passed, 1 failed"; exit 1; }
source scripts/wine_env.sh

passed=0; failed=0; skipped=0
run_suite() {  # name, build dir, parallel jobs, extra ctest arguments...
  local name=$1 dir=$2 jobs=$3 log line f t suite_start=$SECONDS
  shift 3
  log=$(mktemp)
  echo "=== $name ==="
  (cd "$dir" && ctest --output-on-failure --timeout 900 -j "$jobs" "$@") 2>&1 | tee "$log" | grep -vE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed'
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
  if [ -z "$line" ]; then
    failed=$((failed + 1))
  else
    f=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/')
    t=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/')
    passed=$((passed + t - f)); failed=$((failed + f))
  fi
  echo "    ($((SECONDS - suite_start)) s)"
  rm -f "$log"
}
count_tests() {  # build dir, extra ctest arguments...
  local dir=$1; shift
  (cd "$dir" && ctest -N "$@") | sed -nE 's/^Total Tests: ([0-9]+)/\1/p'
}

run_suite "native tests" build/native 2
# Under wine two test programs at a time; the window tests take the X display (and its focus)
# one at a time through their resource lock.
if [ "$TARN_RUN_32BIT" = 1 ]; then
  run_suite "32-bit Windows tests under wine ($TARN_I386_MODE)" build/win32 2
else
  run_suite "32-bit Windows static checks (nothing executed)" build/win32 1 -L static
  not_run=$(count_tests build/win32 -LE static)
  skipped=$((skipped + not_run))
  echo "skipped: $not_run 32-bit Windows test programs not run: $TARN_NO_32BIT_REASON"
fi
run_suite "64-bit Windows tests under wine64" build/win64 2
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite "native tests under AddressSanitizer and UndefinedBehaviorSanitizer" build/asan 2

echo
if [ "$TARN_RUN_32BIT" = 1 ]; then
  echo "32-bit Windows tests: $TARN_I386_MODE"
else
  echo "32-bit Windows tests: skipped ($TARN_NO_32BIT_REASON)"
fi
echo "Total time: $((SECONDS - start)) s"
if [ "$skipped" -gt 0 ]; then
  echo "Summary: $passed passed, $failed failed, $skipped skipped"
else
  echo "Summary: $passed passed, $failed failed"
fi
[ "$failed" -eq 0 ]
