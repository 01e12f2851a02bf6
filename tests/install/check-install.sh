#!/usr/bin/env bash
# Installs a build tree into a fresh prefix, then builds the consumer program
# against the installation twice, through find_package and through
# pkg-config, and runs both builds. Both must link the library by its
# versioned SONAME.
#
# It also checks that the library's dynamic symbols are exactly the functions
# of the public header, and that the installed program runs from the prefix
# with no environment set.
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
# Only the prefix is searched: the file must need no other package.
flags=$(PKG_CONFIG_LIBDIR=$(dirname "$pc") pkg-config --cflags --libs tqextractor)
# shellcheck disable=SC2086  # pkg-config's output is a list of words
"$cc" "$here/consumer.c" -o "$work/consumer_pkg_config" $flags

for program in "$work/find_package/consumer" "$work/consumer_pkg_config"; do
  if ! readelf -d "$program" | grep -q 'NEEDED.*\[libtqextractor\.so\.1\]'; then
    echo "check-install: $program does not need libtqextractor.so.1" >&2
    exit 1
  fi
  LD_LIBRARY_PATH=$libdir "$program"
done

# The dynamic symbols: every function the header declares, nothing else.
library=$(find "$libdir" -maxdepth 1 -name 'libtqextractor.so.*.*' | head -n 1)
nm -D --defined-only "$library" | awk '{print $3}' | sort >"$work/exported.txt"
sed -n 's/^TQE_API([^)]*) \(TQE_[A-Za-z0-9_]*\)(.*/\1/p' "$prefix/include/tqextractor.h" | sort >"$work/declared.txt"
if ! cmp -s "$work/exported.txt" "$work/declared.txt"; then
  echo "check-install: $library exports other symbols than the header declares:" >&2
  diff "$work/declared.txt" "$work/exported.txt" >&2 || true
  exit 1
fi

# The installed program finds the library through its run path alone.
env -u LD_LIBRARY_PATH "$prefix/bin/tqe-extract" "$here/../data/plain_right_little.bmp" "$work/out.tpl" >/dev/null
test -s "$work/out.tpl"

# The matcher library the same way: a program built through find_package and
# through pkg-config matches two bundled templates of one finger, and the
# library's dynamic symbols are exactly the functions of its header.
matcher_flags=$(PKG_CONFIG_LIBDIR=$(dirname "$pc") pkg-config --cflags --libs tqematcher)
# shellcheck disable=SC2086  # pkg-config's output is a list of words
"$cc" "$here/matcher_consumer.c" -o "$work/matcher_consumer_pkg_config" $matcher_flags
templates=$here/../data/matcher
for program in "$work/find_package/matcher_consumer" "$work/matcher_consumer_pkg_config"; do
  if ! readelf -d "$program" | grep -q 'NEEDED.*\[libtqematcher\.so\.1\]'; then
    echo "check-install: $program does not need libtqematcher.so.1" >&2
    exit 1
  fi
  LD_LIBRARY_PATH=$libdir "$program" "$templates/ink_right_index.384.tpl" \
    "$templates/ink_right_index_turned.1024.iso"
done
matcher=$(find "$libdir" -maxdepth 1 -name 'libtqematcher.so.*.*' | head -n 1)
nm -D --defined-only "$matcher" | awk '{print $3}' | sort >"$work/matcher_exported.txt"
sed -n 's/^TQM_API([^)]*) \(TQM_[A-Za-z0-9_]*\)(.*/\1/p' "$prefix/include/tqematcher.h" | sort \
  >"$work/matcher_declared.txt"
if ! cmp -s "$work/matcher_exported.txt" "$work/matcher_declared.txt"; then
  echo "check-install: $matcher exports other symbols than its header declares:" >&2
  diff "$work/matcher_declared.txt" "$work/matcher_exported.txt" >&2 || true
  exit 1
fi
