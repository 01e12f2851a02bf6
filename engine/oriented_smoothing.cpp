#include "engine/oriented_smoothing.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "engine/directional_sums.h"
#include "engine/orientation_from_sums.h"
#include "engine/oriented_filter_table.h"
#include "engine/saved_rows.h"
#include "engine/window_sums.h"

namespace tqe {
namespace {

constexpr int kReach = kOrientedFilterReach;
constexpr int kFilterRows = 2 * kReach + 1;  // rows y - 6 .. y + 6
constexpr uint8_t kPassBits = 0x07;

// The taps of one code as the offsets of both pixels of each pair into a band
// of saved rows, padded to the largest tap count with zero weights (and zero
// offsets), so that the inner loop has a fixed length and no branch however
// the codes change along a row.
struct BandTaps {
  int32_t centre;
  int32_t count;
  std::array<std::ptrdiff_t, kMaxTapPairs> minus;
  std::array<std::ptrdiff_t, kMaxTapPairs> plus;
  std::array<int32_t, kMaxTapPairs> weight;
};

// The oriented line filter over saved rows of a fixed stride. Pixels whose
// taps all lie inside the image take a fast path without bounds tests; the
// border pixels sum only the taps inside the image and divide by their weight.
class OrientedLineFilter {
 public:
  OrientedLineFilter(int width, int height, int stride) : width_(width), height_(height) {
    for (int c = 0; c < kOrientationCodeCount; ++c) {
      BandTaps& taps = taps_[c];
      taps = BandTaps{};
      taps.centre = OrientedFilterTable.centreWeight[c];
      taps.count = OrientedFilterTable.tapCount[c];
      for (int k = 0; k < OrientedFilterTable.tapCount[c]; ++k) {
        const std::ptrdiff_t offset = std::ptrdiff_t{OrientedFilterTable.tapRow[c][k]} * stride +
                                      OrientedFilterTable.tapColumn[c][k];
        taps.minus[k] = -offset;
        taps.plus[k] = offset;
        taps.weight[k] = OrientedFilterTable.tapWeight[c][k];
      }
    }
  }

  // Filters row y from the saved rows into out, for the pixels x where
  // select(x) holds. The saved rows must hold rows y - 6 .. y + 6 (those that
  // exist), with at least 13 rows of capacity.
  template <class Select>
  void FilterRow(const SavedRows& saved, int y, const uint8_t* codes, uint8_t* out,
                 Select select) const {
    const bool rowInside = y >= kReach && y + kReach < height_;
    const int insideBegin = std::min(kReach, width_);
    const int insideEnd = rowInside ? std::max(insideBegin, width_ - kReach) : insideBegin;
    for (int x = 0; x < insideBegin; ++x) {
      if (select(x)) out[x] = AtBorder(saved, x, y, codes[x] & kOrientationValueMask);
    }
    if (insideBegin < insideEnd) {
      const int stride = saved.Stride();
      const uint8_t* centre = saved.Band(y - kReach) + kReach * stride;
      for (int x = insideBegin; x < insideEnd; ++x) {
        if (select(x)) out[x] = Inside(centre + x, stride, codes[x] & kOrientationValueMask);
      }
    }
    for (int x = insideEnd; x < width_; ++x) {
      if (select(x)) out[x] = AtBorder(saved, x, y, codes[x] & kOrientationValueMask);
    }
  }

 private:
  // Codes 120..126 do not occur; they are treated like 127 (no orientation).
  static bool HasDirection(int code) { return code < kOrientationCodeCount; }

  uint8_t Inside(const uint8_t* p, int stride, int code) const {
    if (!HasDirection(code)) {
      const int sum = p[-stride - 1] + p[-stride] + p[-stride + 1] + p[-1] + p[0] + p[1] +
                      p[stride - 1] + p[stride] + p[stride + 1];
      return static_cast<uint8_t>(sum / 9);
    }
    const BandTaps& taps = taps_[code];
    // Dispatching on the tap count gives every count a loop of fixed length.
    switch (taps.count) {
      case 5: return SumTaps<5>(p, taps);
      case 11: return SumTaps<11>(p, taps);
      case 12: return SumTaps<12>(p, taps);
      case 13: return SumTaps<13>(p, taps);
      case 14: return SumTaps<14>(p, taps);
      default: return SumTaps<kMaxTapPairs>(p, taps);
    }
  }

  // The filter at p from the first Count tap pairs (those beyond a code's
  // count have zero weight).
  template <int Count>
  static uint8_t SumTaps(const uint8_t* p, const BandTaps& taps) {
    int32_t sum = taps.centre * p[0];
    for (int k = 0; k < Count; ++k) {
      sum += taps.weight[k] * (p[taps.minus[k]] + p[taps.plus[k]]);
    }
    return static_cast<uint8_t>(sum / kOrientedFilterWeight);
  }

  bool Contains(int x, int y) const { return x >= 0 && x < width_ && y >= 0 && y < height_; }

  uint8_t AtBorder(const SavedRows& saved, int x, int y, int code) const {
    int32_t sum = 0;
    int32_t weight = 0;
    auto add = [&](int px, int py, int32_t w) {
      if (Contains(px, py)) {
        sum += w * saved.Row(py)[px];
        weight += w;
      }
    };
    if (!HasDirection(code)) {
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) add(x + dx, y + dy, 1);
      }
    } else {
      add(x, y, OrientedFilterTable.centreWeight[code]);
      for (int k = 0; k < OrientedFilterTable.tapCount[code]; ++k) {
        const int dy = OrientedFilterTable.tapRow[code][k];
        const int dx = OrientedFilterTable.tapColumn[code][k];
        const int32_t w = OrientedFilterTable.tapWeight[code][k];
        add(x - dx, y - dy, w);
        add(x + dx, y + dy, w);
      }
    }
    return static_cast<uint8_t>(sum / weight);
  }

  int width_;
  int height_;
  std::array<BandTaps, kOrientationCodeCount> taps_;
};

// One pass of the oriented filter over the whole image with the code image,
// filtering the pixels where select(x, y) holds.
template <class Select>
void FilterPass(int width, int height, RowImage image, RowImage codes, Select select) {
  SavedRows saved(width, kFilterRows);
  const OrientedLineFilter filter(width, height, saved.Stride());
  for (int y = 0; y < height; ++y) {
    saved.SaveThrough(std::min(height - 1, y + kReach), image);
    filter.FilterRow(saved, y, codes[y], image[y], [&](int x) { return select(x, y); });
  }
}

bool ValidSize(int width, int height) { return width > 0 && height > 0; }

// Clears the pass counts of row y within squared distance 9 of a singular point.
void ClearCountsNearSingularPoints(int width, int y, const SingularPointList& points,
                                   uint8_t* counts) {
  const int n = std::clamp(points.count, 0, kMaxSingularPoints);
  for (int i = 0; i < n; ++i) {
    const int dy = points.y[i] - y;
    if (dy * dy >= 9) continue;
    for (int x = std::max(0, points.x[i] - 2); x <= std::min(width - 1, points.x[i] + 2); ++x) {
      const int dx = points.x[i] - x;
      if (dx * dx + dy * dy < 9) counts[x] &= static_cast<uint8_t>(~kPassBits);
    }
  }
}

}  // namespace

int SmoothingPassCount(const ExtractionSettings& settings, int reliability) {
  const int high = settings.passReliabilityHigh;
  const int low = settings.passReliabilityLow;
  const int range = high - low;
  const int v = std::max(0, std::min(reliability, high) - low);
  int f = settings.smoothingPassGain * v;
  int k = 0;
  // An empty range (high <= low) adds no pass: v is 0 there and the steps
  // would never use f up.
  if (range > 0) {
    while (f >= range / 2) {
      ++k;
      f -= range;
    }
  }
  // The count lives in three bits; the caller's bits above stay untouched.
  return std::clamp(settings.smoothingPassBase + k, 0, 7);
}

void SmoothAlongRidges(int width, int height, RowImage image, RowImage codes) {
  SmoothAlongRidgesRepeated(width, height, image, codes, 1);
}

void SmoothAlongRidgesRepeated(int width, int height, RowImage image, RowImage codes, int passes) {
  if (!ValidSize(width, height)) return;
  for (int pass = 0; pass < passes; ++pass) {
    FilterPass(width, height, image, codes, [](int, int) { return true; });
  }
}

void SmoothAlongRidgesMasked(int width, int height, RowImage image, RowImage codes, RowImage mask,
                             int passes) {
  if (!ValidSize(width, height)) return;
  for (int pass = 0; pass < passes; ++pass) {
    FilterPass(width, height, image, codes, [&](int x, int y) { return mask[y][x] != 0; });
  }
}

void SmoothAlongRidgesIterated(const ExtractionSettings& settings, int width, int height,
                               RowImage image, int r) {
  if (!ValidSize(width, height)) return;
  r = std::max(r, 0);
  // Rows read ahead of the output row: the window's band plus its lower
  // neighbour row, and at least the filter's reach; rows kept behind: the
  // band's leaving row with its upper neighbour, and at least the reach.
  const int ahead = std::max(r + 1, kReach);
  const int capacity = ahead + std::max(r + 2, kReach) + 1;  // 2r + 4 for r >= 5
  std::vector<uint8_t> codeRow(width);
  DirectionalRow sums(width);
  for (int pass = 0; pass < settings.iteratedSmoothingPasses; ++pass) {
    SavedRows saved(width, capacity);
    const OrientedLineFilter filter(width, height, saved.Stride());
    DirectionalWindows windows(width, height, r);
    for (int y = 0; y < height; ++y) {
      saved.SaveThrough(std::min(height - 1, y + ahead), image);
      windows.SumRow(y, [&](int j) { return saved.Row(j); }, sums);
      OrientationCodesFromSums(width, sums.s0.data(), sums.s30.data(), sums.s60.data(),
                               sums.s90.data(), codeRow.data());
      filter.FilterRow(saved, y, codeRow.data(), image[y], [](int) { return true; });
    }
  }
}

void EstimateSmoothingPasses(const ExtractionSettings& settings, int width, int height,
                             RowImage image, RowImage codes, RowImage passCounts,
                             const SingularPointList& singularPoints, int r) {
  if (!ValidSize(width, height)) return;
  r = std::max(r, 0);
  std::array<uint8_t, 256> countFor;
  for (int reliability = 0; reliability < 256; ++reliability) {
    countFor[reliability] = static_cast<uint8_t>(SmoothingPassCount(settings, reliability));
  }
  const int32_t area = (2 * r + 1) * (2 * r + 1);
  DirectionalWindows windows(width, height, r);
  DirectionalRow sums(width);
  std::vector<uint8_t> estimatedCodes(width), reliabilities(width);
  for (int y = 0; y < height; ++y) {
    uint8_t* codeRow = codes[y];
    uint8_t* countRow = passCounts[y];
    windows.SumRow(y, [&](int j) { return image[j]; }, sums);
    // Threshold 0: no contrast test, the reliability is the rule's own.
    OrientationEstimatesFromSums(width, sums.s0.data(), sums.s30.data(), sums.s60.data(),
                                 sums.s90.data(), 0, area, estimatedCodes.data(),
                                 reliabilities.data());
    for (int x = 0; x < width; ++x) {
      const uint8_t old = codeRow[x];
      codeRow[x] = static_cast<uint8_t>(estimatedCodes[x] | (old & kOrientationBackgroundBit));
      const uint8_t count = (old & kOrientationBackgroundBit) ? 0 : countFor[reliabilities[x]];
      countRow[x] = static_cast<uint8_t>((countRow[x] & ~kPassBits) | count);
    }
    ClearCountsNearSingularPoints(width, y, singularPoints, countRow);
  }
}

void SmoothAlongRidgesAdaptive(int width, int height, RowImage image, RowImage codes,
                               RowImage passCounts) {
  if (!ValidSize(width, height)) return;
  // Passes run while counts are left; the pass after the last one that
  // lowered a count to 0 would filter no pixel and change nothing.
  bool countsLeft = true;
  while (countsLeft) {
    countsLeft = false;
    FilterPass(width, height, image, codes, [&](int x, int y) {
      uint8_t& count = passCounts[y][x];
      if ((count & kPassBits) == 0) return false;
      --count;  // the low bits are non-zero: no borrow into the caller's bits
      countsLeft |= (count & kPassBits) != 0;
      return true;
    });
  }
}

}  // namespace tqe
