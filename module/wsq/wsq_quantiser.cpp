#include "module/wsq/wsq_quantiser.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tqe::wsq {
namespace {

// Ratio of the zero bin to the other bins, and the bin centre offset.
constexpr double kZeroBinRatio = 1.2;
constexpr double kBinCentre = 0.44;
// Subbands whose variance is below this carry no information worth coding.
constexpr double kMinVariance = 1.01;
// When the four lowest subbands vary less than this over their central
// parts, the print may lie off the centre: every subband is then measured
// whole.
constexpr float kLowContrastVariance = 20000;
// Constant of the rate model below.
constexpr double kRateGamma = 2.5;
// Bin numbers are coded in at most 16 bits; bins are kept wide enough that
// the largest coefficient stays below this.
constexpr double kMaxBinNumber = 60000;

// Visual weights of the subbands of the finest coded level (52 to 59).
constexpr float kFineWeights[8] = {1.32f, 1.08f, 1.42f, 1.08f, 1.32f, 1.42f, 1.08f, 1.08f};

// Share of the image that one subband of each kind covers.
float AreaShare(int k) {
  if (k < 4) return 1.0f / 1024;
  if (k < 51) return 1.0f / 256;
  return 1.0f / 16;
}

// Variance of the values of r, summed in single precision in raster order;
// not a number for fewer than two values.
float Variance(const Rect& r, Plane& plane) {
  const int64_t n = static_cast<int64_t>(r.width) * r.height;
  if (n < 2) return std::numeric_limits<float>::quiet_NaN();
  float sum = 0, sumSquares = 0;
  for (int y = r.y; y < r.y + r.height; ++y) {
    const float* row = plane.Row(y) + r.x;
    for (int x = 0; x < r.width; ++x) {
      sum += row[x];
      sumSquares += row[x] * row[x];
    }
  }
  const float meanSquare = sum * sum / static_cast<float>(n);
  return static_cast<float>(static_cast<double>(sumSquares - meanSquare) /
                            (static_cast<double>(n) - 1));
}

// Variance of the subband over its central part: the middle three quarters
// of its width and seven sixteenths of its height a little above the middle,
// which keeps the borders of a finger card out of it. Subbands too small for
// that part to hold two values use all of theirs.
float CentralVariance(const Rect& r, Plane& plane) {
  const Rect centre{r.x + r.width / 8, r.y + 9 * r.height / 32, 3 * r.width / 4,
                    7 * r.height / 16};
  return Variance(static_cast<int64_t>(centre.width) * centre.height >= 2 ? centre : r, plane);
}

// Largest magnitude in the subband.
double PeakMagnitude(const Rect& r, Plane& plane) {
  float peak = 0;
  for (int y = r.y; y < r.y + r.height; ++y) {
    const float* row = plane.Row(y) + r.x;
    for (int x = 0; x < r.width; ++x) peak = std::max(peak, std::fabs(row[x]));
  }
  return peak;
}

// The bin of coefficient a, in single precision.
int32_t Quantise(float a, float q, float halfZero) {
  if (a > halfZero) return static_cast<int32_t>(static_cast<double>((a - halfZero) / q) + 1);
  if (a < -halfZero) return static_cast<int32_t>(static_cast<double>((a + halfZero) / q) - 1);
  return 0;
}

// Calls visit(coefficient, q, halfZero) for every coefficient of the block's
// coded subbands (a zero bin width codes none), subband by subband in raster
// order: the one order in which bins are written and read back.
template <typename Visit>
void ForEachCodedCoefficient(const QuantTable& table, const SubbandLayout& layout, int block,
                             Plane& plane, Visit visit) {
  for (int k = kBlockFirstSubband[block]; k < kBlockFirstSubband[block + 1]; ++k) {
    const double q = table.binWidth[k];
    if (q == 0) continue;
    const double halfZero = table.zeroBinWidth[k] / 2;
    const Rect& r = layout.subbands[k];
    for (int y = r.y; y < r.y + r.height; ++y) {
      float* row = plane.Row(y);
      for (int x = r.x; x < r.x + r.width; ++x) visit(row[x], q, halfZero);
    }
  }
}

}  // namespace

size_t BlockCoefficientCount(const QuantTable& table, const SubbandLayout& layout, int block) {
  size_t count = 0;
  for (int k = kBlockFirstSubband[block]; k < kBlockFirstSubband[block + 1]; ++k) {
    if (table.binWidth[k] != 0) {
      count += static_cast<size_t>(layout.subbands[k].width) * layout.subbands[k].height;
    }
  }
  return count;
}

std::vector<int32_t> QuantiseBlock(const QuantTable& table, const SubbandLayout& layout,
                                   int block, Plane& plane) {
  std::vector<int32_t> bins;
  bins.reserve(BlockCoefficientCount(table, layout, block));
  ForEachCodedCoefficient(table, layout, block, plane,
                          [&](float& value, double q, double halfZero) {
                            bins.push_back(Quantise(value, static_cast<float>(q),
                                                    static_cast<float>(halfZero)));
                          });
  return bins;
}

BlockDequantiser::BlockDequantiser(const QuantTable& table, const SubbandLayout& layout,
                                   int block, Plane& plane)
    : table_(table), layout_(layout), plane_(plane), end_(kBlockFirstSubband[block + 1]) {
  SeekSubband(kBlockFirstSubband[block]);
}

void BlockDequantiser::SeekSubband(int k) {
  for (k_ = k; k_ < end_; ++k_) {
    const Rect& r = layout_.subbands[k_];
    if (table_.binWidth[k_] != 0 && r.width > 0 && r.height > 0) break;
  }
  x_ = y_ = 0;
}

void BlockDequantiser::Advance(size_t count) {
  while (count > 0 && k_ < end_) {
    const Rect& r = layout_.subbands[k_];
    const size_t rowLeft = static_cast<size_t>(r.width - x_);
    if (count < rowLeft) {
      x_ += static_cast<int>(count);
      return;
    }
    count -= rowLeft;
    x_ = 0;
    if (++y_ == r.height) SeekSubband(k_ + 1);
  }
}

void BlockDequantiser::Value(int32_t bin) {
  if (k_ >= end_) return;
  const Rect& r = layout_.subbands[k_];
  const double q = table_.binWidth[k_];
  const double halfZero = table_.zeroBinWidth[k_] / 2;
  const double c = table_.binCentre;
  double a = 0;
  if (bin > 0) a = q * (bin - c) + halfZero;
  if (bin < 0) a = q * (bin + c) - halfZero;
  plane_.Row(r.y + y_)[r.x + x_] = static_cast<float>(a);
  Advance(1);
}

std::array<float, kCodedSubbandCount> SubbandVariances(const SubbandLayout& layout,
                                                       Plane& plane) {
  std::array<float, kCodedSubbandCount> variance;
  for (int k = 0; k < 4; ++k) variance[k] = CentralVariance(layout.subbands[k], plane);
  const float lowest = variance[0] + variance[1] + variance[2] + variance[3];
  for (int k = 0; k < kCodedSubbandCount; ++k) {
    if (lowest < kLowContrastVariance) {
      variance[k] = Variance(layout.subbands[k], plane);
    } else if (k >= 4) {
      variance[k] = CentralVariance(layout.subbands[k], plane);
    }
  }
  return variance;
}

QuantTable BinWidthsForBitRate(const SubbandLayout& layout, Plane& plane, float bitRate) {
  const std::array<float, kCodedSubbandCount> variance = SubbandVariances(layout, plane);
  float relativeWidth[kCodedSubbandCount];  // Q_k * q
  float deviation[kCodedSubbandCount];
  bool coded[kCodedSubbandCount];
  bool modelled[kCodedSubbandCount];
  for (int k = 0; k < kCodedSubbandCount; ++k) {
    coded[k] = modelled[k] = variance[k] >= kMinVariance;
    if (!coded[k]) continue;
    const float weight = k >= 52 ? kFineWeights[k - 52] : 1.0f;
    const float logVariance = static_cast<float>(std::log(static_cast<double>(variance[k])));
    relativeWidth[k] = k < 4 ? 1.0f : static_cast<float>(10.0 / (weight * logVariance));
    deviation[k] = static_cast<float>(std::sqrt(static_cast<double>(variance[k])));
  }

  // The rate model gives a subband 1 + log2(kRateGamma * sigma / Q) bits per
  // coefficient; q makes their sum over the image bitRate. Subbands to which
  // the model gives no bits at that q leave it and q is worked out again;
  // they are still coded.
  float q = 0;
  for (;;) {
    float share = 0;
    float product = 1;
    for (int k = 0; k < kCodedSubbandCount; ++k) {
      if (!modelled[k]) continue;
      share += AreaShare(k);
      product = static_cast<float>(
          product * std::pow(static_cast<double>(deviation[k] / relativeWidth[k]), AreaShare(k)));
    }
    if (share == 0) break;
    q = static_cast<float>(std::pow(2.0, static_cast<double>(bitRate / share) - 1) / kRateGamma /
                           std::pow(static_cast<double>(product), 1 / static_cast<double>(share)));
    bool left = false;
    for (int k = 0; k < kCodedSubbandCount; ++k) {
      if (modelled[k] && relativeWidth[k] / q >= 5.0 * deviation[k]) {
        modelled[k] = false;
        left = true;
      }
    }
    if (!left) break;
  }

  QuantTable table;
  table.binCentre = kBinCentre;
  if (!(q > 0)) return table;
  for (int k = 0; k < kCodedSubbandCount; ++k) {
    if (!coded[k]) continue;
    const float narrowest =
        static_cast<float>(PeakMagnitude(layout.subbands[k], plane) / kMaxBinNumber);
    const float width = std::max(relativeWidth[k] / q, narrowest);
    table.binWidth[k] = width;
    table.zeroBinWidth[k] = static_cast<float>(kZeroBinRatio * width);
  }
  return table;
}

}  // namespace tqe::wsq
