#include "module/nfiq/nfiq_binarisation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "module/nfiq/nfiq_rounding.h"

namespace tqe::nfiq {

namespace {

constexpr int kGridPixels = kBinarisationGridWidth * kBinarisationGridHeight;
constexpr int kCentreRow = kBinarisationGridHeight / 2;

// For each direction, the offsets of the rotated grid's pixels in the padded
// image, row after row.
using Grids = std::array<std::array<int32_t, kGridPixels>, kDirectionCount>;

Grids MakeGrids(int stride) {
  Grids grids{};
  for (int d = 0; d < kDirectionCount; ++d) {
    const double theta = std::numbers::pi / 2 + d * std::numbers::pi / kDirectionCount;
    const double c = std::cos(theta), s = std::sin(theta);
    for (int j = 0; j < kBinarisationGridHeight; ++j) {
      for (int i = 0; i < kBinarisationGridWidth; ++i) {
        const double u = i - kBinarisationGridWidth / 2, v = j - kCentreRow;
        grids[d][j * kBinarisationGridWidth + i] =
            RoundTruncated(u * s + v * c) * stride + RoundTruncated(u * c - v * s);
      }
    }
  }
  return grids;
}

// Binarises the 8 pixels from row[0] on, which share the grid; pixels past
// the image's right edge are read from the frame and not kept.
void BinariseRun(const uint8_t* row, const std::array<int32_t, kGridPixels>& grid, uint8_t* out,
                 int n) {
  uint16_t total[kBlockSide] = {}, centre[kBlockSide] = {};
  for (int j = 0; j < kBinarisationGridHeight; ++j) {
    uint16_t* sums = j == kCentreRow ? centre : total;
    for (int i = 0; i < kBinarisationGridWidth; ++i) {
      const uint8_t* in = row + grid[j * kBinarisationGridWidth + i];
      for (int x = 0; x < kBlockSide; ++x) sums[x] = static_cast<uint16_t>(sums[x] + in[x]);
    }
  }
  // Black where the centre row is darker than the mean row of the grid.
  for (int x = 0; x < n; ++x) {
    out[x] = (kBinarisationGridHeight - 1) * centre[x] < total[x] ? 1 : 0;
  }
}

// One pass along lines of n pixels spaced step apart: a pixel whose two
// neighbours agree with each other and not with it takes their value.
void FillHolesAlong(uint8_t* line, int n, ptrdiff_t step) {
  for (int i = 1; i < n - 1;) {
    uint8_t& mid = line[i * step];
    const uint8_t left = line[(i - 1) * step];
    if (left != mid && left == line[(i + 1) * step]) {
      mid = left;
      i += 2;
    } else {
      ++i;
    }
  }
}

void FillHoles(BinaryImage* binary) {
  const int w = binary->width, h = binary->height;
  for (int pass = 0; pass < kHoleFillPasses; ++pass) {
    for (int y = 0; y < h; ++y) FillHolesAlong(&binary->pixels[static_cast<size_t>(y) * w], w, 1);
    for (int x = 0; x < w; ++x) FillHolesAlong(&binary->pixels[x], h, w);
  }
}

}  // namespace

BinaryImage Binarise(const PaddedImage& image, const BlockMaps& maps) {
  const Grids grids = MakeGrids(image.stride);
  BinaryImage binary;
  binary.width = image.width;
  binary.height = image.height;
  binary.pixels.assign(static_cast<size_t>(image.width) * image.height, 0);
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* row = &image.pixels[static_cast<size_t>(image.Offset(0, y))];
    uint8_t* out = &binary.pixels[static_cast<size_t>(y) * image.width];
    for (int x = 0; x < image.width; x += kBlockSide) {
      const int d = maps.Direction(x / kBlockSide, y / kBlockSide);
      if (d != kInvalidDirection) {
        BinariseRun(row + x, grids[d], out + x, std::min(kBlockSide, image.width - x));
      }
    }
  }
  FillHoles(&binary);
  return binary;
}

}  // namespace tqe::nfiq
