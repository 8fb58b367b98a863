#!/usr/bin/env bash
# Runs the T-SQL generator (tests/platform/db/tsql/TsqlGenerator.h) for as
# long as one wants, with new seeds: rounds of TSQLGEN_CASES cases (default
# 500) each, every statement checked by its relation on both engines and
# compared between the embedded engine and the PostgreSQL test server, and
# the relations alone on each engine with what the two answer otherwise by
# design (stored trailing blanks) generated too. Each
# discrepancy is printed shrunk to the batch that shows it. Stops after
# TSQLGEN_SECONDS (default: never; Ctrl-C ends it), or at the first round
# with a discrepancy when TSQLGEN_STOP=1.
#   TSQLGEN_SEED   first seed (default: from the clock; printed)
#   BUILD_DIR      the build with unit_tests (default: build)
#   APPMGR_PG_ENV  the test server's settings (default /var/tmp/appmgr-pg/pg.env;
#                  without a server the comparison is skipped, with its reason)
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
cases=${TSQLGEN_CASES:-500}
seed=${TSQLGEN_SEED:-$(date +%s)}
limit=${TSQLGEN_SECONDS:-0}
export APPMGR_PG_ENV=${APPMGR_PG_ENV:-/var/tmp/appmgr-pg/pg.env}
start=$(date +%s)
total=0
found=0
echo "first seed $seed, $cases cases a round"
# One round: on the embedded engine, both tests (the comparison with the
# server through its peer process); on the server, the relations alone.
round() {
    TSQLGEN_SEED=$seed TSQLGEN_CASES=$cases "$build/unit_tests" \
        --gtest_filter='TsqlGenerator.relations_hold_for_fixed_seeds:TsqlGenerator.both_engines_answer_alike_for_fixed_seeds' 2>&1
    TSQLGEN_SEED=$seed TSQLGEN_CASES=$cases APPMGR_TEST_ENGINE=postgresql "$build/unit_tests" \
        --gtest_filter='TsqlGenerator.relations_hold_for_fixed_seeds' 2>&1
}
while :; do
    out=$(round)
    echo "$out" | grep -E '^\[ generated \]|SKIPPED' | sed "s/^/seeds $seed..$((seed + cases - 1)): /"
    n=$(echo "$out" | grep -E '^\[ generated \]' | awk '{s += $6} END {print s + 0}')
    total=$((total + n))
    if echo "$out" | grep -q '^seed '; then
        found=$((found + 1))
        echo "$out" | sed -n '/^seed /,/^\[  FAILED  \]/p'
        [ "${TSQLGEN_STOP:-0}" = 1 ] && break
    fi
    seed=$((seed + cases))
    now=$(date +%s)
    echo "so far: $total statements generated and run in $((now - start)) s, $found rounds with discrepancies"
    if [ "$limit" -gt 0 ] && [ $((now - start)) -ge "$limit" ]; then break; fi
done
[ $found -eq 0 ]
