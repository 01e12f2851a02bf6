#!/usr/bin/env bash
# Installs a build tree into a fresh prefix, then builds the consumer program
# against the installation twice, through find_package and through
# pkg-config, and runs both builds. Both must link the library by its
# versioned SONAME.
#
#   check-install.sh BUILD_DIR WORK_DIR CMAKE C_COMPILER
set -euo pipefail
build=$1 work=$2 cmake=$3 cc=$4
here=$(cd "$(dirname "$0")" && pwd)
prefix=$work/prefix
rm -rf "$work"

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
pc=$(find "$prefix" -name tqextractor.pc)
libdir=$(dirname "$(dirname "$pc")")

"$cmake" -S "$here" -B "$work/find_package" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
"$cmake" --build "$work/find_package" >/dev/null
# shellcheck disable=SC2046  # pkg-config's output is a list of words
"$cc" "$here/consumer.c" -o "$work/consumer_pkg_config" \
  $(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs tqextractor)

for program in "$work/find_package/consumer" "$work/consumer_pkg_config"; do
  if ! readelf -d "$program" | grep -q 'NEEDED.*\[libtqextractor\.so\.1\]'; then
    echo "check-install: $program does not need libtqextractor.so.1" >&2
    exit 1
  fi
  LD_LIBRARY_PATH=$libdir "$program"
done
