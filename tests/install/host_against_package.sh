#!/usr/bin/env bash
# Installs the built library into a fresh prefix under the build tree, builds
# the host of tests/install/host against the installed package twice (CMake's
# find_package and pkg-config), and runs both on a database that
# manage_config_db makes in another process: the one installed with the
# library (the third argument, the built one, is kept for older callers).
# Usage: host_against_package.sh <build dir> <host source dir> <manage_config_db>
set -euo pipefail
build=$1 src=$2 maker=$3
work=$build/install-check
rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log"
libdir=$(dirname "$(find "$work/prefix" -name 'libAppMgrDB.so' | head -1)")
for f in libAppMgrDB.so libAppMgrDB.so.1 libAppMgrPlatform.so libAppMgrPlatform.so.1; do
  [ -e "$libdir/$f" ] || { echo "not installed: $f"; exit 1; }
done
readelf -d "$libdir/libAppMgrDB.so" | grep -q 'Library soname: \[libAppMgrDB\.so\.1\]' ||
  { echo "libAppMgrDB.so has no versioned SONAME"; exit 1; }

# The host is built with the library's own compiler flags: a library built
# with sanitizers (scripts/test-sanitizers.sh) needs their runtime in the host
# that loads it.
flags=$(sed -n 's/^CMAKE_CXX_FLAGS:STRING=//p' "$build/CMakeCache.txt")
cmake -S "$src" -B "$work/host-build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" \
      -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$work/host-configure.log"
cmake --build "$work/host-build" >"$work/host-build.log"
PKG_CONFIG_PATH="$libdir/pkgconfig" c++ -std=c++17 $flags -o "$work/host-pkgconfig" "$src/main.cpp" \
  $(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs appmgrdb) -Wl,-rpath,"$libdir"

# The operator's tool is installed with the library, and works from there.
installed=$work/prefix/bin/manage_config_db
[ -x "$installed" ] || { echo "not installed: bin/manage_config_db"; exit 1; }
"$installed" version | grep -q 'schema version' || { echo "the installed manage_config_db does not run"; exit 1; }
maker=$installed
db=$work/config.db
"$maker" create "$db" >/dev/null
printf '[Database]\nsConfigDbPath=%s\n[Logging]\ndDebugLevel=0\n' "$db" >"$work/settings.ini"
for host in "$work/host-build/installed_host" "$work/host-pkgconfig"; do
  APPMGR_SETTINGS="$work/settings.ini" LD_LIBRARY_PATH="$libdir" "$host"
done
