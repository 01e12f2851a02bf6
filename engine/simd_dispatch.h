// Run-time choice among the scalar, SSE2 and AVX2 builds of the engine's
// vector routines. SSE2 is the baseline of both targets; the AVX2 builds exist
// on x86-64 only. The CPU's best level is chosen once, at start-up; tests and
// benchmarks may lower it to compare the builds with one another.
#pragma once

#include <type_traits>

#if defined(__GNUC__) && defined(__x86_64__)
#define TQE_HAVE_AVX2_BUILD 1
#define TQE_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define TQE_HAVE_AVX2_BUILD 0
#define TQE_TARGET_AVX2
#endif

// The intrinsics of the builds this target has.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if TQE_HAVE_AVX2_BUILD
#include <immintrin.h>
#endif

namespace tqe {

// A build of a routine where this target has it, else nullptr.
#if defined(__SSE2__)
#define TQE_SSE2_BUILD(routine) routine
#else
#define TQE_SSE2_BUILD(routine) nullptr
#endif
#if TQE_HAVE_AVX2_BUILD
#define TQE_AVX2_BUILD(routine) routine
#else
#define TQE_AVX2_BUILD(routine) nullptr
#endif

enum class SimdLevel { kScalar = 0, kSse2 = 1, kAvx2 = 2 };

// The best level this build and CPU support.
SimdLevel SupportedSimdLevel();

// The level the routines use (initially the supported one); SetSimdLevel
// clamps its argument to the supported level. Not synchronised with running
// extractions: call it only while none runs.
SimdLevel ActiveSimdLevel();
void SetSimdLevel(SimdLevel level);

// The build of a routine for the active level: the AVX2 one at that level,
// the SSE2 one at SSE2 and above, else the scalar one; a build given as
// nullptr (see TQE_SSE2_BUILD and TQE_AVX2_BUILD) leaves it to the next lower.
template <class Routine>
Routine ForActiveLevel(Routine scalar, std::type_identity_t<Routine> sse2,
                       std::type_identity_t<Routine> avx2) {
  const SimdLevel level = ActiveSimdLevel();
  if (level >= SimdLevel::kAvx2 && avx2 != nullptr) return avx2;
  if (level >= SimdLevel::kSse2 && sse2 != nullptr) return sse2;
  return scalar;
}

}  // namespace tqe
