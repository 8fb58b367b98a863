#!/usr/bin/env bash
# Builds everything with AddressSanitizer (leaks included) and
# UndefinedBehaviorSanitizer in build-san/ and runs all tests there; any
# report fails the run. Not part of CI: it takes far longer than its budget.
#
# The unit tests run as shards of the test program, each shard one process
# (one template database each), instead of one process per test, which under
# the sanitizers would take hours; every other test (the deployment_db shards,
# the refused declarations, the fuzz replay, the layout check, the installed
# host) runs through ctest as usual.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure-deps.sh
# vptr checks are left out: the example host loads the library with dlopen
# and cannot link the type information they need.
SAN="-fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAPPMGR_TESTS=ON \
      -DCMAKE_CXX_FLAGS="$SAN" -DCMAKE_C_FLAGS="$SAN" \
      -DCMAKE_EXE_LINKER_FLAGS="$SAN" -DCMAKE_SHARED_LINKER_FLAGS="$SAN" \
      -DCMAKE_MODULE_LINKER_FLAGS="$SAN" >/dev/null
cmake --build build-san -j "$(nproc)"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd build-san

shards=$(nproc)
mkdir -p sanitizer-logs
rm -f sanitizer-logs/shard*.log
pids=()
for ((i = 0; i < shards; i++)); do
  GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i ./unit_tests >"sanitizer-logs/shard$i.log" 2>&1 &
  pids+=($!)
done
failed=0
for ((i = 0; i < shards; i++)); do
  if ! wait "${pids[$i]}"; then
    failed=1
    echo "unit test shard $i failed: build-san/sanitizer-logs/shard$i.log"
    grep -E '^\[  FAILED|ERROR: (Address|Leak)Sanitizer|runtime error' "sanitizer-logs/shard$i.log" | head -20 || true
  fi
done
echo "unit tests: $(cat sanitizer-logs/shard*.log | grep -c '^\[       OK') passed in $shards shards"

ctest --no-tests=error --output-on-failure -j "$(nproc)" --timeout 900 -LE in_process || failed=1
exit $failed
