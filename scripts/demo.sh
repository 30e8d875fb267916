#!/usr/bin/env bash
# The main job: builds the trees, then creates a sample database through the public API, once
# natively (libtarn32.so) and once through tarn32.dll under wine (the 32-bit DLL where this
# machine runs 32-bit programs, the 64-bit one always).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
source scripts/wine_env.sh
mkdir -p build/demo
echo "=== Native build (libtarn32.so) ==="
build/native/bin/sample_database build/demo/sample-native.kvr
if [ "$TARN_RUN_32BIT" = 1 ]; then
  echo
  echo "=== 32-bit Windows build (tarn32.dll under wine) ==="
  (cd build/win32/bin && ../../../scripts/wine_run.sh 32 sample_database.exe 'sample-win32.kvr')
else
  echo
  echo "skipped: the 32-bit Windows sample (built in build/win32, not run): $TARN_NO_32BIT_REASON"
fi
echo
echo "=== 64-bit Windows build (tarn32.dll under wine64) ==="
(cd build/win64/bin && ../../../scripts/wine_run.sh 64 sample_database.exe 'sample-win64.kvr')
echo
ls -l build/demo/sample-native.kvr build/win*/bin/sample-win*.kvr
