#!/bin/bash
# Remakes tests/fixtures/sqlite-config-with-rows.sql: a configuration
# database made by the built manage_config_db, with two rows in every table
# (values made from each column's position and the row's number), dumped as
# text. The schema upgrade tests load it and upgrade it in place, so it
# stands for a database an earlier build made: remake it only to add tables
# an earlier build already had, never just because the schema changed.
# Usage: scripts/make-upgrade-fixture.sh [build dir]   (needs the sqlite3 shell)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/manage_config_db" create "$work/config.db" >/dev/null
# One INSERT per table and row number, every column given: numbers for
# numeric columns, a text naming the row and the column for the others.
sqlite3 "$work/config.db" >"$work/rows.sql" <<'SQL'
SELECT 'INSERT OR IGNORE INTO "' || m.name || '" (' ||
       group_concat('"' || p.name || '"', ', ') || ') VALUES (' ||
       group_concat(CASE WHEN upper(p.type) GLOB '*INT*' OR upper(p.type) GLOB '*REAL*' OR upper(p.type) GLOB '*BIT*'
                              OR upper(p.type) GLOB '*NUM*' OR upper(p.type) GLOB '*DEC*' OR upper(p.type) GLOB '*FLOAT*'
                         THEN (p.cid + 1) * 100 + k.n
                         ELSE quote('r' || k.n || ' ' || p.name) END, ', ') || ');'
FROM sqlite_master m, (SELECT 1 AS n UNION ALL SELECT 2) k, pragma_table_info(m.name) p
WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite\_%' ESCAPE '\' AND m.name NOT LIKE 'krdb\_%' ESCAPE '\'
GROUP BY m.name, k.n ORDER BY m.name, k.n;
SQL
# Run by the library's own connection: the text columns' collation is its own.
"$build/manage_config_db" upgrade "$work/config.db" "$work/rows.sql" >/dev/null
mkdir -p "$root/tests/fixtures"
sqlite3 "$work/config.db" .dump >"$root/tests/fixtures/sqlite-config-with-rows.sql"
echo "wrote tests/fixtures/sqlite-config-with-rows.sql"
