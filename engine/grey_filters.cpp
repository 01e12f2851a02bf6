#include "engine/grey_filters.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/running_window.h"

namespace tqe {
namespace {

// Copies image row y as the window contribution.
struct CopyRow {
  RowImage image;
  int width;
  void operator()(int y, uint8_t* values, uint8_t*) const {
    std::memcpy(values, image[y], width);
  }
};

// |a - b| per pixel of row y as the window contribution.
struct AbsDifferenceRow {
  RowImage a, b;
  int width;
  void operator()(int y, uint8_t* values, uint8_t*) const {
    const uint8_t* pa = a[y];
    const uint8_t* pb = b[y];
    for (int x = 0; x < width; ++x) values[x] = static_cast<uint8_t>(std::abs(pa[x] - pb[x]));
  }
};

// Histogram of the whole image.
void ImageHistogram(int width, int height, RowImage image, int32_t* histogram) {
  std::memset(histogram, 0, 256 * sizeof(int32_t));
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = image[y];
    for (int x = 0; x < width; ++x) ++histogram[row[x]];
  }
}

// Rounded mean of the t pixels met first when walking the levels in the order
// first, first + step, ... (t >= 1, count >= t).
int TenthLevel(const int32_t* histogram, int t, int first, int step) {
  int64_t k = 0, s = 0;  // pixels and sum of levels already passed
  int v = first;
  for (; v >= 0 && v <= 255; v += step) {
    if (k + histogram[v] >= t) break;
    k += histogram[v];
    s += static_cast<int64_t>(v) * histogram[v];
  }
  const int64_t level = (t / 2 + s + static_cast<int64_t>(v) * (t - k)) / t;
  return level < 0 ? 0 : level > 255 ? 255 : static_cast<int>(level);
}

int TenthCount(int count) { return count / 10 > 0 ? count / 10 : 1; }

}  // namespace

int BrightLevelOfHistogram(const int32_t* histogram, int count) {
  return count <= 0 ? 0 : TenthLevel(histogram, TenthCount(count), 255, -1);
}

int DarkLevelOfHistogram(const int32_t* histogram, int count) {
  return count <= 0 ? 0 : TenthLevel(histogram, TenthCount(count), 0, 1);
}

void MeanSmooth(int width, int height, RowImage image) { BoxMean(width, height, image, 1); }

void BoxMean(int width, int height, RowImage image, int r) {
  if (width <= 0 || height <= 0 || r < 0) return;
  if (r <= kSmallWindowRadiusLimit) {
    // Every row is read when it enters the window, before it is written.
    SmallWindowBands band(width, height, {r});
    for (int y = 0; y < height; ++y) {
      band.MoveTo(y, [&](int j) { return image[j]; });
      WindowMeanRow(width, band.Sums(0), band.Counts(0), image[y]);
    }
    return;
  }
  SlideWindow<false>(width, height, r, CopyRow{image, width},
                     [&](int y, const int32_t* sums, const int32_t* counts) {
                       WindowMeanRow(width, sums, counts, image[y]);
                     });
}

void LocalContrastStretch(int width, int height, RowImage source, RowImage mean, int r) {
  std::vector<uint8_t> deviation(std::max(width, 0));
  SlideWindow<false>(width, height, r, AbsDifferenceRow{mean, source, width},
                     [&](int y, const int32_t* sums, const int32_t* counts) {
                       WindowMeanRow(width, sums, counts, deviation.data());
                       ContrastStretchRow(width, source[y], deviation.data(), mean[y]);
                     });
}

void MeanAbsoluteDifference(int width, int height, RowImage first, RowImage second,
                            RowImage output, int r) {
  SlideWindow<false>(width, height, r, AbsDifferenceRow{second, first, width},
                     [&](int y, const int32_t* sums, const int32_t* counts) {
                       WindowMeanRow(width, sums, counts, output[y]);
                     });
}

int BrightLevel(int width, int height, RowImage image) {
  int bright, dark;
  BrightDarkLevels(width, height, image, &bright, &dark);
  return bright;
}

void BrightDarkLevels(int width, int height, RowImage image, int* bright, int* dark) {
  *bright = *dark = 0;
  if (width <= 0 || height <= 0) return;
  int32_t histogram[256];
  ImageHistogram(width, height, image, histogram);
  const int count = width * height;
  *bright = BrightLevelOfHistogram(histogram, count);
  *dark = DarkLevelOfHistogram(histogram, count);
}

}  // namespace tqe
