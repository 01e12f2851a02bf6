// The sixteen-pixel scan of skeleton rows finds the pixels the one-pixel test
// finds, in the same order, also when the visits change the skeleton.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/skeleton_scan.h"
#include "engine/skeleton_vocabulary.h"
#include "tests/engine/random_image_fixture.h"

namespace tqe {
namespace {

using test_images::Image;
using test_images::RandomImage;

// Mostly 255 with ridge pixels and a few other values, which count as
// neither ridge nor background.
Image RandomSkeleton(int width, int height, uint32_t seed) {
  Image image = RandomImage(width, height, seed);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t v = image.at(x, y);
      image.at(x, y) = v < 90 ? kRidgePixel : v < 96 ? static_cast<uint8_t>(v) : kBackgroundPixel;
    }
  }
  return image;
}

constexpr int kWantedSets[] = {TransitionBit(1), TransitionBit(3),
                               TransitionBit(1) | TransitionBit(3), TransitionBit(0) | TransitionBit(2),
                               0x1FF};

TEST(SkeletonScanTest, SixteenPixelMaskMatchesThePixelTest) {
  const Image skeleton = RandomSkeleton(53, 41, 11);
  const Image codes = RandomImage(53, 41, 12);
  for (int wanted : kWantedSets) {
    for (const uint8_t* const* codeRows : {static_cast<RowImage>(nullptr), codes.rows()}) {
      for (int y = 1; y <= skeleton.height() - 2; ++y) {
        const uint8_t* rowCodes = codeRows ? codeRows[y] : nullptr;
        for (int x = 1; x + 16 <= skeleton.width() - 1; ++x) {
          const uint32_t mask = RidgePixelMask16(skeleton.rows(), rowCodes, y, x, wanted);
          for (int i = 0; i < 16; ++i) {
            ASSERT_EQ((mask >> i) & 1,
                      IsWantedRidgePixel(skeleton.rows(), rowCodes, y, x + i, wanted) ? 1u : 0u)
                << "wanted " << wanted << " at " << x + i << ", " << y;
          }
        }
      }
    }
  }
}

// The visited positions of a scan of every row; each visit erases the pixel
// two to its right and stops the row after `stopAfter` visits.
std::vector<std::pair<int, int>> ScanAll(Image skeleton, const Image& codes, int wanted,
                                         bool sixteen, int first, int lastFromEnd, int stopAfter) {
  std::vector<std::pair<int, int>> visited;
  for (int y = 1; y <= skeleton.height() - 2; ++y) {
    int visits = 0;
    ScanRidgePixels(skeleton.width(), skeleton.rows(), codes.rows()[y], y, first,
                    skeleton.width() - 1 - lastFromEnd, wanted, sixteen, [&](int x) {
                      visited.emplace_back(x, y);
                      skeleton.at(x + 2 < skeleton.width() ? x + 2 : x, y) = kBackgroundPixel;
                      return ++visits == stopAfter;
                    });
  }
  return visited;
}

TEST(SkeletonScanTest, ScanVisitsAsThePixelTestInOrder) {
  for (int width : {20, 33, 64, 97}) {
    const Image skeleton = RandomSkeleton(width, 30, static_cast<uint32_t>(width));
    const Image codes = RandomImage(width, 30, 5);
    for (int wanted : kWantedSets) {
      for (int first : {1, 2, 7}) {
        for (int lastFromEnd : {1, 2, 9}) {
          for (int stopAfter : {0, 3}) {
            EXPECT_EQ(ScanAll(skeleton, codes, wanted, true, first, lastFromEnd, stopAfter),
                      ScanAll(skeleton, codes, wanted, false, first, lastFromEnd, stopAfter))
                << width << " " << wanted << " " << first << " " << lastFromEnd;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace tqe
