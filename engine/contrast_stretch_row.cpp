// The local contrast stretch of a row, with SSE2 and AVX2 builds.
//
// The vector builds compute every case of a pixel and keep the one that
// applies. The stretch (s - lo) * 255 / (hi - lo) divides a numerator below
// 2^16 by a divisor of 1..255; a float quotient truncated is exact there (a
// quotient that is not an integer lies at least 1/255 from the next one, far
// beyond the float's rounding error below 256).
#include <cstdint>

#include "engine/grey_filters.h"
#include "engine/simd_dispatch.h"

namespace tqe {
namespace {

void ScalarStretch(int n, const uint8_t* source, const uint8_t* deviation, uint8_t* mean) {
  for (int x = 0; x < n; ++x) mean[x] = ContrastStretchValue(source[x], mean[x], deviation[x]);
}

#if defined(__SSE2__)
// Truncated quotients of four numerators and divisors given as 32-bit words.
inline __m128i Sse2Quotients(__m128i numerators, __m128i divisors) {
  return _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(numerators), _mm_cvtepi32_ps(divisors)));
}

// (a * 255) / b for sixteen byte pairs (b >= 1), saturated to a byte.
inline __m128i Sse2ScaledQuotients(__m128i a, __m128i b) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i aLow = _mm_unpacklo_epi8(a, zero), aHigh = _mm_unpackhi_epi8(a, zero);
  const __m128i bLow = _mm_unpacklo_epi8(b, zero), bHigh = _mm_unpackhi_epi8(b, zero);
  auto quarter = [&](__m128i a16, __m128i b16, bool high) {
    const __m128i a32 = high ? _mm_unpackhi_epi16(a16, zero) : _mm_unpacklo_epi16(a16, zero);
    const __m128i b32 = high ? _mm_unpackhi_epi16(b16, zero) : _mm_unpacklo_epi16(b16, zero);
    return Sse2Quotients(_mm_sub_epi32(_mm_slli_epi32(a32, 8), a32), b32);
  };
  const __m128i low = _mm_packs_epi32(quarter(aLow, bLow, false), quarter(aLow, bLow, true));
  const __m128i high = _mm_packs_epi32(quarter(aHigh, bHigh, false), quarter(aHigh, bHigh, true));
  return _mm_packus_epi16(low, high);
}

// mask ? a : b, bytewise.
inline __m128i Sse2Select(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

void Sse2Stretch(int n, const uint8_t* source, const uint8_t* deviation, uint8_t* mean) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(1);
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + x));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(deviation + x));
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mean + x));
    const __m128i lo = _mm_subs_epu8(m, d);
    const __m128i hi = _mm_adds_epu8(m, d);
    const __m128i range = _mm_max_epu8(_mm_sub_epi8(hi, lo), one);
    const __m128i atOrBelowLo = _mm_cmpeq_epi8(_mm_subs_epu8(s, lo), zero);
    const __m128i atOrAboveHi = _mm_cmpeq_epi8(_mm_subs_epu8(hi, s), zero);
    __m128i v = Sse2ScaledQuotients(_mm_subs_epu8(s, lo), range);
    v = _mm_or_si128(v, atOrAboveHi);
    v = _mm_andnot_si128(atOrBelowLo, v);
    v = Sse2Select(_mm_cmpeq_epi8(hi, lo), s, v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(mean + x), v);
  }
  ScalarStretch(n - x, source + x, deviation + x, mean + x);
}
#endif

#if TQE_HAVE_AVX2_BUILD
// The AVX2 build, compiled for that target alone and called only after the
// CPU check. Unpacking and packing both work within 128-bit lanes, so the
// pixels come back in their order.

TQE_TARGET_AVX2 inline __m256i Avx2Quotients(__m256i numerators, __m256i divisors) {
  return _mm256_cvttps_epi32(
      _mm256_div_ps(_mm256_cvtepi32_ps(numerators), _mm256_cvtepi32_ps(divisors)));
}

TQE_TARGET_AVX2 inline __m256i Avx2Quarter(__m256i a16, __m256i b16, bool high) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i a32 = high ? _mm256_unpackhi_epi16(a16, zero) : _mm256_unpacklo_epi16(a16, zero);
  const __m256i b32 = high ? _mm256_unpackhi_epi16(b16, zero) : _mm256_unpacklo_epi16(b16, zero);
  return Avx2Quotients(_mm256_sub_epi32(_mm256_slli_epi32(a32, 8), a32), b32);
}

// (a * 255) / b for 32 byte pairs (b >= 1), saturated to a byte.
TQE_TARGET_AVX2 inline __m256i Avx2ScaledQuotients(__m256i a, __m256i b) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i aLow = _mm256_unpacklo_epi8(a, zero), aHigh = _mm256_unpackhi_epi8(a, zero);
  const __m256i bLow = _mm256_unpacklo_epi8(b, zero), bHigh = _mm256_unpackhi_epi8(b, zero);
  const __m256i low =
      _mm256_packs_epi32(Avx2Quarter(aLow, bLow, false), Avx2Quarter(aLow, bLow, true));
  const __m256i high =
      _mm256_packs_epi32(Avx2Quarter(aHigh, bHigh, false), Avx2Quarter(aHigh, bHigh, true));
  return _mm256_packus_epi16(low, high);
}

TQE_TARGET_AVX2 void Avx2Stretch(int n, const uint8_t* source, const uint8_t* deviation,
                                 uint8_t* mean) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i one = _mm256_set1_epi8(1);
  int x = 0;
  for (; x + 32 <= n; x += 32) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + x));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(deviation + x));
    const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mean + x));
    const __m256i lo = _mm256_subs_epu8(m, d);
    const __m256i hi = _mm256_adds_epu8(m, d);
    const __m256i range = _mm256_max_epu8(_mm256_sub_epi8(hi, lo), one);
    const __m256i atOrBelowLo = _mm256_cmpeq_epi8(_mm256_subs_epu8(s, lo), zero);
    const __m256i atOrAboveHi = _mm256_cmpeq_epi8(_mm256_subs_epu8(hi, s), zero);
    __m256i v = Avx2ScaledQuotients(_mm256_subs_epu8(s, lo), range);
    v = _mm256_or_si256(v, atOrAboveHi);
    v = _mm256_andnot_si256(atOrBelowLo, v);
    v = _mm256_blendv_epi8(v, s, _mm256_cmpeq_epi8(hi, lo));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(mean + x), v);
  }
  ScalarStretch(n - x, source + x, deviation + x, mean + x);
}
#endif

}  // namespace

void ContrastStretchRow(int n, const uint8_t* source, const uint8_t* deviation, uint8_t* mean) {
  ForActiveLevel(ScalarStretch, TQE_SSE2_BUILD(Sse2Stretch),
                 TQE_AVX2_BUILD(Avx2Stretch))(n, source, deviation, mean);
}

}  // namespace tqe
