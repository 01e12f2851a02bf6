#include "engine/orientation_from_sums.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "engine/simd_dispatch.h"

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

// The placement step of the rule on lanes of any type: a later pair of sums
// becomes the start where its total is strictly smaller than the least so far.
template <class V>
[[gnu::always_inline]] inline void Take(const V& pairSum, const V& pairStart, const V& na,
                                        const V& nb, const V& nc, const V& nd, V& least,
                                        V& start, V& a, V& b, V& c, V& d) {
  const auto smaller = pairSum < least;
  least = smaller ? pairSum : least;
  start = smaller ? pairStart : start;
  a = smaller ? na : a;
  b = smaller ? nb : b;
  c = smaller ? nc : c;
  d = smaller ? nd : d;
}

template <class V>
[[gnu::always_inline]] inline void PlaceLanes(const V& s0, const V& s30, const V& s60,
                                              const V& s90, V& start, V& a, V& b, V& c, V& d) {
  start = V{} + 45, a = s0, b = s30, c = s60, d = s90;
  V least = s30 + s60;
  Take(s60 + s90, V{} + 75, s30, s60, s90, s0, least, start, a, b, c, d);
  Take(s90 + s0, V{} + 105, s60, s90, s0, s30, least, start, a, b, c, d);
  Take(s0 + s30, V{} + 15, s90, s0, s30, s60, least, start, a, b, c, d);
}

// ---------------------------------------------------------------------------
// The rule on lanes of 32-bit whole numbers, for chunks whose sums all lie
// below kLaneSumLimit = 2^18 (the window sums of real prints stay below it).
// Every value the rule forms then stays below 2^31 (the largest, the
// reliability quotient times its divisor, below 384 times the largest sum),
// and each quotient is truncated exactly:
// - the refinement 15 |n| / spread, |n| <= spread < 3 * 2^18, and the weighted
//   spread over 30, below 2^22, are floats with exact operands whose rounded
//   quotient (below 16, below 2^17) lies within half an ulp (2^-21, 2^-8) of
//   the true one, nearer than a quotient that is not whole comes to an
//   integer (1 / spread, 1 / 30);
// - the reliability 255 * x / divisor, whose numerator may round, is
//   estimated in floats within 1 and corrected by its remainder.

constexpr int32_t kLaneSumLimit = 1 << 18;

typedef int32_t Int4 __attribute__((vector_size(16)));
typedef float Float4 __attribute__((vector_size(16)));
typedef int32_t Int8 __attribute__((vector_size(32)));
typedef float Float8 __attribute__((vector_size(32)));

// The lane templates are always inlined into the SSE2 and AVX2 row loops, so
// no 32-byte vector ever passes a call boundary of a build without AVX.
#pragma GCC diagnostic ignored "-Wpsabi"

template <class Int>
using FloatLanes = std::conditional_t<sizeof(Int) == 16, Float4, Float8>;

template <class Int>
[[gnu::always_inline]] inline Int MaxLanes(const Int& a, const Int& b) {
  return a > b ? a : b;
}

template <class Int>
[[gnu::always_inline]] inline Int MinLanes(const Int& a, const Int& b) {
  return a < b ? a : b;
}

// n / d truncated, for 0 <= n and 0 < d both exact as floats, where the
// rounded float quotient truncates as the exact one.
template <class Int>
[[gnu::always_inline]] inline Int FloatQuotient(const Int& n, const Int& d) {
  using Float = FloatLanes<Int>;
  return __builtin_convertvector(
      __builtin_convertvector(n, Float) / __builtin_convertvector(d, Float), Int);
}

// floor(n / d) for 0 <= n < 2^31 and 0 < d < 2^24 with 256 * d < 2^31 when
// the quotient is below 256: the float estimate lies within 1 of it, and
// the remainder (negative or d or more) moves it by 1 (a comparison is -1
// where true).
template <class Int>
[[gnu::always_inline]] inline Int CorrectedQuotient(const Int& n, const Int& d) {
  const Int q = FloatQuotient(n, d);
  const Int remainder = n - q * d;
  return q + (remainder < 0) - (remainder >= d);
}

// The first half of the rule on whole-number lanes: the code, with what the
// reliability needs. contrastLimit is 2 * threshold * area clamped to
// -1 .. kLaneSumLimit, which compares with every largest sum of the chunk as
// the unclamped limit does.
template <class Int>
struct CodeLanes {
  Int code;
  Int absR;        // |refinement|, 0..15
  Int lo, hi;      // the smaller sum beside the start and the sum 60 codes from it
  Int unreliable;  // no code, or not enough contrast
};

template <class Int, bool WithReliability>
[[gnu::always_inline]] inline CodeLanes<Int> RefinedCodeLanes(const Int& s0, const Int& s30,
                                                              const Int& s60, const Int& s90,
                                                              const Int& contrastLimit) {
  const Int zero{}, one = zero + 1;
  Int start, a, b, c, d;
  PlaceLanes(s0, s30, s60, s90, start, a, b, c, d);
  const Int largest = MaxLanes(MaxLanes(s0, s30), MaxLanes(s60, s90));
  // z of the scalar rule is -spread, and the numerator over it has at most
  // its size: the refinement lies in -15 .. 15, its sign opposite to n's.
  const Int spread = 4 * largest - (s0 + s30 + s60 + s90);
  const Int defined = spread != 0;
  const Int n = 3 * d + c - 3 * a - b;
  CodeLanes<Int> out;
  out.absR = FloatQuotient(15 * (n < 0 ? -n : n), defined ? spread : one);
  const Int code = start + (n > 0 ? -out.absR : out.absR);
  out.code = defined ? (code == 120 ? zero : code) : zero + kNoOrientation;
  if constexpr (WithReliability) {
    // lo, the smaller sum beside the start, is the least of the four: the
    // pair of least total holds it.
    out.lo = MinLanes(MinLanes(s0, s30), MinLanes(s60, s90));
    out.hi = c < b ? a : d;  // >= lo
    out.unreliable = (contrastLimit >= largest) | ~defined;
  }
  return out;
}

// The second half: the reliability of the code.
template <class Int>
[[gnu::always_inline]] inline Int ReliabilityLanes(const CodeLanes<Int>& c) {
  const Int zero{}, one = zero + 1;
  const Int t = FloatQuotient((15 - c.absR) * (c.hi - c.lo), zero + 30);
  const Int divisor = c.hi + t;
  const Int divisible = divisor != 0;
  const Int q = CorrectedQuotient(255 * MaxLanes(zero, c.lo - t), divisible ? divisor : one);
  return ~divisible | c.unreliable ? zero + kUnreliable : q;
}

template <class Int>
[[gnu::always_inline]] inline Int LoadLanes(const int32_t* p) {
  Int v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

int32_t LaneContrastLimit(int32_t threshold, int32_t area) {
  const double limit = 2 * static_cast<double>(threshold) * area;
  return static_cast<int32_t>(std::clamp<double>(limit, -1, kLaneSumLimit));
}

// The chunks of a row, Lanes::kWidth pixels each: by whole-number lanes
// where the sums allow, else by Lanes::OutOfRange. (The lanes' own functions
// take and give vectors by reference only: the AVX2 ones are compiled for
// AVX2, this loop is not until it is inlined.) The reliabilities of a
// run of chunks follow their codes in a second loop: the rule is one long
// chain of dependent steps, and two shorter loops keep more chunks in flight.
template <class Lanes, bool WithReliability>
[[gnu::always_inline]] inline void LaneRuleRow(int count, const int32_t* s0, const int32_t* s30,
                                               const int32_t* s60, const int32_t* s90,
                                               int32_t threshold, int32_t area, uint8_t* codes,
                                               uint8_t* reliabilities) {
  using Int = typename Lanes::Int;
  constexpr int kWidth = Lanes::kWidth;
  constexpr int kRun = 8;  // chunks
  const Int contrastLimit = Int{} + LaneContrastLimit(threshold, area);
  int x = 0;
  while (x + kWidth <= count) {
    const int chunks = std::min(kRun, (count - x) / kWidth);
    CodeLanes<Int> refined[kRun];
    bool onLanes[kRun];
    for (int k = 0; k < chunks; ++k) {
      const int at = x + kWidth * k;
      const Int a = LoadLanes<Int>(s0 + at), b = LoadLanes<Int>(s30 + at),
                c = LoadLanes<Int>(s60 + at), d = LoadLanes<Int>(s90 + at);
      const Int any = a | b | c | d;
      onLanes[k] = false;
      // Four sums of 0 (a plain window) are all equal: the rule gives no
      // direction and reliability 255, as its step for equal sums says.
      if (Lanes::AllZero(any)) {
        std::memset(codes + at, kNoOrientation, kWidth);
        if constexpr (WithReliability) std::memset(reliabilities + at, kUnreliable, kWidth);
        continue;
      }
      onLanes[k] = Lanes::InRange(any);
      if (!onLanes[k]) {
        Lanes::template OutOfRange<WithReliability>(at, s0, s30, s60, s90, threshold, area,
                                                    codes, reliabilities);
        continue;
      }
      refined[k] = RefinedCodeLanes<Int, WithReliability>(a, b, c, d, contrastLimit);
      Lanes::Store(refined[k].code, codes + at);
    }
    if constexpr (WithReliability) {
      for (int k = 0; k < chunks; ++k) {
        const int at = x + kWidth * k;
        if (onLanes[k]) Lanes::Store(ReliabilityLanes(refined[k]), reliabilities + at);
      }
    }
    x += kWidth * chunks;
  }
  ScalarRuleRow<WithReliability>(x, count, s0, s30, s60, s90, threshold, area, codes,
                                 reliabilities);
}

#if defined(__SSE2__)

// Four lanes with SSE2; chunks out of range take the scalar rule.
struct Sse2Lanes {
  using Int = Int4;
  static constexpr int kWidth = 4;
  static bool AllZero(const Int& v) {
    const __m128i zero = _mm_cmpeq_epi32(reinterpret_cast<__m128i>(v), _mm_setzero_si128());
    return _mm_movemask_epi8(zero) == 0xffff;
  }
  // All of the values below kLaneSumLimit (and none negative).
  static bool InRange(const Int& v) {
    const __m128i high =
        _mm_and_si128(reinterpret_cast<__m128i>(v), _mm_set1_epi32(-kLaneSumLimit));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(high, _mm_setzero_si128())) == 0xffff;
  }
  // The four values, each 0..255, as bytes.
  static void Store(const Int& values, uint8_t* out) {
    const __m128i v = reinterpret_cast<__m128i>(values);
    const __m128i words = _mm_packs_epi32(v, v);
    const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(out, &bytes, sizeof bytes);
  }
  template <bool WithReliability>
  static void OutOfRange(int at, const int32_t* s0, const int32_t* s30, const int32_t* s60,
                         const int32_t* s90, int32_t threshold, int32_t area, uint8_t* codes,
                         uint8_t* reliabilities) {
    ScalarRuleRow<WithReliability>(at, at + kWidth, s0, s30, s60, s90, threshold, area, codes,
                                   reliabilities);
  }
};

template <bool WithReliability>
void RuleRowSse2(int count, const int32_t* s0, const int32_t* s30, const int32_t* s60,
                 const int32_t* s90, int32_t threshold, int32_t area, uint8_t* codes,
                 uint8_t* reliabilities) {
  LaneRuleRow<Sse2Lanes, WithReliability>(count, s0, s30, s60, s90, threshold, area, codes,
                                          reliabilities);
}

#endif  // __SSE2__

#if TQE_HAVE_AVX2_BUILD

// The AVX2 builds are local to this file and called only after the CPU check.

// Four lanes of the rule as doubles, and the masks that comparing them gives:
// exact for all sums, the path of the chunks whose sums are too large for
// whole-number lanes.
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

// The rule of OrientationFromSums on four pixels at once as doubles, step
// for step.
template <bool WithReliability>
[[gnu::always_inline]] TQE_TARGET_AVX2 inline void Rule4(const int32_t* s0p, const int32_t* s30p,
                                                         const int32_t* s60p, const int32_t* s90p,
                                                         double contrastLimit, uint8_t* codes,
                                                         uint8_t* reliabilities) {
  const Double4 s0 = Load(s0p), s30 = Load(s30p), s60 = Load(s60p), s90 = Load(s90p);
  const Double4 largest = Max4(Max4(s0, s30), Max4(s60, s90));
  Double4 start, a, b, c, d;
  PlaceLanes(s0, s30, s60, s90, start, a, b, c, d);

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

// Eight lanes with AVX2; chunks out of range take two four-lane double
// rules.
struct Avx2Lanes {
  using Int = Int8;
  static constexpr int kWidth = 8;
  TQE_TARGET_AVX2 static bool AllZero(const Int& v) {
    return _mm256_testz_si256(reinterpret_cast<__m256i>(v), reinterpret_cast<__m256i>(v));
  }
  // All of the values below kLaneSumLimit (and none negative).
  TQE_TARGET_AVX2 static bool InRange(const Int& v) {
    return _mm256_testz_si256(reinterpret_cast<__m256i>(v), _mm256_set1_epi32(-kLaneSumLimit));
  }
  // The eight values, each 0..255, as bytes.
  TQE_TARGET_AVX2 static void Store(const Int& values, uint8_t* out) {
    const __m256i v = reinterpret_cast<__m256i>(values);
    const __m128i words =
        _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
  }
  template <bool WithReliability>
  TQE_TARGET_AVX2 static void OutOfRange(int at, const int32_t* s0, const int32_t* s30,
                                         const int32_t* s60, const int32_t* s90,
                                         int32_t threshold, int32_t area, uint8_t* codes,
                                         uint8_t* reliabilities) {
    const double contrastLimit = 2 * static_cast<double>(threshold) * area;
    for (int half = at; half < at + kWidth; half += 4) {
      Rule4<WithReliability>(s0 + half, s30 + half, s60 + half, s90 + half, contrastLimit,
                             codes + half, WithReliability ? reliabilities + half : nullptr);
    }
  }
};

template <bool WithReliability>
TQE_TARGET_AVX2 void RuleRowAvx2(int count, const int32_t* s0, const int32_t* s30,
                                 const int32_t* s60, const int32_t* s90, int32_t threshold,
                                 int32_t area, uint8_t* codes, uint8_t* reliabilities) {
  LaneRuleRow<Avx2Lanes, WithReliability>(count, s0, s30, s60, s90, threshold, area, codes,
                                          reliabilities);
}

#endif  // TQE_HAVE_AVX2_BUILD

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
#if defined(__SSE2__)
  if (ActiveSimdLevel() == SimdLevel::kSse2) {
    RuleRowSse2<WithReliability>(count, s0, s30, s60, s90, threshold, area, codes,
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
