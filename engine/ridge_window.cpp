#include "engine/ridge_window.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/extraction_pipeline.h"
#include "engine/level_runs.h"
#include "engine/oriented_filter_table.h"
#include "engine/oriented_smoothing.h"
#include "engine/skeleton_vocabulary.h"

namespace tqe {
namespace {

// The most passes the adaptive smoothing gives any pixel.
int MostAdaptivePasses(const ExtractionSettings& settings) {
  int most = 0;
  for (int reliability = 0; reliability < 256; ++reliability) {
    most = std::max(most, SmoothingPassCount(settings, reliability));
  }
  return most;
}

// Whether the foreground box touches the image row: the row has a pixel
// without the background bit; first and last are then the outermost ones.
bool ForegroundSpan(int width, const uint8_t* codes, int& first, int& last) {
  uint8_t all = kOrientationBackgroundBit;
  for (int x = 0; x < width; ++x) all &= codes[x];
  if (all != 0) return false;
  first = 0;
  while (codes[first] & kOrientationBackgroundBit) ++first;
  last = width - 1;
  while (codes[last] & kOrientationBackgroundBit) --last;
  return true;
}

// Whether the columns left .. right - 1 of the rows top .. bottom - 1 are all 255.
bool IsWhiteBox(RowImage binary, int left, int top, int right, int bottom) {
  for (int y = top; y < bottom; ++y) {
    if (!HoldsLevel(binary[y] + left, right - left, kBackgroundPixel)) return false;
  }
  return true;
}

}  // namespace

int RidgeStagesReach(const ExtractionSettings& settings) {
  const int small = std::abs(settings.binarizeRadiusSmall);
  const int medium = std::abs(settings.binarizeRadiusMedium);
  const int large = std::abs(settings.binarizeRadiusLarge);
  const bool density = settings.useDensityBinarization != 0;
  // The density map: the two-means binarisation, the edge test's 3-by-3
  // neighbourhood, the density window and its box mean; then the window mean
  // of the binarisation (or the local mean alone).
  const int densityMap = std::max(small, large) + 1 + 2 * kFilterRadius;
  const int windowMean = density ? std::max({small, medium, large}) : kLocalMeanRadius;
  const int firstBinarization = density ? std::max(windowMean, densityMap) : windowMean;
  // An orientation code reads the differences to the eight neighbours over
  // the window of the pixel orientation radius; the filter has its own reach.
  const int estimate = kPixelOrientationRadius + 1;
  const int filterPass = std::max(estimate, kOrientedFilterReach);
  const int iterated = std::max(0, settings.iteratedSmoothingPasses) * filterPass;
  const int adaptivePasses = settings.smoothingPassBase + settings.smoothingPassGain;
  int reach = kOrientedFilterReach + firstBinarization;
  if (settings.iteratedSmoothingPasses + adaptivePasses != 0) {
    reach += iterated;
    if (adaptivePasses != 0) {
      // n passes read the pixels up to n filter reaches away, and the codes
      // and pass counts (estimated once, over an estimate's reach) up to
      // n - 1 filter reaches away; the codes are an output too.
      const int passes = MostAdaptivePasses(settings);
      reach += std::max(passes * kOrientedFilterReach,
                        std::max(passes - 1, 0) * kOrientedFilterReach + estimate);
    }
    reach += windowMean;
  }
  return reach + 1;  // the majority filter
}

bool FindRidgeWindow(const ExtractionSettings& settings, int width, int height, RowImage codes,
                     RidgeWindow& found) {
  PixelBox box{width, height, 0, 0};
  for (int y = 0; y < height; ++y) {
    int first = 0, last = 0;
    if (!ForegroundSpan(width, codes[y], first, last)) continue;
    box.left = std::min(box.left, first);
    box.right = std::max(box.right, last + 1);
    box.top = std::min(box.top, y);
    box.bottom = y + 1;
  }
  if (box.right <= box.left) return false;
  const int reach = RidgeStagesReach(settings);
  const auto grow = [&](const PixelBox& b, int by) {
    return PixelBox{std::max(0, b.left - by), std::max(0, b.top - by), std::min(width, b.right + by),
                    std::min(height, b.bottom + by)};
  };
  const PixelBox window = grow(grow(box, kMoatSearch), reach);
  if (int64_t{window.Width()} * window.Height() * 10 >= int64_t{width} * height * 9) return false;
  found.window = window;
  found.foreground = box;
  // The sides cut inside the image lose the reach; the others are the image's.
  found.exact = PixelBox{window.left == 0 ? 0 : window.left + reach,
                         window.top == 0 ? 0 : window.top + reach,
                         window.right == width ? width : window.right - reach,
                         window.bottom == height ? height : window.bottom - reach};
  return true;
}

// The ring is looked for from the foreground box outward: each band starts
// next to the box and moves out by a line while it is not all 255 across the
// ring as the other bands bound it, until every band is white or one would
// leave the exact part. Sides not cut inside the image need no band; the ring
// ends there at the image border.
bool HasWhiteMoat(const RidgeWindow& ridge, int width, int height, RowImage binary) {
  const PixelBox& w = ridge.window;
  const PixelBox& e = ridge.exact;
  const PixelBox& f = ridge.foreground;
  // Window coordinates; each band's first line outward from the box. A band
  // of a side that is not cut sits at the image border and is never tested.
  const bool cut[4] = {w.left != 0, w.top != 0, w.right != width, w.bottom != height};
  int left = cut[0] ? f.left - w.left - kMoatWidth : 0;
  int top = cut[1] ? f.top - w.top - kMoatWidth : 0;
  int right = cut[2] ? f.right - w.left + kMoatWidth : w.Width();
  int bottom = cut[3] ? f.bottom - w.top + kMoatWidth : w.Height();
  const int exactLeft = e.left - w.left, exactTop = e.top - w.top;
  const int exactRight = e.right - w.left, exactBottom = e.bottom - w.top;
  while (left >= exactLeft && top >= exactTop && right <= exactRight && bottom <= exactBottom) {
    if (cut[0] && !IsWhiteBox(binary, left, top, left + kMoatWidth, bottom)) {
      --left;
    } else if (cut[1] && !IsWhiteBox(binary, left, top, right, top + kMoatWidth)) {
      --top;
    } else if (cut[2] && !IsWhiteBox(binary, right - kMoatWidth, top, right, bottom)) {
      ++right;
    } else if (cut[3] && !IsWhiteBox(binary, left, bottom - kMoatWidth, right, bottom)) {
      ++bottom;
    } else {
      return true;
    }
  }
  return false;
}

RowImage WindowRows(RowImage image, const PixelBox& box, uint8_t** rows) {
  for (int j = 0; j < box.Height(); ++j) rows[j] = image[box.top + j] + box.left;
  return rows;
}

void FillOutsideBox(int width, int height, RowImage image, const PixelBox& box, uint8_t value) {
  for (int y = 0; y < height; ++y) {
    if (y < box.top || y >= box.bottom) {
      std::memset(image[y], value, width);
    } else {
      std::memset(image[y], value, box.left);
      std::memset(image[y] + box.right, value, width - box.right);
    }
  }
}

}  // namespace tqe
