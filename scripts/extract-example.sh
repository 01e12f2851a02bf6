#!/usr/bin/env bash
# The main job from the command line: builds the library and the plain C
# example program tqe-extract-example if needed (in build/example; JOBS sets
# the parallel build jobs, default all cores), then extracts a template from a
# bundled real fingerprint image.
#
#   scripts/extract-example.sh [IMAGE.bmp|IMAGE.wsq [OUT.tpl [tqe-extract-example options]]]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/example"
image="${1:-$root/tests/data/plain_right_little.bmp}"
out="${2:-$build/plain_right_little.tpl}"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTQE_BUILD_TESTS=OFF \
    -DTQE_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target tqe-extract-example -j "${JOBS:-$(nproc)}" >/dev/null
exec "$build/tqe-extract-example" "$image" "$out" "${@:3}"
