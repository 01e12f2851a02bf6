#!/usr/bin/env bash
# Builds and tests the library: an optimised build (which also installs it and
# builds a program against the installation), then a build under
# AddressSanitizer and UndefinedBehaviorSanitizer, the same with clang when it
# is installed, and, when the MinGW-w64 cross compiler and Wine are installed,
# the 32-bit Windows DLL under Wine. Build trees go under build/.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

run() {
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

run build/release -DCMAKE_BUILD_TYPE=Release
scripts/test-python.sh build/release
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
sanitize=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTQE_SANITIZE=ON -DTQE_BUILD_BENCH=OFF)
run build/sanitize "${sanitize[@]}"
if command -v clang >/dev/null && command -v clang++ >/dev/null; then
  CC=clang CXX=clang++ run build/clang-sanitize "${sanitize[@]}"
else
  echo "test.sh: no clang: the clang sanitizer build is not tested"
fi

if command -v i686-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  scripts/test-windows.sh
else
  echo "test.sh: no i686-w64-mingw32-g++-posix or no wine: the Windows build is not tested"
fi
scripts/fuzz.sh
