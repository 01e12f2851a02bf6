// The directional window sums of every row, at every level, against sums
// worked out directly from the pixels' differences, on a real print, random
// images and the patterns with the largest differences, for windows from one
// pixel to bands past the 16-bit column sums.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/directional_sums.h"
#include "engine/simd_dispatch.h"
#include "tests/engine/extraction_test_images.h"
#include "tests/engine/random_image_fixture.h"

namespace tqe {
namespace {

using test_images::Image;

// Summed-area tables of the four differences and of the pixels counted, each
// (width + 1) x (height + 1).
struct AreaTables {
  int width, height;
  std::vector<int64_t> tables[5];

  explicit AreaTables(const Image& image) : width(image.width()), height(image.height()) {
    for (auto& t : tables) t.assign(static_cast<size_t>(width + 1) * (height + 1), 0);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        int64_t values[5] = {};
        if (x > 0 && y > 0 && x + 1 < width && y + 1 < height) {
          const auto d = [&](int dx, int dy) {
            return std::abs(image.at(x, y) - image.at(x + dx, y + dy)) +
                   std::abs(image.at(x, y) - image.at(x - dx, y - dy));
          };
          values[0] = d(1, 0), values[1] = d(1, 1), values[2] = d(0, 1), values[3] = d(-1, 1);
          values[4] = 1;
        }
        for (int k = 0; k < 5; ++k) {
          At(k, x + 1, y + 1) = values[k] + At(k, x, y + 1) + At(k, x + 1, y) - At(k, x, y);
        }
      }
    }
  }
  int64_t& At(int k, int x, int y) { return tables[k][static_cast<size_t>(y) * (width + 1) + x]; }
  // The sum of table k over the (2r + 1)-square window at (x, y) cut to the image.
  int64_t Window(int k, int x, int y, int r) {
    const int x0 = std::max(0, x - r), x1 = std::min(width, x + r + 1);
    const int y0 = std::max(0, y - r), y1 = std::min(height, y + r + 1);
    return At(k, x1, y1) - At(k, x0, y1) - At(k, x1, y0) + At(k, x0, y0);
  }
};

// Every row's sums at every level this machine runs equal the direct ones.
void ExpectDirectSums(const Image& image, int r) {
  AreaTables direct(image);
  const int width = image.width(), height = image.height();
  for (SimdLevel level : {SimdLevel::kScalar, SimdLevel::kSse2, SimdLevel::kAvx2}) {
    if (level > SupportedSimdLevel()) continue;
    SetSimdLevel(level);
    DirectionalWindows windows(width, height, r);
    DirectionalRow row(width);
    for (int y = 0; y < height; ++y) {
      windows.SumRow(y, [&](int j) { return image.rows()[j]; }, row);
      const std::vector<int32_t>* got[5] = {&row.s0, &row.s30, &row.s60, &row.s90, &row.pixels};
      for (int k = 0; k < 5; ++k) {
        for (int x = 0; x < width; ++x) {
          const auto sum = static_cast<int32_t>(direct.Window(k, x, y, r));
          const int32_t expected = k == 1 || k == 3 ? DiagonalWeighted(sum) : sum;
          ASSERT_EQ((*got[k])[x], expected) << "level " << static_cast<int>(level) << " r " << r
                                            << " sum " << k << " at " << x << "," << y << " of "
                                            << width << "x" << height;
        }
      }
    }
  }
  SetSimdLevel(SupportedSimdLevel());
}

// Black and white: a checkerboard (kind 0), columns (1) and rows (2), with the
// largest difference, 510, in three of the four directions, or random (3).
Image Pattern(int width, int height, int kind) {
  Image image = test_images::RandomImage(width, height, 7, 2);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int v = kind == 0 ? x + y : kind == 1 ? x : kind == 2 ? y : image.at(x, y);
      image.at(x, y) = v % 2 ? 255 : 0;
    }
  }
  return image;
}

TEST(DirectionalSums, RealPrintAtEveryLevel) {
  test_images::GreyPixels grey =
      test_images::LoadBmp(TQE_TEST_DATA_DIR "/plain_right_little.bmp");
  Image print(grey.width, grey.height);
  for (int y = 0; y < grey.height; ++y) {
    for (int x = 0; x < grey.width; ++x) print.at(x, y) = grey.row(y)[x];
  }
  for (int r : {5, 12, 24}) ExpectDirectSums(print, r);
}

TEST(DirectionalSums, RandomImagesOfEverySizeAtEveryLevel) {
  uint32_t seed = 1;
  for (int width : {1, 2, 3, 4, 17, 34, 35, 66, 101}) {
    for (int height : {1, 3, 9, 40}) {
      for (int r : {0, 1, 3, 12, 30}) {
        ExpectDirectSums(test_images::RandomImage(width, height, seed++), r);
      }
    }
  }
}

// The largest column sums of 16-bit columns (127 rows of 510: 64,770) and
// the first band of 32-bit ones (129 rows), with the largest window sums.
// Rows of one grey level skip their differences: noise with plain bands
// wider and narrower than the window, two levels meeting between plain rows,
// a band ending at the last row, and texture in a plain row's last pixel.
TEST(DirectionalSums, PlainRowsAmongTexture) {
  Image image = test_images::RandomImage(70, 120, 5);
  const auto plain = [&](int from, int to, uint8_t level) {
    for (int y = from; y < to; ++y) {
      for (int x = 0; x < image.width(); ++x) image.at(x, y) = level;
    }
  };
  plain(0, 30, 200);
  plain(40, 44, 90);
  plain(50, 60, 10);
  plain(60, 70, 11);
  plain(90, 120, 255);
  image.at(69, 95) = 0;
  for (int r : {1, 2, 12}) ExpectDirectSums(image, r);
}

TEST(DirectionalSums, LargestDifferencesAroundThe16BitLimit) {
  for (int kind = 0; kind < 4; ++kind) {
    for (int r : {62, 63, 64}) ExpectDirectSums(Pattern(140, 133, kind), r);
  }
}

}  // namespace
}  // namespace tqe
