#include "engine/resampling.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/simd_dispatch.h"

namespace tqe {
namespace {

// Blend of p and q with weight w of p, w in 1..1024.
inline uint8_t Blend(int p, int q, int w) {
  return static_cast<uint8_t>((p * w + q * (1024 - w) + 512) >> 10);
}

// Source index and weight of every output index k below count:
// pos(k) = k * num / den, wt(k) = 1024 - (k * num * 1024 / den) mod 1024.
void BuildPositionTable(int count, int num, int den, std::vector<int32_t>& pos,
                        std::vector<int32_t>& wt) {
  pos.resize(count);
  wt.resize(count);
  for (int k = 0; k < count; ++k) {
    const int64_t scaled = static_cast<int64_t>(k) * num;
    pos[k] = static_cast<int32_t>(scaled / den);
    wt[k] = 1024 - static_cast<int32_t>((scaled * 1024 / den) % 1024);
  }
}

// The weight pairs (w, 1024 - w) of the outputs, by which the vector builds
// blend a pixel pair (p, q) with one multiply-add of 16-bit pairs, exact in
// 32 bits (at most 255 * 1024 + 512).
std::vector<int16_t> WeightPairs(const std::vector<int32_t>& wt) {
  std::vector<int16_t> pairs(2 * wt.size());
  for (size_t k = 0; k < wt.size(); ++k) {
    pairs[2 * k] = static_cast<int16_t>(wt[k]);
    pairs[2 * k + 1] = static_cast<int16_t>(1024 - wt[k]);
  }
  return pairs;
}

void ScalarResampleRow(int from, const uint8_t* src, int sw, const int32_t* pos,
                       const int32_t* wt, int dw, uint8_t* out) {
  for (int j = from; j < dw; ++j) {
    const int p = pos[j];
    out[j] = p < sw - 1 ? Blend(src[p], src[p + 1], wt[j]) : src[sw - 1];
  }
}

void ScalarBlendRows(int from, const uint8_t* a, const uint8_t* b, int w, int n, uint8_t* out) {
  for (int j = from; j < n; ++j) out[j] = Blend(a[j], b[j], w);
}

#if defined(__SSE2__)
// (p * w + q * (1024 - w) + 512) >> 10 of eight pixel pairs, given as 16-bit
// p, q, p, q ... in two vectors, and their weight pairs.
inline __m128i Sse2BlendPairs(__m128i low, __m128i high, const int16_t* weights) {
  const __m128i half = _mm_set1_epi32(512);
  const __m128i wLow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights));
  const __m128i wHigh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 8));
  const __m128i a = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(low, wLow), half), 10);
  const __m128i b = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(high, wHigh), half), 10);
  return _mm_packs_epi32(a, b);
}

// The outputs whose pair lies inside the row (pos[j] < sw - 1, a prefix of
// the row) eight at a time: each pair is read as one 16-bit word.
void Sse2ResampleRow(const uint8_t* src, int sw, const int32_t* pos, const int32_t* wt,
                     const int16_t* weights, int dw, uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  auto pair = [&](int j) {
    uint16_t v;
    std::memcpy(&v, src + pos[j], sizeof v);
    return static_cast<short>(v);
  };
  int j = 0;
  for (; j + 8 <= dw && pos[j + 7] < sw - 1; j += 8) {
    const __m128i words = _mm_set_epi16(pair(j + 7), pair(j + 6), pair(j + 5), pair(j + 4),
                                        pair(j + 3), pair(j + 2), pair(j + 1), pair(j));
    const __m128i blended = Sse2BlendPairs(_mm_unpacklo_epi8(words, zero),
                                           _mm_unpackhi_epi8(words, zero), weights + 2 * j);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), _mm_packus_epi16(blended, blended));
  }
  ScalarResampleRow(j, src, sw, pos, wt, dw, out);
}

void Sse2BlendRows(const uint8_t* a, const uint8_t* b, int w, int n, uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  int16_t weights[16];
  for (int k = 0; k < 16; k += 2) {
    weights[k] = static_cast<int16_t>(w);
    weights[k + 1] = static_cast<int16_t>(1024 - w);
  }
  int j = 0;
  for (; j + 16 <= n; j += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + j));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + j));
    const __m128i first = _mm_unpacklo_epi8(va, vb), second = _mm_unpackhi_epi8(va, vb);
    const __m128i low = Sse2BlendPairs(_mm_unpacklo_epi8(first, zero),
                                       _mm_unpackhi_epi8(first, zero), weights);
    const __m128i high = Sse2BlendPairs(_mm_unpacklo_epi8(second, zero),
                                        _mm_unpackhi_epi8(second, zero), weights);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_packus_epi16(low, high));
  }
  ScalarBlendRows(j, a, b, w, n, out);
}
#endif

// One source row of sw pixels resampled to dw.
void ResampleRow(const uint8_t* src, int sw, const int32_t* pos, const int32_t* wt,
                 const int16_t* weights, int dw, uint8_t* out) {
#if defined(__SSE2__)
  if (ActiveSimdLevel() != SimdLevel::kScalar) {
    Sse2ResampleRow(src, sw, pos, wt, weights, dw, out);
    return;
  }
#endif
  static_cast<void>(weights);
  ScalarResampleRow(0, src, sw, pos, wt, dw, out);
}

// Two rows of n pixels blended with weight w of the first.
void BlendRows(const uint8_t* a, const uint8_t* b, int w, int n, uint8_t* out) {
#if defined(__SSE2__)
  if (ActiveSimdLevel() != SimdLevel::kScalar) {
    Sse2BlendRows(a, b, w, n, out);
    return;
  }
#endif
  ScalarBlendRows(0, a, b, w, n, out);
}

// Output index k takes the source index min(k, last): a ratio of 1 copies
// the source, extending its last column and row to a larger output.
template <class SourceRow>
void CopyExtended(SourceRow sourceRow, int sw, int sh, RowImage dst, int dw, int dh) {
  const int copied = std::min(sw, dw);
  for (int i = 0; i < dh; ++i) {
    const uint8_t* src = sourceRow(std::min(i, sh - 1));
    std::memcpy(dst[i], src, static_cast<size_t>(copied));
    std::fill(dst[i] + copied, dst[i] + dw, src[sw - 1]);
  }
}

// Bilinear resampling from any row source: sourceRow(y) gives row y.
template <class SourceRow>
void Resample(SourceRow sourceRow, int sw, int sh, int num, RowImage dst, int dw, int dh,
              int den) {
  if (num == den) {
    CopyExtended(sourceRow, sw, sh, dst, dw, dh);
    return;
  }
  std::vector<int32_t> pos, wt;
  BuildPositionTable(std::max(dw, dh), num, den, pos, wt);

  // Source rows resampled to dw columns, made when first needed. The two
  // rows an output row blends differ in parity, so each has its own slot.
  // Positions on or past the last source column (row) take that column
  // (row): an output size larger than the ratio gives never reads beyond the
  // source.
  const std::vector<int16_t> weights = WeightPairs(wt);
  std::vector<uint8_t> slots(2 * static_cast<size_t>(dw));
  int slotRow[2] = {-1, -1};
  auto resampledRow = [&](int y) {
    uint8_t* out = &slots[static_cast<size_t>(y & 1) * dw];
    if (slotRow[y & 1] != y) {
      slotRow[y & 1] = y;
      ResampleRow(sourceRow(y), sw, pos.data(), wt.data(), weights.data(), dw, out);
    }
    return out;
  };

  for (int i = 0; i < dh; ++i) {
    const int c = pos[i];
    if (c < sh - 1) {
      const uint8_t* a = resampledRow(c);
      BlendRows(a, resampledRow(c + 1), wt[i], dw, dst[i]);
    } else {
      std::memcpy(dst[i], resampledRow(sh - 1), dw);
    }
  }
}

bool ValidRatio(int sw, int sh, int num, int dw, int dh, int den) {
  return sw > 0 && sh > 0 && dw > 0 && dh > 0 && num > 0 && den > 0;
}

}  // namespace

void ResampleBilinear(const uint8_t* source, int sourceWidth, int sourceHeight, int num,
                      RowImage destination, int destWidth, int destHeight, int den) {
  if (!source || !destination ||
      !ValidRatio(sourceWidth, sourceHeight, num, destWidth, destHeight, den)) {
    return;
  }
  const size_t stride = static_cast<size_t>(sourceWidth);
  Resample([&](int y) { return source + y * stride; }, sourceWidth, sourceHeight, num,
           destination, destWidth, destHeight, den);
}

bool ResampleBilinearAlloc(RowImage source, int sourceWidth, int sourceHeight, int num,
                           RowImage* destination, int* destWidth, int* destHeight, int den) {
  *destination = nullptr;
  *destWidth = 0;
  *destHeight = 0;
  if (!source || sourceWidth <= 0 || sourceHeight <= 0 || num <= 0 || den <= 0) return false;
  const int64_t w = static_cast<int64_t>(sourceWidth) * den / num;
  const int64_t h = static_cast<int64_t>(sourceHeight) * den / num;
  if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) return false;
  RowImage out = AllocRowImage(static_cast<int>(w), static_cast<int>(h));
  if (!out) return false;
  Resample([&](int y) { return source[y]; }, sourceWidth, sourceHeight, num, out,
           static_cast<int>(w), static_cast<int>(h), den);
  *destination = out;
  *destWidth = static_cast<int>(w);
  *destHeight = static_cast<int>(h);
  return true;
}

void UpsampleDouble(int width, int height, RowImage source, RowImage destination) {
  if (width <= 0 || height <= 0) return;
  const int w2 = 2 * width;
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = source[y];
    uint8_t* out = destination[2 * y];
    for (int x = 0; x < width - 1; ++x) {
      out[2 * x] = src[x];
      out[2 * x + 1] = static_cast<uint8_t>((src[x] + src[x + 1]) >> 1);
    }
    out[w2 - 2] = out[w2 - 1] = src[width - 1];
  }
  for (int y = 0; y < height - 1; ++y) {
    const uint8_t* a = destination[2 * y];
    const uint8_t* b = destination[2 * y + 2];
    uint8_t* out = destination[2 * y + 1];
    for (int x = 0; x < w2; ++x) out[x] = static_cast<uint8_t>((a[x] + b[x]) >> 1);
  }
  std::memcpy(destination[2 * height - 1], destination[2 * height - 2], w2);
}

void DownsampleHalf(int width, int height, RowImage source, RowImage destination) {
  for (int i = 0; i < height / 2; ++i) {
    const uint8_t* src = source[2 * i];
    uint8_t* out = destination[i];
    for (int j = 0; j < width / 2; ++j) out[j] = src[2 * j];
  }
}

void RescaleBlockMap(int oldW, int oldH, const BlockOrientationMap* source, int newW, int newH,
                     BlockOrientationMap* destination) {
  if (oldW <= 0 || oldH <= 0 || newW <= 0 || newH <= 0) return;
  oldW = std::min(oldW, kBlockMapSide);
  oldH = std::min(oldH, kBlockMapSide);
  newW = std::min(newW, kBlockMapSide);
  newH = std::min(newH, kBlockMapSide);
  // Increasing order: when shrinking, every entry read lies at or after the
  // one being written, so an in-place rescale reads only unwritten entries.
  for (int i = 0; i < newH; ++i) {
    const int row = (newH / 2 + i * oldH) / newH;
    for (int j = 0; j < newW; ++j) {
      const int column = (newW / 2 + j * oldW) / newW;
      (*destination)[i][j] = (*source)[row][column];
    }
  }
}

}  // namespace tqe
