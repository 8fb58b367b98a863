#!/usr/bin/env bash
# Installs what is missing, builds everything and runs all tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAPPMGR_TESTS=ON >/dev/null
cmake --build build -j "$(nproc)"
cd build
ctest --no-tests=error --output-on-failure -j "$(( $(nproc) * 2 ))" --timeout 300 -LE postgresql
# The shards that run the listed tests on the PostgreSQL test server, in a
# run of their own: each is one process of many tests, longer than the
# others.
ctest --no-tests=error --output-on-failure -j "$(( $(nproc) * 2 ))" --timeout 300 -L postgresql
