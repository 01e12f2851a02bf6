#!/usr/bin/env bash
# Tests the Python package against an optimised build's libraries (built
# beforehand; this script builds nothing): installs the package, offline,
# into a fresh virtual environment of the distribution's interpreter under
# build/, and runs its pytest suite, the Dask tests included. The matcher
# and WSQ encoding tests run when the build holds those libraries.
#
#   scripts/test-python.sh [BUILD_DIR]    (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(cd "${1:-build/release}" && pwd)
python=/usr/bin/python3  # the distribution's, which sees its python3-* packages
work=$root/build/python

if [ ! -e "$build/libtqextractor.so" ]; then
  echo "test-python.sh: no $build/libtqextractor.so: build the library first" >&2
  exit 1
fi
rm -rf "$work"
mkdir -p "$work"
# Installing from a copy keeps the build's files out of the source tree.
cp -r python "$work/src"
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install --quiet --disable-pip-version-check --no-build-isolation --no-index \
  --no-deps "$work/src"

export TQEXTRACTOR_LIBRARY=$build/libtqextractor.so
if [ -e "$build/libtqematcher.so" ]; then
  export TQEMATCHER_LIBRARY=$build/libtqematcher.so
else
  echo "test-python.sh: no $build/libtqematcher.so: the matcher tests are skipped"
fi
if [ -e "$build/libtqewsq.so" ]; then
  export TQEWSQ_LIBRARY=$build/libtqewsq.so
else
  echo "test-python.sh: no $build/libtqewsq.so: the WSQ encoding tests are skipped"
fi
for program in "$build/tqe-extract" "$build/tools/tqe-extract"; do
  if [ -x "$program" ]; then export TQE_EXTRACT_PROGRAM=$program; fi
done
# From outside the source tree, so that the installed package is the one imported.
cd "$work"
"$work/venv/bin/python" -m pytest -q -p no:cacheprovider "$root/python/tests"
