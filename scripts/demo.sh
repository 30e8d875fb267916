#!/usr/bin/env bash
# The main job: builds both trees, then creates a sample database through the public API,
# once natively (libtarn32.so) and once through tarn32.dll under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
source scripts/wine_env.sh
mkdir -p build/demo
echo "=== Native build (libtarn32.so) ==="
build/native/bin/sample_database build/demo/sample-native.kvr
echo
echo "=== Windows build (tarn32.dll under wine) ==="
(cd build/win/bin && wine sample_database.exe 'sample-win.kvr')
echo
ls -l build/demo/sample-native.kvr build/win/bin/sample-win.kvr
