#include "engine/oriented_smoothing.h"

#include <algorithm>
#include <array>
#include <type_traits>
#include <vector>

#include "engine/directional_sums.h"
#include "engine/orientation_from_sums.h"
#include "engine/oriented_line_filter.h"
#include "engine/saved_rows.h"

namespace tqe {
namespace {

constexpr int kReach = kOrientedFilterReach;
constexpr uint8_t kPassBits = 0x07;

// One pass of the oriented filter over the whole image with the code image.
// For each row y, selectRow(y, selected) marks the pixels to filter with
// non-zero bytes of selected and returns whether it marked any; a null
// selectRow filters every pixel.
template <class SelectRow>
void FilterPass(int width, int height, RowImage image, RowImage codes, SelectRow selectRow) {
  SavedRows saved(width, kOrientedFilterRows);
  const OrientedLineFilter filter(width, height, saved.Stride());
  std::vector<uint8_t> selected(width);
  for (int y = 0; y < height; ++y) {
    saved.SaveThrough(std::min(height - 1, y + kReach), image);
    if constexpr (std::is_null_pointer_v<SelectRow>) {
      filter.FilterRow(saved, y, codes[y], image[y], nullptr);
    } else if (selectRow(y, selected.data())) {
      filter.FilterRow(saved, y, codes[y], image[y], selected.data());
    }
  }
}

// Marks the pixels of a row whose mask byte is non-zero; returns whether any is.
bool SelectMasked(int width, const uint8_t* mask, uint8_t* selected) {
  uint8_t any = 0;
  for (int x = 0; x < width; ++x) {
    const uint8_t chosen = mask[x] != 0;
    selected[x] = chosen;
    any |= chosen;
  }
  return any != 0;
}

// Marks the pixels of a row whose pass count (low three bits) is non-zero and
// lowers those counts; returns whether any is, and sets countsLeft where a
// lowered count is still non-zero. Branch-free, so that the compiler runs it
// on whole vectors; a marked count's low bits are non-zero, so lowering it
// never borrows from the caller's bits.
bool SelectAndLowerCounts(int width, uint8_t* counts, uint8_t* selected, bool& countsLeft) {
  uint8_t any = 0;
  uint8_t left = 0;
  for (int x = 0; x < width; ++x) {
    const uint8_t count = counts[x];
    const uint8_t chosen = (count & kPassBits) != 0;
    const uint8_t lowered = static_cast<uint8_t>(count - chosen);
    selected[x] = chosen;
    counts[x] = lowered;
    any |= chosen;
    left |= lowered & kPassBits;
  }
  countsLeft |= left != 0;
  return any != 0;
}

bool ValidSize(int width, int height) { return width > 0 && height > 0; }

// SmoothingPassCount as a sum of unit steps, which a row of pixels can take
// on whole vectors where a table look-up cannot. The count is monotonic in the
// reliability (rising for a gain >= 0, falling below), and it lies in 0 .. 7,
// so at most seven unit steps make it up.
struct PassCountSteps {
  static constexpr int kMaxSteps = 7;

  explicit PassCountSteps(const ExtractionSettings& settings) {
    first = static_cast<uint8_t>(SmoothingPassCount(settings, 0));
    int previous = first;
    int n = 0;
    for (int reliability = 1; reliability < 256; ++reliability) {
      const int count = SmoothingPassCount(settings, reliability);
      for (; previous < count && n < kMaxSteps; ++previous, ++n) {
        threshold[n] = static_cast<uint8_t>(reliability);
        delta[n] = 1;
      }
      for (; previous > count && n < kMaxSteps; --previous, ++n) {
        threshold[n] = static_cast<uint8_t>(reliability);
        delta[n] = 0xFF;  // -1 in the 8-bit sum
      }
    }
  }

  uint8_t Count(uint8_t reliability) const {
    uint8_t count = first;
    for (int i = 0; i < kMaxSteps; ++i) {
      const uint8_t reached = reliability >= threshold[i] ? 0xFF : 0;
      count = static_cast<uint8_t>(count + (delta[i] & reached));
    }
    return count;
  }

  uint8_t first = 0;
  std::array<uint8_t, kMaxSteps> threshold{};
  std::array<uint8_t, kMaxSteps> delta{};  // 0 for unused steps
};

// Row part of EstimateSmoothingPasses: the estimated codes with the old
// background bit, and the pass counts (0 in the background) into the low
// three bits of counts. The steps come by value, so that they stay in
// registers rather than being read again after every store.
void SetCodesAndCounts(int width, const uint8_t* __restrict estimated,
                       const uint8_t* __restrict reliabilities, const PassCountSteps steps,
                       uint8_t* __restrict codes, uint8_t* __restrict counts) {
  for (int x = 0; x < width; ++x) {
    const uint8_t background = codes[x] & kOrientationBackgroundBit;
    codes[x] = static_cast<uint8_t>(estimated[x] | background);
    const uint8_t foreground = background != 0 ? 0 : 0xFF;
    const uint8_t count = steps.Count(reliabilities[x]) & foreground;
    counts[x] = static_cast<uint8_t>((counts[x] & ~kPassBits) | count);
  }
}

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
    FilterPass(width, height, image, codes, nullptr);
  }
}

void SmoothAlongRidgesMasked(int width, int height, RowImage image, RowImage codes, RowImage mask,
                             int passes) {
  if (!ValidSize(width, height)) return;
  for (int pass = 0; pass < passes; ++pass) {
    FilterPass(width, height, image, codes,
               [&](int y, uint8_t* selected) { return SelectMasked(width, mask[y], selected); });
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
      filter.FilterRow(saved, y, codeRow.data(), image[y], nullptr);
    }
  }
}

void EstimateSmoothingPasses(const ExtractionSettings& settings, int width, int height,
                             RowImage image, RowImage codes, RowImage passCounts,
                             const SingularPointList& singularPoints, int r) {
  if (!ValidSize(width, height)) return;
  r = std::max(r, 0);
  const PassCountSteps steps(settings);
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
    SetCodesAndCounts(width, estimatedCodes.data(), reliabilities.data(), steps, codeRow, countRow);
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
    FilterPass(width, height, image, codes, [&](int y, uint8_t* selected) {
      return SelectAndLowerCounts(width, passCounts[y], selected, countsLeft);
    });
  }
}

}  // namespace tqe
