#!/usr/bin/env bash
# Runs a Windows program under wine: wine_run.sh 32|64 PROGRAM [ARGUMENTS...]. The Windows build
# trees name it as their test launcher, so ctest runs each test program with the loader and
# prefix of its word size (scripts/wine_env.sh starts the servers and the X display first);
# 32-bit programs go through scripts/run32.sh, which emulates them where the kernel cannot.
set -euo pipefail
source "$(dirname "$0")/wine_common.sh"
tarn_wine_select "$1"
shift
exec "${TARN_WINE[@]}" "$@"
