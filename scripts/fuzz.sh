#!/usr/bin/env bash
# Builds the libFuzzer targets under fuzz/ with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build/fuzz, writes their seed inputs, then
# runs each target from its seeds for FUZZ_SECONDS seconds (20 by default),
# several at a time. A crash, leak, undefined behaviour or broken check fails
# the run; the input that caused it is kept in build/fuzz/crashes/.
#
#   scripts/fuzz.sh                          all targets
#   FUZZ_SECONDS=600 scripts/fuzz.sh fuzz_wsq_buffer   one target, longer
#
# Without clang it does nothing and succeeds.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang >/dev/null || ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: no clang: the fuzz targets are not run"
  exit 0
fi

seconds=${FUZZ_SECONDS:-20}
parallel=$(nproc)
if [ "$parallel" -gt 6 ]; then parallel=6; fi
dir=build/fuzz

CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTQE_SANITIZE=ON \
  -DTQE_BUILD_FUZZERS=ON -DTQE_BUILD_TESTS=OFF -DTQE_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$parallel"

rm -rf "$dir/seeds" "$dir/corpus" "$dir/logs"
mkdir -p "$dir/crashes" "$dir/logs"
"$dir/fuzz/make_seeds" tests/data "$dir/seeds"

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for path in "$dir"/fuzz/fuzz_*; do targets+=("$(basename "$path")"); done
fi

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# One target for the fixed time, from a fresh corpus grown from its seeds.
run_target() {
  local target=$1
  local log="$dir/logs/$target.log"
  mkdir -p "$dir/corpus/$target"
  if "$dir/fuzz/$target" -max_total_time="$seconds" -timeout=60 -print_final_stats=1 \
      -artifact_prefix="$dir/crashes/$target-" "$dir/corpus/$target" "$dir/seeds/$target" \
      >"$log" 2>&1; then
    echo "fuzz.sh: $target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" |
      grep -o '[0-9]*$') inputs, no fault"
  else
    echo "fuzz.sh: $target FAILED; its log is $log, the input:"
    grep -E '^(artifact_prefix|Test unit written)|check failed|ERROR:|SUMMARY:' "$log" | head -n 8
    touch "$dir/logs/$target.failed"
  fi
}

for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n; done
  run_target "$target" &
done
wait

if compgen -G "$dir/logs/*.failed" >/dev/null; then
  echo "fuzz.sh: fuzzing found faults; the inputs are in $dir/crashes/"
  exit 1
fi
echo "fuzz.sh: ${#targets[@]} targets, ${seconds} s each, no fault"
