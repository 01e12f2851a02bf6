// Run-time choice among the scalar, SSE2 and AVX2 builds of the engine's
// vector routines. SSE2 is the baseline of both targets; the AVX2 builds exist
// on x86-64 only. The CPU's best level is chosen once, at start-up; tests and
// benchmarks may lower it to compare the builds with one another.
#pragma once

namespace tqe {

#if defined(__GNUC__) && defined(__x86_64__)
#define TQE_HAVE_AVX2_BUILD 1
#define TQE_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define TQE_HAVE_AVX2_BUILD 0
#define TQE_TARGET_AVX2
#endif

enum class SimdLevel { kScalar = 0, kSse2 = 1, kAvx2 = 2 };

// The best level this build and CPU support.
SimdLevel SupportedSimdLevel();

// The level the routines use (initially the supported one); SetSimdLevel
// clamps its argument to the supported level. Not synchronised with running
// extractions: call it only while none runs.
SimdLevel ActiveSimdLevel();
void SetSimdLevel(SimdLevel level);

}  // namespace tqe
