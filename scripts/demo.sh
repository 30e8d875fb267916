#!/usr/bin/env bash
# The main job: builds the trees, then creates a sample database through the public API,
# natively (libtarn32.so), queries the explorer's sample with SQL (libtarn_sqlite in sqlite3, and
# tarn sql), and goes through tarn32.dll under wine: the 32-bit DLL that callers ship
# (emulated where the kernel cannot execute 32-bit programs) and the 64-bit one; then TarnDB
# Explorer from both trees, the 32-bit one first, and the 64-bit explorer at 96, 144 and 192 DPI
# (the same kit code draws in both trees; the emulated 32-bit one would only add minutes).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
source scripts/wine_env.sh
mkdir -p build/demo
echo "=== Native build (libtarn32.so) ==="
build/native/bin/sample_database build/demo/sample-native.kvr
echo
echo "=== SQL over the explorer's sample database (sqlite3 with libtarn_sqlite, then tarn sql) ==="
rm -rf build/demo/sql && mkdir -p build/demo/sql
build/native/bin/explorer_sample build/demo/sql >/dev/null
(cd build/demo/sql && sqlite3 -box -cmd ".load ../../native/lib/libtarn_sqlite" :memory: \
  "CREATE VIRTUAL TABLE temp.customers USING tarn('customers.kvr', 'customers.lyt');
   SELECT record, \"Customer No.\", Name, City, Balance FROM customers
    WHERE Balance > 10000 ORDER BY Balance DESC LIMIT 5;
   EXPLAIN QUERY PLAN SELECT Name, City FROM customers WHERE \"Customer No.\" = 1006;
   SELECT Name, City FROM customers WHERE \"Customer No.\" = 1006;")
(cd build/demo/sql && ../../native/bin/tarn sql customers.kvr --layout customers.lyt \
  "SELECT City, count(*) AS customers, sum(Balance) AS balance FROM customers GROUP BY City ORDER BY balance DESC LIMIT 3")
if [ "$TARN_RUN_32BIT" = 1 ]; then
  echo
  echo "=== 32-bit Windows build (tarn32.dll under wine, $TARN_I386_MODE) ==="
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
if [ "$TARN_RUN_32BIT" = 1 ]; then
  echo
  echo "=== TarnDB Explorer (kvrexplore.exe in the 32-bit tree, $TARN_I386_MODE) ==="
  bash scripts/explorer_demo.sh build/win32
fi
echo
echo "=== TarnDB Explorer (kvrexplore.exe in the 64-bit tree) ==="
bash scripts/explorer_demo.sh build/win64
echo
echo "=== TarnDB Explorer at 96, 144 and 192 DPI (the 64-bit tree, build/win64/explorer-screenshots/dpi-*.png) ==="
bash scripts/dpi_screenshots.sh build/win64
