#!/usr/bin/env bash
# Installs what is missing, builds the library, creates a fresh configuration
# database (the embedded default) and runs the example host against it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAPPMGR_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target AppMgrDB example_host create_config_db AppMgrEventManager
DB="${APPMGR_DB:-$PWD/build/appmgr-config.db}"
CONF="$PWD/build/appmgr.ini"
printf '[Database]\nsConfigDbPath=%s\n[Logging]\ndDebugLevel=1\n' "$DB" > "$CONF"
export APPMGR_SETTINGS="$CONF"
rm -f "$DB" "$DB-wal" "$DB-shm"
./build/create_config_db "$DB" examples/seed/*.sql
./build/example_host ./build/libAppMgrDB.so
