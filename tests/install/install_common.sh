# Sourced by the install and package tests: failure reporting, the tree's version, and the
# check of what the example program printed.
# No pipefail: a check reads a pipe with grep -q, which may stop its writer early.
set -eu

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# The project version a configured build tree was made with.
tree_version() {
  sed -nE 's/^CMAKE_PROJECT_VERSION:[A-Z]+=(.*)$/\1/p' "$1/CMakeCache.txt"
}

# The example program reports each operation as "ok" or "failed: error N, text"; run against
# an installed copy every operation must pass and zlib (ZLIB.DLL / libz) must have been found.
check_sample_output() {  # file with the program's output
  grep -q 'failed:' "$1" && fail "the example program reported failures: $(grep 'failed:' "$1")"
  grep -q 'zlib available: yes' "$1" || fail "the example program found no zlib: $(cat "$1")"
  grep -Eq 'dbfClose +ok' "$1" || fail "the example program did not finish: $(cat "$1")"
  return 0
}
