#include "engine/binarization.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/binary_cleanup.h"
#include "engine/edge_density.h"
#include "engine/grey_filters.h"
#include "tests/engine/random_image_fixture.h"

namespace tqe {
namespace {

using test_images::Image;
using test_images::RandomImage;

// A binary image (0 or 255) with about one pixel in `oneIn` black.
Image RandomBinary(int width, int height, uint32_t seed, int oneIn = 2) {
  Image image = RandomImage(width, height, seed, oneIn);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.at(x, y) = image.at(x, y) == 0 ? 0 : 255;
  }
  return image;
}

// Codes 0..119 and 127, about a third with the background bit.
Image RandomCodes(int width, int height, uint32_t seed) {
  Image codes = RandomImage(width, height, seed);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int v = codes.at(x, y);
      const int code = v % 125 < 120 ? v % 125 : 127;
      codes.at(x, y) = static_cast<uint8_t>(code | (v % 3 == 0 ? 0x80 : 0));
    }
  }
  return codes;
}

ExtractionSettings DefaultSettings() {
  ExtractionSettings settings;
  SetDefaultSettings(&settings);
  return settings;
}

// Floor of the mean of the window of radius r at (x, y), cut to the image.
int WindowMean(const Image& image, int x, int y, int r) {
  int sum = 0, n = 0;
  for (int qy = std::max(0, y - r); qy <= std::min(image.height() - 1, y + r); ++qy) {
    for (int qx = std::max(0, x - r); qx <= std::min(image.width() - 1, x + r); ++qx) {
      sum += image.at(qx, qy);
      ++n;
    }
  }
  return sum / n;
}

Image Map(const Image& like, const std::function<int(int, int)>& value) {
  Image out(like.width(), like.height());
  for (int y = 0; y < like.height(); ++y) {
    for (int x = 0; x < like.width(); ++x) out.at(x, y) = static_cast<uint8_t>(value(x, y));
  }
  return out;
}

int ThreeByThreeSum(const Image& image, int x, int y) {
  int sum = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) sum += image.at(x + dx, y + dy);
  }
  return sum;
}

bool Interior(const Image& image, int x, int y) {
  return x >= 1 && y >= 1 && x + 1 < image.width() && y + 1 < image.height();
}

// --- Binarisers ----------------------------------------------------------

TEST(BinarizeLocalMeanTest, HandComputedWindows) {
  // Means of radius 1: corners 30, 40, 60 and 70, edges 35, 45, 55 and 65,
  // centre 50, which the centre equals.
  Image image(3, 3, {10, 20, 30, 40, 50, 60, 70, 80, 90});
  BinarizeLocalMean(3, 3, image.rows(), 1);
  EXPECT_TRUE(image == Image(3, 3, {0, 0, 0, 0, 255, 255, 255, 255, 255}));

  // The mean is truncated: neighbours summing to 408 give 458 / 9 = 50 for a
  // centre of 50 (kept light), 409 give 51 (dark).
  Image light(3, 3, {51, 51, 51, 51, 50, 51, 51, 51, 51});
  Image dark(3, 3, {52, 51, 51, 51, 50, 51, 51, 51, 51});
  BinarizeLocalMean(3, 3, light.rows(), 1);
  BinarizeLocalMean(3, 3, dark.rows(), 1);
  EXPECT_EQ(light.at(1, 1), 255);
  EXPECT_EQ(dark.at(1, 1), 0);
}

TEST(BinarizeLocalMeanTest, MatchesTheWindowMeans) {
  for (auto [w, h, r] : {std::tuple{40, 36, 5}, {17, 9, 5}, {8, 50, 16}, {1, 1, 3}, {30, 34, 0}}) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h << " r " << r);
    Image image = RandomImage(w, h, w * h + r);
    const Image before = image;
    BinarizeLocalMean(w, h, image.rows(), r);
    EXPECT_TRUE(image == Map(before, [&, r = r](int x, int y) {
                  return before.at(x, y) >= WindowMean(before, x, y, r) ? 255 : 0;
                }));
  }
}

TEST(BinarizersTest, UniformImageBecomesWhite) {
  const ExtractionSettings settings = DefaultSettings();
  const Image white(36, 34, 255);
  Image local(36, 34, 77), multi(36, 34, 77), twoMeans(36, 34, 3);
  const Image grey(36, 34, 77);
  const Image density = RandomImage(36, 34, 5);
  BinarizeLocalMean(36, 34, local.rows(), 5);
  BinarizeMultiWindow(settings, 36, 34, multi.rows(), density.rows());
  BinarizeTwoMeans(settings, 36, 34, grey.rows(), twoMeans.rows());
  EXPECT_TRUE(local == white);
  EXPECT_TRUE(multi == white);
  EXPECT_TRUE(twoMeans == white);
}

TEST(BinarizeTwoMeansTest, MatchesTheMeanOfTwoWindowMeans) {
  const ExtractionSettings settings = DefaultSettings();
  for (auto [w, h] : {std::pair{41, 37}, {6, 5}}) {
    const Image grey = RandomImage(w, h, w + h);
    const Image upper = RandomImage(w, h, 2 * w), lower = RandomImage(w, h, 3 * w, 120);
    const Image greyBefore = grey;
    Image out(w, h), between(w, h);
    BinarizeTwoMeans(settings, w, h, grey.rows(), out.rows());
    BinarizeTwoMeansBetweenEnvelopes(settings, w, h, grey.rows(), upper.rows(), lower.rows(),
                                     between.rows());
    auto rule = [&](int x, int y) {
      const int m = (WindowMean(grey, x, y, 3) + WindowMean(grey, x, y, 7)) / 2;
      return grey.at(x, y) >= m ? 255 : 0;
    };
    EXPECT_TRUE(out == Map(grey, rule));
    EXPECT_TRUE(between == Map(grey, [&](int x, int y) {
                  const int v = grey.at(x, y);
                  if (v >= upper.at(x, y) - 1) return 255;
                  if (v <= lower.at(x, y) + 1) return 0;
                  return rule(x, y);
                }));
    EXPECT_TRUE(grey == greyBefore);
  }
}

// The multi-window rule straight from its definition.
Image ReferenceMultiWindow(const ExtractionSettings& s, const Image& image, const Image& density) {
  return Map(image, [&](int x, int y) {
    const int d = density.at(x, y);
    const int r = d >= s.densityThresholdHigh ? s.binarizeRadiusSmall
                  : d >= s.densityThresholdLow && d <= s.densityThresholdHigh - 1
                      ? s.binarizeRadiusMedium
                      : s.binarizeRadiusLarge;
    return image.at(x, y) >= WindowMean(image, x, y, r) ? 255 : 0;
  });
}

TEST(BinarizeMultiWindowTest, RadiusChosenByDensity) {
  ExtractionSettings settings = DefaultSettings();
  const int w = 44, h = 38;
  const Image grey = RandomImage(w, h, 61);
  // Densities around both thresholds: 130 small, 129 and 115 medium, 114 large.
  Image density = RandomImage(w, h, 62, 4);
  const int levels[4] = {114, 115, 129, 130};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) density.at(x, y) = static_cast<uint8_t>(levels[density.at(x, y)]);
  }
  const Image densityBefore = density;
  for (int variant = 0; variant < 2; ++variant) {
    if (variant == 1) {
      // Equal thresholds: no pixel uses the medium radius, whatever it is.
      settings.densityThresholdHigh = settings.densityThresholdLow = 115;
      settings.binarizeRadiusMedium = 30;
    }
    SCOPED_TRACE(variant);
    Image image = grey;
    BinarizeMultiWindow(settings, w, h, image.rows(), density.rows());
    EXPECT_TRUE(image == ReferenceMultiWindow(settings, grey, density));
    EXPECT_TRUE(density == densityBefore);
  }
}

TEST(BinarizeMultiWindowTest, BetweenEnvelopesForcesTheOutliers) {
  const ExtractionSettings settings = DefaultSettings();
  const int w = 40, h = 35;
  const Image grey = RandomImage(w, h, 71);
  const Image density = RandomImage(w, h, 72);
  const Image upper = RandomImage(w, h, 73), lower = RandomImage(w, h, 74, 128);
  Image image = grey;
  BinarizeMultiWindowBetweenEnvelopes(settings, w, h, image.rows(), upper.rows(), lower.rows(),
                                      density.rows());
  const Image plain = ReferenceMultiWindow(settings, grey, density);
  EXPECT_TRUE(image == Map(grey, [&](int x, int y) {
                const int v = grey.at(x, y);
                if (v >= upper.at(x, y) - 1) return 255;
                if (v <= lower.at(x, y) + 1) return 0;
                return static_cast<int>(plain.at(x, y));
              }));
}

// The below-bright twins: pixels at or above the bright level minus one are
// 255, the others follow the plain rule (their means still over all pixels).
TEST(BinarizeBelowBrightTest, BrightPixelsBecomeWhite) {
  const ExtractionSettings settings = DefaultSettings();
  for (auto [w, h] : {std::pair{43, 36}, {7, 5}}) {
    SCOPED_TRACE(w);
    const Image grey = RandomImage(w, h, 5 * w + h);
    const Image density = RandomImage(w, h, 81);
    const int cut = BrightLevel(w, h, grey.rows()) - 1;
    ASSERT_GT(cut, 150);  // a real cut: random pixels lie above and below it
    auto belowBright = [&](const Image& plain) {
      return Map(grey, [&](int x, int y) {
        return grey.at(x, y) >= cut ? 255 : static_cast<int>(plain.at(x, y));
      });
    };
    Image plainTwo(w, h), twoMeans(w, h);
    BinarizeTwoMeans(settings, w, h, grey.rows(), plainTwo.rows());
    const Image greyBefore = grey;
    BinarizeTwoMeansBelowBright(settings, w, h, grey.rows(), twoMeans.rows());
    EXPECT_TRUE(twoMeans == belowBright(plainTwo));
    EXPECT_TRUE(grey == greyBefore);
    // The level is taken from the image before it is binarised in place.
    Image multi = grey;
    BinarizeMultiWindowBelowBright(settings, w, h, multi.rows(), density.rows());
    EXPECT_TRUE(multi == belowBright(ReferenceMultiWindow(settings, grey, density)));
  }
}

// --- Edge density and edge score -----------------------------------------

TEST(EdgeDensityWeightTableTest, AxesDiagonalsAndUndefined) {
  EXPECT_EQ(EdgeDensityWeightTable[0], 100);
  EXPECT_EQ(EdgeDensityWeightTable[30], 78);
  EXPECT_EQ(EdgeDensityWeightTable[60], 100);
  EXPECT_EQ(EdgeDensityWeightTable[90], 78);
  EXPECT_EQ(EdgeDensityWeightTable[8], 96);
  for (int c = 0; c < 60; ++c) EXPECT_EQ(EdgeDensityWeightTable[c], EdgeDensityWeightTable[c + 60]);
  for (int c = 120; c < 128; ++c) EXPECT_EQ(EdgeDensityWeightTable[c], 0);
}

TEST(EdgeDensityMapTest, HandComputedDensities) {
  // Alternating columns: every tested pixel is on an edge. 34 and 35 rows are
  // fewer than the 36 saved rows of radius 16.
  for (int h : {34, 35}) {
    Image stripes(40, h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < 40; ++x) stripes.at(x, y) = x % 2 ? 255 : 0;
    }
    Image codes(40, h, 30);
    codes.at(0, 0) = 0;
    codes.at(5, 5) = 127;
    codes.at(6, 6) = 0x80 | 30;  // a background pixel still gets its weight
    EdgeDensityMap(40, h, stripes.rows(), codes.rows(), 16);
    EXPECT_EQ(stripes.at(20, 20), 198);  // 255 * 78 / 100
    EXPECT_EQ(stripes.at(0, 0), 255);
    EXPECT_EQ(stripes.at(5, 5), 0);
    EXPECT_EQ(stripes.at(6, 6), 198);
    EXPECT_EQ(stripes.at(39, h - 1), 198);
  }

  // Two tested pixels, one on an edge: floor(floor(255 / 2) * 96 / 100) at code 8.
  Image binary(4, 3, {0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255});
  Image codes(4, 3, 8);
  EdgeDensityMap(4, 3, binary.rows(), codes.rows(), 5);
  EXPECT_TRUE(binary == Image(4, 3, 121));

  // No foreground in the window.
  Image lonely(30, 30, 0);
  Image background(30, 30, 0x80);
  EdgeDensityMap(30, 30, lonely.rows(), background.rows(), 3);
  EXPECT_TRUE(lonely == Image(30, 30, 0));
}

TEST(EdgeDensityMapTest, MatchesTheDefinition) {
  for (auto [w, h, r] : {std::tuple{45, 40, 16}, {20, 34, 16}, {9, 7, 2}, {2, 2, 1}}) {
    for (bool masked : {true, false}) {
      SCOPED_TRACE(::testing::Message() << w << "x" << h << " r " << r << " masked " << masked);
      Image binary = RandomBinary(w, h, w * h + r, 3);
      const Image before = binary;
      const Image codes = RandomCodes(w, h, w + r);
      const Image codesBefore = codes;
      if (masked) {
        EdgeDensityMap(w, h, binary.rows(), codes.rows(), r);
      } else {
        EdgeDensityMapUnmasked(w, h, binary.rows(), codes.rows(), r);
      }
      const Image expected = Map(before, [&, r = r](int x, int y) {
        int f = 0, e = 0;
        for (int qy = y - r; qy <= y + r; ++qy) {
          for (int qx = x - r; qx <= x + r; ++qx) {
            if (!Interior(before, qx, qy)) continue;
            if (masked && (codes.at(qx, qy) & 0x80)) continue;
            const int s = ThreeByThreeSum(before, qx, qy);
            ++f;
            e += s >= 9 && s <= 2286;
          }
        }
        return f == 0 ? 0 : (e * 255 / f) * EdgeDensityWeightTable[codes.at(x, y) & 0x7F] / 100;
      });
      EXPECT_TRUE(binary == expected);
      EXPECT_TRUE(codes == codesBefore);
    }
  }
}

TEST(ComputeEdgeScoreTest, SharesOfEdgePixels) {
  const Image foreground(20, 20, 17), background(20, 20, 0x80 | 17);
  Image stripes(20, 20);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) stripes.at(x, y) = x % 2 ? 255 : 0;
  }
  EXPECT_EQ(ComputeEdgeScore(20, 20, Image(20, 20, 255).rows(), foreground.rows()), 0);
  EXPECT_EQ(ComputeEdgeScore(20, 20, Image(20, 20, 0).rows(), foreground.rows()), 0);
  EXPECT_EQ(ComputeEdgeScore(20, 20, stripes.rows(), background.rows()), 0);
  EXPECT_EQ(ComputeEdgeScore(20, 20, stripes.rows(), foreground.rows()), 255);
  EXPECT_EQ(ComputeEdgeScore(2, 2, stripes.rows(), foreground.rows()), 0);

  // One black pixel in the middle of a 5-by-5 image: all 9 tested pixels are
  // on the edge.
  Image dot(5, 5, 255);
  dot.at(2, 2) = 0;
  Image codes(5, 5, 3);
  EXPECT_EQ(ComputeEdgeScore(5, 5, dot.rows(), codes.rows()), 255);
  // A black pixel at (1, 1) puts 4 of the 9 on the edge; a background pixel
  // off the edge leaves 4 of 8.
  Image corner(5, 5, 255);
  corner.at(1, 1) = 0;
  EXPECT_EQ(ComputeEdgeScore(5, 5, corner.rows(), codes.rows()), 4 * 255 / 9);
  codes.at(3, 3) = 0x80;
  EXPECT_EQ(ComputeEdgeScore(5, 5, corner.rows(), codes.rows()), 4 * 255 / 8);
}

// --- Clean-up -------------------------------------------------------------

TEST(MajoritySmoothTest, FiveOfNineWhiteGiveWhite) {
  Image four(3, 3, {255, 0, 255, 0, 0, 255, 0, 255, 0});
  Image five(3, 3, {255, 0, 255, 0, 255, 255, 0, 255, 0});
  MajoritySmooth(3, 3, four.rows());
  MajoritySmooth(3, 3, five.rows());
  EXPECT_TRUE(four == Image(3, 3, {255, 255, 255, 255, 0, 255, 255, 255, 255}));
  EXPECT_TRUE(five == Image(3, 3, 255));
}

TEST(MajoritySmoothTest, MatchesTheDefinition) {
  for (auto [w, h] : {std::pair{30, 27}, {4, 4}, {2, 5}, {1, 1}}) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    Image image = RandomBinary(w, h, w * 31 + h);
    const Image before = image;
    MajoritySmooth(w, h, image.rows());
    EXPECT_TRUE(image == Map(before, [&](int x, int y) {
                  if (!Interior(before, x, y)) return 255;
                  return ThreeByThreeSum(before, x, y) >= 1152 ? 255 : 0;
                }));
  }
}

TEST(BackgroundTest, MaskAndValueTouchOnlyBackground) {
  const Image codes(4, 1, {0x80 | 5, 5, 0xFF, 127});
  Image masked(4, 1, {1, 2, 3, 4}), valued(4, 1, {1, 2, 3, 4});
  ApplyBackgroundMask(4, 1, masked.rows(), codes.rows());
  ApplyBackgroundValue(4, 1, valued.rows(), codes.rows(), 9);
  EXPECT_TRUE(masked == Image(4, 1, {255, 2, 255, 4}));
  EXPECT_TRUE(valued == Image(4, 1, {9, 2, 9, 4}));
}

}  // namespace
}  // namespace tqe
