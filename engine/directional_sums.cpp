#include "engine/directional_sums.h"

#include "engine/simd_dispatch.h"

namespace tqe {
namespace {

// The four directions' rows of the column sums, the saved differences and the
// padded prefix sums lie one after another: 0, 30, 60, 90.
enum Direction { k0 = 0, k30 = 1, k60 = 2, k90 = 3 };

// One direction: the differences of pixel x to first[x + firstOffset] and
// second[x + secondOffset], in one loop per direction so that it vectorises.
void ScalarReplace(int width, const uint8_t* row, const uint8_t* first, int firstOffset,
                   const uint8_t* second, int secondOffset, uint16_t* saved, uint16_t* columns) {
  for (int x = 1; x + 1 < width; ++x) {
    const int d = std::abs(row[x] - first[x + firstOffset]) +
                  std::abs(row[x] - second[x + secondOffset]);
    columns[x] = static_cast<uint16_t>(columns[x] + d - saved[x]);
    saved[x] = static_cast<uint16_t>(d);
  }
}

void ScalarEnter(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                 uint16_t* saved, uint16_t* columns) {
  ScalarReplace(width, row, row, -1, row, 1, saved, columns);
  ScalarReplace(width, row, above, -1, below, 1, saved + width, columns + width);
  ScalarReplace(width, row, above, 0, below, 0, saved + 2 * width, columns + 2 * width);
  ScalarReplace(width, row, above, 1, below, -1, saved + 3 * width, columns + 3 * width);
}

// Prefix sums of the columns x .. width - 1 of each direction (the ones before
// x done), then the r values after them held at the row's total, so that the
// window at x is padded[x + 2r + 1] - padded[x] everywhere.
void ScalarPrefixFrom(int x, int width, int r, const uint16_t* columns, uint32_t* padded) {
  const size_t stride = static_cast<size_t>(width) + 2 * r + 1;
  uint32_t* prefix[4];
  uint32_t total[4];
  for (int k = 0; k < 4; ++k) {
    prefix[k] = padded + k * stride + r + 1;
    total[k] = x > 0 ? prefix[k][x - 1] : 0;
  }
  // The four directions side by side: four running totals that do not wait
  // for one another.
  for (int i = x; i < width; ++i) {
    for (int k = 0; k < 4; ++k) prefix[k][i] = total[k] += columns[k * width + i];
  }
  for (int k = 0; k < 4; ++k) std::fill(prefix[k] + width, prefix[k] + width + r, total[k]);
}

template <bool Weighted>
void ScalarWindowSums(int width, int r, const uint32_t* padded, int32_t* sums) {
  for (int x = 0; x < width; ++x) {
    const auto sum = static_cast<int32_t>(padded[x + 2 * r + 1] - padded[x]);
    sums[x] = Weighted ? DiagonalWeighted(sum) : sum;
  }
}

void ScalarWindows(int width, int r, const uint32_t* padded, DirectionalRow& out) {
  const size_t stride = static_cast<size_t>(width) + 2 * r + 1;
  ScalarWindowSums<false>(width, r, padded, out.s0.data());
  ScalarWindowSums<true>(width, r, padded + stride, out.s30.data());
  ScalarWindowSums<false>(width, r, padded + 2 * stride, out.s60.data());
  ScalarWindowSums<true>(width, r, padded + 3 * stride, out.s90.data());
}

#if defined(__SSE2__)
inline __m128i Sse2AbsoluteDifference(__m128i a, __m128i b) {
  return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
}

// The 16 pixels' direction sums a + b into the column sums in place of the
// saved ones, which they replace.
inline void Sse2Replace(__m128i a, __m128i b, uint16_t* saved, uint16_t* columns) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i halves[2] = {
      _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
      _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero))};
  for (int h = 0; h < 2; ++h) {
    auto* s = reinterpret_cast<__m128i*>(saved + 8 * h);
    auto* c = reinterpret_cast<__m128i*>(columns + 8 * h);
    const __m128i sum = _mm_sub_epi16(_mm_loadu_si128(c), _mm_loadu_si128(s));
    _mm_storeu_si128(c, _mm_add_epi16(sum, halves[h]));
    _mm_storeu_si128(s, halves[h]);
  }
}

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Rows of 18 pixels or more in blocks of 16; the last block may overlap the
// one before, which it leaves as it is: the saved differences of the pixels
// done are their new ones, so that the column sums gain nothing.
void Sse2Enter(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
               uint16_t* saved, uint16_t* columns) {
  if (width < 18) return ScalarEnter(width, above, row, below, saved, columns);
  for (int x = 1, last = width - 17;; x = std::min(x + 16, last)) {
    const __m128i g = Load(row + x);
    const auto d = [&](const uint8_t* p) { return Sse2AbsoluteDifference(g, Load(p)); };
    Sse2Replace(d(row + x - 1), d(row + x + 1), saved + x, columns + x);
    Sse2Replace(d(above + x - 1), d(below + x + 1), saved + width + x, columns + width + x);
    Sse2Replace(d(above + x), d(below + x), saved + 2 * width + x, columns + 2 * width + x);
    Sse2Replace(d(above + x + 1), d(below + x - 1), saved + 3 * width + x,
                columns + 3 * width + x);
    if (x == last) break;
  }
}

// DiagonalWeighted of four sums: sum * 0.71 in doubles, cut to a whole
// number. Exact for every sum below 2^31: 0.71 as a double lies 3.6e-17 below
// 0.71, less than half a unit in the last place of a whole 71 * sum / 100,
// which thus stays whole, and a quotient that is not whole lies at least 1/100
// below the next whole number.
inline __m128i Sse2DiagonalWeighted(__m128i sums) {
  const __m128d weight = _mm_set1_pd(0.71);
  const __m128d low = _mm_mul_pd(_mm_cvtepi32_pd(sums), weight);
  const __m128d high = _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(sums, 0xEE)), weight);
  return _mm_unpacklo_epi64(_mm_cvttpd_epi32(low), _mm_cvttpd_epi32(high));
}

// Rows of 8 columns or more: the prefix sums eight columns of each direction
// at a time (the sums within each four by two shifted additions, plus the
// total before them), the last eight again from the total before them, then
// the window sums four at a time, the last four again.
void Sse2WindowSums(int width, int r, const uint16_t* columns, uint32_t* padded,
                    DirectionalRow& out) {
  if (width < 8) {
    ScalarPrefixFrom(0, width, r, columns, padded);
    return ScalarWindows(width, r, padded, out);
  }
  const size_t stride = static_cast<size_t>(width) + 2 * r + 1;
  __m128i before[4] = {};
  const __m128i zero = _mm_setzero_si128();
  for (int x = 0, last = width - 8;; x = std::min(x + 8, last)) {
    for (int k = 0; k < 4; ++k) {
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns + k * width + x));
      uint32_t* p = padded + k * stride + r + 1 + x;
      if (x == last && x > 0) before[k] = _mm_set1_epi32(static_cast<int32_t>(p[-1]));
      __m128i low = _mm_unpacklo_epi16(c, zero), high = _mm_unpackhi_epi16(c, zero);
      low = _mm_add_epi32(low, _mm_slli_si128(low, 4));
      high = _mm_add_epi32(high, _mm_slli_si128(high, 4));
      low = _mm_add_epi32(low, _mm_slli_si128(low, 8));
      high = _mm_add_epi32(high, _mm_slli_si128(high, 8));
      high = _mm_add_epi32(high, _mm_shuffle_epi32(low, 0xFF));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_add_epi32(low, before[k]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4), _mm_add_epi32(high, before[k]));
      // The eight columns' total added apart, so that one addition per block
      // waits for the one before.
      before[k] = _mm_add_epi32(before[k], _mm_shuffle_epi32(high, 0xFF));
    }
    if (x == last) break;
  }
  ScalarPrefixFrom(width, width, r, columns, padded);
  int32_t* sums[4] = {out.s0.data(), out.s30.data(), out.s60.data(), out.s90.data()};
  for (int x = 0, last = width - 4;; x = std::min(x + 4, last)) {
    for (int k = 0; k < 4; ++k) {
      const uint32_t* p = padded + k * stride + x;
      const __m128i sum =
          _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * r + 1)),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(sums[k] + x),
                       k == k30 || k == k90 ? Sse2DiagonalWeighted(sum) : sum);
    }
    if (x == last) break;
  }
}
#endif

#if TQE_HAVE_AVX2_BUILD
TQE_TARGET_AVX2 inline __m256i Avx2AbsoluteDifference(__m256i a, __m256i b) {
  return _mm256_sub_epi8(_mm256_max_epu8(a, b), _mm256_min_epu8(a, b));
}

// As Sse2Replace, 32 pixels.
TQE_TARGET_AVX2 inline void Avx2Replace(__m256i a, __m256i b, uint16_t* saved,
                                        uint16_t* columns) {
  const __m256i zero = _mm256_setzero_si256();
  // Pixels 0-7 and 16-23, 8-15 and 24-31, then put in order.
  const __m256i low = _mm256_add_epi16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero));
  const __m256i high = _mm256_add_epi16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero));
  const __m256i halves[2] = {_mm256_permute2x128_si256(low, high, 0x20),
                             _mm256_permute2x128_si256(low, high, 0x31)};
  for (int h = 0; h < 2; ++h) {
    auto* s = reinterpret_cast<__m256i*>(saved + 16 * h);
    auto* c = reinterpret_cast<__m256i*>(columns + 16 * h);
    const __m256i sum = _mm256_sub_epi16(_mm256_loadu_si256(c), _mm256_loadu_si256(s));
    _mm256_storeu_si256(c, _mm256_add_epi16(sum, halves[h]));
    _mm256_storeu_si256(s, halves[h]);
  }
}

TQE_TARGET_AVX2 inline __m256i Load32(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// As Sse2Enter, rows of 34 pixels or more in blocks of 32.
TQE_TARGET_AVX2 void Avx2Enter(int width, const uint8_t* above, const uint8_t* row,
                               const uint8_t* below, uint16_t* saved, uint16_t* columns) {
  if (width < 34) return Sse2Enter(width, above, row, below, saved, columns);
  for (int x = 1, last = width - 33;; x = std::min(x + 32, last)) {
    const __m256i g = Load32(row + x);
    const auto d = [&](const uint8_t* p)
                       TQE_TARGET_AVX2 { return Avx2AbsoluteDifference(g, Load32(p)); };
    Avx2Replace(d(row + x - 1), d(row + x + 1), saved + x, columns + x);
    Avx2Replace(d(above + x - 1), d(below + x + 1), saved + width + x, columns + width + x);
    Avx2Replace(d(above + x), d(below + x), saved + 2 * width + x, columns + 2 * width + x);
    Avx2Replace(d(above + x + 1), d(below + x - 1), saved + 3 * width + x,
                columns + 3 * width + x);
    if (x == last) break;
  }
}

// As Sse2DiagonalWeighted, eight sums.
TQE_TARGET_AVX2 inline __m256i Avx2DiagonalWeighted(__m256i sums) {
  const __m256d weight = _mm256_set1_pd(0.71);
  const __m256d low = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(sums)), weight);
  const __m256d high = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(sums, 1)), weight);
  return _mm256_set_m128i(_mm256_cvttpd_epi32(high), _mm256_cvttpd_epi32(low));
}

// As Sse2WindowSums, eight columns at a time, the prefix sums within each
// 128-bit half, then the low half's total added to the high half.
TQE_TARGET_AVX2 void Avx2WindowSums(int width, int r, const uint16_t* columns, uint32_t* padded,
                                    DirectionalRow& out) {
  if (width < 8) return Sse2WindowSums(width, r, columns, padded, out);
  const size_t stride = static_cast<size_t>(width) + 2 * r + 1;
  const __m256i highest = _mm256_set1_epi32(7);
  __m256i before[4] = {};
  for (int x = 0, last = width - 8;; x = std::min(x + 8, last)) {
    for (int k = 0; k < 4; ++k) {
      uint32_t* p = padded + k * stride + r + 1 + x;
      if (x == last && x > 0) before[k] = _mm256_set1_epi32(static_cast<int32_t>(p[-1]));
      __m256i v = _mm256_cvtepu16_epi32(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns + k * width + x)));
      v = _mm256_add_epi32(v, _mm256_slli_si256(v, 4));
      v = _mm256_add_epi32(v, _mm256_slli_si256(v, 8));
      const __m256i lowTotal = _mm256_shuffle_epi32(v, 0xFF);
      v = _mm256_add_epi32(v, _mm256_permute2x128_si256(lowTotal, lowTotal, 0x08));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_add_epi32(v, before[k]));
      before[k] = _mm256_add_epi32(before[k], _mm256_permutevar8x32_epi32(v, highest));
    }
    if (x == last) break;
  }
  ScalarPrefixFrom(width, width, r, columns, padded);
  int32_t* sums[4] = {out.s0.data(), out.s30.data(), out.s60.data(), out.s90.data()};
  for (int x = 0, last = width - 8;; x = std::min(x + 8, last)) {
    for (int k = 0; k < 4; ++k) {
      const uint32_t* p = padded + k * stride + x;
      const __m256i sum =
          _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2 * r + 1)),
                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums[k] + x),
                          k == k30 || k == k90 ? Avx2DiagonalWeighted(sum) : sum);
    }
    if (x == last) break;
  }
}
#endif

}  // namespace

void EnterDifferences(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                      uint16_t* saved, uint16_t* columns) {
  switch (ActiveSimdLevel()) {
#if TQE_HAVE_AVX2_BUILD
    case SimdLevel::kAvx2:
      Avx2Enter(width, above, row, below, saved, columns);
      return;
#endif
#if defined(__SSE2__)
    case SimdLevel::kSse2:
      Sse2Enter(width, above, row, below, saved, columns);
      return;
#endif
    default:
      ScalarEnter(width, above, row, below, saved, columns);
  }
}

void LeaveDifferences(int width, const uint16_t* saved, uint16_t* columns) {
  // The saved values of the first and last columns stay 0.
  for (size_t i = 0; i < 4 * static_cast<size_t>(width); ++i) {
    columns[i] = static_cast<uint16_t>(columns[i] - saved[i]);
  }
}

void DirectionalWindowSums(int width, int r, const uint16_t* columns, uint32_t* padded,
                           DirectionalRow& out) {
  switch (ActiveSimdLevel()) {
#if TQE_HAVE_AVX2_BUILD
    case SimdLevel::kAvx2:
      Avx2WindowSums(width, r, columns, padded, out);
      return;
#endif
#if defined(__SSE2__)
    case SimdLevel::kSse2:
      Sse2WindowSums(width, r, columns, padded, out);
      return;
#endif
    default:
      ScalarPrefixFrom(0, width, r, columns, padded);
      ScalarWindows(width, r, padded, out);
  }
}

}  // namespace tqe
