#!/usr/bin/env bash
# The 32-bit Windows build: builds tqextractor.dll, the C interface tests and
# the example program with the MinGW-w64 cross compiler, checks the DLL's
# export table, runs the tests under Wine, then extracts templates from the
# bundled real images with the Linux and the Windows build of the example and
# compares them byte for byte, and compares the two builds' quality scores of
# the bundled images. Needs i686-w64-mingw32-g++-posix and wine.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
build=build/windows

cmake -S . -B "$build" --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=Release -DTQE_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"
scripts/check-dll-exports.sh "$build/bin/tqextractor.dll"

# Wine without a display, in a prefix of its own; the first run creates it.
export WINEPREFIX="$PWD/$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot --init >/dev/null 2>&1
ctest --test-dir "$build" --output-on-failure -j "$jobs"

# The same templates and the same report from both builds, each run in a
# folder of its own with the same file names.
scripts/extract-example.sh >/dev/null
root=$PWD
example() {  # example linux|windows ARGS...: the example program of that build
  local run=$1; shift
  if [ "$run" = linux ]; then "$root/build/example/tqe-extract" "$@"
  else wine "$root/$build/bin/tqe-extract.exe" "$@"; fi
}
out="$build/templates"
rm -rf "$out"
mkdir -p "$out/linux" "$out/windows"
compared=0
for image in "$PWD"/tests/data/*.bmp "$PWD"/tests/data/*.wsq; do
  for options in "--format native" "--format iso" "--format ansi" "--format native --mode 1002"; do
    name="$(basename "$image").${options//[ -]/}"
    for run in linux windows; do
      (
        cd "$out/$run"
        status=0
        # shellcheck disable=SC2086  # the options are words
        example "$run" "$image" "$name.tpl" $options >"$name.out" 2>"$name.err" || status=$?
        echo "exit status $status" >>"$name.out"
        sed -i 's/\r$//' "$name.out" "$name.err"
      )
    done
    for file in "$name.out" "$name.err" "$name.tpl"; do
      [ -f "$out/linux/$file" ] || continue
      if ! cmp "$out/linux/$file" "$out/windows/$file"; then
        echo "test-windows: $image $options: Linux and Windows differ" >&2
        exit 1
      fi
    done
    compared=$((compared + 1))
  done
done

# The same quality scores from the quality test program of both builds.
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target c_interface_quality -j "$jobs" >/dev/null
build/release/tests/c_interface_quality >"$out/linux/quality.out"
wine "$build/bin/c_interface_quality.exe" | sed 's/\r$//' >"$out/windows/quality.out"
if ! cmp "$out/linux/quality.out" "$out/windows/quality.out"; then
  echo "test-windows: quality scores: Linux and Windows differ" >&2
  exit 1
fi
scored=$(wc -l <"$out/linux/quality.out")

# ---- The matcher library ----------------------------------------------------
# tqematcher.dll's export table, and the same scores, searches and pattern
# class of the bundled templates from the Linux and the Windows build of the
# score table program (its ctest run above already checked the Windows
# build's own results).
scripts/check-dll-exports.sh "$build/bin/tqematcher.dll" matcher_module/tqematcher.def
cmake --build build/release --target tqm_score_table -j "$jobs" >/dev/null
build/release/tests/tqm_score_table >"$out/linux/matcher_scores.out"
wine "$build/bin/tqm_score_table.exe" | sed 's/\r$//' >"$out/windows/matcher_scores.out"
if ! cmp "$out/linux/matcher_scores.out" "$out/windows/matcher_scores.out"; then
  echo "test-windows: matcher scores: Linux and Windows differ" >&2
  exit 1
fi
echo "test-windows: $(wc -l <"$out/linux/matcher_scores.out") matcher results are the same on Linux and Windows"

wineserver --wait
echo "test-windows: $compared extractions give the same templates on Linux and Windows"
echo "test-windows: $scored images get the same quality scores on Linux and Windows"
