// Directional grey differences, the input of every orientation estimator: for
// a pixel with all eight neighbours inside the image, the sums of its absolute
// differences to the two neighbours along codes 0 (horizontal), 30, 60
// (vertical) and 90 (the diagonals), accumulated per column and summed over
// square windows with running sums.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/level_runs.h"
#include "engine/window_sums.h"

namespace tqe {

// The four directional sums of one pixel or of a window.
struct DirectionalSums {
  int32_t s0 = 0, s30 = 0, s60 = 0, s90 = 0;
  DirectionalSums& operator+=(const DirectionalSums& o) {
    s0 += o.s0, s30 += o.s30, s60 += o.s60, s90 += o.s90;
    return *this;
  }
  DirectionalSums& operator-=(const DirectionalSums& o) {
    s0 -= o.s0, s30 -= o.s30, s60 -= o.s60, s90 -= o.s90;
    return *this;
  }
};

// A diagonal sum (>= 0) weighted by 71 / 100: the diagonal neighbours lie
// sqrt(2) farther away. Split at the hundreds, the product stays in 32 bits
// (and a row of them vectorises) for every sum.
inline int32_t DiagonalWeighted(int32_t sum) {
  const uint32_t u = static_cast<uint32_t>(sum);
  return static_cast<int32_t>(u / 100 * 71 + u % 100 * 71 / 100);
}

// Column accumulators of the four sums, one array per direction so that the
// row updates vectorise.
struct DirectionalColumns {
  explicit DirectionalColumns(int width) : s0(width), s30(width), s60(width), s90(width) {}
  DirectionalSums operator()(int x) const { return {s0[x], s30[x], s60[x], s90[x]}; }
  void Clear() {
    for (std::vector<int32_t>* s : {&s0, &s30, &s60, &s90}) std::fill(s->begin(), s->end(), 0);
  }
  std::vector<int32_t> s0, s30, s60, s90;
};

// Adds (Sign +1) or subtracts (Sign -1) the directional differences of the
// pixels 1 .. width - 2 of one row, given with the rows above and below, into
// the column accumulators.
template <int Sign>
void AccumulateDifferences(int width, const uint8_t* __restrict above,
                           const uint8_t* __restrict row, const uint8_t* __restrict below,
                           DirectionalColumns& columns) {
  int32_t* __restrict s0 = columns.s0.data();
  int32_t* __restrict s30 = columns.s30.data();
  int32_t* __restrict s60 = columns.s60.data();
  int32_t* __restrict s90 = columns.s90.data();
  for (int x = 1; x + 1 < width; ++x) {
    const int g = row[x];
    s0[x] += Sign * (std::abs(g - row[x - 1]) + std::abs(g - row[x + 1]));
    s30[x] += Sign * (std::abs(g - above[x - 1]) + std::abs(g - below[x + 1]));
    s60[x] += Sign * (std::abs(g - above[x]) + std::abs(g - below[x]));
    s90[x] += Sign * (std::abs(g - above[x + 1]) + std::abs(g - below[x - 1]));
  }
}

// The window sums of one row, the diagonal ones weighted by DiagonalWeighted,
// one array per direction, and the number of pixels behind each window.
struct DirectionalRow {
  explicit DirectionalRow(int width)
      : s0(width), s30(width), s60(width), s90(width), pixels(width) {}
  std::vector<int32_t> s0, s30, s60, s90, pixels;
};

// Whether the three rows hold one grey level in all their pixels, the middle
// row first, so that a row with texture is told at once.
inline bool IsOneLevel(int width, const uint8_t* above, const uint8_t* row,
                       const uint8_t* below) {
  const uint8_t level = row[0];
  return HoldsLevel(row, width, level) && HoldsLevel(above, width, level) &&
         HoldsLevel(below, width, level);
}

// Rows of the sweep below with 16-bit column sums: `saved` holds the four
// directions' rows of `width` values one after another (0, 30, 60, 90),
// `columns` the same rows `stride` apart, each behind r + 1 zeros and ahead
// of r more (stride = width + 2r + 1), so that a window at any x reads
// columns x - r .. x + r of the row without a test. The differences of a
// band row are kept while it is in the band, so that it leaves the band by a
// subtraction instead of being worked out again.

// Adds the differences of the pixels 1 .. width - 2 of a row entering the
// band to the column sums, subtracts those in `saved` (the row leaving the
// band, or zeros) and keeps the new ones in `saved` instead.
void EnterDifferences(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                      uint16_t* saved, uint16_t* columns, size_t stride);

// Subtracts the saved differences of a row leaving the band.
void LeaveDifferences(int width, const uint16_t* saved, uint16_t* columns, size_t stride);

// The window sums of the padded column sums into out (all but its pixels),
// the diagonal ones weighted: along the row, each window is the one before
// plus the column entering it less the one leaving it.
void DirectionalWindowSums(int width, int r, const uint16_t* padded, DirectionalRow& out);

// The window sums of every pixel of an image, row by row: the differences of
// the pixels with all eight neighbours inside the image, summed over the
// (2r + 1)-square window cut to the image.
class DirectionalWindows {
 public:
  DirectionalWindows(int width, int height, int r)
      : width_(width),
        height_(height),
        r_(r),
        band_(2 * r + 1),
        narrow_(int64_t{band_} * kLargestDifference <= UINT16_MAX),
        columns_(narrow_ ? 0 : width),
        prefix_(narrow_ ? 0 : width + 1),
        stride_(static_cast<size_t>(width) + band_),
        padded16_(narrow_ ? 4 * stride_ : 0),
        saved_(narrow_ ? 4 * static_cast<size_t>(width) * std::clamp(height, 0, band_) : 0),
        zeroSlot_(narrow_ ? std::clamp(height, 0, band_) : 0, 1) {}

  // The sums of row y (rows in order from 0) into out. rows(j) gives the grey
  // row j as it was before any output; rows up to y + r + 1 and down to
  // y - r - 2 are read. The pixel counts of out are written only when they
  // change: the caller leaves them as they are.
  template <class Rows>
  void SumRow(int y, const Rows& rows, DirectionalRow& out) {
    const int last = height_ - 2;
    int bandRows = 0;
    if (narrow_) {
      // A band of at most 128 rows: every column sum fits in 16 bits.
      bandRows = MoveBand(
          y, r_, 1, last, [&](int j) { EnterRow(j, rows(j - 1), rows(j), rows(j + 1)); },
          [&](int j) {
            // The row entering the band in its place has taken it out.
            if (j + band_ > last) ClearSlot(j);
          });
      if (nonZeroSlots_ != 0) {
        DirectionalWindowSums(width_, r_, padded16_.data(), out);
      } else {
        // Every row of the band has differences of 0, and so has every window.
        for (std::vector<int32_t>* sums : {&out.s0, &out.s30, &out.s60, &out.s90}) {
          std::fill_n(sums->begin(), width_, 0);
        }
      }
    } else {
      bandRows = MoveBand(
          y, r_, 1, last,
          [&](int j) {
            AccumulateDifferences<1>(width_, rows(j - 1), rows(j), rows(j + 1), columns_);
          },
          [&](int j) {
            AccumulateDifferences<-1>(width_, rows(j - 1), rows(j), rows(j + 1), columns_);
          });
      WindowSums(columns_.s0, out.s0);
      WindowSums(columns_.s30, out.s30);
      WindowSums(columns_.s60, out.s60);
      WindowSums(columns_.s90, out.s90);
      for (int x = 0; x < width_; ++x) {
        out.s30[x] = DiagonalWeighted(out.s30[x]);
        out.s90[x] = DiagonalWeighted(out.s90[x]);
      }
    }
    // The pixel counts change only with the number of rows in the band.
    if (bandRows != pixelsRows_ || out.pixels.data() != pixelsOut_) {
      for (int x = 0; x < width_; ++x) out.pixels[x] = bandRows * InteriorColumns(x);
      pixelsRows_ = bandRows;
      pixelsOut_ = out.pixels.data();
    }
  }

 private:
  static constexpr int kLargestDifference = 2 * 255;  // of one pixel in one direction

  // Columns 1 .. width - 2 of the window at x.
  int InteriorColumns(int x) const {
    return std::max(0, std::min(width_ - 2, x + r_) - std::max(1, x - r_) + 1);
  }

  uint16_t* Columns16() { return padded16_.data() + r_ + 1; }

  // A row entering the band. Where it and its neighbour rows hold one grey
  // level, its differences are all 0: the row leaving its slot is taken out
  // of the column sums and nothing is added, without working them out.
  void EnterRow(int j, const uint8_t* above, const uint8_t* row, const uint8_t* below) {
    if (IsOneLevel(width_, above, row, below)) {
      ClearSlot(j);
      return;
    }
    EnterDifferences(width_, above, row, below, SavedRow(j), Columns16(), stride_);
    uint8_t& zero = zeroSlot_[j % band_];
    nonZeroSlots_ += zero;
    zero = 0;
  }

  // Takes the saved differences of row j's slot out of the column sums and
  // sets them to 0.
  void ClearSlot(int j) {
    uint8_t& zero = zeroSlot_[j % band_];
    if (zero) return;
    LeaveDifferences(width_, SavedRow(j), Columns16(), stride_);
    std::fill_n(SavedRow(j), 4 * static_cast<size_t>(width_), uint16_t{0});
    zero = 1;
    --nonZeroSlots_;
  }

  uint16_t* SavedRow(int j) {
    return saved_.data() + static_cast<size_t>(j % band_) * 4 * width_;
  }

  void WindowSums(const std::vector<int32_t>& column, std::vector<int32_t>& sums) {
    RowWindowSums(width_, r_, column.data(), prefix_.data(), sums.data());
  }

  int width_;
  int height_;
  int r_;
  int band_;
  bool narrow_;
  // Bands of more than 128 rows: 32-bit column sums.
  DirectionalColumns columns_;
  std::vector<int32_t> prefix_;
  // Narrower bands: padded 16-bit column sums and the differences of the
  // band's rows.
  size_t stride_;
  std::vector<uint16_t> padded16_;
  std::vector<uint16_t> saved_;
  // Which slots of saved_ hold only 0, and how many do not.
  std::vector<uint8_t> zeroSlot_;
  int nonZeroSlots_ = 0;
  int pixelsRows_ = -1;
  const int32_t* pixelsOut_ = nullptr;
};

}  // namespace tqe
