// Finding the skeleton pixels that the repair and detection stages visit:
// ridge pixels with a given transition count, in raster order, optionally only
// where the orientation codes have no background bit. Sixteen pixels are
// classified at once where the SSE2 build is active.
#pragma once

#include <cstdint>

#include "engine/records.h"
#include "engine/skeleton_vocabulary.h"

namespace tqe {

// Bit t set: transition count t is wanted (t 0..8).
inline constexpr int TransitionBit(int t) { return 1 << t; }

// Bit i (0..15) set when pixel x + i of row y is a ridge pixel (0) whose
// transition count has its bit in `wanted` and, when codes is not null, whose
// code codes[x + i] has no background bit. Reads the rows y - 1 .. y + 1 from
// x - 1 to x + 16.
uint32_t RidgePixelMask16(RowImage skeleton, const uint8_t* codes, int y, int x, int wanted);

// The same test for the one pixel (x, y).
inline bool IsWantedRidgePixel(RowImage skeleton, const uint8_t* codes, int y, int x,
                               int wanted) {
  if (skeleton[y][x] != kRidgePixel) return false;
  if (codes != nullptr && (codes[x] & kOrientationBackgroundBit)) return false;
  return (wanted >> TransitionCount(skeleton, x, y)) & 1;
}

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

// True when the sixteen-pixel classification is built and active.
bool SixteenPixelScanActive();

}  // namespace tqe
