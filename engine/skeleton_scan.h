// Finding the skeleton pixels that the repair and detection stages visit:
// ridge pixels with a given transition count, in raster order, optionally only
// where the orientation codes have no background bit. Sixteen pixels are
// classified at once where the SSE2 build is active.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/records.h"
#include "engine/skeleton_vocabulary.h"

namespace tqe {

// Bit t set: transition count t is wanted (t 0..8).
inline constexpr int TransitionBit(int t) { return 1 << t; }

// Whether pixel (x, y) is a ridge pixel (0) whose transition count has its
// bit in `wanted` and, when codes is not null, whose code codes[x] has no
// background bit.
inline bool IsWantedRidgePixel(RowImage skeleton, const uint8_t* codes, int y, int x,
                               int wanted) {
  if (skeleton[y][x] != kRidgePixel) return false;
  if (codes != nullptr && (codes[x] & kOrientationBackgroundBit)) return false;
  return (wanted >> TransitionCount(skeleton, x, y)) & 1;
}

// Bit i (0..15) set when IsWantedRidgePixel holds for pixel x + i of row y.
// Reads the rows y - 1 .. y + 1 from x - 1 to x + 16.
inline uint32_t RidgePixelMask16(RowImage skeleton, const uint8_t* codes, int y, int x,
                                 int wanted) {
#if defined(__SSE2__)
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
  const __m128i ring[8] = {load(up),   load(up + 1),   load(row + 1), load(down + 1),
                           load(down), load(down - 1), load(row - 1), load(up - 1)};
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
#else
  uint32_t mask = 0;
  for (int i = 0; i < 16; ++i) {
    mask |= static_cast<uint32_t>(IsWantedRidgePixel(skeleton, codes, y, x + i, wanted)) << i;
  }
  return mask;
#endif
}

// True when the sixteen-pixel classification is built and active.
bool SixteenPixelScanActive();

// Calls visit(x) for every x from first to last (inclusive), in order, where
// IsWantedRidgePixel holds, until visit returns true. visit may change the
// skeleton: the pixels after x are classified afresh. Needs 1 <= y <=
// height - 2 and 1 <= first, last <= width - 2; sixteenAtOnce comes from
// SixteenPixelScanActive.
template <class Visit>
void ScanRidgePixels(int width, RowImage skeleton, const uint8_t* codes, int y, int first,
                     int last, int wanted, bool sixteenAtOnce, Visit visit) {
  int x = first;
  while (x <= last) {
    // Sixteen pixels at once wherever their neighbours lie inside the row.
    if (sixteenAtOnce && x + 16 <= width - 1) {
      uint32_t mask = RidgePixelMask16(skeleton, codes, y, x, wanted);
      if (last - x < 15) mask &= (1u << (last - x + 1)) - 1;
      if (mask == 0) {
        x += 16;
        continue;
      }
      x += __builtin_ctz(mask);
    } else if (!IsWantedRidgePixel(skeleton, codes, y, x, wanted)) {
      ++x;
      continue;
    }
    if (visit(x)) return;
    ++x;
  }
}

}  // namespace tqe
