// Whether a run of pixels holds one grey level: the test behind the stages
// that skip plain parts of an image.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tqe {

// True when the count pixels from p all hold level (true for count <= 0).
// Runs of 16 or more are compared 16 pixels at a time, shorter ones of 8 or
// more 8 at a time, the last 16 or 8 overlapping those before them.
inline bool HoldsLevel(const uint8_t* p, int count, uint8_t level) {
#if defined(__SSE2__)
  if (count >= 16) {
    const __m128i levels = _mm_set1_epi8(static_cast<char>(level));
    auto same16 = [&](const uint8_t* q) {
      const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      return _mm_movemask_epi8(_mm_cmpeq_epi8(pixels, levels)) == 0xFFFF;
    };
    for (int x = 0; x + 16 <= count; x += 16) {
      if (!same16(p + x)) return false;
    }
    return same16(p + count - 16);
  }
#endif
  if (count >= 8) {
    const uint64_t pattern = uint64_t{level} * 0x0101010101010101u;
    auto same8 = [&](const uint8_t* q) {
      uint64_t word;
      std::memcpy(&word, q, sizeof word);
      return word == pattern;
    };
    for (int x = 0; x + 8 <= count; x += 8) {
      if (!same8(p + x)) return false;
    }
    return same8(p + count - 8);
  }
  for (int x = 0; x < count; ++x) {
    if (p[x] != level) return false;
  }
  return true;
}

}  // namespace tqe
