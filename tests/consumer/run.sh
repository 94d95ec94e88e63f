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
[ -e "$build/libvesk_run.so" ] && expected+=('lib*/libvesk_run.so.1')  # the front ends' library
[ -e "$build/tools/vesk.1" ] && expected+=(share/man/man1/vesk.1)  # made with help2man
expected+=(share/doc/vesk/LICENSE)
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

echo "== pkg-config consumer, built by the README's recipe"
# The README's commands with its /opt/vesk/lib and myhost put here; the program must then run
# without any help from the environment.
recipe=$(awk '/^With pkg-config:/ {found = 1} found && /^```sh/ {inside = 1; next}
  inside && /^```/ {exit} inside {print}' "$here/../../README.md")
[ -n "$recipe" ] || { echo "no pkg-config recipe in README.md"; exit 1; }
recipe=${recipe//\/opt\/vesk\/lib/$libdir}
recipe=${recipe//myhost.c/$here/consumer.c}
recipe=${recipe//-o myhost/-o $work/pkg-config-consumer}
(cd "$work" && bash -euo pipefail -c "$recipe")
env -u LD_LIBRARY_PATH "$work/pkg-config-consumer"

if [ -e "$prefix/bin/vesk" ]; then
  echo "== installed program"
  "$prefix/bin/vesk" --version
fi

if [ -e "$prefix/share/man/man1/vesk.1" ]; then
  echo "== man page"
  for command in train predict sensitivity invert info; do
    grep -q "^\.SS vesk $command\$" "$prefix/share/man/man1/vesk.1" ||
      { echo "the man page has no section for vesk $command"; exit 1; }
  done
fi
