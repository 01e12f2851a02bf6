#include "engine/skeleton_scan.h"

#include "engine/simd_dispatch.h"

namespace tqe {

bool SixteenPixelScanActive() {
#if defined(__SSE2__)
  return ActiveSimdLevel() >= SimdLevel::kSse2;
#else
  return false;
#endif
}

}  // namespace tqe
