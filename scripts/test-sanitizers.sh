#!/usr/bin/env bash
# Builds everything with AddressSanitizer (leaks included) and
# UndefinedBehaviorSanitizer in build-san/ and runs all tests there on both
# engines; any report fails the run. Not part of CI: it takes far longer
# than its budget (README.md says how long).
#
#   bash scripts/test-sanitizers.sh [sqlite] [postgresql] [others]
#
# With no argument all three parts run, one after the other:
#   sqlite      the whole test program on the embedded engine;
#   postgresql  the tests listed in tests/on-postgresql.txt and the engine
#               tests with APPMGR_TEST_ENGINE=postgresql on the test server
#               (scripts/pg-test-cluster.sh);
#   others      every other CTest entry (the deployment_db shards, the
#               refused declarations, the fuzz replay, the layout checks, the
#               installed host, the failover pair).
# SAN_JOBS (default: the number of processors) is how many shards run at
# once, and the parallelism of the build and of ctest.
#
# The unit tests run as shards of the test program, each shard one process
# (one template database each), instead of one process per test, which under
# the sanitizers would take hours. A report stops its process
# (abort_on_error), so a shard that stops names the test that was running
# and runs the rest of its tests again without it, until every test of the
# shard has run: one run finds every report. Output and each shard's list
# of reports are in build-san/sanitizer-logs/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
parts=("$@")
[ ${#parts[@]} -eq 0 ] && parts=(sqlite postgresql others)
for p in "${parts[@]}"; do
  case $p in sqlite | postgresql | others) ;; *) echo "unknown part: $p (sqlite, postgresql or others)" >&2; exit 2 ;; esac
done
jobs=${SAN_JOBS:-$(nproc)}
started=$(date +%s)

bash scripts/ensure-deps.sh
# vptr checks are left out: the example host loads the library with dlopen
# and cannot link the type information they need.
SAN="-fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all -fno-omit-frame-pointer"
# -O1 with line tables only (-g1): the instrumented build at -O2 -g takes
# nearly twice as long to compile, and the reports need no more than a file
# and line for each frame. Assertions stay off, as in the ordinary build.
OPT="-O1 -g1 -DNDEBUG"
# The compiler's may-be-used-uninitialized guesses misfire on the
# instrumented code (an engaged std::optional read through the operation
# frame, for one); the ordinary build keeps that warning.
QUIET="-Wno-maybe-uninitialized"
cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAPPMGR_TESTS=ON \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$OPT" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$OPT" \
      -DCMAKE_CXX_FLAGS="$SAN $QUIET" -DCMAKE_C_FLAGS="$SAN $QUIET" \
      -DCMAKE_EXE_LINKER_FLAGS="$SAN" -DCMAKE_SHARED_LINKER_FLAGS="$SAN" \
      -DCMAKE_MODULE_LINKER_FLAGS="$SAN" >/dev/null
cmake --build build-san -j "$jobs"
built=$(date +%s)
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
# What the leak check leaves out, each entry with why (none is ours).
export LSAN_OPTIONS="suppressions=$root/scripts/lsan-suppressions.txt:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export APPMGR_PG_ENV=${APPMGR_PG_ENV:-/var/tmp/appmgr-pg/pg.env}
cd build-san
logs=sanitizer-logs
mkdir -p $logs

# The full names (Suite.test) of the tests the filter $1 selects (a list
# runs no test: nothing to check at its exit).
list_tests() {
  ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" ./unit_tests --gtest_filter="$1" --gtest_list_tests | awk '
    /^[^ ]/ { suite = $1; next }
    /^  [^ ]/ { print suite $1 }'
}

# Runs the tests listed in the file $2 as one shard named $1, again after
# each report without the test that made it, until all have run. Writes
# $logs/$1.reports (one line per report) and answers 1 if there is any.
run_shard() {
  local name=$1 todo=$2 attempt=0 rc
  local reports=$logs/$name.reports
  : >"$reports"
  while [ -s "$todo" ]; do
    local log=$logs/$name.run$attempt.log
    { printf -- '--gtest_filter='; paste -sd: "$todo"; } >"$logs/$name.flags"
    rc=0
    # A test that hangs is stopped (as a report) after two hours.
    timeout -k 30 7200 ./unit_tests --gtest_flagfile="$logs/$name.flags" >"$log" 2>&1 || rc=$?
    [ $rc -eq 0 ] && break
    # What ended (passed or failed) and the test that was running when the
    # process stopped, if one was.
    awk '/^\[       OK \]|^\[  FAILED  \]/ { print $4 }' "$log" |
      sed 's/,$//' | sort -u >"$logs/$name.ended"
    local running
    running=$(awk '/^\[ RUN      \]/ { print $4 }' "$log" | tail -1)
    if [ -n "$running" ] && grep -qxF "$running" "$logs/$name.ended"; then running=""; fi
    local what
    what=$(grep -m1 '^SUMMARY: ' "$log" || grep -m1 -E 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$log" || true)
    [ $rc -eq 124 ] && what="timed out"
    awk '/^\[  FAILED  \] .* \([0-9]+ ms\)$/ { sub(/,$/, "", $4); print "failed: " $4 " (" FILENAME ")" }' "$log" >>"$reports"
    if [ -n "$running" ]; then
      echo "stopped in $running: ${what:-exit status $rc} ($log)" >>"$reports"
    elif [ -n "$what" ]; then
      echo "after the last test: $what ($log)" >>"$reports"
    elif ! grep -q '^\[  FAILED  \]' "$log"; then
      echo "exit status $rc: $(tail -1 "$log") ($log)" >>"$reports"
    fi
    # The rest: neither ended nor the one that stopped the process. Nothing
    # was running when it stopped: everything ran.
    [ -z "$running" ] && break
    grep -vxF -f "$logs/$name.ended" "$todo" | grep -vxF "$running" >"$todo.rest" || true
    mv "$todo.rest" "$todo"
    attempt=$((attempt + 1))
  done
  [ ! -s "$reports" ]
}

# The tests the filter $2 selects, in $jobs shards run at once, with the
# environment of the caller; $1 names them. Answers 1 if any shard reported.
run_part() {
  local part=$1 filter=$2 failed=0 i
  rm -f $logs/"$part".*
  list_tests "$filter" >"$logs/$part.all"
  local total
  total=$(wc -l <"$logs/$part.all")
  for ((i = 0; i < jobs; i++)); do
    awk -v n="$jobs" -v i="$i" '(NR - 1) % n == i' "$logs/$part.all" >"$logs/$part.shard$i.todo"
  done
  local pids=()
  for ((i = 0; i < jobs; i++)); do
    run_shard "$part.shard$i" "$logs/$part.shard$i.todo" &
    pids+=($!)
  done
  for ((i = 0; i < jobs; i++)); do
    if ! wait "${pids[$i]}"; then
      failed=1
      echo "$part shard $i reported:"
      sed 's/^/  /' "$logs/$part.shard$i.reports"
    fi
  done
  echo "$part: $total tests in $jobs shards, $(cat $logs/"$part".shard*.reports | wc -l) reports"
  return $failed
}

failed=0
for p in "${parts[@]}"; do
  t=$(date +%s)
  case $p in
    sqlite)
      run_part sqlite '*' || failed=1
      ;;
    postgresql)
      # The listed tests, and those that run both engines themselves (they
      # run in the embedded part too, there beside the embedded database).
      pg_filter="$(grep -v '^#' "$root/tests/on-postgresql.txt" | grep . | paste -sd:):Engines/*:PgEngine*:PgSchema*"
      APPMGR_TEST_ENGINE=postgresql run_part postgresql "$pg_filter" || failed=1
      ;;
    others)
      # The unit tests' own CTest entries ran above as shards.
      ctest --no-tests=error --output-on-failure -j "$jobs" --timeout 1800 -LE in_process -E '^postgresql\.shard' ||
        failed=1
      ;;
  esac
  echo "$p took $(($(date +%s) - t)) s"
done
echo "build $((built - started)) s, all $(($(date +%s) - started)) s"
exit $failed
