#include "engine/running_window.h"

#include <cstring>

#include "engine/simd_dispatch.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if TQE_HAVE_AVX2_BUILD
#include <immintrin.h>
#endif

namespace tqe {

namespace {

void ScalarMeans(int from, int n, const int32_t* sums, const int32_t* counts, uint8_t* means) {
  for (int x = from; x < n; ++x) means[x] = static_cast<uint8_t>(WindowMean(sums[x], counts[x]));
}

#if defined(__SSE2__)
// Four means at once: the double quotients, truncated, packed to bytes.
void Sse2Means(int n, const int32_t* sums, const int32_t* counts, uint8_t* means) {
  int x = 0;
  for (; x + 4 <= n; x += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + x));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(counts + x));
    const __m128i low = _mm_cvttpd_epi32(_mm_div_pd(_mm_cvtepi32_pd(s), _mm_cvtepi32_pd(c)));
    const __m128i high = _mm_cvttpd_epi32(
        _mm_div_pd(_mm_cvtepi32_pd(_mm_srli_si128(s, 8)), _mm_cvtepi32_pd(_mm_srli_si128(c, 8))));
    const __m128i words = _mm_unpacklo_epi64(low, high);
    const int32_t bytes =
        _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(words, words), words));
    std::memcpy(means + x, &bytes, sizeof bytes);
  }
  ScalarMeans(x, n, sums, counts, means);
}
#endif

#if TQE_HAVE_AVX2_BUILD
// The AVX2 build, compiled for that target alone and called only after the
// CPU check.

// The truncated quotients of four sums and counts.
TQE_TARGET_AVX2 inline __m128i Quotients4(const int32_t* sums, const int32_t* counts) {
  const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums));
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(counts));
  return _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepi32_pd(s), _mm256_cvtepi32_pd(c)));
}

// Eight means at once.
TQE_TARGET_AVX2 void Avx2Means(int n, const int32_t* sums, const int32_t* counts, uint8_t* means) {
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m128i words =
        _mm_packs_epi32(Quotients4(sums + x, counts + x), Quotients4(sums + x + 4, counts + x + 4));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(means + x), _mm_packus_epi16(words, words));
  }
  ScalarMeans(x, n, sums, counts, means);
}

#endif

}  // namespace

void WindowMeanRow(int n, const int32_t* sums, const int32_t* counts, uint8_t* means) {
  switch (ActiveSimdLevel()) {
#if TQE_HAVE_AVX2_BUILD
    case SimdLevel::kAvx2:
      Avx2Means(n, sums, counts, means);
      return;
#endif
#if defined(__SSE2__)
    case SimdLevel::kSse2:
      Sse2Means(n, sums, counts, means);
      return;
#endif
    default:
      ScalarMeans(0, n, sums, counts, means);
  }
}

}  // namespace tqe
