#!/usr/bin/env bash
# Installs what is missing, builds the library, creates a fresh configuration
# database and runs the example host against it.
#
# The engine is chosen by APPMGR_ENGINE: sqlite (the default: an embedded
# database file, build/appmgr-config.db or APPMGR_DB) or postgresql: a
# throwaway PostgreSQL 15 cluster as the tests use (scripts/pg-test-cluster.sh,
# 127.0.0.1:55432, password in its password file only), in which a database
# of its own (appmgr_example) is made afresh by manage_config_db; a cluster
# this script started is stopped when it ends, one already running (the
# tests') is left running.
set -euo pipefail
cd "$(dirname "$0")/.."
ENGINE="${APPMGR_ENGINE:-sqlite}"
case "$ENGINE" in
  sqlite|postgresql) ;;
  *) echo "APPMGR_ENGINE must be sqlite or postgresql, not '$ENGINE'" >&2; exit 2 ;;
esac
BASE="${APPMGR_PG_BASE:-/var/tmp/appmgr-pg}"
BIN=/usr/lib/postgresql/15/bin
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
# Whether the throwaway cluster runs already (the tests' own, perhaps in
# use): then it stays up. Asked before ensure-deps.sh, which starts it
# whatever the engine: one this script started is stopped when it ends.
WAS_RUNNING=0
if [ -s "$BASE/data/PG_VERSION" ] && [ -x "$BIN/pg_ctl" ] &&
   $SUDO runuser -u postgres -- "$BIN/pg_ctl" -D "$BASE/data" status >/dev/null 2>&1; then
  WAS_RUNNING=1
fi
stop_cluster() {
  if [ "$WAS_RUNNING" = 0 ] && [ -s "$BASE/data/PG_VERSION" ] && [ -x "$BIN/pg_ctl" ]; then
    $SUDO runuser -u postgres -- "$BIN/pg_ctl" -D "$BASE/data" -m fast stop >/dev/null 2>&1 || true
  fi
}
# Set before ensure-deps.sh starts the cluster: a failure on the way stops it too.
trap stop_cluster EXIT
bash scripts/ensure-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAPPMGR_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target AppMgrDB example_host manage_config_db AppMgrEventManager
CONF="$PWD/build/appmgr.ini"
export APPMGR_SETTINGS="$CONF"
# The library refuses a settings file another user may write.
umask 022

if [ "$ENGINE" = sqlite ]; then
  DB="${APPMGR_DB:-$PWD/build/appmgr-config.db}"
  printf '[Database]\nsConfigDbPath=%s\n[Logging]\ndDebugLevel=1\n' "$DB" > "$CONF"
  rm -f "$DB" "$DB-wal" "$DB-shm"
  ./build/manage_config_db create "$DB" examples/seed/*.sql
  ./build/example_host ./build/libAppMgrDB.so
  exit 0
fi

bash scripts/pg-test-cluster.sh
if grep -q '^APPMGR_PG_SKIP=' "$BASE/pg.env"; then
  echo "no PostgreSQL server: $(sed -n 's/^APPMGR_PG_SKIP=//p' "$BASE/pg.env")" >&2
  exit 1
fi
SERVER="$(sed -n 's/^APPMGR_PG_CONNINFO=//p' "$BASE/pg.env")"
export PGPASSFILE="$(sed -n 's/^PGPASSFILE=//p' "$BASE/pg.env")"
NAME=appmgr_example
"$BIN/psql" -X -q -v ON_ERROR_STOP=1 -d "$SERVER" -c "DROP DATABASE IF EXISTS $NAME WITH (FORCE)" -c "CREATE DATABASE $NAME"
# The settings name no password: libpq reads it from PGPASSFILE.
CONNINFO="$(printf '%s' "$SERVER" | sed 's/dbname=[^ ]*/dbname='"$NAME"'/')"
printf '[Database]\nsEngine=postgresql\nsPgConnInfo=%s\n[Logging]\ndDebugLevel=1\n' "$CONNINFO" > "$CONF"
./build/manage_config_db create --engine postgresql "$CONNINFO" examples/seed/*.sql
./build/example_host ./build/libAppMgrDB.so
