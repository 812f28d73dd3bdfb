#!/usr/bin/env bash
# Installs qel from BUILD_DIR into a temporary prefix, then builds and runs a separate client
# project against it twice: through find_package(qel) and through pkg-config.
#   run.sh BUILD_DIR CLIENT_SOURCE_DIR
set -euo pipefail
build=$1
client=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null
test -f "$prefix/include/qel/qel.h"
test -f "$prefix/lib/cmake/qel/qelConfig.cmake"
test -f "$prefix/lib/cmake/qel/qelConfigVersion.cmake"
test -f "$prefix/lib/cmake/qel/qelMakeFont.cmake"
test -x "$prefix/bin/qel-mkfont"
test -f "$prefix/lib/pkgconfig/qel.pc"
readelf -d "$prefix"/lib/libqel.so.1.0.0 | grep -q 'SONAME.*libqel.so.1'

export SDL_VIDEODRIVER=dummy
echo "== find_package(qel)"
cmake -S "$client" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
test -s "$work/cmake-build/tight.qfont"
"$work/cmake-build/client"

echo "== pkg-config qel"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
# shellcheck disable=SC2046
c++ -std=c++17 -Wall -Wextra -Wshadow -Wconversion -pedantic -Werror -o "$work/client-pc" "$client/main.cpp" \
  $(pkg-config --cflags --libs qel) -Wl,-rpath,"$prefix/lib"
"$work/client-pc"
