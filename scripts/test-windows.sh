#!/usr/bin/env bash
# The 32-bit Windows build: builds the static Windows libraries it links
# (scripts/windows-deps.sh, cached under build/windows-deps), then
# tqextractor.dll, the C interface tests and the test programs with the
# MinGW-w64 cross compiler; checks that the DLL imports only system DLLs and
# exports the published table; runs the tests under Wine; and compares the
# Windows build with a Linux release build byte for byte: templates extracted
# from the bundled real images, their quality scores, their JPEG, PNG and
# JPEG 2000 forms and ISO/IEC 19794-4 records, and a scanner calibration file
# loaded by the image correction with the image it corrects.
# Needs i686-w64-mingw32-g++-posix, wine, nasm and dpkg-dev (apt-get source).
# JOBS sets the parallel build jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
build=build/windows

# The four libraries switched on also in a build tree configured before the
# Windows build had them.
deps=$(JOBS=$jobs scripts/windows-deps.sh)
cmake -S . -B "$build" --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=Release -DTQE_BUILD_BENCH=OFF -DTQE_WINDOWS_DEPS="$deps" \
  -DTQE_WITH_JPEG=ON -DTQE_WITH_PNG=ON -DTQE_WITH_OPENJPEG=ON -DTQE_WITH_JSONCPP=ON >/dev/null
cmake --build "$build" -j "$jobs"

# check_imports DLL: the DLL loads no DLL but Windows' own.
check_imports() {
  local imports
  imports=$(i686-w64-mingw32-objdump -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p')
  local others
  others=$(grep -viE '^(kernel32|msvcrt|user32|gdi32|advapi32|ole32|oleaut32|shell32|ws2_32|bcrypt|ntdll|api-ms-win-.*)\.dll$' \
    <<<"$imports" || true)
  if [ -n "$others" ]; then
    echo "test-windows: $1 imports DLLs that Windows does not have:" $others >&2
    exit 1
  fi
  echo "test-windows: $(basename "$1") imports only system DLLs:" $imports
}
check_imports "$build/bin/tqextractor.dll"
scripts/check-dll-exports.sh "$build/bin/tqextractor.dll"

# Wine without a display, in a prefix of its own; the first run creates it.
export WINEPREFIX="$PWD/$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot --init >/dev/null 2>&1
ctest --test-dir "$build" --output-on-failure -j "$jobs"

# The Linux build of the programs compared below.
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target c_interface_quality image_outputs correction_outputs \
  -j "$jobs" >/dev/null

# The same templates and the same report from both builds, each run in a
# folder of its own with the same file names.
scripts/extract-example.sh >/dev/null
root=$PWD
example() {  # example linux|windows ARGS...: the example program of that build
  local run=$1; shift
  if [ "$run" = linux ]; then "$root/build/example/tqe-extract-example" "$@"
  else wine "$root/$build/bin/tqe-extract-example.exe" "$@"; fi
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

# run_both NAME PROGRAM ARGS...: runs the Linux and the Windows build of the
# test program PROGRAM (its path in the Linux build tree; the Windows build
# has all programs in bin/) with ARGS, each in a folder of its own,
# $both/linux/NAME and $both/windows/NAME, that also keeps what it printed,
# and fails unless the two folders hold the same files, byte for byte.
both="$build/compare"
rm -rf "$both"
run_both() {
  local name=$1 program=$2; shift 2
  local run
  for run in linux windows; do
    mkdir -p "$both/$run/$name"
    (
      cd "$both/$run/$name"
      if [ "$run" = linux ]; then "$root/build/release/$program" "$@"
      else wine "$root/$build/bin/$(basename "$program").exe" "$@"; fi >printed.txt
      sed -i 's/\r$//' printed.txt
    ) || { echo "test-windows: $name: the $run build of $program failed" >&2; exit 1; }
  done
  if ! diff -r -q "$both/linux/$name" "$both/windows/$name" >&2; then
    echo "test-windows: $name: Linux and Windows differ" >&2
    exit 1
  fi
  echo "test-windows: $name: the same bytes on Linux and Windows" \
    "($(find "$both/linux/$name" -type f | wc -l) files)"
}

# The same quality scores of the bundled images.
run_both quality tests/c_interface_quality

# The JPEG, PNG and JPEG 2000 forms and the ISO/IEC 19794-4 records of the
# bundled images.
run_both image-outputs tests/windows/image_outputs . "$root"/tests/data/*.bmp \
  "$root"/tests/data/*.wsq

# A calibration file loaded by the scanner image correction: its maps and the
# raw image it corrects with them.
run_both correction tests/windows/correction_outputs \
  "$root/tests/data/scanner_calibration_fit.json" "$root/tests/data/left_little_card_512.raw" \
  512 512 .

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
