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

struct Sample {
  int dx, dy;
};

// For each direction, the positions of the rotated window's samples relative
// to the window origin, row after row. The rotated rows may reach a few
// pixels outside the window.
using RotatedWindows = std::array<std::array<Sample, kWindowPixels>, kDirectionCount>;

const RotatedWindows& Windows() {
  static const RotatedWindows windows = [] {
    RotatedWindows w{};
    constexpr double kCentre = (kWindowSide - 1) / 2.0;
    for (int d = 0; d < kDirectionCount; ++d) {
      const double theta = std::numbers::pi / 2 + d * std::numbers::pi / kDirectionCount;
      const double c = std::cos(theta), s = std::sin(theta);
      for (int j = 0; j < kWindowSide; ++j) {
        for (int i = 0; i < kWindowSide; ++i) {
          w[d][j * kWindowSide + i] = {
              RoundTruncated((i - kCentre) * c - (j - kCentre) * s + kCentre),
              RoundTruncated((i - kCentre) * s + (j - kCentre) * c + kCentre)};
        }
      }
    }
    return w;
  }();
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
  // Four histograms filled in turn, so that runs of one grey level do not
  // wait on each other.
  int counts[4][kGreyLevels] = {};
  for (int y = 0; y < kWindowSide; ++y) {
    const uint8_t* row = &image.pixels[static_cast<size_t>(image.Offset(ox, oy + y))];
    for (int x = 0; x < kWindowSide; x += 4) {
      for (int h = 0; h < 4; ++h) ++counts[h][row[x + h]];
    }
  }
  int histogram[kGreyLevels];
  for (int v = 0; v < kGreyLevels; ++v) {
    histogram[v] = counts[0][v] + counts[1][v] + counts[2][v] + counts[3][v];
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

// The rotated rows' sums of one row of blocks: the sum of row j of direction
// d of block bx at ((d * kWindowSide) + j) * blocks + bx.
class RowSums {
 public:
  explicit RowSums(int blocks)
      : blocks_(blocks), sums_(static_cast<size_t>(kDirectionCount) * kWindowSide * blocks) {}
  uint16_t* Row(int d, int j) { return &sums_[static_cast<size_t>(d * kWindowSide + j) * blocks_]; }
  void CopyBlock(int from, int to) {
    for (size_t row = 0; row < sums_.size(); row += blocks_) sums_[row + to] = sums_[row + from];
  }
  uint16_t At(int d, int j, int bx) const {
    return sums_[static_cast<size_t>(d * kWindowSide + j) * blocks_ + bx];
  }

 private:
  int blocks_;
  std::vector<uint16_t> sums_;
};

// Blocks whose rotated rows are summed side by side.
constexpr int kBlockLanes = 16;

// The padded image split by column modulo 8: phase r holds columns 8u + r, so
// that the windows of a row of blocks, 8 columns apart, lie side by side.
// Each phase row has kBlockLanes columns of frame grey beyond the image.
class ColumnPhases {
 public:
  explicit ColumnPhases(const PaddedImage& image)
      : width_((image.stride + kBlockSide - 1) / kBlockSide + kBlockLanes),
        rows_(static_cast<int>(image.pixels.size() / image.stride)),
        pixels_(static_cast<size_t>(kBlockSide) * rows_ * width_, kPadGrey >> 2) {
    for (int y = 0; y < rows_; ++y) {
      const uint8_t* row = &image.pixels[static_cast<size_t>(y) * image.stride];
      for (int x = 0; x < image.stride; ++x) {
        pixels_[(static_cast<size_t>(x % kBlockSide) * rows_ + y) * width_ + x / kBlockSide] =
            row[x];
      }
    }
  }
  // Offset of padded column 8u + r of padded row y, for u from 0.
  int32_t Offset(int r, int y) const { return (r * rows_ + y) * width_; }
  int Width() const { return width_; }
  const uint8_t* Data() const { return pixels_.data(); }

 private:
  int width_;
  int rows_;
  std::vector<uint8_t> pixels_;
};

// For each direction, the offsets in the column phases of the rotated
// window's samples for a window starting 8 columns before block 0 of padded
// row kPad: the window of block bx on image row oy is oy rows down and bx
// columns on.
using PhaseOffsets = std::array<std::array<int32_t, kWindowPixels>, kDirectionCount>;

PhaseOffsets MakePhaseOffsets(const ColumnPhases& phases) {
  PhaseOffsets offsets{};
  for (int d = 0; d < kDirectionCount; ++d) {
    for (int k = 0; k < kWindowPixels; ++k) {
      const Sample s = Windows()[d][k];
      // Padded column of sample k of block bx: kPad + 8 (bx - 1) + dx = q + 8 bx.
      const int q = kPad - kWindowOffset + s.dx;
      offsets[d][k] = phases.Offset(q % kBlockSide, kPad + s.dy) + q / kBlockSide;
    }
  }
  return offsets;
}

inline void AddLanes(uint16_t* __restrict lanes, const uint8_t* __restrict in) {
  for (int t = 0; t < kBlockLanes; ++t) lanes[t] = static_cast<uint16_t>(lanes[t] + in[t]);
}

// Row sums of the blocks bx in [first, last) whose windows start 8 columns
// before their block, kBlockLanes blocks at a time.
void RegularRowSums(const ColumnPhases& phases, const PhaseOffsets& offsets, int oy, int first,
                    int last, RowSums* sums) {
  const uint8_t* origin = phases.Data() + oy * phases.Width();
  for (int d = 0; d < kDirectionCount; ++d) {
    for (int j = 0; j < kWindowSide; ++j) {
      const int32_t* row = &offsets[d][j * kWindowSide];
      uint16_t* out = sums->Row(d, j);
      for (int bx = first; bx < last; bx += kBlockLanes) {
        uint16_t lanes[kBlockLanes] = {};
        for (int i = 0; i < kWindowSide; ++i) AddLanes(lanes, origin + row[i] + bx);
        std::copy_n(lanes, std::min(kBlockLanes, last - bx), out + bx);
      }
    }
  }
}

// Row sums of block bx whose window starts at column ox.
void BlockRowSums(const PaddedImage& image, int ox, int oy, int bx, RowSums* sums) {
  const RotatedWindows& windows = Windows();
  for (int d = 0; d < kDirectionCount; ++d) {
    for (int j = 0; j < kWindowSide; ++j) {
      int sum = 0;
      for (int i = 0; i < kWindowSide; ++i) {
        const Sample s = windows[d][j * kWindowSide + i];
        sum += image.At(ox + s.dx, oy + s.dy);
      }
      sums->Row(d, j)[bx] = static_cast<uint16_t>(sum);
    }
  }
}

// The powers of a block's window along every direction: waves 2 to 4 all at
// once, wave 1 only where asked, as it serves only to reject a direction.
class BlockPowers {
 public:
  BlockPowers(const RowSums& sums, const WaveTables& waves, int bx) : waves_(waves) {
    for (int d = 0; d < kDirectionCount; ++d) {
      for (int j = 0; j < kWindowSide; ++j) rowSum_[j][d] = sums.At(d, j, bx);
    }
    // Directions innermost, so that all 16 accumulate side by side; each
    // still adds its rows in order.
    for (int k = 1; k < kWaveCount; ++k) {
      double re[kDirectionCount] = {}, im[kDirectionCount] = {};
      for (int j = 0; j < kWindowSide; ++j) {
        for (int d = 0; d < kDirectionCount; ++d) {
          re[d] += rowSum_[j][d] * waves.cosine[k][j];
          im[d] += rowSum_[j][d] * waves.sine[k][j];
        }
      }
      for (int d = 0; d < kDirectionCount; ++d) power_[k][d] = re[d] * re[d] + im[d] * im[d];
    }
  }

  // Power of wave k + 1 (k 1..3) along direction d.
  double Power(int k, int d) const { return power_[k][d]; }

  double LowWavePower(int d) const {
    double re = 0.0, im = 0.0;
    for (int j = 0; j < kWindowSide; ++j) {
      re += rowSum_[j][d] * waves_.cosine[0][j];
      im += rowSum_[j][d] * waves_.sine[0][j];
    }
    return re * re + im * im;
  }

 private:
  const WaveTables& waves_;
  double rowSum_[kWindowSide][kDirectionCount];
  Powers power_{};  // waves 2 to 4; wave 1 is left at 0
};

struct WaveStatistics {
  int wave = 0;  // index into Powers, 1..3
  double maxPower = 0.0;
  int bestDirection = 0;
  double normalisedPower = 0.0;
};

WaveStatistics StatisticsOf(const BlockPowers& power, int k) {
  WaveStatistics stats;
  stats.wave = k;
  double sum = 0.0;
  for (int d = 0; d < kDirectionCount; ++d) {
    sum += power.Power(k, d);
    if (power.Power(k, d) > stats.maxPower) {
      stats.maxPower = power.Power(k, d);
      stats.bestDirection = d;
    }
  }
  stats.normalisedPower = stats.maxPower / (std::max(sum, kMinPowerSum) / kDirectionCount);
  return stats;
}

bool LowWaveAllows(const BlockPowers& power, const WaveStatistics& s) {
  return power.LowWavePower(s.bestDirection) <= kMaxLowWavePower;
}

// The direction of a window from its wave powers, or kInvalidDirection.
int DirectionFromPowers(const BlockPowers& power) {
  std::array<WaveStatistics, kWaveCount - 1> ranked;
  for (int k = 1; k < kWaveCount; ++k) ranked[k - 1] = StatisticsOf(power, k);
  // By strength, stably: insertion sort of three.
  const auto stronger = [](const WaveStatistics& a, const WaveStatistics& b) {
    return a.maxPower * a.normalisedPower > b.maxPower * b.normalisedPower;
  };
  for (size_t i = 1; i < ranked.size(); ++i) {
    for (size_t j = i; j > 0 && stronger(ranked[j], ranked[j - 1]); --j) {
      std::swap(ranked[j], ranked[j - 1]);
    }
  }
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
    if ((power.Power(top.wave, left) > limit) != (power.Power(top.wave, right) > limit)) {
      return top.bestDirection;
    }
  }
  return kInvalidDirection;
}

// Window origin of a block: before the block origin, kept inside the image.
int WindowOrigin(int block, int length) {
  return std::max(0,
                  std::min(BlockOrigin(block, length) - kWindowOffset, length - kWindowSide - 1));
}

}  // namespace

void FindBlockDirections(const PaddedImage& image, BlockMaps* maps) {
  static const WaveTables waves = MakeWaveTables();
  const ColumnPhases phases(image);
  const PhaseOffsets offsets = MakePhaseOffsets(phases);
  RowSums sums(maps->width);
  std::vector<int> ox(static_cast<size_t>(maps->width));
  // The blocks whose window starts 8 columns before them: a run from block 1.
  int first = maps->width, last = 0;
  for (int bx = 0; bx < maps->width; ++bx) {
    ox[bx] = WindowOrigin(bx, image.width);
    if (ox[bx] == bx * kBlockSide - kWindowOffset) {
      first = std::min(first, bx);
      last = bx + 1;
    }
  }
  for (int by = 0; by < maps->height; ++by) {
    const int oy = WindowOrigin(by, image.height);
    if (first < last) RegularRowSums(phases, offsets, oy, first, last, &sums);
    // The other blocks, at the image edges, mostly share their window with a
    // neighbour.
    for (int bx = 0; bx < maps->width; ++bx) {
      if (bx >= first && bx < last) continue;
      const auto same = std::find(ox.begin(), ox.end(), ox[bx]) - ox.begin();
      if (same != bx && (same < bx || (same >= first && same < last))) {
        sums.CopyBlock(static_cast<int>(same), bx);
      } else {
        BlockRowSums(image, ox[bx], oy, bx, &sums);
      }
    }
    for (int bx = 0; bx < maps->width; ++bx) {
      const size_t b = maps->Index(bx, by);
      if (IsLowContrast(image, ox[bx], oy)) {
        maps->lowContrast[b] = 1;
        continue;
      }
      maps->direction[b] = DirectionFromPowers(BlockPowers(sums, waves, bx));
      if (maps->direction[b] == kInvalidDirection) maps->lowFlow[b] = 1;
    }
  }
}

}  // namespace tqe::nfiq
