#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those
# missing, then starts the throwaway PostgreSQL server the PostgreSQL
# engine's tests use (scripts/pg-test-cluster.sh). The server is optional:
# when it cannot be installed or started this says so and those tests
# report SKIPPED with the reason; everything else goes on.
set -euo pipefail
PKGS="build-essential cmake ninja-build pkg-config libsqlite3-dev libboost-dev libxerces-c-dev \
libssl-dev libgtest-dev libgmock-dev libpugixml-dev libcurl4-openssl-dev libpq-dev"
SERVER_PKGS="postgresql-15 postgresql"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
missing_of() {
  local m=""
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || m="$m $p"
  done
  echo "$m"
}
updated=0
missing=$(missing_of $PKGS)
if [ -n "$missing" ]; then
  echo "installing:$missing"
  $SUDO apt-get update -qq
  updated=1
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
fi
missing=$(missing_of $SERVER_PKGS)
if [ -n "$missing" ]; then
  echo "installing:$missing"
  # Debian's package sets up a cluster of its own on port 5432; the tests
  # use theirs (pg-test-cluster.sh) and leave that one as the package left it.
  { [ "$updated" = 1 ] || $SUDO apt-get update -qq; } &&
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing ||
    echo "PostgreSQL 15 could not be installed:$missing" >&2
fi
bash "$(dirname "$0")/pg-test-cluster.sh"
