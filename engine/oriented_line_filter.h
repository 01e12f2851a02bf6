// The oriented line filter of one image row: each pixel becomes the weighted
// mean of the 11-by-1 line of OrientedFilterTable along its orientation code,
// or the mean of its 3-by-3 neighbourhood where the code has no direction.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/oriented_filter_table.h"
#include "engine/records.h"
#include "engine/saved_rows.h"

namespace tqe {

inline constexpr int kOrientedFilterRows = 2 * kOrientedFilterReach + 1;  // rows y - 6 .. y + 6

// The filter over saved rows of a fixed stride. Pixels whose taps all lie
// inside the image take a fast path without bounds tests; the border pixels
// sum only the taps inside the image and divide by their weight.
class OrientedLineFilter {
 public:
  OrientedLineFilter(int width, int height, int stride);

  // Filters row y from the saved rows into out, for the pixels x whose
  // selected[x] is non-zero (every pixel when selected is null), with the
  // low seven bits of codes[x]; codes 120..127 mean "no direction". The saved
  // rows must hold rows y - 6 .. y + 6 (those that exist), with at least 13
  // rows of capacity.
  void FilterRow(const SavedRows& saved, int y, const uint8_t* codes, uint8_t* out,
                 const uint8_t* selected) const;

  // The taps of one code as the offsets of both pixels of each pair into a
  // band of saved rows, padded to the largest tap count with zero weights
  // (and zero offsets), so that the inner loop has a fixed length and no
  // branch however the codes change along a row.
  struct BandTaps {
    int32_t centre;
    int32_t count;
    std::array<std::ptrdiff_t, kMaxTapPairs> minus;
    std::array<std::ptrdiff_t, kMaxTapPairs> plus;
    std::array<int32_t, kMaxTapPairs> weight;
  };

  // Most terms of one code in the vector paths: the centre, the tap pairs,
  // and an empty term to make the count even.
  static constexpr int kMaxTerms = 2 * ((kMaxTapPairs + 2) / 2);

  // One code's filter for the vector paths, as terms: term 0 is the centre
  // pixel alone, each later term a pair of pixels at -offset and +offset;
  // the terms go two at a time into a multiply-add, so weights hold two
  // 16-bit weights each. The sum becomes (sum * magic) >> shift, the integer
  // quotient by the code's total weight.
  struct VectorTaps {
    int32_t terms;  // even
    std::array<std::ptrdiff_t, kMaxTerms> offset;
    std::array<int32_t, kMaxTerms / 2> weights;
    uint32_t magic;
    int32_t shift;
  };

  // The set of the codes without direction in the vector paths.
  static constexpr int kMeanSet = kOrientationCodeCount;

  // Most distinct tap offsets over all codes; their offsets in the saved band.
  static constexpr int kMaxTapOffsets = 64;

 private:
  uint8_t Inside(const uint8_t* p, int stride, int code) const;
  // kRowInside: rows y - 6 .. y + 6 all lie inside the image.
  template <bool kRowInside>
  uint8_t AtBorder(const SavedRows& saved, int x, int y, int code) const;
  void FilterAtBorder(const SavedRows& saved, int y, const uint8_t* codes, uint8_t* out,
                      const uint8_t* selected, int begin, int end) const;
  void FilterInside(const uint8_t* centre, int stride, const uint8_t* codes, uint8_t* out,
                    const uint8_t* selected, int begin, int end) const;

  int width_;
  int height_;
  std::array<BandTaps, kOrientationCodeCount> taps_;
  std::array<VectorTaps, kOrientationCodeCount + 1> vectorTaps_;
  std::array<std::ptrdiff_t, kMaxTapOffsets> tapOffsets_;
};

}  // namespace tqe
