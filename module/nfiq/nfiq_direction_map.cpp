#include "module/nfiq/nfiq_direction_map.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "module/nfiq/nfiq_rounding.h"

namespace tqe::nfiq {

namespace {

constexpr int kWindowPixels = kWindowSide * kWindowSide;
constexpr int kGreyLevels = 64;

// For each direction, the offsets (in the padded image) of the rotated
// window's samples from the window origin, row after row.
using RotatedWindows = std::array<std::array<int32_t, kWindowPixels>, kDirectionCount>;

RotatedWindows MakeRotatedWindows(const PaddedImage& image) {
  RotatedWindows windows{};
  constexpr double kCentre = (kWindowSide - 1) / 2.0;
  for (int d = 0; d < kDirectionCount; ++d) {
    const double theta = std::numbers::pi / 2 + d * std::numbers::pi / kDirectionCount;
    const double c = std::cos(theta), s = std::sin(theta);
    for (int j = 0; j < kWindowSide; ++j) {
      for (int i = 0; i < kWindowSide; ++i) {
        const int dx = RoundTruncated((i - kCentre) * c - (j - kCentre) * s + kCentre);
        const int dy = RoundTruncated((i - kCentre) * s + (j - kCentre) * c + kCentre);
        windows[d][j * kWindowSide + i] = dy * image.stride + dx;
      }
    }
  }
  return windows;
}

struct WaveTables {
  double cosine[kWaveCount][kWindowSide];
  double sine[kWaveCount][kWindowSide];
};

WaveTables MakeWaveTables() {
  WaveTables waves{};
  for (int k = 0; k < kWaveCount; ++k) {
    for (int j = 0; j < kWindowSide; ++j) {
      const double a = 2.0 * std::numbers::pi * (k + 1) * j / kWindowSide;
      waves.cosine[k][j] = std::cos(a);
      waves.sine[k][j] = std::sin(a);
    }
  }
  return waves;
}

// Too little spread between the darkest and the brightest tenth of the
// window's pixels.
bool IsLowContrast(const PaddedImage& image, int ox, int oy) {
  int histogram[kGreyLevels] = {};
  for (int y = 0; y < kWindowSide; ++y) {
    const uint8_t* row = &image.pixels[static_cast<size_t>(image.Offset(ox, oy + y))];
    for (int x = 0; x < kWindowSide; ++x) ++histogram[row[x]];
  }
  int lo = 0;
  for (int count = 0; lo < kGreyLevels; ++lo) {
    count += histogram[lo];
    if (count >= kContrastTail) break;
  }
  int hi = kGreyLevels - 1;
  for (int count = 0; hi >= 0; --hi) {
    count += histogram[hi];
    if (count >= kContrastTail) break;
  }
  return hi - lo < kMinContrast;
}

// power[k][d]: power of wave k + 1 along direction d.
using Powers = std::array<std::array<double, kDirectionCount>, kWaveCount>;

Powers WindowPowers(const PaddedImage& image, const RotatedWindows& windows,
                    const WaveTables& waves, int ox, int oy) {
  Powers power{};
  const uint8_t* origin = &image.pixels[static_cast<size_t>(image.Offset(ox, oy))];
  for (int d = 0; d < kDirectionCount; ++d) {
    const int32_t* offsets = windows[d].data();
    double rowSum[kWindowSide];
    for (int j = 0; j < kWindowSide; ++j) {
      int sum = 0;
      for (int i = 0; i < kWindowSide; ++i) sum += origin[offsets[j * kWindowSide + i]];
      rowSum[j] = sum;
    }
    for (int k = 0; k < kWaveCount; ++k) {
      double re = 0.0, im = 0.0;
      for (int j = 0; j < kWindowSide; ++j) {
        re += rowSum[j] * waves.cosine[k][j];
        im += rowSum[j] * waves.sine[k][j];
      }
      power[k][d] = re * re + im * im;
    }
  }
  return power;
}

struct WaveStatistics {
  int wave = 0;  // index into Powers, 1..3
  double maxPower = 0.0;
  int bestDirection = 0;
  double normalisedPower = 0.0;
};

WaveStatistics StatisticsOf(const Powers& power, int k) {
  WaveStatistics stats;
  stats.wave = k;
  double sum = 0.0;
  for (int d = 0; d < kDirectionCount; ++d) {
    sum += power[k][d];
    if (power[k][d] > stats.maxPower) {
      stats.maxPower = power[k][d];
      stats.bestDirection = d;
    }
  }
  stats.normalisedPower = stats.maxPower / (std::max(sum, kMinPowerSum) / kDirectionCount);
  return stats;
}

bool LowWaveAllows(const Powers& power, const WaveStatistics& s) {
  return power[0][s.bestDirection] <= kMaxLowWavePower;
}

// The direction of a window from its wave powers, or kInvalidDirection.
int DirectionFromPowers(const Powers& power) {
  std::array<WaveStatistics, kWaveCount - 1> ranked;
  for (int k = 1; k < kWaveCount; ++k) ranked[k - 1] = StatisticsOf(power, k);
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return a.maxPower * a.normalisedPower > b.maxPower * b.normalisedPower;
  });
  for (const WaveStatistics& s : ranked) {
    if (s.maxPower > kMinPower && s.normalisedPower > kMinNormalisedPower &&
        LowWaveAllows(power, s)) {
      return s.bestDirection;
    }
  }
  // A fork: the strongest wave peaks at one side of its best direction only.
  const WaveStatistics& top = ranked[0];
  if (top.maxPower > kMinPower && top.normalisedPower >= kForkNormalisedPower &&
      LowWaveAllows(power, top)) {
    const int left = (top.bestDirection + kDirectionCount - kForkSpread) % kDirectionCount;
    const int right = (top.bestDirection + kForkSpread) % kDirectionCount;
    const double limit = kForkShare * top.maxPower;
    if ((power[top.wave][left] > limit) != (power[top.wave][right] > limit)) {
      return top.bestDirection;
    }
  }
  return kInvalidDirection;
}

// Window origin of a block: before the block origin, kept inside the image.
int WindowOrigin(int block, int length) {
  return std::max(0, std::min(BlockOrigin(block, length) - kWindowOffset,
                              length - kWindowSide - 1));
}

}  // namespace

void FindBlockDirections(const PaddedImage& image, BlockMaps* maps) {
  const RotatedWindows windows = MakeRotatedWindows(image);
  static const WaveTables waves = MakeWaveTables();
  for (int by = 0; by < maps->height; ++by) {
    const int oy = WindowOrigin(by, image.height);
    for (int bx = 0; bx < maps->width; ++bx) {
      const int ox = WindowOrigin(bx, image.width);
      const size_t b = maps->Index(bx, by);
      if (IsLowContrast(image, ox, oy)) {
        maps->lowContrast[b] = 1;
        continue;
      }
      maps->direction[b] = DirectionFromPowers(WindowPowers(image, windows, waves, ox, oy));
      if (maps->direction[b] == kInvalidDirection) maps->lowFlow[b] = 1;
    }
  }
}

}  // namespace tqe::nfiq
