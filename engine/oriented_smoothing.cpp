#include "engine/oriented_smoothing.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <type_traits>
#include <vector>

#include "engine/simd_dispatch.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if TQE_HAVE_AVX2_BUILD
#include <immintrin.h>
#endif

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

#if defined(__SSE2__)
constexpr int kMeanSet = kOrientationCodeCount;  // the 3-by-3 mean
constexpr int kMaxTerms = 2 * ((kMaxTapPairs + 2) / 2);

// One code's filter for the vector paths, as terms: term 0 is the centre pixel
// alone, each later term a pair of pixels at -offset and +offset; the terms go
// two at a time into a multiply-add, so weights hold two 16-bit weights each.
// The sum becomes (sum * magic) >> shift, the integer quotient by the code's
// total weight.
struct VectorTaps {
  int32_t terms;  // even
  std::array<std::ptrdiff_t, kMaxTerms> offset;
  std::array<int32_t, kMaxTerms / 2> weights;
  uint32_t magic;
  int32_t shift;
};
#endif

#if TQE_HAVE_AVX2_BUILD
// The AVX2 build of the chunk filter: 16 pixels at once, compiled for that
// target alone and called only after the CPU check.

// Pixels p[0..15] widened to 16 bits.
TQE_TARGET_AVX2 inline __m256i Widen16(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// floor(sum / total) of eight 32-bit sums.
TQE_TARGET_AVX2 inline __m256i Quotient8(__m256i sum, const VectorTaps& v) {
  const __m256i magic = _mm256_set1_epi32(static_cast<int32_t>(v.magic));
  const __m128i shift = _mm_cvtsi32_si128(v.shift);
  const __m256i even = _mm256_srl_epi64(_mm256_mul_epu32(sum, magic), shift);
  const __m256i odd = _mm256_srl_epi64(_mm256_mul_epu32(_mm256_srli_epi64(sum, 32), magic), shift);
  return _mm256_or_si256(even, _mm256_slli_epi64(odd, 32));
}

// The filter of one code at p[0..15], as 16-bit values in pixel order.
TQE_TARGET_AVX2 inline __m256i Filter16(const uint8_t* p, const VectorTaps& v) {
  __m256i low = _mm256_setzero_si256();
  __m256i high = _mm256_setzero_si256();
  for (int t = 0; t < v.terms; t += 2) {
    const __m256i first = t == 0 ? Widen16(p)
                                 : _mm256_add_epi16(Widen16(p - v.offset[t]), Widen16(p + v.offset[t]));
    const __m256i second =
        _mm256_add_epi16(Widen16(p - v.offset[t + 1]), Widen16(p + v.offset[t + 1]));
    const __m256i w = _mm256_set1_epi32(v.weights[t / 2]);
    // Within each 128-bit lane: pixels 0-3 (8-11) low, 4-7 (12-15) high.
    low = _mm256_add_epi32(low, _mm256_madd_epi16(_mm256_unpacklo_epi16(first, second), w));
    high = _mm256_add_epi32(high, _mm256_madd_epi16(_mm256_unpackhi_epi16(first, second), w));
  }
  return _mm256_packs_epi32(Quotient8(low, v), Quotient8(high, v));
}

// Filters the 16 pixels at p (all taps inside the image) into out where
// selected (null: everywhere) is non-zero, one pass per distinct code.
TQE_TARGET_AVX2 void Avx2FilterChunk16(const uint8_t* p, const uint8_t* codes, uint8_t* out,
                       const uint8_t* selected, const VectorTaps* taps) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i wanted = _mm256_set1_epi16(-1);
  if (selected != nullptr) {
    wanted = _mm256_xor_si256(_mm256_cmpeq_epi16(Widen16(selected), zero), wanted);
    if (_mm256_movemask_epi8(wanted) == 0) return;
  }
  // Codes 120..127 all mean "no direction": the mean set.
  const __m256i sets = _mm256_min_epi16(
      _mm256_and_si256(Widen16(codes), _mm256_set1_epi16(kOrientationValueMask)),
      _mm256_set1_epi16(kMeanSet));
  alignas(32) uint16_t setOf[16];
  _mm256_store_si256(reinterpret_cast<__m256i*>(setOf), sets);
  __m256i result = Widen16(out);
  unsigned left = static_cast<unsigned>(_mm256_movemask_epi8(wanted));
  while (left != 0) {
    const int set = setOf[__builtin_ctz(left) / 2];
    const __m256i mask = _mm256_and_si256(
        _mm256_cmpeq_epi16(sets, _mm256_set1_epi16(static_cast<int16_t>(set))), wanted);
    left &= ~static_cast<unsigned>(_mm256_movemask_epi8(mask));
    result = _mm256_blendv_epi8(result, Filter16(p, taps[set]), mask);
  }
  const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(result, result), 0x08);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
}

#endif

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
#if defined(__SSE2__)
    BuildVectorTaps(stride);
#endif
  }

  // Filters row y from the saved rows into out, for the pixels x whose
  // selected[x] is non-zero (every pixel when selected is null). The saved
  // rows must hold rows y - 6 .. y + 6 (those that exist), with at least 13
  // rows of capacity.
  void FilterRow(const SavedRows& saved, int y, const uint8_t* codes, uint8_t* out,
                 const uint8_t* selected) const {
    auto chosen = [&](int x) { return selected == nullptr || selected[x] != 0; };
    const bool rowInside = y >= kReach && y + kReach < height_;
    const int insideBegin = std::min(kReach, width_);
    const int insideEnd = rowInside ? std::max(insideBegin, width_ - kReach) : insideBegin;
    for (int x = 0; x < insideBegin; ++x) {
      if (chosen(x)) out[x] = AtBorder(saved, x, y, codes[x] & kOrientationValueMask);
    }
    if (insideBegin < insideEnd) {
      const int stride = saved.Stride();
      const uint8_t* centre = saved.Band(y - kReach) + kReach * stride;
      int x = insideBegin;
#if TQE_HAVE_AVX2_BUILD
      if (ActiveSimdLevel() == SimdLevel::kAvx2) {
        for (; x + 16 <= insideEnd; x += 16) {
          Avx2FilterChunk16(centre + x, codes + x, out + x,
                            selected == nullptr ? nullptr : selected + x, vectorTaps_.data());
        }
      }
#endif
#if defined(__SSE2__)
      if (ActiveSimdLevel() != SimdLevel::kScalar) {
        for (; x + kChunk <= insideEnd; x += kChunk) {
          FilterChunk(centre + x, codes + x, out + x,
                      selected == nullptr ? nullptr : selected + x);
        }
      }
#endif
      for (; x < insideEnd; ++x) {
        if (chosen(x)) out[x] = Inside(centre + x, stride, codes[x] & kOrientationValueMask);
      }
    }
    for (int x = insideEnd; x < width_; ++x) {
      if (chosen(x)) out[x] = AtBorder(saved, x, y, codes[x] & kOrientationValueMask);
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

#if defined(__SSE2__)
  // ---- The vector path: 8 pixels at once --------------------------------
  //
  // A chunk of 8 pixels holds few distinct codes where the ridges run
  // smoothly (3.4 on average on real prints). Each distinct code is filtered
  // over the whole chunk with contiguous loads and kept in the pixels that
  // carry it; even a chunk of 8 codes costs no more so than the scalar path.
  // The AVX2 build takes 16 pixels (5.6 codes on average) at once.
  static constexpr int kChunk = 8;

  static int32_t TwoWeights(int32_t first, int32_t second) {
    return static_cast<int32_t>(static_cast<uint32_t>(first) | static_cast<uint32_t>(second) << 16);
  }

  void BuildVectorTaps(int stride) {
    for (int c = 0; c < kOrientationCodeCount; ++c) {
      VectorTaps& v = vectorTaps_[c];
      v = VectorTaps{};
      std::array<int32_t, kMaxTerms> weight{};
      weight[0] = taps_[c].centre;
      for (int k = 0; k < taps_[c].count; ++k) {
        v.offset[k + 1] = taps_[c].plus[k];
        weight[k + 1] = taps_[c].weight[k];
      }
      v.terms = (taps_[c].count + 2) / 2 * 2;
      for (int t = 0; t < v.terms; t += 2) v.weights[t / 2] = TwoWeights(weight[t], weight[t + 1]);
      // floor(sum / 112211) for every sum up to 255 * 112211.
      v.magic = 2508443707u;
      v.shift = 48;
    }
    VectorTaps& mean = vectorTaps_[kMeanSet];
    mean = VectorTaps{};
    mean.terms = 6;  // centre, four pairs, an empty term
    const std::ptrdiff_t pairs[4] = {-stride - 1, -stride, -stride + 1, -1};
    for (int k = 0; k < 4; ++k) mean.offset[k + 1] = pairs[k];
    mean.weights = {TwoWeights(1, 1), TwoWeights(1, 1), TwoWeights(1, 0)};
    // floor(sum / 9) for every sum up to 9 * 255.
    mean.magic = 3817748708u;
    mean.shift = 35;
  }

  // Pixels p[0..7] widened to 16 bits.
  static __m128i Widen(const uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                             _mm_setzero_si128());
  }
  static __m128i Term(const uint8_t* p, std::ptrdiff_t offset, bool pair) {
    if (!pair) return Widen(p);
    return _mm_add_epi16(Widen(p - offset), Widen(p + offset));
  }

  // floor(sum / total) of four 32-bit sums.
  static __m128i Quotient(__m128i sum, const VectorTaps& v) {
    const __m128i magic = _mm_set1_epi32(static_cast<int32_t>(v.magic));
    const __m128i shift = _mm_cvtsi32_si128(v.shift);
    const __m128i even = _mm_srl_epi64(_mm_mul_epu32(sum, magic), shift);
    const __m128i odd = _mm_srl_epi64(_mm_mul_epu32(_mm_srli_epi64(sum, 32), magic), shift);
    return _mm_or_si128(even, _mm_slli_epi64(odd, 32));
  }

  // The filter of one code at p[0..7], as 16-bit values.
  static __m128i Filter8(const uint8_t* p, const VectorTaps& v) {
    __m128i low = _mm_setzero_si128();
    __m128i high = _mm_setzero_si128();
    for (int t = 0; t < v.terms; t += 2) {
      const __m128i first = Term(p, v.offset[t], t != 0);
      const __m128i second = Term(p, v.offset[t + 1], true);
      const __m128i w = _mm_set1_epi32(v.weights[t / 2]);
      low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(first, second), w));
      high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(first, second), w));
    }
    return _mm_packs_epi32(Quotient(low, v), Quotient(high, v));
  }

  // Filters the 8 pixels at p (all taps inside the image) into out where
  // selected (null: everywhere) is non-zero.
  void FilterChunk(const uint8_t* p, const uint8_t* codes, uint8_t* out,
                   const uint8_t* selected) const {
    const __m128i zero = _mm_setzero_si128();
    __m128i wanted = _mm_set1_epi16(-1);
    if (selected != nullptr) {
      wanted = _mm_xor_si128(_mm_cmpeq_epi16(Widen(selected), zero), wanted);
      if (_mm_movemask_epi8(wanted) == 0) return;
    }
    // Codes 120..127 all mean "no direction": the mean set.
    const __m128i sets = _mm_min_epi16(_mm_and_si128(Widen(codes), _mm_set1_epi16(kOrientationValueMask)),
                                       _mm_set1_epi16(kMeanSet));
    alignas(16) uint16_t setOf[kChunk];
    _mm_store_si128(reinterpret_cast<__m128i*>(setOf), sets);
    __m128i result = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out)), zero);
    int left = _mm_movemask_epi8(wanted);
    while (left != 0) {
      const int set = setOf[__builtin_ctz(left) / 2];
      const __m128i mask = _mm_and_si128(_mm_cmpeq_epi16(sets, _mm_set1_epi16(static_cast<int16_t>(set))), wanted);
      left &= ~_mm_movemask_epi8(mask);
      const __m128i filtered = Filter8(p, vectorTaps_[set]);
      result = _mm_or_si128(_mm_and_si128(mask, filtered), _mm_andnot_si128(mask, result));
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(result, result));
  }

  std::array<VectorTaps, kOrientationCodeCount + 1> vectorTaps_;
#endif

  bool Contains(int x, int y) const { return x >= 0 && x < width_ && y >= 0 && y < height_; }

  uint8_t AtBorder(const SavedRows& saved, int x, int y, int code) const {
    // Rows top .. y + 6 (those that exist) lie one after another from band.
    const int top = std::max(0, y - kReach);
    const uint8_t* band = saved.Band(top);
    const std::ptrdiff_t stride = saved.Stride();
    int32_t sum = 0;
    int32_t weight = 0;
    auto add = [&](int px, int py, int32_t w) {
      if (Contains(px, py)) {
        sum += w * band[(py - top) * stride + px];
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

// One pass of the oriented filter over the whole image with the code image.
// For each row y, selectRow(y, selected) marks the pixels to filter with
// non-zero bytes of selected and returns whether it marked any; a null
// selectRow filters every pixel.
template <class SelectRow>
void FilterPass(int width, int height, RowImage image, RowImage codes, SelectRow selectRow) {
  SavedRows saved(width, kFilterRows);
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
