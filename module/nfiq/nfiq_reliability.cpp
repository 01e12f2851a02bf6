#include "module/nfiq/nfiq_reliability.h"

#include <algorithm>
#include <cmath>

#include "module/nfiq/nfiq_block_grid.h"
#include "module/nfiq/nfiq_rounding.h"

namespace tqe::nfiq {

namespace {

constexpr double kBase[5] = {0.01, 0.05, 0.10, 0.25, 0.50};
constexpr double kGain[5] = {0.0, 0.04, 0.14, 0.24, 0.49};

// Mean and population standard deviation of the square window of the given
// radius around (x, y); both 0 when the window leaves the image.
void WindowStatistics(const uint8_t* image, int width, int height, int x, int y, int radius,
                      double* mean, double* deviation) {
  *mean = *deviation = 0.0;
  if (x < radius || y < radius || x > width - radius - 1 || y > height - radius - 1) return;
  int64_t sum = 0, squares = 0;
  for (int v = y - radius; v <= y + radius; ++v) {
    const uint8_t* row = image + static_cast<size_t>(v) * width;
    for (int u = x - radius; u <= x + radius; ++u) {
      sum += row[u];
      squares += row[u] * row[u];
    }
  }
  const double n = static_cast<double>(2 * radius + 1) * (2 * radius + 1);
  *mean = static_cast<double>(sum) / n;
  *deviation = std::sqrt(std::max(0.0, static_cast<double>(squares) / n - *mean * *mean));
}

}  // namespace

double MinutiaReliability(int quality, double mean, double deviation) {
  const int q = std::clamp(quality, 0, 4);
  const double grey = std::min(std::min(deviation / kFullDeviation, 1.0),
                               1.0 - std::fabs(mean - kMidGrey) / kMidGrey);
  return kBase[q] + kGain[q] * grey;
}

double ReliabilityAt(const uint8_t* image, int width, int height, double pixelsPerMm,
                     const std::vector<int32_t>& qualityMap, int x, int y) {
  const int mw = (width + kBlockSide - 1) / kBlockSide;
  const int q = qualityMap[static_cast<size_t>(PixelBlock(y, height)) * mw + PixelBlock(x, width)];
  const int radius = RoundHalfAway(kReliabilityRadiusMm * pixelsPerMm);
  double mean = 0.0, deviation = 0.0;
  WindowStatistics(image, width, height, x, y, radius, &mean, &deviation);
  return MinutiaReliability(q, mean, deviation);
}

}  // namespace tqe::nfiq
