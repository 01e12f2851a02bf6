#include "engine/orientation_from_sums.h"

#include <cstring>

#include "engine/simd_dispatch.h"

#if TQE_HAVE_AVX2_BUILD
#include <immintrin.h>
#endif

namespace tqe {

namespace {

// Pixels from .. count - 1 by the scalar rule.
template <bool WithReliability>
void ScalarRuleRow(int from, int count, const int32_t* s0, const int32_t* s30,
                   const int32_t* s60, const int32_t* s90, int32_t threshold, int32_t area,
                   uint8_t* codes, uint8_t* reliabilities) {
  for (int x = from; x < count; ++x) {
    const OrientationEstimate e =
        OrientationFromSums(s0[x], s30[x], s60[x], s90[x], threshold, area);
    codes[x] = e.code;
    if constexpr (WithReliability) reliabilities[x] = e.reliability;
  }
}

#if TQE_HAVE_AVX2_BUILD

// The four-lane rule and its row loop are compiled for AVX2 alone; they are
// local to this file and called only after the CPU check.

// Four lanes of the rule as doubles, and the masks that comparing them gives.
typedef double Double4 __attribute__((vector_size(32)));
typedef int64_t Mask4 __attribute__((vector_size(32)));

TQE_TARGET_AVX2 inline Double4 Splat(double v) { return Double4{v, v, v, v}; }
TQE_TARGET_AVX2 inline Double4 Load(const int32_t* p) {
  return _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
TQE_TARGET_AVX2 inline Double4 Truncated4(const Double4& q) {
  return _mm256_round_pd(q, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}
TQE_TARGET_AVX2 inline Double4 Max4(const Double4& a, const Double4& b) { return a > b ? a : b; }
// The four values, each 0..255, as bytes.
TQE_TARGET_AVX2 inline void Store(const Double4& values, uint8_t* out) {
  const __m128i words = _mm256_cvttpd_epi32(values);
  const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(words, words), words));
  std::memcpy(out, &bytes, sizeof bytes);
}

// The placement step of the rule: a later pair of sums becomes the start
// where its total is strictly smaller than the least so far.
TQE_TARGET_AVX2 inline void Take(const Double4& pairSum, double pairStart, const Double4& na,
                                 const Double4& nb, const Double4& nc, const Double4& nd,
                                 Double4& least, Double4& start, Double4& a, Double4& b,
                                 Double4& c, Double4& d) {
  const Mask4 smaller = pairSum < least;
  least = smaller ? pairSum : least;
  start = smaller ? Splat(pairStart) : start;
  a = smaller ? na : a;
  b = smaller ? nb : b;
  c = smaller ? nc : c;
  d = smaller ? nd : d;
}

// The rule of OrientationFromSums on four pixels at once, step for step.
template <bool WithReliability>
[[gnu::always_inline]] TQE_TARGET_AVX2 inline void Rule4(const int32_t* s0p, const int32_t* s30p,
                                         const int32_t* s60p, const int32_t* s90p,
                                         double contrastLimit, uint8_t* codes,
                                         uint8_t* reliabilities) {
  const Double4 s0 = Load(s0p), s30 = Load(s30p), s60 = Load(s60p), s90 = Load(s90p);
  const Double4 largest = Max4(Max4(s0, s30), Max4(s60, s90));
  Double4 start = Splat(45), a = s0, b = s30, c = s60, d = s90, least = s30 + s60;
  Take(s60 + s90, 75, s30, s60, s90, s0, least, start, a, b, c, d);
  Take(s90 + s0, 105, s60, s90, s0, s30, least, start, a, b, c, d);
  Take(s0 + s30, 15, s90, s0, s30, s60, least, start, a, b, c, d);

  const Double4 z = a + b + c + d - 4 * largest;
  const Mask4 defined = z != 0;
  const Double4 r = Truncated4((3 * d + c - 3 * a - b) * 15 / (defined ? z : Splat(-1)));
  Double4 code = start + r;
  code = code == 120 ? Splat(0) : code;
  Store(defined ? code : Splat(kNoOrientation), codes);
  if constexpr (WithReliability) {
    const Mask4 cBelowB = c < b;
    const Double4 lo = cBelowB ? c : b;
    const Double4 hi = cBelowB ? a : d;
    const Double4 absR = r < 0 ? -r : r;
    const Double4 t = Truncated4((15 - absR) * (hi - lo) / 30);
    const Double4 divisor = hi + t;
    const Mask4 divisible = divisor != 0;
    const Double4 q = Truncated4(Max4(Splat(0), lo - t) * 255 / (divisible ? divisor : Splat(1)));
    const Mask4 flat = ~divisible | (Splat(contrastLimit) >= largest) | ~defined;
    Store(flat ? Splat(kUnreliable) : q, reliabilities);
  }
}

template <bool WithReliability>
[[gnu::always_inline]] TQE_TARGET_AVX2 inline void RuleRow(int count, const int32_t* s0,
                                                           const int32_t* s30,
                                           const int32_t* s60, const int32_t* s90,
                                           int32_t threshold, int32_t area, uint8_t* codes,
                                           uint8_t* reliabilities) {
  const double contrastLimit = 2 * static_cast<double>(threshold) * area;
  int x = 0;
  for (; x + 4 <= count; x += 4) {
    Rule4<WithReliability>(s0 + x, s30 + x, s60 + x, s90 + x, contrastLimit, codes + x,
                           WithReliability ? reliabilities + x : nullptr);
  }
  ScalarRuleRow<WithReliability>(x, count, s0, s30, s60, s90, threshold, area, codes,
                                 reliabilities);
}

template <bool WithReliability>
TQE_TARGET_AVX2 void RuleRowAvx2(int count, const int32_t* s0, const int32_t* s30,
                                 const int32_t* s60, const int32_t* s90, int32_t threshold,
                                 int32_t area, uint8_t* codes, uint8_t* reliabilities) {
  RuleRow<WithReliability>(count, s0, s30, s60, s90, threshold, area, codes, reliabilities);
}

#endif  // TQE_HAVE_AVX2_BUILD

// The four-lane rule pays only with AVX2: lowered to two-lane SSE2 it is
// slower than the scalar rule, which the other levels therefore take.
template <bool WithReliability>
void DispatchRuleRow(int count, const int32_t* s0, const int32_t* s30, const int32_t* s60,
                     const int32_t* s90, int32_t threshold, int32_t area, uint8_t* codes,
                     uint8_t* reliabilities) {
#if TQE_HAVE_AVX2_BUILD
  if (ActiveSimdLevel() == SimdLevel::kAvx2) {
    RuleRowAvx2<WithReliability>(count, s0, s30, s60, s90, threshold, area, codes,
                                 reliabilities);
    return;
  }
#endif
  ScalarRuleRow<WithReliability>(0, count, s0, s30, s60, s90, threshold, area, codes,
                                 reliabilities);
}

}  // namespace

void OrientationCodesFromSums(int count, const int32_t* s0, const int32_t* s30,
                              const int32_t* s60, const int32_t* s90, uint8_t* codes) {
  DispatchRuleRow<false>(count, s0, s30, s60, s90, 0, 0, codes, nullptr);
}

void OrientationEstimatesFromSums(int count, const int32_t* s0, const int32_t* s30,
                                  const int32_t* s60, const int32_t* s90, int32_t threshold,
                                  int32_t area, uint8_t* codes, uint8_t* reliabilities) {
  DispatchRuleRow<true>(count, s0, s30, s60, s90, threshold, area, codes, reliabilities);
}

}  // namespace tqe
