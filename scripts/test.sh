#!/usr/bin/env bash
# Installs what is missing, builds everything and runs all tests.
#
# APPMGR_TEST_JOBS: how many jobs the build and the tests run at once
# (default: the machine's cores, as nproc answers under taskset too).
# APPMGR_WERROR=ON: a compiler warning fails the build (CI's .ci/run sets
# it; a developer's own build only shows them).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${APPMGR_TEST_JOBS:-$(nproc)}
case "$jobs" in
  '' | *[!0-9]* | 0*) echo "APPMGR_TEST_JOBS must be a whole number above 0, not '$jobs'" >&2; exit 2 ;;
esac
werror=${APPMGR_WERROR:-OFF}
bash scripts/ensure-deps.sh
began=$EPOCHREALTIME
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAPPMGR_TESTS=ON -DAPPMGR_WERROR="$werror" >/dev/null
cmake --build build -j "$jobs"
built=$EPOCHREALTIME
cd build
# Every entry in one run, so that no job waits for another kind to finish:
# the long ones (the shards, given a COST in CMakeLists.txt) start first and
# the many short ones fill the other jobs around them. Each line of ctest's
# output is stamped with the time it came, for the summary below.
log=Testing/test-sh-run.log
mkdir -p Testing
set +e
ctest --no-tests=error --output-on-failure -j "$jobs" --timeout 300 2>&1 |
  while IFS= read -r line; do
    printf '%s\n' "$line"
    printf '%s %s\n' "$EPOCHREALTIME" "$line" >&3
  done 3>"$log"
rc=${PIPESTATUS[0]}
set -e
ended=$EPOCHREALTIME

# Each label's wall time: from the start of its first entry to the end of
# its last one (ctest's own label summary adds the entries' times up).
{
  awk -v a="$began" -v b="$built" -v c="$ended" -v j="$jobs" \
    'BEGIN { printf "build: %.0f s, tests: %.0f s, with %d jobs\n", b - a, c - b, j }'
  for label in $(ctest --print-labels | sed -n 's/^  *//p'); do
    ctest -N -L "^${label}\$" | sed -n 's/^ *Test *#[0-9]*: //p' >"Testing/label-$label.txt"
    awk -v label="$label" '
      NR == FNR { mine[$1] = 1; n++; next }
      $2 == "Start" && ($4 in mine) { if (first == "" || $1 < first) first = $1 }
      / Test *#[0-9]+: / {
        for (i = 2; i <= NF; i++) if ($i ~ /^#[0-9]+:$/) break
        name = $(i + 1)
        if (name in mine && $1 > last) last = $1
      }
      END {
        if (first == "" || last == "") printf "  %-14s %5d entries, not run\n", label, n
        else printf "  %-14s %5d entries, %6.0f s wall\n", label, n, last - first
      }' "Testing/label-$label.txt" "$log"
  done
} | tee Testing/test-sh-summary.txt
exit "$rc"
