#include "engine/running_window.h"

#include <cstring>

#include "engine/simd_dispatch.h"

namespace tqe {

namespace {

// Counts below which a float quotient truncated is exact as well: the sum
// (below 256 * count) converts exactly, and a quotient below 256 that is not
// an integer lies at least 1 / count from every integer, more than the float's
// rounding error there (at most 2^-17).
constexpr int32_t kFloatQuotientCountLimit = 1 << 16;

template <class Sum>
void ScalarMeans(int n, const Sum* sums, const Sum* counts, uint8_t* means) {
  for (int x = 0; x < n; ++x) means[x] = static_cast<uint8_t>(WindowMean(sums[x], counts[x]));
}

// p >= floor(sum / n) exactly when (p + 1) * n > sum: the comparison with a
// window mean without a division.
template <class Sum>
void ScalarDecisions(int n, const uint8_t* pixels, const Sum* sums, const Sum* counts,
                     uint8_t* decisions) {
  for (int x = 0; x < n; ++x) decisions[x] = (pixels[x] + 1) * counts[x] > sums[x] ? 255 : 0;
}

// prefix[i + 1] = prefix[i] + bytes[i] modulo 2^16 for i < n, from prefix[0]
// as it is.
void ScalarBytePrefixFrom16(int n, const uint8_t* bytes, uint16_t* prefix) {
  uint16_t total = prefix[0];
  for (int i = 0; i < n; ++i) prefix[i + 1] = total = static_cast<uint16_t>(total + bytes[i]);
}

void ScalarBytePrefix16(int n, const uint8_t* bytes, uint16_t* prefix) {
  prefix[0] = 0;
  ScalarBytePrefixFrom16(n, bytes, prefix);
}

void ScalarColumnUpdate16(int n, const uint16_t* entering, const uint16_t* leaving,
                          uint16_t* columns) {
  for (int x = 0; x < n; ++x) {
    columns[x] = static_cast<uint16_t>(columns[x] + entering[x] - leaving[x]);
  }
}

void ScalarDifferences16(int n, int taps, const uint16_t* prefix, uint16_t* sums) {
  for (int x = 0; x < n; ++x) sums[x] = static_cast<uint16_t>(prefix[x + taps] - prefix[x]);
}

#if defined(__SSE2__)
// The truncated double quotients of four sums and counts.
inline __m128i Sse2DoubleQuotients(__m128i s, __m128i c) {
  const __m128i low = _mm_cvttpd_epi32(_mm_div_pd(_mm_cvtepi32_pd(s), _mm_cvtepi32_pd(c)));
  const __m128i high = _mm_cvttpd_epi32(
      _mm_div_pd(_mm_cvtepi32_pd(_mm_srli_si128(s, 8)), _mm_cvtepi32_pd(_mm_srli_si128(c, 8))));
  return _mm_unpacklo_epi64(low, high);
}

// Four means at once, from float quotients where the counts allow.
void Sse2Means(int n, const int32_t* sums, const int32_t* counts, uint8_t* means) {
  const __m128i floatLimit = _mm_set1_epi32(kFloatQuotientCountLimit - 1);
  int x = 0;
  for (; x + 4 <= n; x += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + x));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(counts + x));
    const __m128i words =
        _mm_movemask_epi8(_mm_cmpgt_epi32(c, floatLimit)) == 0
            ? _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(s), _mm_cvtepi32_ps(c)))
            : Sse2DoubleQuotients(s, c);
    const int32_t bytes =
        _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(words, words), words));
    std::memcpy(means + x, &bytes, sizeof bytes);
  }
  ScalarMeans(n - x, sums + x, counts + x, means + x);
}
#endif

#if defined(__SSE2__)
// (p + 1) * n > sum for four pixels as 32-bit words, in floats: exact for
// counts below the float limit, as every product and sum is below 2^24.
inline __m128i Sse2Above(__m128i p, const int32_t* sums, const int32_t* counts) {
  const __m128 s = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums)));
  const __m128 c = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(counts)));
  return _mm_castps_si128(_mm_cmpgt_ps(_mm_mul_ps(_mm_cvtepi32_ps(p), c), s));
}

// Whether any of sixteen counts reaches the float limit.
inline bool Sse2AnyLargeCount(const int32_t* counts) {
  const __m128i limit = _mm_set1_epi32(kFloatQuotientCountLimit - 1);
  __m128i large = _mm_setzero_si128();
  for (int i = 0; i < 16; i += 4) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(counts + i));
    large = _mm_or_si128(large, _mm_cmpgt_epi32(c, limit));
  }
  return _mm_movemask_epi8(large) != 0;
}

// Sixteen decisions at once.
void Sse2Decisions(int n, const uint8_t* pixels, const int32_t* sums, const int32_t* counts,
                   uint8_t* decisions) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi16(1);
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    if (Sse2AnyLargeCount(counts + x)) {
      ScalarDecisions(16, pixels + x, sums + x, counts + x, decisions + x);
      continue;
    }
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + x));
    const __m128i low = _mm_add_epi16(_mm_unpacklo_epi8(p, zero), one);
    const __m128i high = _mm_add_epi16(_mm_unpackhi_epi8(p, zero), one);
    const __m128i a = _mm_packs_epi32(Sse2Above(_mm_unpacklo_epi16(low, zero), sums + x, counts + x),
                                      Sse2Above(_mm_unpackhi_epi16(low, zero), sums + x + 4,
                                                counts + x + 4));
    const __m128i b = _mm_packs_epi32(
        Sse2Above(_mm_unpacklo_epi16(high, zero), sums + x + 8, counts + x + 8),
        Sse2Above(_mm_unpackhi_epi16(high, zero), sums + x + 12, counts + x + 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(decisions + x), _mm_packs_epi16(a, b));
  }
  ScalarDecisions(n - x, pixels + x, sums + x, counts + x, decisions + x);
}
#endif

#if defined(__SSE2__)
// Eight prefix sums at a time: the sums within the eight by three shifted
// additions, plus the total of the bytes before them.
void Sse2BytePrefix16(int n, const uint8_t* bytes, uint16_t* prefix) {
  const __m128i zero = _mm_setzero_si128();
  prefix[0] = 0;
  __m128i before = zero;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + i)), zero);
    v = _mm_add_epi16(v, _mm_slli_si128(v, 2));
    v = _mm_add_epi16(v, _mm_slli_si128(v, 4));
    v = _mm_add_epi16(v, _mm_slli_si128(v, 8));
    v = _mm_add_epi16(v, before);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(prefix + i + 1), v);
    const __m128i last = _mm_shufflehi_epi16(v, 0xFF);
    before = _mm_unpackhi_epi64(last, last);
  }
  ScalarBytePrefixFrom16(n - i, bytes + i, prefix + i);
}

void Sse2ColumnUpdate16(int n, const uint16_t* entering, const uint16_t* leaving,
                        uint16_t* columns) {
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entering + x));
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(leaving + x));
    __m128i* c = reinterpret_cast<__m128i*>(columns + x);
    _mm_storeu_si128(c, _mm_add_epi16(_mm_loadu_si128(c), _mm_sub_epi16(e, l)));
  }
  ScalarColumnUpdate16(n - x, entering + x, leaving + x, columns + x);
}

void Sse2Differences16(int n, int taps, const uint16_t* prefix, uint16_t* sums) {
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prefix + x + taps));
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prefix + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + x), _mm_sub_epi16(high, low));
  }
  ScalarDifferences16(n - x, taps, prefix + x, sums + x);
}

// Sixteen means at once, from float quotients.
void Sse2Means16(int n, const uint16_t* sums, const uint16_t* counts, uint8_t* means) {
  const __m128i zero = _mm_setzero_si128();
  auto quotients = [&](__m128i s, __m128i c, bool high) {
    const __m128i s32 = high ? _mm_unpackhi_epi16(s, zero) : _mm_unpacklo_epi16(s, zero);
    const __m128i c32 = high ? _mm_unpackhi_epi16(c, zero) : _mm_unpacklo_epi16(c, zero);
    return _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(s32), _mm_cvtepi32_ps(c32)));
  };
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + x));
    const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + x + 8));
    const __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(counts + x));
    const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(counts + x + 8));
    const __m128i low = _mm_packs_epi32(quotients(s0, c0, false), quotients(s0, c0, true));
    const __m128i high = _mm_packs_epi32(quotients(s1, c1, false), quotients(s1, c1, true));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(means + x), _mm_packus_epi16(low, high));
  }
  ScalarMeans(n - x, sums + x, counts + x, means + x);
}

// 0xFFFF where (p + 1) * n > sum for eight pixels p as words: the product
// exceeds the sum when their saturated difference is not 0.
inline __m128i Sse2Above16(__m128i p, const uint16_t* sums, const uint16_t* counts) {
  const __m128i product =
      _mm_mullo_epi16(_mm_add_epi16(p, _mm_set1_epi16(1)),
                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(counts)));
  const __m128i excess =
      _mm_subs_epu16(product, _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums)));
  return _mm_xor_si128(_mm_cmpeq_epi16(excess, _mm_setzero_si128()), _mm_set1_epi16(-1));
}

void Sse2Decisions16(int n, const uint8_t* pixels, const uint16_t* sums, const uint16_t* counts,
                     uint8_t* decisions) {
  const __m128i zero = _mm_setzero_si128();
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + x));
    const __m128i low = Sse2Above16(_mm_unpacklo_epi8(p, zero), sums + x, counts + x);
    const __m128i high = Sse2Above16(_mm_unpackhi_epi8(p, zero), sums + x + 8, counts + x + 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(decisions + x), _mm_packs_epi16(low, high));
  }
  ScalarDecisions(n - x, pixels + x, sums + x, counts + x, decisions + x);
}
#endif

#if TQE_HAVE_AVX2_BUILD
// The AVX2 build, compiled for that target alone and called only after the
// CPU check.

// The truncated double quotients of four sums and counts.
TQE_TARGET_AVX2 inline __m128i DoubleQuotients4(const int32_t* sums, const int32_t* counts) {
  const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums));
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(counts));
  return _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepi32_pd(s), _mm256_cvtepi32_pd(c)));
}

// Eight means at once, from float quotients where the counts allow.
TQE_TARGET_AVX2 void Avx2Means(int n, const int32_t* sums, const int32_t* counts, uint8_t* means) {
  const __m256i floatLimit = _mm256_set1_epi32(kFloatQuotientCountLimit - 1);
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + x));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(counts + x));
    __m128i words;
    if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(c, floatLimit)) == 0) {
      const __m256i q =
          _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(s), _mm256_cvtepi32_ps(c)));
      words = _mm_packs_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
    } else {
      words = _mm_packs_epi32(DoubleQuotients4(sums + x, counts + x),
                              DoubleQuotients4(sums + x + 4, counts + x + 4));
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(means + x), _mm_packus_epi16(words, words));
  }
  ScalarMeans(n - x, sums + x, counts + x, means + x);
}

// (p + 1) * n > sum for the eight pixels at p, as 32-bit masks.
TQE_TARGET_AVX2 inline __m256i Avx2Above(const uint8_t* p, const int32_t* sums,
                                         const int32_t* counts) {
  const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  const __m256i next = _mm256_add_epi32(_mm256_cvtepu8_epi32(bytes), _mm256_set1_epi32(1));
  const __m256 s = _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums)));
  const __m256 c =
      _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(counts)));
  return _mm256_castps_si256(
      _mm256_cmp_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(next), c), s, _CMP_GT_OQ));
}

// Sixteen decisions at once.
TQE_TARGET_AVX2 void Avx2Decisions(int n, const uint8_t* pixels, const int32_t* sums,
                                   const int32_t* counts, uint8_t* decisions) {
  const __m256i limit = _mm256_set1_epi32(kFloatQuotientCountLimit - 1);
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    const __m256i c0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(counts + x));
    const __m256i c1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(counts + x + 8));
    if (_mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpgt_epi32(c0, limit),
                                             _mm256_cmpgt_epi32(c1, limit))) != 0) {
      ScalarDecisions(16, pixels + x, sums + x, counts + x, decisions + x);
      continue;
    }
    // The packing interleaves the halves of its 128-bit lanes; the permute
    // puts the pixels back in order.
    const __m256i words = _mm256_permute4x64_epi64(
        _mm256_packs_epi32(Avx2Above(pixels + x, sums + x, counts + x),
                           Avx2Above(pixels + x + 8, sums + x + 8, counts + x + 8)),
        0xD8);
    const __m128i bytes =
        _mm_packs_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(decisions + x), bytes);
  }
  ScalarDecisions(n - x, pixels + x, sums + x, counts + x, decisions + x);
}

// Each 128-bit lane's last word in all the words of the lane.
TQE_TARGET_AVX2 inline __m256i LaneTotals(__m256i v) {
  const __m256i last = _mm256_shufflehi_epi16(v, 0xFF);
  return _mm256_unpackhi_epi64(last, last);
}

// As Sse2BytePrefix16, sixteen at a time: the prefix sums within each 128-bit
// lane, then the low lane's total added to the high lane.
TQE_TARGET_AVX2 void Avx2BytePrefix16(int n, const uint8_t* bytes, uint16_t* prefix) {
  prefix[0] = 0;
  __m256i before = _mm256_setzero_si256();
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256i v =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)));
    v = _mm256_add_epi16(v, _mm256_slli_si256(v, 2));
    v = _mm256_add_epi16(v, _mm256_slli_si256(v, 4));
    v = _mm256_add_epi16(v, _mm256_slli_si256(v, 8));
    const __m256i lowTotal = LaneTotals(v);
    v = _mm256_add_epi16(v, _mm256_permute2x128_si256(lowTotal, lowTotal, 0x08));
    v = _mm256_add_epi16(v, before);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(prefix + i + 1), v);
    const __m256i totals = LaneTotals(v);
    before = _mm256_permute2x128_si256(totals, totals, 0x11);
  }
  ScalarBytePrefixFrom16(n - i, bytes + i, prefix + i);
}

TQE_TARGET_AVX2 void Avx2ColumnUpdate16(int n, const uint16_t* entering, const uint16_t* leaving,
                                        uint16_t* columns) {
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(entering + x));
    const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(leaving + x));
    __m256i* c = reinterpret_cast<__m256i*>(columns + x);
    _mm256_storeu_si256(c, _mm256_add_epi16(_mm256_loadu_si256(c), _mm256_sub_epi16(e, l)));
  }
  ScalarColumnUpdate16(n - x, entering + x, leaving + x, columns + x);
}

TQE_TARGET_AVX2 void Avx2Differences16(int n, int taps, const uint16_t* prefix, uint16_t* sums) {
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prefix + x + taps));
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prefix + x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + x), _mm256_sub_epi16(high, low));
  }
  ScalarDifferences16(n - x, taps, prefix + x, sums + x);
}

// The truncated float quotients of eight sums and counts.
TQE_TARGET_AVX2 inline __m256i FloatQuotients8(const uint16_t* sums, const uint16_t* counts) {
  const __m256 s = _mm256_cvtepi32_ps(
      _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums))));
  const __m256 c = _mm256_cvtepi32_ps(
      _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(counts))));
  return _mm256_cvttps_epi32(_mm256_div_ps(s, c));
}

// Sixteen means at once.
TQE_TARGET_AVX2 void Avx2Means16(int n, const uint16_t* sums, const uint16_t* counts,
                                 uint8_t* means) {
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    // The packing interleaves the halves of its 128-bit lanes; the permute
    // puts the pixels back in order.
    const __m256i words = _mm256_permute4x64_epi64(
        _mm256_packs_epi32(FloatQuotients8(sums + x, counts + x),
                           FloatQuotients8(sums + x + 8, counts + x + 8)),
        0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(means + x),
                     _mm_packus_epi16(_mm256_castsi256_si128(words),
                                      _mm256_extracti128_si256(words, 1)));
  }
  ScalarMeans(n - x, sums + x, counts + x, means + x);
}

// Sixteen decisions at once, as in Sse2Above16.
TQE_TARGET_AVX2 void Avx2Decisions16(int n, const uint8_t* pixels, const uint16_t* sums,
                                     const uint16_t* counts, uint8_t* decisions) {
  const __m256i one = _mm256_set1_epi16(1);
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    const __m256i p =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + x)));
    const __m256i product = _mm256_mullo_epi16(
        _mm256_add_epi16(p, one), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(counts + x)));
    const __m256i excess = _mm256_subs_epu16(
        product, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + x)));
    const __m256i atOrBelow = _mm256_cmpeq_epi16(excess, _mm256_setzero_si256());
    const __m128i bytes = _mm_packs_epi16(_mm256_castsi256_si128(atOrBelow),
                                          _mm256_extracti128_si256(atOrBelow, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(decisions + x),
                     _mm_xor_si128(bytes, _mm_set1_epi8(-1)));
  }
  ScalarDecisions(n - x, pixels + x, sums + x, counts + x, decisions + x);
}

#endif

}  // namespace

void BytePrefixSums16(int n, const uint8_t* bytes, uint16_t* prefix) {
  ForActiveLevel(ScalarBytePrefix16, TQE_SSE2_BUILD(Sse2BytePrefix16),
                 TQE_AVX2_BUILD(Avx2BytePrefix16))(n, bytes, prefix);
}

void UpdateColumnSums16(int n, const uint16_t* entering, const uint16_t* leaving,
                        uint16_t* columns) {
  ForActiveLevel(ScalarColumnUpdate16, TQE_SSE2_BUILD(Sse2ColumnUpdate16),
                 TQE_AVX2_BUILD(Avx2ColumnUpdate16))(n, entering, leaving, columns);
}

void PrefixDifferences16(int n, int taps, const uint16_t* prefix, uint16_t* sums) {
  ForActiveLevel(ScalarDifferences16, TQE_SSE2_BUILD(Sse2Differences16),
                 TQE_AVX2_BUILD(Avx2Differences16))(n, taps, prefix, sums);
}

void WindowMeanRow(int n, const uint16_t* sums, const uint16_t* counts, uint8_t* means) {
  ForActiveLevel(ScalarMeans<uint16_t>, TQE_SSE2_BUILD(Sse2Means16),
                 TQE_AVX2_BUILD(Avx2Means16))(n, sums, counts, means);
}

void AtOrAboveWindowMeanRow(int n, const uint8_t* pixels, const uint16_t* sums,
                            const uint16_t* counts, uint8_t* decisions) {
  ForActiveLevel(ScalarDecisions<uint16_t>, TQE_SSE2_BUILD(Sse2Decisions16),
                 TQE_AVX2_BUILD(Avx2Decisions16))(n, pixels, sums, counts, decisions);
}

void AtOrAboveWindowMeanRow(int n, const uint8_t* pixels, const int32_t* sums,
                            const int32_t* counts, uint8_t* decisions) {
  ForActiveLevel(ScalarDecisions<int32_t>, TQE_SSE2_BUILD(Sse2Decisions),
                 TQE_AVX2_BUILD(Avx2Decisions))(n, pixels, sums, counts, decisions);
}

void WindowMeanRow(int n, const int32_t* sums, const int32_t* counts, uint8_t* means) {
  ForActiveLevel(ScalarMeans<int32_t>, TQE_SSE2_BUILD(Sse2Means),
                 TQE_AVX2_BUILD(Avx2Means))(n, sums, counts, means);
}

SmallWindowBands::SmallWindowBands(int width, int height, std::initializer_list<int> radii)
    : width_(width), height_(height) {
  for (int r : radii) reach_ = std::max(reach_, std::max(r, 0));
  stride_ = width + 2 * reach_ + 1;
  ringRows_ = 2 * reach_ + 2;
  ring_.resize(static_cast<size_t>(stride_) * ringRows_);
  noRow_.assign(stride_, 0);
  padded_.assign(width + 2 * reach_, 0);
  for (int r : radii) {
    Band band;
    band.r = std::max(r, 0);
    band.columns.assign(stride_, 0);
    band.sums.resize(width);
    band.counts.resize(width);
    band.columnCounts.resize(width);
    for (int x = 0; x < width; ++x) {
      band.columnCounts[x] =
          static_cast<uint16_t>(std::min(width - 1, x + band.r) - std::max(0, x - band.r) + 1);
    }
    bands_.push_back(std::move(band));
  }
}

void SmallWindowBands::Move(Band& band, int y) {
  const int r = band.r;
  if (y == 0) {
    for (int j = 0; j <= std::min(height_ - 1, r); ++j) {
      UpdateColumnSums16(stride_, Prefix(j), noRow_.data(), band.columns.data());
    }
  } else if (y + r < height_ || y - r - 1 >= 0) {
    const uint16_t* entering = y + r < height_ ? Prefix(y + r) : noRow_.data();
    const uint16_t* leaving = y - r - 1 >= 0 ? Prefix(y - r - 1) : noRow_.data();
    UpdateColumnSums16(stride_, entering, leaving, band.columns.data());
  }
  // Window x covers the padded columns x + reach - r .. x + reach + r.
  PrefixDifferences16(width_, 2 * r + 1, band.columns.data() + reach_ - r, band.sums.data());
  const int rowsInBand = std::min(height_ - 1, y + r) - std::max(0, y - r) + 1;
  if (rowsInBand != band.countedRows) {  // away from the top and bottom the counts stay
    for (int x = 0; x < width_; ++x) {
      band.counts[x] = static_cast<uint16_t>(rowsInBand * band.columnCounts[x]);
    }
    band.countedRows = rowsInBand;
  }
}

}  // namespace tqe
