// Running window sums: column accumulators over a band of rows, summed along
// each row through prefix sums, so that the cost per pixel does not depend on
// the window radius.
#pragma once

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tqe {

// Moves the band of rows y - r .. y + r of a window sweep to output row y,
// restricted to the rows first .. last that contribute: add(j) for each row
// entering the band, subtract(j) for the row leaving it. Output rows must be
// visited in order from 0. Returns the number of contributing rows in the band.
template <class Add, class Subtract>
int MoveBand(int y, int r, int first, int last, Add add, Subtract subtract) {
  if (y == 0) {
    for (int j = first; j <= std::min(last, r); ++j) add(j);
  } else {
    const int entering = y + r;
    const int leaving = y - r - 1;
    if (entering >= first && entering <= last) add(entering);
    if (leaving >= first && leaving <= last) subtract(leaving);
  }
  return std::max(0, std::min(last, y + r) - std::max(first, y - r) + 1);
}

// sums[x] = the sum of column[x - r .. x + r] inside the row, for every x of
// a row of `width` column sums, as the difference of two prefix sums (prefix
// holds width + 1 values of scratch), so that the subtraction vectorises. The
// column sums are >= 0 and their total fits in 31 bits.
inline void RowWindowSums(int width, int r, const int32_t* column, int32_t* prefix,
                          int32_t* sums) {
  prefix[0] = 0;
  int x = 0;
#if defined(__SSE2__)
  // Four prefix sums at a time: the sums within the four by two shifted
  // additions, plus the total of the columns before them.
  __m128i before = _mm_setzero_si128();
  for (; x + 4 <= width; x += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column + x));
    v = _mm_add_epi32(v, _mm_slli_si128(v, 4));
    v = _mm_add_epi32(v, _mm_slli_si128(v, 8));
    v = _mm_add_epi32(v, before);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(prefix + x + 1), v);
    before = _mm_shuffle_epi32(v, 0xFF);
  }
#endif
  // The running total lives in a register: read back from prefix, each step
  // would wait for the store of the one before.
  int32_t total = prefix[x];
  for (; x < width; ++x) prefix[x + 1] = total += column[x];
  const int leftEnd = std::min(r, width);
  const int rightBegin = std::max(leftEnd, width - r - 1);
  for (int x = 0; x < leftEnd; ++x) sums[x] = prefix[std::min(width, x + r + 1)];
  for (int x = leftEnd; x < rightBegin; ++x) sums[x] = prefix[x + r + 1] - prefix[x - r];
  for (int x = rightBegin; x < width; ++x) sums[x] = prefix[width] - prefix[std::max(0, x - r)];
}

}  // namespace tqe
