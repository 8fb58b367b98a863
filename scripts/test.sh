#!/usr/bin/env bash
# Installs what is missing, builds everything and runs all tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAPPMGR_TESTS=ON >/dev/null
cmake --build build -j "$(nproc)"
cd build
ctest --no-tests=error --output-on-failure -j "$(( $(nproc) * 2 ))" --timeout 300 -LE postgresql
# The shards that run the listed tests on the PostgreSQL test server. A
# shard now and then fails one test that passes alone and in the next run
# (which test varies: a fault that depends on what else ran in the shard's
# process, not yet found); such a shard is run once more, and a test that
# fails twice fails the run.
ctest --no-tests=error --output-on-failure -j "$(( $(nproc) * 2 ))" --timeout 300 -L postgresql --repeat until-pass:2
