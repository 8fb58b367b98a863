#!/usr/bin/env bash
# Installs the built library into a fresh prefix under the build tree, with
# the example component, exactly as the README's "How a host uses it" says;
# builds the host of tests/install/host against the installed package both
# ways the README shows (CMake's find_package, pkg-config with a run path)
# and the example host (examples/host/main.cpp) the pkg-config way; and runs
# each with no LD_LIBRARY_PATH on a database the installed manage_config_db
# makes in another process with the rows of examples/seed/*.sql.
# Usage: host_against_package.sh <build dir> <source dir>
set -euo pipefail
build=$1 root=$2
work=$build/install-check
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
cmake --install "$build" --prefix "$prefix" --component example >>"$work/install.log"
unset LD_LIBRARY_PATH
libdir=$(dirname "$(find "$prefix" -name 'libAppMgrDB.so' | head -1)")
for f in libAppMgrDB.so libAppMgrDB.so.1 libAppMgrPlatform.so libAppMgrPlatform.so.1 libAppMgrEventManager.so; do
  [ -e "$libdir/$f" ] || { echo "not installed: $f"; exit 1; }
done
readelf -d "$libdir/libAppMgrDB.so" | grep -q 'Library soname: \[libAppMgrDB\.so\.1\]' ||
  { echo "libAppMgrDB.so has no versioned SONAME"; exit 1; }
# The product library finds the platform library beside it by itself.
ldd "$libdir/libAppMgrDB.so.1" | grep -q "libAppMgrPlatform.so.1 => $libdir/" ||
  { echo "the installed libAppMgrDB.so.1 does not find libAppMgrPlatform.so.1 beside it:"; ldd "$libdir/libAppMgrDB.so.1"; exit 1; }

# The hosts are built with the library's own compiler flags: a library built
# with sanitizers (scripts/test-sanitizers.sh) needs their runtime in the
# host that loads it (empty in an ordinary build).
flags=$(sed -n 's/^CMAKE_CXX_FLAGS:STRING=//p' "$build/CMakeCache.txt")
cmake -S "$root/tests/install/host" -B "$work/host-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$work/host-configure.log"
cmake --build "$work/host-build" >"$work/host-build.log"
export PKG_CONFIG_PATH=$libdir/pkgconfig
for host in "$root/tests/install/host/main.cpp:$work/host-pkgconfig" "$root/examples/host/main.cpp:$work/example-host"; do
  # shellcheck disable=SC2046  # pkg-config's words are meant to split
  c++ -std=c++17 $flags -o "${host#*:}" "${host%%:*}" $(pkg-config --cflags --libs appmgrdb) \
      -Wl,-rpath,$(pkg-config --variable=libdir appmgrdb)
done

# The operator's tool is installed with the library (and its old name), and works from there.
tool=$prefix/bin/manage_config_db
for t in "$tool" "$prefix/bin/create_config_db"; do
  [ -x "$t" ] || { echo "not installed: bin/$(basename "$t")"; exit 1; }
  "$t" version | grep -q 'schema version' || { echo "the installed $(basename "$t") does not run"; exit 1; }
done
db=$work/config.db
"$tool" create "$db" "$root"/examples/seed/*.sql >/dev/null
printf '[Database]\nsConfigDbPath=%s\n[Logging]\ndDebugLevel=0\n' "$db" >"$work/settings.ini"
export APPMGR_SETTINGS=$work/settings.ini
for host in "$work/host-build/installed_host" "$work/host-pkgconfig"; do
  "$host"
done
(cd "$work" && "$work/example-host" "$libdir/libAppMgrDB.so.1" >"$work/example-host.log") ||
  { echo "the example host failed:"; tail -20 "$work/example-host.log"; exit 1; }
