#include "module/wsq/wsq_wavelet.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tqe::wsq {
namespace {

// Full symmetric filter from its centre tap and one side.
struct Filter {
  std::vector<double> taps;  // taps[0] is the centre
  int Radius() const { return static_cast<int>(taps.size()) - 1; }
  double At(int offset) const {
    const int k = std::abs(offset);
    return k < static_cast<int>(taps.size()) ? taps[k] : 0.0;
  }
};

// Position of sample p of a line of n samples under whole-sample symmetric
// extension (the border samples are not repeated).
int Mirror(int p, int n) {
  if (n == 1) return 0;
  const int period = 2 * (n - 1);
  p %= period;
  if (p < 0) p += period;
  return p < n ? p : period - p;
}

// The filtering of one line of length n as a list of weighted sources per
// output sample. Analysis writes the two bands in their stored order (see
// BandOffsets); synthesis reads that order.
class LinePlan {
 public:
  // Adds a term to the output's sum; a source that is already a term of it
  // gets its weight added instead.
  void Add(int source, double weight) {
    if (weight == 0) return;
    for (size_t i = start_.back(); i < sources_.size(); ++i) {
      if (sources_[i] == source) {
        weights_[i] += static_cast<float>(weight);
        return;
      }
    }
    sources_.push_back(source);
    weights_.push_back(static_cast<float>(weight));
  }
  // Adds a term to the output's sum as a product of its own, summed in the
  // order the terms are appended.
  void Append(int source, double weight) {
    sources_.push_back(source);
    weights_.push_back(static_cast<float>(weight));
  }
  void EndOutput() { start_.push_back(sources_.size()); }

  // out[i] = sum of weight * in[source] for every output i.
  void Apply(const float* in, float* out) const {
    for (size_t i = 0; i + 1 < start_.size(); ++i) {
      float sum = 0;
      for (size_t j = start_[i]; j < start_[i + 1]; ++j) sum += weights_[j] * in[sources_[j]];
      out[i] = sum;
    }
  }
  // The same over whole rows: out row i = sum of weight * in row source.
  void ApplyRows(const float* in, size_t inStride, float* out, size_t outStride,
                 int width) const {
    for (size_t i = 0; i + 1 < start_.size(); ++i) {
      float* o = out + i * outStride;
      std::fill(o, o + width, 0.0f);
      for (size_t j = start_[i]; j < start_[i + 1]; ++j) {
        const float w = weights_[j];
        const float* s = in + static_cast<size_t>(sources_[j]) * inStride;
        for (int x = 0; x < width; ++x) o[x] += w * s[x];
      }
    }
  }
  // The same over rows of kWidth values, summed in a block of registers.
  template <int kWidth>
  void ApplyRowsOf(const float* in, size_t inStride, float* out, size_t outStride) const {
    for (size_t i = 0; i + 1 < start_.size(); ++i) {
      float o[kWidth] = {};
      for (size_t j = start_[i]; j < start_[i + 1]; ++j) {
        const float w = weights_[j];
        const float* s = in + static_cast<size_t>(sources_[j]) * inStride;
        for (int x = 0; x < kWidth; ++x) o[x] += w * s[x];
      }
      std::copy(o, o + kWidth, out + i * outStride);
    }
  }
  // ApplyRows over width values, at most kWidth, the common full width
  // through ApplyRowsOf.
  template <int kWidth>
  void ApplyStrip(const float* in, size_t inStride, float* out, size_t outStride,
                  int width) const {
    if (width == kWidth) {
      ApplyRowsOf<kWidth>(in, inStride, out, outStride);
    } else {
      ApplyRows(in, inStride, out, outStride, width);
    }
  }

 private:
  std::vector<size_t> start_{0};
  std::vector<int> sources_;
  std::vector<float> weights_;
};

// Offsets of the two bands of a split line in its stored order: normally the
// lowpass band (even positions) first, along an inverted axis the highpass
// band (odd positions) first.
struct BandOffsets {
  int even;
  int odd;
};

BandOffsets Offsets(int n, bool invert) {
  const int first = FirstHalf(n, invert);
  return invert ? BandOffsets{first, 0} : BandOffsets{0, first};
}

class FilterBank {
 public:
  explicit FilterBank(const TransformTable& table)
      : low_{table.lowpass}, high_{table.highpass} {
    double sum = 0;
    for (int t = -low_.Radius(); t <= low_.Radius(); ++t) {
      sum += ((t & 1) ? -1.0 : 1.0) * low_.At(t) * high_.At(t);
    }
    gain_ = sum != 0 ? 1.0 / sum : 0.0;
  }
  double Gain() const { return gain_; }

  // The lowpass filter is centred on the even positions, the highpass one on
  // the odd positions. Every tap is a product of its own, also where the
  // extension mirrors two taps onto one sample.
  LinePlan Analysis(int n, bool invert) const {
    LinePlan plan;
    for (int band = 0; band < 2; ++band) {
      const int parity = invert ? 1 - band : band;
      const Filter& f = parity == 0 ? low_ : high_;
      for (int p = parity; p < n; p += 2) {
        for (int t = -f.Radius(); t <= f.Radius(); ++t) plan.Append(Mirror(p + t, n), f.At(t));
        plan.EndOutput();
      }
    }
    return plan;
  }

  // Synthesis: x(m) is the sum over the band samples at positions q near m
  // of g(m - q) times the sample, where the lowpass band's g is the highpass
  // filter modulated by (-1)^t and the other way round, times the gain that
  // makes the pair reconstruct exactly. Band samples beyond the line's ends
  // are the mirrored ones.
  LinePlan Synthesis(int n, bool invert) const {
    LinePlan plan;
    const BandOffsets offsets = Offsets(n, invert);
    const int radius = std::max(low_.Radius(), high_.Radius());
    for (int m = 0; m < n; ++m) {
      for (int q = m - radius; q <= m + radius; ++q) {
        const int t = m - q;
        const double g = ((t & 1) ? -gain_ : gain_);
        const int stored = Mirror(q, n);
        if ((q & 1) == 0) {
          plan.Add(offsets.even + stored / 2, g * high_.At(t));
        } else if (n > 1) {
          plan.Add(offsets.odd + stored / 2, g * low_.At(t));
        }
      }
      plan.EndOutput();
    }
    return plan;
  }

 private:
  Filter low_;
  Filter high_;
  double gain_ = 0;
};

// dst[x * dstStride + y] = src[y * srcStride + x] over width by height, in
// tiles so that neither side strides through memory for long.
void Transpose(const float* src, size_t srcStride, float* dst, size_t dstStride, int width,
               int height) {
  constexpr int kTile = 16;
  for (int y0 = 0; y0 < height; y0 += kTile) {
    const int y1 = std::min(height, y0 + kTile);
    for (int x0 = 0; x0 < width; x0 += kTile) {
      const int x1 = std::min(width, x0 + kTile);
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) dst[x * dstStride + y] = src[y * srcStride + x];
      }
    }
  }
}

// Rows and columns are filtered a strip of kStrip at a time, so that the
// scratch memory grows with one side of the region rather than with its
// area; every output is the same sum in the same order as over the whole
// region.
constexpr int kStrip = 16;

float* RegionOrigin(Plane& plane, const Rect& r) {
  return plane.values.data() + static_cast<size_t>(r.y) * plane.width + r.x;
}

// Filters the columns of r, a strip of columns at a time: the strip is copied
// out and the filtered values written back over it.
void FilterColumns(const LinePlan& columns, const Rect& r, Plane& plane,
                   std::vector<float>& scratch) {
  const size_t stride = plane.width;
  float* origin = RegionOrigin(plane, r);
  for (int x0 = 0; x0 < r.width; x0 += kStrip) {
    const int w = std::min(kStrip, r.width - x0);
    scratch.resize(static_cast<size_t>(w) * r.height);
    for (int y = 0; y < r.height; ++y) {
      const float* row = origin + y * stride + x0;
      std::copy(row, row + w, scratch.data() + static_cast<size_t>(y) * w);
    }
    columns.ApplyStrip<kStrip>(scratch.data(), w, origin + x0, stride, w);
  }
}

// Filters the rows of r, a strip of rows at a time, as the rows of the
// transposed strip, so that the inner loops run along contiguous memory.
void FilterRows(const LinePlan& rows, const Rect& r, Plane& plane,
                std::vector<float>& scratch) {
  for (int y0 = 0; y0 < r.height; y0 += kStrip) {
    const int h = std::min(kStrip, r.height - y0);
    float* strip = RegionOrigin(plane, r) + static_cast<size_t>(y0) * plane.width;
    const size_t area = static_cast<size_t>(r.width) * h;
    scratch.resize(2 * area);
    float* transposed = scratch.data() + area;
    Transpose(strip, plane.width, transposed, h, r.width, h);
    rows.ApplyStrip<kStrip>(transposed, h, scratch.data(), h, h);
    Transpose(scratch.data(), h, strip, plane.width, h, r.width);
  }
}

void FilterRegion(const LinePlan& rows, const LinePlan& columns, const Rect& r,
                  Plane& plane, std::vector<float>& scratch, bool rowsFirst) {
  if (r.width == 0 || r.height == 0) return;
  if (rowsFirst) {
    FilterRows(rows, r, plane, scratch);
    FilterColumns(columns, r, plane, scratch);
  } else {
    FilterColumns(columns, r, plane, scratch);
    FilterRows(rows, r, plane, scratch);
  }
}

}  // namespace

bool IsValidTransformTable(const TransformTable& table) {
  if (table.lowpass.empty() || table.highpass.empty()) return false;
  for (double v : table.lowpass) if (!std::isfinite(v)) return false;
  for (double v : table.highpass) if (!std::isfinite(v)) return false;
  const double gain = FilterBank(table).Gain();
  // The synthesis weights, and any sum of them, stay finite in single
  // precision, so that a plane of zeros rebuilds to zeros.
  double taps = 0;
  for (double v : table.lowpass) taps += std::fabs(v);
  for (double v : table.highpass) taps += std::fabs(v);
  return std::isfinite(gain) && gain != 0 &&
         2 * std::fabs(gain) * taps < std::numeric_limits<float>::max() / 2;
}

void ForwardTransform(const TransformTable& table, const SubbandLayout& layout,
                      Plane& plane) {
  const FilterBank bank(table);
  std::vector<float> scratch;
  for (const Split& s : layout.splits) {
    FilterRegion(bank.Analysis(s.region.width, s.invertX),
                 bank.Analysis(s.region.height, s.invertY), s.region, plane, scratch, true);
  }
}

void InverseTransform(const TransformTable& table, const SubbandLayout& layout,
                      Plane& plane) {
  const FilterBank bank(table);
  std::vector<float> scratch;
  for (auto s = layout.splits.rbegin(); s != layout.splits.rend(); ++s) {
    FilterRegion(bank.Synthesis(s->region.width, s->invertX),
                 bank.Synthesis(s->region.height, s->invertY), s->region, plane, scratch,
                 false);
  }
}

}  // namespace tqe::wsq
