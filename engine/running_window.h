// The running window sums behind the square-window filters: one 32-bit
// accumulator per column, updated as rows enter and leave the window, and
// prefix sums along the row, so the cost per pixel does not depend on the
// radius. Windows are cut at the image border; counts are the pixels actually
// in the window.
//
// Each image row's contribution (a byte per pixel, and optionally a 0/1 flag
// per pixel saying whether the pixel takes part) is computed once, when the
// row enters the window, and kept in a ring of rows until it leaves. A filter
// may therefore overwrite row y of an image it reads as soon as the window
// sums of row y are known: every output comes from values before the call.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "engine/window_sums.h"

namespace tqe {

// floor(sum / count) for 0 <= sum < 2^31 and count >= 1. A double division is
// exact here (the quotient lies at least 1 / count from the next integer, far
// beyond the rounding error) and vectorises where an integer division does not.
inline int WindowMean(int32_t sum, int32_t count) {
  return static_cast<int>(static_cast<double>(sum) / count);
}

// means[x] = WindowMean(sums[x], counts[x]) for x < n, with counts >= 1 and
// every mean 0..255 (a mean of byte values), several pixels at a time.
void WindowMeanRow(int n, const int32_t* sums, const int32_t* counts, uint8_t* means);

// decisions[x] = 255 where pixels[x] >= WindowMean(sums[x], counts[x]), else 0,
// for x < n, with counts >= 1 and sums < 256 * counts (window sums of byte
// values), several pixels at a time.
void AtOrAboveWindowMeanRow(int n, const uint8_t* pixels, const int32_t* sums,
                            const int32_t* counts, uint8_t* decisions);

// ---- Windows of radius up to 7, in 16-bit words ----------------------------
// Such a window holds at most 15 by 15 pixels: its sum of byte values (at most
// 57,375) and the product (p + 1) * count of a pixel p (at most 57,600) both
// fit in an unsigned 16-bit word, twice as many per vector as 32-bit sums.
inline constexpr int kSmallWindowRadiusLimit = 7;

// Sums of 16-bit words wrap around at 2^16, and a difference of two such sums
// is still exact when the true difference is below 2^16: prefix sums along a
// row, and column sums of such prefix sums, give the window sums as one
// difference each.

// prefix[0] = 0 and prefix[i + 1] = bytes[0] + ... + bytes[i] modulo 2^16 for
// i < n.
void BytePrefixSums16(int n, const uint8_t* bytes, uint16_t* prefix);

// columns[x] += entering[x] - leaving[x] modulo 2^16 for x < n.
void UpdateColumnSums16(int n, const uint16_t* entering, const uint16_t* leaving,
                        uint16_t* columns);

// sums[x] = prefix[x + taps] - prefix[x] modulo 2^16 for x < n.
void PrefixDifferences16(int n, int taps, const uint16_t* prefix, uint16_t* sums);

// WindowMeanRow and AtOrAboveWindowMeanRow for 16-bit sums and counts of
// windows of radius up to kSmallWindowRadiusLimit.
void WindowMeanRow(int n, const uint16_t* sums, const uint16_t* counts, uint8_t* means);
void AtOrAboveWindowMeanRow(int n, const uint8_t* pixels, const uint16_t* sums,
                              const uint16_t* counts, uint8_t* decisions);

// Window sums of several radii over the same rows of byte values, in 16-bit
// words: the caller makes sure that (2r + 1)^2 times the largest value stays
// below 2^16 (radii up to kSmallWindowRadiusLimit for any bytes). Each row's
// prefix sums (the row padded with `reach` zeros at either end) are made
// once, when the row enters the largest window, and kept in a ring until it
// leaves; each band keeps column sums of the prefix rows in its band, so that
// a window sum is one difference of two column sums, whether or not the
// window is cut at the border. Negative radii count as 0.
class SmallWindowBands {
 public:
  SmallWindowBands(int width, int height, std::initializer_list<int> radii);

  // Moves every band to output row y, visiting the rows in order from 0;
  // rows(j) gives row j, each row asked for once, in order, when it enters
  // the largest window (a filter may already have overwritten the rows above
  // it). Then Sums(i) and Counts(i) hold the windows of row y for radius i.
  template <class Rows>
  void MoveTo(int y, const Rows& rows) {
    for (; nextRow_ <= std::min(height_ - 1, y + reach_); ++nextRow_) {
      std::memcpy(padded_.data() + reach_, rows(nextRow_), width_);
      BytePrefixSums16(width_ + 2 * reach_, padded_.data(), Prefix(nextRow_));
    }
    for (Band& band : bands_) Move(band, y);
  }

  int Reach() const { return reach_; }
  const uint16_t* Sums(int i) const { return bands_[i].sums.data(); }
  const uint16_t* Counts(int i) const { return bands_[i].counts.data(); }

 private:
  struct Band {
    int r = 0;
    int countedRows = 0;  // band rows counts was last made for
    std::vector<uint16_t> columns, sums, counts, columnCounts;
  };

  uint16_t* Prefix(int j) { return ring_.data() + static_cast<size_t>(j % ringRows_) * stride_; }
  void Move(Band& band, int y);

  int width_;
  int height_;
  int reach_ = 0;
  int stride_ = 0;    // prefix sums of a padded row
  int ringRows_ = 0;  // the largest band and the row leaving it
  int nextRow_ = 0;   // the next row whose prefix sums are to be made
  std::vector<uint16_t> ring_, noRow_;
  std::vector<uint8_t> padded_;
  std::vector<Band> bands_;
};

// Slides a window of radius r over a width by height image, row by row from
// the top. fill(y, values, flags) writes the contribution of image row y
// (flags only when Counted). emit(y, sums, counts) then receives, for every
// column x of row y, the window sum of the values and the number of
// contributing pixels (all pixels of the window when not Counted).
template <bool Counted, class Fill, class Emit>
void SlideWindow(int width, int height, int r, Fill fill, Emit emit) {
  if (width <= 0 || height <= 0 || r < 0) return;
  r = std::min(r, std::max(width, height));  // a larger window holds no more pixels
  const int ringRows = std::min(2 * r + 1, height);
  const size_t w = static_cast<size_t>(width);
  std::vector<uint8_t> ringValues(w * ringRows);
  std::vector<uint8_t> ringFlags(Counted ? w * ringRows : 0);
  std::vector<int32_t> columnSumRow(w, 0), columnCountRow(Counted ? w : 0, 0);
  int32_t* columnSums = columnSumRow.data();
  int32_t* columnCounts = Counted ? columnCountRow.data() : nullptr;
  std::vector<int32_t> sums(w), counts(w), prefix(w + 1);
  // Columns of the window at each x, for the uncounted pixel count.
  std::vector<int32_t> windowColumns(Counted ? 0 : w);
  for (int x = 0; x < static_cast<int>(Counted ? 0 : width); ++x) {
    windowColumns[x] = std::min(x + r, width - 1) - std::max(x - r, 0) + 1;
  }

  auto slot = [&](int y) { return static_cast<size_t>(y % ringRows) * w; };
  // Moves the window down: removes the saved row leaving (when leaving >= 0),
  // then saves and adds the row entering (when entering < height). The leaving
  // row's ring slot is the one the entering row takes.
  auto move = [&](int leaving, int entering) {
    if (leaving >= 0) {
      const uint8_t* v = &ringValues[slot(leaving)];
      for (size_t x = 0; x < w; ++x) columnSums[x] -= v[x];
      if constexpr (Counted) {
        const uint8_t* f = &ringFlags[slot(leaving)];
        for (size_t x = 0; x < w; ++x) columnCounts[x] -= f[x];
      }
    }
    if (entering < height) {
      uint8_t* v = &ringValues[slot(entering)];
      uint8_t* f = Counted ? &ringFlags[slot(entering)] : nullptr;
      fill(entering, v, f);
      for (size_t x = 0; x < w; ++x) columnSums[x] += v[x];
      if constexpr (Counted) {
        for (size_t x = 0; x < w; ++x) columnCounts[x] += f[x];
      }
    }
  };

  for (int y = 0; y < std::min(r, height); ++y) move(-1, y);
  int countedRows = 0;  // window rows the uncounted counts were last made for
  for (int y = 0; y < height; ++y) {
    move(y - r - 1, y + r);
    const int rows = std::min(y + r, height - 1) - std::max(y - r, 0) + 1;

    // Sums along the row over columns x - r .. x + r.
    RowWindowSums(width, r, columnSums, prefix.data(), sums.data());
    if constexpr (Counted) {
      RowWindowSums(width, r, columnCounts, prefix.data(), counts.data());
    } else if (rows != countedRows) {  // away from the top and bottom the counts stay
      for (int x = 0; x < width; ++x) counts[x] = rows * windowColumns[x];
      countedRows = rows;
    }
    emit(y, sums.data(), counts.data());
  }
}

}  // namespace tqe
