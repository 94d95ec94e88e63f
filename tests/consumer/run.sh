#!/usr/bin/env bash
# Installs a build tree into a fresh prefix, then builds and runs tests/consumer against it twice:
# with CMake (find_package(vesk CONFIG)) and with a plain compiler line from pkg-config.
# Usage: run.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >"$work/install.log"
expected=(include/vesk/vesk.h 'lib*/cmake/vesk/veskConfig.cmake')
[ -e "$build/tools/vesk" ] && expected+=(bin/vesk)  # unless the program was not built
for file in "${expected[@]}"; do
  compgen -G "$prefix/$file" >/dev/null || { echo "not installed: $file"; exit 1; }
done
libdir=$(dirname "$(find "$prefix" -name 'libvesk.so.[0-9]' | head -n 1)")
soname=$(objdump -p "$libdir"/libvesk.so.[0-9] | awk '/SONAME/ {print $2}')
[ -L "$libdir/libvesk.so" ] && [ -L "$libdir/$soname" ] ||
  { echo "missing SONAME links in $libdir"; ls -l "$libdir"; exit 1; }

echo "== CMake consumer"
cmake -S "$here" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  >"$work/cmake-configure.log"
cmake --build "$work/cmake-build" >"$work/cmake-build.log"
"$work/cmake-build/consumer"

echo "== pkg-config consumer"
export PKG_CONFIG_PATH=$libdir/pkgconfig
cc -std=c99 -Wall -Werror -pedantic "$here/consumer.c" $(pkg-config --cflags --libs vesk) \
  -Wl,-rpath,"$(pkg-config --variable=libdir vesk)" -o "$work/pkg-config-consumer"
"$work/pkg-config-consumer"

if [ -e "$prefix/bin/vesk" ]; then
  echo "== installed program"
  "$prefix/bin/vesk" --version
fi
