#!/usr/bin/env bash
# Starts (or finds running) the throwaway PostgreSQL 15 server the tests of
# the PostgreSQL engine connect to, and writes where to find it into one
# small file the tests read (CTest passes its path as APPMGR_PG_ENV):
#
#   APPMGR_PG_CONNINFO=host=127.0.0.1 port=55432 dbname=appmgr_test user=appmgr_test
#   PGPASSFILE=/var/tmp/appmgr-pg/pgpass
#
# or, when no server could be had, APPMGR_PG_SKIP=<why>, which the tests
# report as their reason for being skipped.
#
# The cluster is its own: a data directory of its own, made by initdb as the
# postgres user (the server refuses to run as root), listening on 127.0.0.1
# and on a socket directory of its own only, on port 55432. It accepts the
# test role with a password (scram-sha-256) and the postgres superuser over
# its socket by peer only; the password is random, made here, and kept in a
# password file of mode 0600 owned by whoever runs this script (never in the
# settings, the file above or any output). A second role, which may not log
# in, has a random password in the same file, for the tests of a session the
# server refuses; a third, which may log in and owns nothing, likewise, for
# the tests of two roles on one database (objects another role made in the
# library's schemas, the library run as a role with only the rights it
# needs). Idempotent: a running cluster is
# reused, a stopped one started. Nothing else on the machine (another
# cluster, the system's own service) is started, stopped or changed.
# Run as root (or with sudo). Usage: pg-test-cluster.sh
set -uo pipefail

BASE="${APPMGR_PG_BASE:-/var/tmp/appmgr-pg}"
PORT="${APPMGR_PG_PORT:-55432}"
DB=appmgr_test
ROLE=appmgr_test
DATA="$BASE/data"
RUN="$BASE/run"
LOG="$BASE/log/server.log"
PASSFILE="$BASE/pgpass"
ENVFILE="$BASE/pg.env"

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

skip() {
  echo "PostgreSQL test server: NOT AVAILABLE: $*" >&2
  echo "  (the PostgreSQL engine's tests will report SKIPPED with this reason)" >&2
  $SUDO install -d -o "$(id -u)" -m 0755 "$BASE" 2>/dev/null
  printf '# written by scripts/pg-test-cluster.sh\nAPPMGR_PG_SKIP=%s\n' "$*" > "$ENVFILE" 2>/dev/null
  chmod 0644 "$ENVFILE" 2>/dev/null
  exit 0
}

BIN=""
for d in /usr/lib/postgresql/15/bin; do
  [ -x "$d/initdb" ] && [ -x "$d/pg_ctl" ] && BIN="$d"
done
[ -n "$BIN" ] || skip "PostgreSQL 15 is not installed (no /usr/lib/postgresql/15/bin/initdb)"
id postgres >/dev/null 2>&1 || skip "there is no postgres user to run the server as"
as_pg() { $SUDO runuser -u postgres -- "$@"; }
psql_super() { as_pg "$BIN/psql" -X -q -v ON_ERROR_STOP=1 -h "$RUN" -p "$PORT" -U postgres -d postgres "$@"; }

# What this script writes (logs, the password file) is its user's alone;
# the file the tests read is made readable on purpose below.
umask 077
$SUDO install -d -o "$(id -u)" -m 0755 "$BASE" || skip "cannot make $BASE"
if [ ! -s "$DATA/PG_VERSION" ]; then
  # A new cluster: a password file of an earlier one is of no use.
  $SUDO rm -rf "$DATA" "$RUN" "$PASSFILE"
  $SUDO install -d -o postgres -g postgres -m 0700 "$DATA" || skip "cannot make $DATA"
  as_pg "$BIN/initdb" -D "$DATA" -U postgres -E UTF8 --locale=C.UTF-8 \
    --auth-local=peer --auth-host=scram-sha-256 >"$BASE/initdb.log" 2>&1 ||
    skip "initdb failed (see $BASE/initdb.log)"
  # Only this machine, only what is written here.
  as_pg sh -c "cat > '$DATA/pg_hba.conf'" <<'HBA'
# TYPE  DATABASE  USER      ADDRESS        METHOD
local   all       postgres                 peer
local   all       all                      scram-sha-256
host    all       all       127.0.0.1/32   scram-sha-256
host    all       all       ::1/128        scram-sha-256
HBA
  as_pg sh -c "cat >> '$DATA/postgresql.conf'" <<CONF
# The tests' throwaway server (scripts/pg-test-cluster.sh)
listen_addresses = '127.0.0.1'
port = $PORT
unix_socket_directories = '$RUN'
password_encryption = 'scram-sha-256'
max_connections = 200
fsync = off
synchronous_commit = off
full_page_writes = off
CONF
fi
$SUDO install -d -o postgres -g postgres -m 0755 "$RUN" || skip "cannot make $RUN"
$SUDO install -d -o postgres -g postgres -m 0700 "$BASE/log" || skip "cannot make $BASE/log"

if ! as_pg "$BIN/pg_ctl" -D "$DATA" status >/dev/null 2>&1; then
  if "$BIN/pg_isready" -q -h 127.0.0.1 -p "$PORT" >/dev/null 2>&1; then
    skip "port $PORT on 127.0.0.1 is taken by a server that is not the tests' own (set APPMGR_PG_PORT)"
  fi
  as_pg "$BIN/pg_ctl" -D "$DATA" -l "$LOG" -w -t 60 start >/dev/null 2>&1 ||
    skip "the server did not start (see $LOG)"
fi

# The test role and database, and a password for the role that only the
# password file holds. A password file already there keeps its password.
if [ ! -s "$PASSFILE" ]; then
  PW=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
  printf '127.0.0.1:%s:*:%s:%s\nlocalhost:%s:*:%s:%s\n' "$PORT" "$ROLE" "$PW" "$PORT" "$ROLE" "$PW" > "$PASSFILE.new" &&
    chmod 0600 "$PASSFILE.new" && mv "$PASSFILE.new" "$PASSFILE" || skip "cannot write $PASSFILE"
  unset PW
  SETPW=1
else
  SETPW=0
fi
# A role's password of its own in the same file, unless it holds one: 1
# when it was added (the role is then given it below), else 0.
add_password() {
  if grep -q ":$1:" "$PASSFILE"; then echo 0; return; fi
  local pw
  pw=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
  printf '127.0.0.1:%s:*:%s:%s\nlocalhost:%s:*:%s:%s\n' "$PORT" "$1" "$pw" "$PORT" "$1" "$pw" >> "$PASSFILE" ||
    return 1
  echo 1
}
# A role that may not log in: the tests open a session as it to see the
# server refuse it for good.
NOLOGIN=appmgr_test_nologin
SETNPW=$(add_password "$NOLOGIN") || skip "cannot write $PASSFILE"
# A role that may log in and owns nothing: the other role of the tests of two roles.
OTHER=appmgr_test_other
SETOPW=$(add_password "$OTHER") || skip "cannot write $PASSFILE"
chmod 0600 "$PASSFILE"
# The password goes to the server on psql's standard input, never on a
# command line (which other users can read in the process list).
{
  echo "SELECT 'CREATE ROLE $ROLE LOGIN' WHERE NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '$ROLE') \\gexec"
  # A test of a whole move works in a database of its own, made and dropped by the role.
  echo "ALTER ROLE $ROLE CREATEDB;"
  if [ "$SETPW" = 1 ]; then
    pw=$(head -1 "$PASSFILE" | cut -d: -f5)
    echo "\\set pw '$pw'"
    echo "ALTER ROLE $ROLE PASSWORD :'pw';"
    echo "\\unset pw"
  fi
  echo "SELECT 'CREATE ROLE $NOLOGIN NOLOGIN' WHERE NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '$NOLOGIN') \\gexec"
  # The password added above, as the role's own (its attributes restated).
  set_password() {
    [ "$2" = 1 ] || return 0
    pw=$(grep ":$1:" "$PASSFILE" | head -1 | cut -d: -f5)
    echo "\\set pw '$pw'"
    echo "ALTER ROLE $1 $3 PASSWORD :'pw';"
    echo "\\unset pw"
  }
  set_password "$NOLOGIN" "$SETNPW" NOLOGIN
  echo "SELECT 'CREATE ROLE $OTHER LOGIN' WHERE NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '$OTHER') \\gexec"
  set_password "$OTHER" "$SETOPW" LOGIN
  echo "SELECT 'CREATE DATABASE $DB OWNER $ROLE' WHERE NOT EXISTS (SELECT 1 FROM pg_database WHERE datname = '$DB') \\gexec"
} | psql_super >/dev/null 2>"$BASE/setup.log" || { rm -f "$PASSFILE"; skip "cannot create the test role and database (see $BASE/setup.log)"; }

CONNINFO="host=127.0.0.1 port=$PORT dbname=$DB user=$ROLE"
PGPASSFILE="$PASSFILE" "$BIN/psql" -X -q -d "$CONNINFO" -c 'SELECT 1' >/dev/null 2>"$BASE/setup.log" ||
  skip "the test role cannot log in (see $BASE/setup.log)"
printf '# written by scripts/pg-test-cluster.sh\nAPPMGR_PG_CONNINFO=%s\nAPPMGR_PG_OTHER_ROLE=%s\nPGPASSFILE=%s\n' "$CONNINFO" "$OTHER" "$PASSFILE" > "$ENVFILE.new" &&
  chmod 0644 "$ENVFILE.new" && mv "$ENVFILE.new" "$ENVFILE"
echo "PostgreSQL test server: 127.0.0.1:$PORT, database $DB (settings in $ENVFILE)"
