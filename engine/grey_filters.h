// Square-window grey-level filters that prepare the grey image before its
// orientation field is estimated: the 3-by-3 and radius-r means, the local
// contrast stretch between the local mean minus and plus the local mean
// absolute deviation, the windowed mean absolute difference, and the
// brightest- and darkest-tenth levels of an image.
//
// Images are RowImages of width by height bytes. Windows of radius r are cut at
// the image border; a mean divides by the pixels actually in the window and
// rounds down. The in-place filters compute every output from the values
// before the call.
#pragma once

#include <cstdint>

#include "engine/records.h"

namespace tqe {

// Each pixel becomes the mean of its 3-by-3 window. In place.
void MeanSmooth(int width, int height, RowImage image);

// Each pixel becomes the mean of its window of radius r. In place.
void BoxMean(int width, int height, RowImage image, int r);

// Stretches every source pixel p between m - d and m + d (clamped to 0..255),
// where m is the mean image at p and d the window mean of |mean - source|
// over radius r; the result replaces the mean image, which must be a
// different image from the source. Where d = 0 the source value is kept.
void LocalContrastStretch(int width, int height, RowImage source, RowImage mean, int r);

// output = window mean of |second - first| over radius r. output may be the
// second image, not the first.
void MeanAbsoluteDifference(int width, int height, RowImage first, RowImage second,
                            RowImage output, int r);

// The mean of the brightest tenth of the pixels, rounded half up (0..255).
int BrightLevel(int width, int height, RowImage image);

// The means of the brightest and of the darkest tenth of the pixels.
void BrightDarkLevels(int width, int height, RowImage image, int* bright, int* dark);

// ---- Shared by the grey-level filter family ---------------------------------

// Tenth levels of a set of pixels given by its 256-level histogram and pixel
// count: the rounded mean of the floor(count / 10) brightest (darkest) pixels,
// of the single brightest (darkest) one when count < 10, 0 for no pixel.
int BrightLevelOfHistogram(const int32_t* histogram, int count);
int DarkLevelOfHistogram(const int32_t* histogram, int count);

// The contrast limits of a local mean m and deviation d: m - d and m + d,
// clamped to 0 and 255.
inline void ContrastLimits(int m, int d, int* lo, int* hi) {
  *lo = d > m ? 0 : m - d;
  *hi = m + d > 255 ? 255 : m + d;
}

// A source value stretched from lo..hi to 0..255 (lo < hi).
inline uint8_t StretchBetween(int s, int lo, int hi) {
  if (s <= lo) return 0;
  if (s >= hi) return 255;
  return static_cast<uint8_t>((s - lo) * 255 / (hi - lo));
}

// The local contrast stretch of one pixel: source s, mean m, deviation d.
inline uint8_t ContrastStretchValue(int s, int m, int d) {
  int lo, hi;
  ContrastLimits(m, d, &lo, &hi);
  return hi == lo ? static_cast<uint8_t>(s) : StretchBetween(s, lo, hi);
}

// mean[x] = ContrastStretchValue(source[x], mean[x], deviation[x]) for x < n,
// several pixels at a time.
void ContrastStretchRow(int n, const uint8_t* source, const uint8_t* deviation, uint8_t* mean);

}  // namespace tqe
