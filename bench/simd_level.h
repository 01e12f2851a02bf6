// The level of the engine's vector routines that a benchmark runs at, given as
// its first argument (0 scalar, 1 SSE2, 2 AVX2).
#pragma once

#include <benchmark/benchmark.h>

#include "engine/simd_dispatch.h"

namespace tqe {

// Sets the level of the benchmark's first argument; where this CPU lacks it,
// marks the benchmark skipped and returns false.
inline bool SetLevelOfArgument(benchmark::State& state) {
  const auto level = static_cast<SimdLevel>(state.range(0));
  if (level > SupportedSimdLevel()) {
    state.SkipWithError("level not supported on this CPU");
    return false;
  }
  SetSimdLevel(level);
  return true;
}

}  // namespace tqe
