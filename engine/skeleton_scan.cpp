#include "engine/skeleton_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/simd_dispatch.h"

namespace tqe {

#if defined(__SSE2__)

bool SixteenPixelScanActive() { return ActiveSimdLevel() >= SimdLevel::kSse2; }

uint32_t RidgePixelMask16(RowImage skeleton, const uint8_t* codes, int y, int x, int wanted) {
  const auto load = [](const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  const uint8_t* up = skeleton[y - 1] + x;
  const uint8_t* row = skeleton[y] + x;
  const uint8_t* down = skeleton[y + 1] + x;
  const __m128i zero = _mm_setzero_si128();
  uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(load(row), zero)));
  if (codes != nullptr) mask &= ~static_cast<uint32_t>(_mm_movemask_epi8(load(codes + x)));
  mask &= 0xFFFF;
  if (mask == 0) return 0;

  // The ring N, NE, E, SE, S, SW, W, NW: count the places where a 255 is
  // followed by a 0, each adding one (a true compare is -1).
  const __m128i ring[8] = {load(up),       load(up + 1),   load(row + 1), load(down + 1),
                           load(down),     load(down - 1), load(row - 1), load(up - 1)};
  const __m128i background = _mm_set1_epi8(static_cast<char>(kBackgroundPixel));
  __m128i count = zero;
  for (int k = 0; k < 8; ++k) {
    const __m128i before = _mm_cmpeq_epi8(ring[k], background);
    const __m128i after = _mm_cmpeq_epi8(ring[(k + 1) & 7], zero);
    count = _mm_sub_epi8(count, _mm_and_si128(before, after));
  }
  __m128i match = zero;
  for (int t = 0; t <= 8; ++t) {
    if ((wanted >> t) & 1) {
      match = _mm_or_si128(match, _mm_cmpeq_epi8(count, _mm_set1_epi8(static_cast<char>(t))));
    }
  }
  return mask & static_cast<uint32_t>(_mm_movemask_epi8(match));
}

#else

bool SixteenPixelScanActive() { return false; }

uint32_t RidgePixelMask16(RowImage skeleton, const uint8_t* codes, int y, int x, int wanted) {
  uint32_t mask = 0;
  for (int i = 0; i < 16; ++i) {
    mask |= static_cast<uint32_t>(IsWantedRidgePixel(skeleton, codes, y, x + i, wanted)) << i;
  }
  return mask;
}

#endif

}  // namespace tqe
