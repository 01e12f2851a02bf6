// The SSE2 and AVX2 builds of the thinning (hole filling, deletions, clean-up)
// give the scalar build's skeleton, labels and iteration count, on binarised
// prints and on random images of every width around the vector chunks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/binarization.h"
#include "engine/settings.h"
#include "engine/simd_dispatch.h"
#include "engine/thinning.h"
#include "tests/engine/extraction_test_images.h"
#include "tests/engine/random_image_fixture.h"

namespace tqe {
namespace {

using test_images::Image;
using test_images::RandomImage;

struct Thinned {
  Image skeleton;
  Image labels;
  int iterations;
  Image singlePass;
};

Thinned ThinAtLevel(const Image& image, SimdLevel level) {
  SetSimdLevel(level);
  Thinned out{image, Image(image.width(), image.height()), 0, image};
  out.iterations =
      ThinRidgesLabelled(image.width(), image.height(), out.skeleton.rows(), out.labels.rows());
  ExtractionSettings settings{};
  SetDefaultSettings(&settings);
  settings.thinningIterationLimit = 30;
  ThinRidgesSinglePass(&settings, image.width(), image.height(), out.singlePass.rows());
  SetSimdLevel(SupportedSimdLevel());
  return out;
}

void ExpectLevelsAgree(const std::string& name, const Image& image) {
  const Thinned scalar = ThinAtLevel(image, SimdLevel::kScalar);
  for (SimdLevel level : {SimdLevel::kSse2, SimdLevel::kAvx2}) {
    if (level > SupportedSimdLevel()) continue;
    const Thinned vector = ThinAtLevel(image, level);
    const std::string where = name + " at level " + std::to_string(static_cast<int>(level));
    EXPECT_TRUE(vector.skeleton == scalar.skeleton) << where;
    EXPECT_TRUE(vector.labels == scalar.labels) << where;
    EXPECT_EQ(vector.iterations, scalar.iterations) << where;
    EXPECT_TRUE(vector.singlePass == scalar.singlePass) << where;
  }
}

// Ridge (0) where a random byte is below ridgeShare of 256, else background;
// with mid, every third non-ridge pixel is 128 (neither ridge nor background).
Image RandomBinary(int width, int height, uint32_t seed, int ridgeShare, bool mid = false) {
  Image image = RandomImage(width, height, seed);
  int k = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t& v = image.at(x, y);
      v = v < ridgeShare ? 0 : (mid && ++k % 3 == 0 ? 128 : 255);
    }
  }
  return image;
}

TEST(ThinningSimd, LevelsAgreeOnBinarisedPrints) {
  for (const char* file : {"ink_right_thumb.bmp", "plain_right_little.bmp"}) {
    test_images::GreyPixels grey = test_images::LoadBmp(TQE_TEST_DATA_DIR "/" + std::string(file));
    ASSERT_GT(grey.width, 0) << file;
    Image image(grey.width, grey.height);
    for (int y = 0; y < grey.height; ++y) {
      for (int x = 0; x < grey.width; ++x) image.at(x, y) = grey.row(y)[x];
    }
    BinarizeLocalMean(image.width(), image.height(), image.rows(), 5);
    ExpectLevelsAgree(file, image);
  }
}

TEST(ThinningSimd, LevelsAgreeOnRandomImages) {
  // Widths narrower than a chunk, at and around 16 and 32 and their sums with
  // the border columns, and wider ones with a partial last chunk.
  const int widths[] = {3,  4,  5,  15, 16, 17, 18, 19, 31, 32,
                        33, 34, 35, 47, 49, 50, 51, 66, 67, 100};
  uint32_t seed = 1;
  for (int width : widths) {
    for (int height : {3, 4, 23}) {
      for (int share : {40, 128, 200, 240}) {
        for (bool mid : {false, true}) {
          const std::string name = std::to_string(width) + "x" + std::to_string(height) +
                                   " share " + std::to_string(share) + (mid ? " with 128s" : "");
          ExpectLevelsAgree(name, RandomBinary(width, height, ++seed, share, mid));
        }
      }
    }
  }
}

}  // namespace
}  // namespace tqe
