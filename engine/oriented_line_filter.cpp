#include "engine/oriented_line_filter.h"

#include <algorithm>
#include <cstring>

#include "engine/level_runs.h"
#include "engine/simd_dispatch.h"

namespace tqe {
namespace {

constexpr int kReach = kOrientedFilterReach;
constexpr int kMeanSet = OrientedLineFilter::kMeanSet;
constexpr int kMaxTapOffsets = OrientedLineFilter::kMaxTapOffsets;
using BandTaps = OrientedLineFilter::BandTaps;
using VectorTaps = OrientedLineFilter::VectorTaps;

// floor(sum / 112211) = (sum * magic) >> shift for every sum up to 255 * 112211.
constexpr uint32_t kLineMagic = 2508443707u;
constexpr int kLineShift = 48;

// Codes 120..126 do not occur; they are treated like 127 (no orientation).
bool HasDirection(int code) { return code < kOrientationCodeCount; }

// ---- Weights by tap offset ------------------------------------------------
//
// Neighbouring codes mostly share their tap offsets and differ only in the
// weights: all codes together use 56 offsets, one code 13 on average and 8
// consecutive codes 16. So the pixels of a chunk whose codes lie within 8
// consecutive codes can be filtered together in one sweep over the offsets of
// those codes, each pixel with its own weight per offset (0 where the offset is
// none of its code's taps), instead of one sweep per distinct code.

constexpr int kWindowCodes = 8;
// A weight row holds codes 0..119 and then 0..7 again, so that the weights of
// any 8 consecutive codes (mod 120) lie together.
constexpr int kWeightRowLength = kOrientationCodeCount + kWindowCodes;

struct TapOffsetTables {
  int count = 0;
  std::array<int8_t, kMaxTapOffsets> row{};
  std::array<int8_t, kMaxTapOffsets> column{};
  // weight[i][c]: the weight of offset i in code c; row kMaxTapOffsets holds
  // the centre weights.
  std::array<std::array<uint16_t, kWeightRowLength>, kMaxTapOffsets + 1> weight{};
  // window[first][n - 1]: bit i set where offset i is a tap of one of the
  // codes first .. first + n - 1 (mod 120).
  std::array<std::array<uint64_t, kWindowCodes>, kOrientationCodeCount> window{};
};

TapOffsetTables BuildTapOffsetTables() {
  TapOffsetTables t;
  std::array<uint64_t, kOrientationCodeCount> ofCode{};
  for (int c = 0; c < kOrientationCodeCount; ++c) {
    for (int k = 0; k < OrientedFilterTable.tapCount[c]; ++k) {
      const int8_t dy = OrientedFilterTable.tapRow[c][k];
      const int8_t dx = OrientedFilterTable.tapColumn[c][k];
      int i = 0;
      while (i < t.count && (t.row[i] != dy || t.column[i] != dx)) ++i;
      if (i == t.count) {
        // The table's codes use 56 offsets; a test holds them within the bits.
        t.row[i] = dy;
        t.column[i] = dx;
        ++t.count;
      }
      t.weight[i][c] = static_cast<uint16_t>(OrientedFilterTable.tapWeight[c][k]);
      ofCode[c] |= uint64_t{1} << i;
    }
    t.weight[kMaxTapOffsets][c] = static_cast<uint16_t>(OrientedFilterTable.centreWeight[c]);
  }
  for (auto& row : t.weight) {
    std::copy_n(row.begin(), kWindowCodes, row.begin() + kOrientationCodeCount);
  }
  for (int first = 0; first < kOrientationCodeCount; ++first) {
    uint64_t offsets = 0;
    for (int n = 0; n < kWindowCodes; ++n) {
      offsets |= ofCode[(first + n) % kOrientationCodeCount];
      t.window[first][n] = offsets;
    }
  }
  return t;
}

const TapOffsetTables& Tables() {
  static const TapOffsetTables tables = BuildTapOffsetTables();
  return tables;
}

#if TQE_HAVE_AVX2_BUILD
// ---- The AVX2 build: 16 pixels at once ------------------------------------
//
// Compiled for that target alone and called only after the CPU check.

// Pixels p[0..15] widened to 16 bits.
TQE_TARGET_AVX2 inline __m256i Widen16(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// floor(sum / total) of eight 32-bit sums.
TQE_TARGET_AVX2 inline __m256i Quotient8(__m256i sum, uint32_t magic, int shift) {
  const __m256i m = _mm256_set1_epi32(static_cast<int32_t>(magic));
  const __m128i s = _mm_cvtsi32_si128(shift);
  const __m256i even = _mm256_srl_epi64(_mm256_mul_epu32(sum, m), s);
  const __m256i odd = _mm256_srl_epi64(_mm256_mul_epu32(_mm256_srli_epi64(sum, 32), m), s);
  return _mm256_or_si256(even, _mm256_slli_epi64(odd, 32));
}

// Adds the products of two terms (16-bit values s, weights w) to the 32-bit
// sums; within each 128-bit lane, pixels 0-3 (8-11) go to low, 4-7 (12-15)
// to high.
TQE_TARGET_AVX2 inline void AddTwoTerms(__m256i s0, __m256i w0, __m256i s1, __m256i w1,
                                        __m256i& low, __m256i& high) {
  low = _mm256_add_epi32(low, _mm256_madd_epi16(_mm256_unpacklo_epi16(s0, s1),
                                                _mm256_unpacklo_epi16(w0, w1)));
  high = _mm256_add_epi32(high, _mm256_madd_epi16(_mm256_unpackhi_epi16(s0, s1),
                                                  _mm256_unpackhi_epi16(w0, w1)));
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
    low = _mm256_add_epi32(low, _mm256_madd_epi16(_mm256_unpacklo_epi16(first, second), w));
    high = _mm256_add_epi32(high, _mm256_madd_epi16(_mm256_unpackhi_epi16(first, second), w));
  }
  return _mm256_packs_epi32(Quotient8(low, v.magic, v.shift), Quotient8(high, v.magic, v.shift));
}

// The pixels at -offset and +offset of p[0..15], summed in 16 bits.
TQE_TARGET_AVX2 inline __m256i PairSum16(const uint8_t* p, std::ptrdiff_t offset) {
  return _mm256_add_epi16(Widen16(p - offset), Widen16(p + offset));
}

inline int TakeLowest(uint64_t& bits) {
  const int i = __builtin_ctzll(bits);
  bits &= bits - 1;
  return i;
}

// The weights of one offset for 16 pixels from its weight row: each 128-bit
// lane reads the 8 codes of its window (from first0 in the low lane, first1
// in the high one) and picks each pixel's by its byte index pair.
template <bool kOneWindow>
TQE_TARGET_AVX2 inline __m256i PixelWeights(const uint16_t* row, int first0, int first1,
                                            __m256i index) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + first0));
  const __m256i weights =
      kOneWindow ? _mm256_broadcastsi128_si256(low)
                 : _mm256_inserti128_si256(
                       _mm256_castsi128_si256(low),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + first1)), 1);
  return _mm256_shuffle_epi8(weights, index);
}

// The filter at p[0..15] over the given tap offsets and the centre, each
// pixel weighted by the code at its place in its lane's window (index: the
// place d as the byte pair 2d, 2d + 1); 16-bit values in pixel order, valid
// for the pixels whose codes the window holds.
template <bool kOneWindow>
TQE_TARGET_AVX2 __m256i FilterWindow16(const uint8_t* p, __m256i index, int first0, int first1,
                                       uint64_t offsets, const TapOffsetTables& t,
                                       const std::ptrdiff_t* tapOffsets) {
  const __m256i zero = _mm256_setzero_si256();
  const auto& rows = t.weight;
  __m256i low = zero;
  __m256i high = zero;
  const int i = TakeLowest(offsets);
  AddTwoTerms(Widen16(p), PixelWeights<kOneWindow>(rows[kMaxTapOffsets].data(), first0, first1, index),
              PairSum16(p, tapOffsets[i]),
              PixelWeights<kOneWindow>(rows[i].data(), first0, first1, index), low, high);
  while (offsets != 0) {
    const int a = TakeLowest(offsets);
    __m256i s = zero;
    __m256i w = zero;
    if (offsets != 0) {
      const int b = TakeLowest(offsets);
      s = PairSum16(p, tapOffsets[b]);
      w = PixelWeights<kOneWindow>(rows[b].data(), first0, first1, index);
    }
    AddTwoTerms(PairSum16(p, tapOffsets[a]),
                PixelWeights<kOneWindow>(rows[a].data(), first0, first1, index), s, w, low, high);
  }
  return _mm256_packs_epi32(Quotient8(low, kLineMagic, kLineShift),
                            Quotient8(high, kLineMagic, kLineShift));
}

TQE_TARGET_AVX2 inline int LowestOf8(__m128i v) {
  return _mm_cvtsi128_si32(_mm_minpos_epu16(v)) & 0xFFFF;
}

// The lowest and highest of the 16-bit sets in a and b outside the lanes
// marked in unusedA and unusedB (low > high if all are marked).
TQE_TARGET_AVX2 inline void SpanOf(__m128i a, __m128i unusedA, __m128i b, __m128i unusedB,
                                   int& low, int& high) {
  const __m128i ones = _mm_set1_epi16(-1);
  low = LowestOf8(_mm_min_epu16(_mm_or_si128(a, unusedA), _mm_or_si128(b, unusedB)));
  high = 0xFFFF - LowestOf8(_mm_min_epu16(_mm_or_si128(_mm_xor_si128(a, ones), unusedA),
                                          _mm_or_si128(_mm_xor_si128(b, ones), unusedB)));
}

// Codes turned by half a turn, so that a window across code 0 becomes one
// within 0..119.
TQE_TARGET_AVX2 inline __m128i HalfTurn(__m128i sets) {
  const __m128i past = _mm_cmpgt_epi16(sets, _mm_set1_epi16(kOrientationCodeCount / 2 - 1));
  return _mm_sub_epi16(_mm_add_epi16(sets, _mm_set1_epi16(kOrientationCodeCount / 2)),
                       _mm_and_si128(past, _mm_set1_epi16(kOrientationCodeCount)));
}

// A window of at most 8 consecutive codes (mod 120) for the sets of a and b
// outside the unused lanes: the shortest that holds them all if one does
// (returns true), else the 8 codes from the lowest. Length 0: every lane is
// unused.
TQE_TARGET_AVX2 inline bool FindWindow(__m128i a, __m128i unusedA, __m128i b, __m128i unusedB,
                                       int& first, int& length) {
  int low = 0;
  int high = 0;
  SpanOf(a, unusedA, b, unusedB, low, high);
  first = low;
  length = 0;
  if (low > high) return true;
  if (high - low < kWindowCodes) {
    length = high - low + 1;
    return true;
  }
  int turnedLow = 0;
  int turnedHigh = 0;
  SpanOf(HalfTurn(a), unusedA, HalfTurn(b), unusedB, turnedLow, turnedHigh);
  if (turnedHigh - turnedLow < kWindowCodes) {
    first = (turnedLow + kOrientationCodeCount / 2) % kOrientationCodeCount;
    length = turnedHigh - turnedLow + 1;
    return true;
  }
  length = kWindowCodes;
  return false;
}

// The filter at p[0..15] of the pixels with a direction marked in `chosen`:
// in one sweep over the tap offsets where their codes lie within a window of
// 8 codes, else in one sweep per window of 8 codes of each lane, the lowest
// codes first.
TQE_TARGET_AVX2 __m256i FilterDirectional16(const uint8_t* p, __m256i sets, __m256i chosen,
                                            const std::ptrdiff_t* tapOffsets) {
  const TapOffsetTables& t = Tables();
  const __m256i ones = _mm256_set1_epi16(-1);
  const __m256i zero = _mm256_setzero_si256();
  const __m128i sets0 = _mm256_castsi256_si128(sets);
  const __m128i sets1 = _mm256_extracti128_si256(sets, 1);
  __m256i result = zero;
  __m256i left = chosen;
  while (true) {
    const __m256i unused = _mm256_xor_si256(left, ones);
    const __m128i unused0 = _mm256_castsi256_si128(unused);
    const __m128i unused1 = _mm256_extracti128_si256(unused, 1);
    int first0 = 0;
    int length0 = 0;
    int first1 = 0;
    int length1 = 0;
    const bool oneWindow = FindWindow(sets0, unused0, sets1, unused1, first0, length0);
    if (oneWindow) {
      first1 = first0;
    } else {
      FindWindow(sets0, unused0, sets0, unused0, first0, length0);
      FindWindow(sets1, unused1, sets1, unused1, first1, length1);
      // A lane without pixels left reads the other's window.
      if (length0 == 0) first0 = first1;
      if (length1 == 0) first1 = first0;
    }
    const uint64_t offsets = (length0 == 0 ? 0 : t.window[first0][length0 - 1]) |
                             (length1 == 0 ? 0 : t.window[first1][length1 - 1]);
    const __m256i firsts = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_set1_epi16(static_cast<int16_t>(first0))),
        _mm_set1_epi16(static_cast<int16_t>(first1)), 1);
    // Each pixel's place in its lane's window, and the byte pair for it.
    __m256i place = _mm256_sub_epi16(sets, firsts);
    place = _mm256_add_epi16(place, _mm256_and_si256(_mm256_cmpgt_epi16(zero, place),
                                                     _mm256_set1_epi16(kOrientationCodeCount)));
    const __m256i index = _mm256_add_epi16(
        _mm256_mullo_epi16(place, _mm256_set1_epi16(0x0202)), _mm256_set1_epi16(0x0100));
    const __m256i filtered =
        first0 == first1 ? FilterWindow16<true>(p, index, first0, first1, offsets, t, tapOffsets)
                         : FilterWindow16<false>(p, index, first0, first1, offsets, t, tapOffsets);
    if (oneWindow) return _mm256_blendv_epi8(result, filtered, left);
    const __m256i placed =
        _mm256_and_si256(_mm256_cmpgt_epi16(_mm256_set1_epi16(kWindowCodes), place), left);
    result = _mm256_blendv_epi8(result, filtered, placed);
    left = _mm256_andnot_si256(placed, left);
    if (_mm256_movemask_epi8(left) == 0) return result;
  }
}

// Filters the 16 pixels at p (all taps inside the image) into out where
// selected (null: everywhere) is non-zero.
TQE_TARGET_AVX2 void Avx2FilterChunk16(const uint8_t* p, const uint8_t* codes, uint8_t* out,
                                       const uint8_t* selected, const VectorTaps* taps,
                                       const std::ptrdiff_t* tapOffsets) {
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
  const __m256i isMean = _mm256_cmpeq_epi16(sets, _mm256_set1_epi16(kMeanSet));
  const __m256i directional = _mm256_andnot_si256(isMean, wanted);
  const __m256i mean = _mm256_and_si256(isMean, wanted);
  __m256i result = Widen16(out);
  if (_mm256_movemask_epi8(directional) != 0) {
    result = _mm256_blendv_epi8(result, FilterDirectional16(p, sets, directional, tapOffsets),
                                directional);
  }
  if (_mm256_movemask_epi8(mean) != 0) {
    result = _mm256_blendv_epi8(result, Filter16(p, taps[kMeanSet]), mean);
  }
  const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(result, result), 0x08);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
}
#endif

#if defined(__SSE2__)
// ---- The SSE2 build: 8 pixels at once ---------------------------------------
//
// A chunk of 8 pixels holds few distinct codes where the ridges run smoothly
// (3.4 on average on real prints). Each distinct code is filtered over the
// whole chunk with contiguous loads and kept in the pixels that carry it; even
// a chunk of 8 codes costs no more so than the scalar path.
constexpr int kChunk = 8;

// Pixels p[0..7] widened to 16 bits.
__m128i Widen(const uint8_t* p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                           _mm_setzero_si128());
}
__m128i Term(const uint8_t* p, std::ptrdiff_t offset, bool pair) {
  if (!pair) return Widen(p);
  return _mm_add_epi16(Widen(p - offset), Widen(p + offset));
}

// floor(sum / total) of four 32-bit sums.
__m128i Quotient(__m128i sum, const VectorTaps& v) {
  const __m128i magic = _mm_set1_epi32(static_cast<int32_t>(v.magic));
  const __m128i shift = _mm_cvtsi32_si128(v.shift);
  const __m128i even = _mm_srl_epi64(_mm_mul_epu32(sum, magic), shift);
  const __m128i odd = _mm_srl_epi64(_mm_mul_epu32(_mm_srli_epi64(sum, 32), magic), shift);
  return _mm_or_si128(even, _mm_slli_epi64(odd, 32));
}

// The filter of one code at p[0..7], as 16-bit values.
__m128i Filter8(const uint8_t* p, const VectorTaps& v) {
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
void FilterChunk(const uint8_t* p, const uint8_t* codes, uint8_t* out, const uint8_t* selected,
                 const VectorTaps* taps) {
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
    const __m128i filtered = Filter8(p, taps[set]);
    result = _mm_or_si128(_mm_and_si128(mask, filtered), _mm_andnot_si128(mask, result));
  }
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(result, result));
}

int32_t TwoWeights(int32_t first, int32_t second) {
  return static_cast<int32_t>(static_cast<uint32_t>(first) | static_cast<uint32_t>(second) << 16);
}
#endif

// The filter at p from the first Count tap pairs (those beyond a code's
// count have zero weight).
template <int Count>
uint8_t SumTaps(const uint8_t* p, const BandTaps& taps) {
  int32_t sum = taps.centre * p[0];
  for (int k = 0; k < Count; ++k) {
    sum += taps.weight[k] * (p[taps.minus[k]] + p[taps.plus[k]]);
  }
  return static_cast<uint8_t>(sum / kOrientedFilterWeight);
}

}  // namespace

OrientedLineFilter::OrientedLineFilter(int width, int height, int stride)
    : width_(width), height_(height) {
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
  const TapOffsetTables& t = Tables();
  tapOffsets_.fill(0);
  for (int i = 0; i < t.count; ++i) tapOffsets_[i] = std::ptrdiff_t{t.row[i]} * stride + t.column[i];
#if defined(__SSE2__)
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
    v.magic = kLineMagic;
    v.shift = kLineShift;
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
#endif
}

void OrientedLineFilter::FilterRow(const SavedRows& saved, int y, const uint8_t* codes,
                                   uint8_t* out, const uint8_t* selected) const {
  const bool rowInside = y >= kReach && y + kReach < height_;
  const int insideBegin = std::min(kReach, width_);
  const int insideEnd = rowInside ? std::max(insideBegin, width_ - kReach) : insideBegin;
  FilterAtBorder(saved, y, codes, out, selected, 0, insideBegin);
  if (insideBegin < insideEnd) {
    const int stride = saved.Stride();
    const uint8_t* centre = saved.Band(y - kReach) + kReach * stride;
    FilterInside(centre, stride, codes, out, selected, insideBegin, insideEnd);
  }
  FilterAtBorder(saved, y, codes, out, selected, insideEnd, width_);
}

namespace {

// ---- Flat reaches -----------------------------------------------------------
//
// Where every pixel within the filter's reach (rows and columns -6 .. 6) of a
// pixel holds one grey level v, the pixel becomes v whatever its code: each
// term of the weighted sum is v times its weight, so the sum is v times the
// total weight and the quotient by that total is v exactly (for the mean of
// the 3-by-3 neighbourhood too). Large plain parts of an image, such as the
// paper around a print, are copied instead of filtered.

// True when the pixels count .. count + 5 columns around p's chunk hold p[0]'s
// level in all 13 rows: the reach of the pixels p[0 .. count - 1] (count 8 or
// 16). The row of p itself is tried first, where texture shows at once.
bool IsFlatReach(const uint8_t* p, int stride, int count) {
  constexpr int kRowOrder[kOrientedFilterRows] = {0, -1, 1, -2, 2, -3, 3, -4, 4, -5, 5, -6, 6};
#if defined(__SSE2__)
  const __m128i level = _mm_set1_epi8(static_cast<char>(p[0]));
  for (int dy : kRowOrder) {
    const uint8_t* row = p + std::ptrdiff_t{dy} * stride;
    // Columns -6 .. 9 and count - 10 .. count + 5.
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row - kReach));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + count - 10));
    const __m128i same = _mm_and_si128(_mm_cmpeq_epi8(a, level), _mm_cmpeq_epi8(b, level));
    if (_mm_movemask_epi8(same) != 0xFFFF) return false;
  }
#else
  for (int dy : kRowOrder) {
    const uint8_t* row = p + std::ptrdiff_t{dy} * stride;
    for (int dx = -kReach; dx < count + kReach; ++dx) {
      if (row[dx] != p[0]) return false;
    }
  }
#endif
  return true;
}

#if TQE_HAVE_AVX2_BUILD
// IsFlatReach of 16 pixels: one load covers the 28 columns of each row (and
// 4 more, which must lie inside the row).
TQE_TARGET_AVX2 bool Avx2IsFlatReach16(const uint8_t* p, int stride) {
  const __m256i level = _mm256_set1_epi8(static_cast<char>(p[0]));
  __m256i same = _mm256_cmpeq_epi8(
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - kReach)), level);
  if ((_mm256_movemask_epi8(same) & 0x0FFFFFFF) != 0x0FFFFFFF) return false;
  for (int dy = -kReach; dy <= kReach; ++dy) {
    const uint8_t* row = p + std::ptrdiff_t{dy} * stride - kReach;
    same = _mm256_and_si256(
        same, _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row)), level));
  }
  return (_mm256_movemask_epi8(same) & 0x0FFFFFFF) == 0x0FFFFFFF;
}
#endif

// A flat chunk of count pixels: each selected one keeps its level.
void CopyFlatChunk(const uint8_t* p, uint8_t* out, const uint8_t* selected, int count) {
  if (selected == nullptr) {
    std::memcpy(out, p, count);
    return;
  }
  for (int i = 0; i < count; ++i) {
    if (selected[i] != 0) out[i] = p[i];
  }
}

// Whether any of count selection bytes (8 or 16) is non-zero.
bool AnySelected(const uint8_t* selected, int count) {
  uint64_t any = 0;
  for (int i = 0; i < count; i += 8) {
    uint64_t word;
    std::memcpy(&word, selected + i, sizeof word);
    any |= word;
  }
  return any != 0;
}

// True when columns left .. right - 1 of `rows` rows one after another from
// band all hold level; row `first` is tried first, where texture shows at once.
bool IsFlatBlock(const uint8_t* band, std::ptrdiff_t stride, int rows, int first, int left,
                 int right, uint8_t level) {
  auto rowFlat = [&](int r) { return HoldsLevel(band + r * stride + left, right - left, level); };
  if (!rowFlat(first)) return false;
  for (int r = 0; r < rows; ++r) {
    if (r != first && !rowFlat(r)) return false;
  }
  return true;
}

}  // namespace

// The pixels begin .. end - 1 of row y, some of whose taps lie outside the
// image, in chunks of up to 16. A border pixel sums its taps inside the image
// and divides by their weight (never 0: the centre always counts).
// - Where the reach of a whole chunk, cut by the border, holds one level, each
//   of its pixels keeps that level, as on flat reaches inside.
// - A pixel of a row near the top or bottom border whose columns all lie
//   inside has the taps inside the image that its code alone decides. Each
//   code's are listed once for the row, as offsets into the band with their
//   weights and total weight, and the pixel sums just those: AtBorder's terms
//   and divisor, summed in another order, which an integer sum does not see.
// - A pixel of a row whose reach holds all its rows tests its taps' columns
//   alone.
void OrientedLineFilter::FilterAtBorder(const SavedRows& saved, int y, const uint8_t* codes,
                                        uint8_t* out, const uint8_t* selected, int begin,
                                        int end) const {
  constexpr int kBorderChunk = 16;
  constexpr int kMaxCutTaps = 2 * kMaxTapPairs + 1;
  struct CutTaps {
    int32_t count;
    int32_t total;
    std::array<int32_t, kMaxCutTaps> offset;
    std::array<int32_t, kMaxCutTaps> weight;
  };
  std::array<CutTaps, kMeanSet + 1> cut;
  std::array<bool, kMeanSet + 1> listed{};
  const int top = std::max(0, y - kReach);
  const int rows = std::min(height_ - 1, y + kReach) - top + 1;
  const bool rowInside = rows == kOrientedFilterRows;
  const int stride = saved.Stride();
  const uint8_t* band = saved.Band(top);
  const uint8_t* row = band + (y - top) * stride;
  auto list = [&](int set) {
    CutTaps& c = cut[set];
    c.count = 0;
    c.total = 0;
    auto add = [&](int dx, int dy, int32_t w) {
      if (static_cast<unsigned>(y + dy) >= static_cast<unsigned>(height_)) return;
      c.offset[c.count] = dy * stride + dx;
      c.weight[c.count] = w;
      ++c.count;
      c.total += w;
    };
    if (set == kMeanSet) {
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) add(dx, dy, 1);
      }
    } else {
      add(0, 0, taps_[set].centre);
      for (int k = 0; k < taps_[set].count; ++k) {
        const int dy = OrientedFilterTable.tapRow[set][k];
        const int dx = OrientedFilterTable.tapColumn[set][k];
        add(-dx, -dy, taps_[set].weight[k]);
        add(dx, dy, taps_[set].weight[k]);
      }
    }
    listed[set] = true;
  };
  auto filterCut = [&](int x) {
    const int set = std::min<int>(codes[x] & kOrientationValueMask, kMeanSet);
    if (!listed[set]) list(set);
    const CutTaps& c = cut[set];
    const uint8_t* p = row + x;
    int32_t sum = 0;
    for (int k = 0; k < c.count; ++k) sum += c.weight[k] * p[c.offset[k]];
    return static_cast<uint8_t>(sum / c.total);
  };
  for (int x = begin; x < end; x += kBorderChunk) {
    const int last = std::min(end, x + kBorderChunk);
    if (selected != nullptr &&
        std::none_of(selected + x, selected + last, [](uint8_t s) { return s != 0; })) {
      continue;
    }
    const bool flat = IsFlatBlock(band, stride, rows, y - top, std::max(0, x - kReach),
                                  std::min(width_, last + kReach), row[x]);
    for (int i = x; i < last; ++i) {
      if (selected != nullptr && selected[i] == 0) continue;
      if (flat) {
        out[i] = row[i];
      } else if (i >= kReach && i + kReach < width_) {
        out[i] = filterCut(i);
      } else {
        const int code = codes[i] & kOrientationValueMask;
        out[i] = rowInside ? AtBorder<true>(saved, i, y, code) : AtBorder<false>(saved, i, y, code);
      }
    }
  }
}

// The pixels begin .. end - 1 of a row whose taps all lie inside the image;
// centre points at the row's pixel 0 in the saved band.
void OrientedLineFilter::FilterInside(const uint8_t* centre, int stride, const uint8_t* codes,
                                      uint8_t* out, const uint8_t* selected, int begin,
                                      int end) const {
  int x = begin;
  auto at = [&](const uint8_t* row) { return row == nullptr ? nullptr : row + x; };
  const SimdLevel level = ActiveSimdLevel();
  // Settles the chunk of count pixels at x when none of it is selected or it
  // is flat (copied); false when it is to be filtered.
  auto copiedFlat = [&](int count) {
    if (selected != nullptr && !AnySelected(selected + x, count)) return true;
#if TQE_HAVE_AVX2_BUILD
    const bool wide = count == 16 && x + 26 <= width_ && level == SimdLevel::kAvx2;
    const bool flat = wide ? Avx2IsFlatReach16(centre + x, stride)
                           : IsFlatReach(centre + x, stride, count);
#else
    const bool flat = IsFlatReach(centre + x, stride, count);
#endif
    if (!flat) return false;
    CopyFlatChunk(centre + x, out + x, at(selected), count);
    return true;
  };
#if TQE_HAVE_AVX2_BUILD
  if (level == SimdLevel::kAvx2) {
    for (; x + 16 <= end; x += 16) {
      if (copiedFlat(16)) continue;
      Avx2FilterChunk16(centre + x, codes + x, out + x, at(selected), vectorTaps_.data(),
                        tapOffsets_.data());
    }
  }
#endif
#if defined(__SSE2__)
  if (level != SimdLevel::kScalar) {
    for (; x + kChunk <= end; x += kChunk) {
      if (copiedFlat(kChunk)) continue;
      FilterChunk(centre + x, codes + x, out + x, at(selected), vectorTaps_.data());
    }
  }
#endif
  auto filterPixels = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      if (selected == nullptr || selected[i] != 0) {
        out[i] = Inside(centre + i, stride, codes[i] & kOrientationValueMask);
      }
    }
  };
  for (; x + 16 <= end; x += 16) {
    if (!copiedFlat(16)) filterPixels(x, x + 16);
  }
  filterPixels(x, end);
}

uint8_t OrientedLineFilter::Inside(const uint8_t* p, int stride, int code) const {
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

template <bool kRowInside>
uint8_t OrientedLineFilter::AtBorder(const SavedRows& saved, int x, int y, int code) const {
  // Rows top .. y + 6 (those that exist) lie one after another from band.
  const int top = std::max(0, y - kReach);
  const std::ptrdiff_t stride = saved.Stride();
  const uint8_t* p = saved.Band(top) + (y - top) * stride + x;
  int32_t sum = 0;
  int32_t weight = 0;
  // Without branches: a tap outside the image reads p itself with weight 0.
  auto add = [&](int dx, int dy, std::ptrdiff_t offset, int32_t w) {
    const bool rowOk = kRowInside || static_cast<unsigned>(y + dy) < static_cast<unsigned>(height_);
    const bool inside = static_cast<unsigned>(x + dx) < static_cast<unsigned>(width_) && rowOk;
    const int32_t kept = inside ? w : 0;
    sum += kept * p[inside ? offset : 0];
    weight += kept;
  };
  if (!HasDirection(code)) {
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) add(dx, dy, dy * stride + dx, 1);
    }
  } else {
    const BandTaps& taps = taps_[code];
    add(0, 0, 0, taps.centre);
    for (int k = 0; k < taps.count; ++k) {
      const int dy = OrientedFilterTable.tapRow[code][k];
      const int dx = OrientedFilterTable.tapColumn[code][k];
      add(-dx, -dy, taps.minus[k], taps.weight[k]);
      add(dx, dy, taps.plus[k], taps.weight[k]);
    }
  }
  return static_cast<uint8_t>(sum / weight);
}

}  // namespace tqe
