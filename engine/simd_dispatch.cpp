#include "engine/simd_dispatch.h"

namespace tqe {

namespace {

SimdLevel DetectSimdLevel() {
#if TQE_HAVE_AVX2_BUILD
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return SimdLevel::kAvx2;
#endif
#if defined(__SSE2__)
  return SimdLevel::kSse2;
#else
  return SimdLevel::kScalar;
#endif
}

SimdLevel& ActiveLevel() {
  static SimdLevel level = SupportedSimdLevel();
  return level;
}

}  // namespace

SimdLevel SupportedSimdLevel() {
  static const SimdLevel level = DetectSimdLevel();
  return level;
}

SimdLevel ActiveSimdLevel() { return ActiveLevel(); }

void SetSimdLevel(SimdLevel level) {
  ActiveLevel() = level < SupportedSimdLevel() ? level : SupportedSimdLevel();
}

}  // namespace tqe
