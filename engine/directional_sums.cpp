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
                 uint16_t* saved, uint16_t* columns, size_t stride) {
  ScalarReplace(width, row, row, -1, row, 1, saved, columns);
  ScalarReplace(width, row, above, -1, below, 1, saved + width, columns + stride);
  ScalarReplace(width, row, above, 0, below, 0, saved + 2 * width, columns + 2 * stride);
  ScalarReplace(width, row, above, 1, below, -1, saved + 3 * width, columns + 3 * stride);
}

// The window just before x = 0 of one padded row: its columns -r - 1 .. r - 1.
uint32_t WindowBeforeRow(int r, const uint16_t* padded) {
  uint32_t sum = 0;
  for (int i = 0; i <= 2 * r; ++i) sum += padded[i];
  return sum;
}

// The windows x .. width - 1 of one padded row, each the one before plus the
// column entering it less the one leaving it; `window` is the one at x - 1.
// The diagonal ones are weighted in a second loop, which vectorises.
template <bool Weighted>
void ScalarWindowSumsFrom(int x, int width, int r, const uint16_t* padded, uint32_t window,
                          int32_t* sums) {
  for (int i = x; i < width; ++i) {
    window += static_cast<uint32_t>(padded[i + 2 * r + 1]) - padded[i];
    sums[i] = static_cast<int32_t>(window);
  }
  if (Weighted) {
    for (int i = x; i < width; ++i) sums[i] = DiagonalWeighted(sums[i]);
  }
}

void ScalarWindowsFrom(int x, int width, int r, const uint16_t* padded, const uint32_t before[4],
                       DirectionalRow& out) {
  const size_t stride = static_cast<size_t>(width) + 2 * r + 1;
  ScalarWindowSumsFrom<false>(x, width, r, padded, before[k0], out.s0.data());
  ScalarWindowSumsFrom<true>(x, width, r, padded + stride, before[k30], out.s30.data());
  ScalarWindowSumsFrom<false>(x, width, r, padded + 2 * stride, before[k60], out.s60.data());
  ScalarWindowSumsFrom<true>(x, width, r, padded + 3 * stride, before[k90], out.s90.data());
}

void ScalarWindows(int width, int r, const uint16_t* padded, DirectionalRow& out) {
  const size_t stride = static_cast<size_t>(width) + 2 * r + 1;
  uint32_t before[4];
  for (int k = 0; k < 4; ++k) before[k] = WindowBeforeRow(r, padded + k * stride);
  ScalarWindowsFrom(0, width, r, padded, before, out);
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
               uint16_t* saved, uint16_t* columns, size_t stride) {
  if (width < 18) return ScalarEnter(width, above, row, below, saved, columns, stride);
  for (int x = 1, last = width - 17;; x = std::min(x + 16, last)) {
    const __m128i g = Load(row + x);
    const auto d = [&](const uint8_t* p) { return Sse2AbsoluteDifference(g, Load(p)); };
    Sse2Replace(d(row + x - 1), d(row + x + 1), saved + x, columns + x);
    Sse2Replace(d(above + x - 1), d(below + x + 1), saved + width + x, columns + stride + x);
    Sse2Replace(d(above + x), d(below + x), saved + 2 * width + x, columns + 2 * stride + x);
    Sse2Replace(d(above + x + 1), d(below + x - 1), saved + 3 * width + x,
                columns + 3 * stride + x);
    if (x == last) break;
  }
}

// DiagonalWeighted of the window sums of 16-bit column sums: the high half
// of sum * ceil(0.71 * 2^32). The multiplier exceeds 0.71 * 2^32 by 0.84, so
// the product exceeds 0.71 * sum * 2^32 by less than 2^32 / 100 for every
// sum below 2^32 / 84 = 51,130,563, and a quotient 71 * sum / 100 that is not
// whole lies at least 1/100 below the next whole number. These sums stay below
// 128 * 128 * 510 = 8,355,840 (128 columns of at most 128 rows of differences
// up to 510).
constexpr uint32_t kDiagonalMultiplier = 3049426781u;

// Four sums: the high halves of the products of lanes 0 and 2, then of 1 and 3.
inline __m128i Sse2DiagonalWeighted(__m128i sums) {
  const __m128i multiplier = _mm_set1_epi32(static_cast<int32_t>(kDiagonalMultiplier));
  const __m128i even = _mm_srli_epi64(_mm_mul_epu32(sums, multiplier), 32);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(sums, 32), multiplier);
  return _mm_or_si128(even, _mm_and_si128(odd, _mm_set1_epi64x(int64_t{-1} << 32)));
}

// Eight columns of each direction at a time: the differences of the columns
// entering and leaving the windows, their prefix sums within each four by two
// shifted additions, plus the window before them; the last columns as in
// ScalarWindows.
void Sse2WindowSums(int width, int r, const uint16_t* padded, DirectionalRow& out) {
  const size_t stride = static_cast<size_t>(width) + 2 * r + 1;
  int32_t* sums[4] = {out.s0.data(), out.s30.data(), out.s60.data(), out.s90.data()};
  __m128i before[4];
  for (int k = 0; k < 4; ++k) {
    before[k] = _mm_set1_epi32(static_cast<int32_t>(WindowBeforeRow(r, padded + k * stride)));
  }
  const __m128i zero = _mm_setzero_si128();
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    for (int k = 0; k < 4; ++k) {
      const uint16_t* c = padded + k * stride + x;
      const __m128i leaving = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
      const __m128i entering = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 2 * r + 1));
      __m128i low = _mm_sub_epi32(_mm_unpacklo_epi16(entering, zero),
                                  _mm_unpacklo_epi16(leaving, zero));
      __m128i high = _mm_sub_epi32(_mm_unpackhi_epi16(entering, zero),
                                   _mm_unpackhi_epi16(leaving, zero));
      low = _mm_add_epi32(low, _mm_slli_si128(low, 4));
      high = _mm_add_epi32(high, _mm_slli_si128(high, 4));
      low = _mm_add_epi32(low, _mm_slli_si128(low, 8));
      high = _mm_add_epi32(high, _mm_slli_si128(high, 8));
      high = _mm_add_epi32(high, _mm_shuffle_epi32(low, 0xFF));
      const bool weighted = k == k30 || k == k90;
      const __m128i first = _mm_add_epi32(low, before[k]);
      const __m128i second = _mm_add_epi32(high, before[k]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(sums[k] + x),
                       weighted ? Sse2DiagonalWeighted(first) : first);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(sums[k] + x + 4),
                       weighted ? Sse2DiagonalWeighted(second) : second);
      // The eight differences' total added apart, so that one addition per
      // block waits for the one before.
      before[k] = _mm_add_epi32(before[k], _mm_shuffle_epi32(high, 0xFF));
    }
  }
  uint32_t windows[4];
  for (int k = 0; k < 4; ++k) windows[k] = static_cast<uint32_t>(_mm_cvtsi128_si32(before[k]));
  ScalarWindowsFrom(x, width, r, padded, windows, out);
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
                               const uint8_t* below, uint16_t* saved, uint16_t* columns,
                               size_t stride) {
  if (width < 34) return Sse2Enter(width, above, row, below, saved, columns, stride);
  for (int x = 1, last = width - 33;; x = std::min(x + 32, last)) {
    const __m256i g = Load32(row + x);
    const auto d = [&](const uint8_t* p)
                       TQE_TARGET_AVX2 { return Avx2AbsoluteDifference(g, Load32(p)); };
    Avx2Replace(d(row + x - 1), d(row + x + 1), saved + x, columns + x);
    Avx2Replace(d(above + x - 1), d(below + x + 1), saved + width + x, columns + stride + x);
    Avx2Replace(d(above + x), d(below + x), saved + 2 * width + x, columns + 2 * stride + x);
    Avx2Replace(d(above + x + 1), d(below + x - 1), saved + 3 * width + x,
                columns + 3 * stride + x);
    if (x == last) break;
  }
}

// As Sse2DiagonalWeighted, eight sums.
TQE_TARGET_AVX2 inline __m256i Avx2DiagonalWeighted(__m256i sums) {
  const __m256i multiplier = _mm256_set1_epi32(static_cast<int32_t>(kDiagonalMultiplier));
  const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(sums, multiplier), 32);
  const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(sums, 32), multiplier);
  return _mm256_blend_epi32(even, odd, 0xAA);
}

// As Sse2WindowSums, the prefix sums within each 128-bit half, then the low
// half's total added to the high half.
TQE_TARGET_AVX2 void Avx2WindowSums(int width, int r, const uint16_t* padded,
                                    DirectionalRow& out) {
  const size_t stride = static_cast<size_t>(width) + 2 * r + 1;
  int32_t* sums[4] = {out.s0.data(), out.s30.data(), out.s60.data(), out.s90.data()};
  __m256i before[4];
  for (int k = 0; k < 4; ++k) {
    before[k] = _mm256_set1_epi32(static_cast<int32_t>(WindowBeforeRow(r, padded + k * stride)));
  }
  const __m256i highest = _mm256_set1_epi32(7);
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    for (int k = 0; k < 4; ++k) {
      const uint16_t* c = padded + k * stride + x;
      const __m256i leaving =
          _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c)));
      const __m256i entering =
          _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 2 * r + 1)));
      __m256i v = _mm256_sub_epi32(entering, leaving);
      v = _mm256_add_epi32(v, _mm256_slli_si256(v, 4));
      v = _mm256_add_epi32(v, _mm256_slli_si256(v, 8));
      const __m256i lowTotal = _mm256_shuffle_epi32(v, 0xFF);
      v = _mm256_add_epi32(v, _mm256_permute2x128_si256(lowTotal, lowTotal, 0x08));
      const __m256i windows = _mm256_add_epi32(v, before[k]);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums[k] + x),
                          k == k30 || k == k90 ? Avx2DiagonalWeighted(windows) : windows);
      before[k] = _mm256_add_epi32(before[k], _mm256_permutevar8x32_epi32(v, highest));
    }
  }
  uint32_t windows[4];
  for (int k = 0; k < 4; ++k) {
    windows[k] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(before[k])));
  }
  ScalarWindowsFrom(x, width, r, padded, windows, out);
}
#endif

}  // namespace

void EnterDifferences(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                      uint16_t* saved, uint16_t* columns, size_t stride) {
  switch (ActiveSimdLevel()) {
#if TQE_HAVE_AVX2_BUILD
    case SimdLevel::kAvx2:
      Avx2Enter(width, above, row, below, saved, columns, stride);
      return;
#endif
#if defined(__SSE2__)
    case SimdLevel::kSse2:
      Sse2Enter(width, above, row, below, saved, columns, stride);
      return;
#endif
    default:
      ScalarEnter(width, above, row, below, saved, columns, stride);
  }
}

void LeaveDifferences(int width, const uint16_t* saved, uint16_t* columns, size_t stride) {
  // The saved values of the first and last columns stay 0.
  for (int k = 0; k < 4; ++k) {
    uint16_t* c = columns + k * stride;
    const uint16_t* s = saved + static_cast<size_t>(k) * width;
    for (int x = 0; x < width; ++x) c[x] = static_cast<uint16_t>(c[x] - s[x]);
  }
}

void DirectionalWindowSums(int width, int r, const uint16_t* padded, DirectionalRow& out) {
  switch (ActiveSimdLevel()) {
#if TQE_HAVE_AVX2_BUILD
    case SimdLevel::kAvx2:
      Avx2WindowSums(width, r, padded, out);
      return;
#endif
#if defined(__SSE2__)
    case SimdLevel::kSse2:
      Sse2WindowSums(width, r, padded, out);
      return;
#endif
    default:
      ScalarWindows(width, r, padded, out);
  }
}

}  // namespace tqe
