#!/usr/bin/env bash
# A throwaway PostgreSQL 15 primary and a streaming standby of it on this
# machine, for the failover test (it starts and removes a pair of its own;
# the shared test server of scripts/pg-test-cluster.sh is never touched).
#
#   pg-standby-pair.sh start  BASE PORT_A PORT_B   make (or find running) the pair
#   pg-standby-pair.sh rejoin BASE                 a stopped old primary follows the new one
#   pg-standby-pair.sh remove BASE                 stop both and delete BASE
#
# start writes BASE/pg.env as scripts/pg-test-cluster.sh writes its file:
#
#   APPMGR_PG_CONNINFO=host=127.0.0.1,127.0.0.1 port=PORT_A,PORT_B dbname=appmgr_test
#                      user=appmgr_test target_session_attrs=read-write connect_timeout=5
#   PGPASSFILE=BASE/pgpass
#   APPMGR_PG_NODE_A=<data directory>:<port>:<socket directory>  (and _B)
#
# or APPMGR_PG_SKIP=<why> (no PostgreSQL 15, no postgres user, a failure).
#
# The nodes are BASE/a and BASE/b (data directories of the postgres user,
# 0700), each on 127.0.0.1 and a socket directory of its own. Replication
# is synchronous (the primary's synchronous_standby_names names the
# standby), so a commit the primary answered is on the standby too;
# wal_log_hints is on and full-page writes are kept, so that pg_rewind can
# make an old primary follow the new one.
#
# Split brain: a primary that was killed and replaced by its promoted
# standby must never run as a primary again. Idempotent start therefore
# compares the nodes' timelines: a node that is not a standby and is on an
# older timeline than the other is not started as it is; it is made again
# as a standby of the newer one by a fresh base backup. rejoin does the same
# with pg_rewind (a fresh base backup when that fails).
#
# After a promotion the new primary waits for no standby (it has none until
# the old one re-joins); rejoin names the re-joined node as its synchronous
# standby again. Run as root (or with sudo).
set -uo pipefail

CMD="${1:-}"
BASE="${2:-}"
[ -n "$CMD" ] && [ -n "$BASE" ] || { echo "usage: $0 start|rejoin|remove BASE [PORT_A PORT_B]" >&2; exit 2; }
case "$BASE" in /*) ;; *) echo "BASE must be an absolute path" >&2; exit 2 ;; esac
DB=appmgr_test
ROLE=appmgr_test
RUN="$BASE/run"
PASSFILE="$BASE/pgpass"
ENVFILE="$BASE/pg.env"
BIN=/usr/lib/postgresql/15/bin

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
as_pg() { $SUDO runuser -u postgres -- "$@"; }

skip() {
  echo "PostgreSQL standby pair: NOT AVAILABLE: $*" >&2
  $SUDO install -d -o "$(id -u)" -m 0755 "$BASE" 2>/dev/null
  printf '# written by scripts/pg-standby-pair.sh\nAPPMGR_PG_SKIP=%s\n' "$*" > "$ENVFILE" 2>/dev/null
  chmod 0644 "$ENVFILE" 2>/dev/null
  exit 0
}
die() { echo "pg-standby-pair: $*" >&2; exit 1; }

port_of() { cat "$BASE/$1.port" 2>/dev/null; }
running() { as_pg "$BIN/pg_ctl" -D "$BASE/$1" status >/dev/null 2>&1; }
is_standby() { [ -f "$BASE/$1/standby.signal" ]; }
timeline() {
  as_pg "$BIN/pg_controldata" -D "$BASE/$1" 2>/dev/null | sed -n "s/^Latest checkpoint's TimeLineID: *//p"
}
other() { [ "$1" = a ] && echo b || echo a; }
psql_on() {  # node, sql...: as the superuser over the node's socket
  local n="$1"; shift
  as_pg "$BIN/psql" -X -q -At -v ON_ERROR_STOP=1 -h "$RUN" -p "$(port_of "$n")" -U postgres -d postgres "$@"
}
start_node() {
  running "$1" && return 0
  as_pg "$BIN/pg_ctl" -D "$BASE/$1" -l "$BASE/log/$1.log" -w -t 60 start >/dev/null 2>&1 ||
    die "node $1 did not start (see $BASE/log/$1.log)"
}
stop_node() {
  running "$1" && as_pg "$BIN/pg_ctl" -D "$BASE/$1" -m fast -w -t 60 stop >/dev/null 2>&1
  return 0
}
# The node's own settings, after anything copied from the other node.
node_settings() {
  local n="$1" port
  port=$(port_of "$n")
  as_pg sh -c "cat > '$BASE/$n/conf.d/node.conf'" <<CONF
port = $port
unix_socket_directories = '$RUN'
cluster_name = 'node_$n'
CONF
}
# Makes node n a standby of node p by a fresh base backup (its old data gone).
follow_by_base_backup() {
  local n="$1" p="$2"
  stop_node "$n"
  $SUDO rm -rf "$BASE/$n"
  $SUDO install -d -o postgres -g postgres -m 0700 "$BASE/$n" || die "cannot make $BASE/$n"
  as_pg "$BIN/pg_basebackup" -h "$RUN" -p "$(port_of "$p")" -U postgres -D "$BASE/$n" -X stream -c fast \
    >"$BASE/log/basebackup-$n.log" 2>&1 || die "base backup of node $p failed (see $BASE/log/basebackup-$n.log)"
  standby_of "$n" "$p"
}
# Writes what makes node n a standby streaming from node p, and starts it.
standby_of() {
  local n="$1" p="$2"
  node_settings "$n"
  as_pg sh -c "cat > '$BASE/$n/conf.d/standby.conf'" <<CONF
primary_conninfo = 'host=$RUN port=$(port_of "$p") user=postgres application_name=node_$n'
# Promoted, it waits for no standby until one re-joins it.
synchronous_standby_names = ''
CONF
  # What the other node was told by ALTER SYSTEM (copied with its files) is not this one's.
  as_pg sed -i '/^synchronous_standby_names/d' "$BASE/$n/postgresql.auto.conf"
  as_pg touch "$BASE/$n/standby.signal"
  start_node "$n"
  # The primary's commits wait for this standby from now on.
  psql_on "$p" -c "ALTER SYSTEM SET synchronous_standby_names = 'node_$n'" -c "SELECT pg_reload_conf()" >/dev/null ||
    die "cannot name node $n the synchronous standby of node $p"
}
write_env() {
  local pa pb
  pa=$(port_of a); pb=$(port_of b)
  {
    echo "# written by scripts/pg-standby-pair.sh"
    echo "APPMGR_PG_CONNINFO=host=127.0.0.1,127.0.0.1 port=$pa,$pb dbname=$DB user=$ROLE target_session_attrs=read-write connect_timeout=5"
    echo "PGPASSFILE=$PASSFILE"
    echo "APPMGR_PG_NODE_A=$BASE/a:$pa:$RUN"
    echo "APPMGR_PG_NODE_B=$BASE/b:$pb:$RUN"
  } > "$ENVFILE.new" && chmod 0644 "$ENVFILE.new" && mv "$ENVFILE.new" "$ENVFILE"
}

case "$CMD" in
remove)
  for n in a b; do [ -d "$BASE/$n" ] && as_pg "$BIN/pg_ctl" -D "$BASE/$n" -m immediate -w stop >/dev/null 2>&1; done
  $SUDO rm -rf "$BASE"
  exit 0
  ;;
start)
  PA="${3:-}"; PB="${4:-}"
  [ -n "$PA" ] && [ -n "$PB" ] || die "start needs two ports"
  [ -x "$BIN/initdb" ] && [ -x "$BIN/pg_basebackup" ] && [ -x "$BIN/pg_rewind" ] ||
    skip "PostgreSQL 15 is not installed (no $BIN/initdb, pg_basebackup, pg_rewind)"
  id postgres >/dev/null 2>&1 || skip "there is no postgres user to run the servers as"
  umask 077
  $SUDO install -d -o "$(id -u)" -m 0755 "$BASE" || skip "cannot make $BASE"
  $SUDO install -d -o postgres -g postgres -m 0755 "$RUN" || skip "cannot make $RUN"
  $SUDO install -d -o postgres -g postgres -m 0700 "$BASE/log" || skip "cannot make $BASE/log"
  [ -s "$BASE/a.port" ] || echo "$PA" > "$BASE/a.port"
  [ -s "$BASE/b.port" ] || echo "$PB" > "$BASE/b.port"
  chmod 0644 "$BASE/a.port" "$BASE/b.port"
  if [ ! -s "$BASE/a/PG_VERSION" ] && [ ! -s "$BASE/b/PG_VERSION" ]; then
    for p in "$PA" "$PB"; do
      "$BIN/pg_isready" -q -h 127.0.0.1 -p "$p" >/dev/null 2>&1 && skip "port $p on 127.0.0.1 is taken"
    done
    $SUDO install -d -o postgres -g postgres -m 0700 "$BASE/a" || skip "cannot make $BASE/a"
    as_pg "$BIN/initdb" -D "$BASE/a" -U postgres -E UTF8 --locale=C.UTF-8 --auth-local=peer \
      --auth-host=scram-sha-256 >"$BASE/log/initdb.log" 2>&1 || skip "initdb failed (see $BASE/log/initdb.log)"
    as_pg sh -c "cat > '$BASE/a/pg_hba.conf'" <<'HBA'
# TYPE  DATABASE     USER      ADDRESS        METHOD
local   all          postgres                 peer
local   replication  postgres                 peer
host    all          all       127.0.0.1/32   scram-sha-256
HBA
    # What no loss of committed work needs (see the README): synchronous
    # replication, and what pg_rewind needs of the data directory.
    as_pg sh -c "cat >> '$BASE/a/postgresql.conf'" <<'CONF'
listen_addresses = '127.0.0.1'
password_encryption = 'scram-sha-256'
max_connections = 100
wal_level = replica
max_wal_senders = 5
wal_keep_size = '256MB'
hot_standby = on
wal_log_hints = on
full_page_writes = on
synchronous_commit = on
include_dir = 'conf.d'
CONF
    as_pg mkdir -m 0700 "$BASE/a/conf.d"
    node_settings a
    start_node a
    # The test role, with a random password only the password file holds
    # (given to the server on standard input, never on a command line).
    PW=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
    printf '127.0.0.1:%s:*:%s:%s\n127.0.0.1:%s:*:%s:%s\n' "$PA" "$ROLE" "$PW" "$PB" "$ROLE" "$PW" > "$PASSFILE"
    chmod 0600 "$PASSFILE"
    unset PW
    {
      echo "CREATE ROLE $ROLE LOGIN CREATEDB;"
      echo "\\set pw '$(head -1 "$PASSFILE" | cut -d: -f5)'"
      echo "ALTER ROLE $ROLE PASSWORD :'pw';"
      echo "CREATE DATABASE $DB OWNER $ROLE;"
    } | psql_on a >/dev/null 2>"$BASE/log/setup.log" || skip "cannot create the test role (see $BASE/log/setup.log)"
    follow_by_base_backup b a
  else
    # Start what is there without ever bringing an old primary back as one.
    ta=$(timeline a); tb=$(timeline b)
    newer=a; [ "${tb:-0}" -gt "${ta:-0}" ] && newer=b
    older=$(other "$newer")
    if is_standby "$newer" && ! is_standby "$older" && [ "${ta:-0}" = "${tb:-0}" ]; then
      newer=$older; older=$(other "$newer")
    fi
    start_node "$newer"
    if is_standby "$older"; then
      start_node "$older"
    else
      follow_by_base_backup "$older" "$newer"
    fi
  fi
  write_env
  echo "PostgreSQL standby pair: 127.0.0.1:$(port_of a) and :$(port_of b) (settings in $ENVFILE)"
  ;;
rejoin)
  # The node that is down (or the one not in recovery on an older timeline)
  # follows the running primary: pg_rewind, else a fresh base backup.
  old=""
  for n in a b; do running "$n" || old=$n; done
  [ -n "$old" ] || die "both nodes run: nothing to re-join"
  new=$(other "$old")
  [ "$(psql_on "$new" -c 'SELECT pg_is_in_recovery()')" = f ] || die "node $new is not a primary"
  psql_on "$new" -c "CHECKPOINT" >/dev/null  # pg_rewind reads the new timeline from the control file
  if as_pg "$BIN/pg_rewind" -D "$BASE/$old" --source-server="host=$RUN port=$(port_of "$new") user=postgres dbname=postgres" \
    >"$BASE/log/rewind-$old.log" 2>&1; then
    standby_of "$old" "$new"
  else
    follow_by_base_backup "$old" "$new"
  fi
  echo "PostgreSQL standby pair: node $old follows node $new"
  ;;
*) die "unknown command $CMD" ;;
esac
