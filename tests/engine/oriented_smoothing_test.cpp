/*
 * Checks the line filter's table and its smoothing routines against slow, direct models of the
 * same arithmetic. WeightsByRule recomputes the table by counting sample points, ReferenceFilter
 * computes one pixel from that table, and ReferencePass applies it to chosen pixels of a copy, so
 * that repeated, masked, iterated and adaptive smoothing are all modelled as chains of passes.
 * ReferenceWindow supplies the direction sums where the codes are estimated from the image. The
 * routines under test work in place, so the tests compute the expected image first or keep a copy
 * of the input. Images, codes and noise come from fixed seeds, which makes a failure repeatable.
 */
#include "engine/oriented_smoothing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/binarization.h"
#include "engine/orientation_from_sums.h"
#include "engine/oriented_filter_table.h"
#include "tests/engine/random_image_fixture.h"
#include "tests/engine/simd_level_fixture.h"

namespace tqe {
namespace {

using test_images::Image;
using test_images::RandomImage;

// Deterministic pseudo-random bytes.
class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed) {}
  uint32_t Next() {
    // The arithmetic wraps modulo 2^32. With an odd multiplier and an odd increment the lowest bit
    // of the state simply alternates, so Next() drops the low 8 bits before Below() takes a
    // remainder of the rest.
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }
  // n must be positive, as a remainder by 0 is undefined. The result lies in 0..n-1.
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }

 private:
  uint32_t state_;
};

// Codes 0..119 and 127, some with the background bit set.
Image RandomCodes(int width, int height, uint32_t seed) {
  Image codes(width, height);
  Random random(seed);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The ten picks 120..129 all become 127, so about one pixel in 13 has no direction, and the
      // codes 120..126 do not occur. The background bit is drawn separately, for about one pixel
      // in four.
      const int pick = random.Below(130);
      const int code = pick < 120 ? pick : 127;
      codes.at(x, y) = static_cast<uint8_t>(code | (random.Below(4) == 0 ? 0x80 : 0));
    }
  }
  return codes;
}

ExtractionSettings DefaultSettings() {
  ExtractionSettings settings;
  SetDefaultSettings(&settings);
  return settings;
}

// The filtered value of (x, y) straight from the definition, reading src.
uint8_t ReferenceFilter(const Image& src, int x, int y, int code) {
  // Both totals grow together: a tap outside the image adds neither value nor weight, so the
  // division is by the weight that really took part. The pixel itself lies inside the image, which
  // keeps the divisor above zero.
  int64_t sum = 0, weight = 0;
  auto add = [&](int px, int py, int w) {
    if (px < 0 || py < 0 || px >= src.width() || py >= src.height()) return;
    sum += int64_t{w} * src.at(px, py);
    weight += w;
  };
  // The code must come without its background bit, and be 127 or have a row in the table. With 127
  // the result is the plain mean of the 3 x 3 block, or of the 4 or 6 pixels of it that remain at
  // a corner or an edge of a larger image.
  if (code == 127) {
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) add(x + dx, y + dy, 1);
    }
  } else {
    add(x, y, OrientedFilterTable.centreWeight[code]);
    for (int k = 0; k < OrientedFilterTable.tapCount[code]; ++k) {
      const int dy = OrientedFilterTable.tapRow[code][k];
      const int dx = OrientedFilterTable.tapColumn[code][k];
      // The table stores one tap of each opposite pair, and its mirror image has the same weight.
      // The two are tested against the border separately, so at the left edge the right half of
      // the line still counts.
      add(x - dx, y - dy, OrientedFilterTable.tapWeight[code][k]);
      add(x + dx, y + dy, OrientedFilterTable.tapWeight[code][k]);
    }
  }
  // The division truncates, and the routines have to match that exactly: a mean of 254.9 gives
  // 254.
  return static_cast<uint8_t>(sum / weight);
}

// One pass over the pixels where select(x, y) holds, codes given per pixel.
Image ReferencePass(const Image& src, const std::function<int(int, int)>& code,
                    const std::function<bool(int, int)>& select) {
  // Results go to a copy while src stays as it was, so a pixel does not see neighbours already
  // filtered in the same pass. Pixels that are not selected keep their value but are still read by
  // their neighbours.
  Image out = src;
  for (int y = 0; y < src.height(); ++y) {
    for (int x = 0; x < src.width(); ++x) {
      if (select(x, y)) out.at(x, y) = ReferenceFilter(src, x, y, code(x, y));
    }
  }
  return out;
}

// Masking with 0x7F removes the background bit, so background pixels are filtered here like the
// others.
Image ReferenceSmooth(const Image& src, const Image& codes) {
  return ReferencePass(
      src, [&](int x, int y) { return codes.at(x, y) & 0x7F; }, [](int, int) { return true; });
}

// Directional window values of (x, y) summed directly over the window.
struct WindowValues {
  int32_t s0 = 0, s30 = 0, s60 = 0, s90 = 0;
};

WindowValues ReferenceWindow(const Image& g, int x, int y, int r) {
  int32_t s0 = 0, s30 = 0, s60 = 0, s90 = 0;
  // The window is cut to 1..size-2 in both directions because d reads the neighbours one step
  // away. An image with fewer than 3 rows or columns leaves no pixel to sum, and the four values
  // stay 0.
  for (int qy = std::max(1, y - r); qy <= std::min(g.height() - 2, y + r); ++qy) {
    for (int qx = std::max(1, x - r); qx <= std::min(g.width() - 2, x + r); ++qx) {
      const int v = g.at(qx, qy);
      auto d = [&](int dx, int dy) { return std::abs(v - g.at(qx + dx, qy + dy)); };
      // The names follow the codes, in steps of 1.5 degrees with y growing downwards: s60 compares
      // vertical neighbours, and s30 those up-left and down-right, the axis of code 30's tap (-3,
      // -3). A sum is small when the image changes little along its direction.
      s0 += d(-1, 0) + d(1, 0);
      s30 += d(-1, -1) + d(1, 1);
      s60 += d(0, -1) + d(0, 1);
      s90 += d(1, -1) + d(-1, 1);
    }
  }
  // Diagonal neighbours are about 1.41 pixels apart, and 71/100 is close to the inverse of that.
  // The multiplication must come before the truncating division: a sum of 101 gives 7171 / 100 =
  // 71, while 71 / 100 taken first would be 0.
  return {s0, static_cast<int32_t>(int64_t{s30} * 71 / 100), s60,
          static_cast<int32_t>(int64_t{s90} * 71 / 100)};
}

// --- The filter table ------------------------------------------------------

// The weights of one code by the sampling rule: 112211 points along the
// 11-by-1 rectangle, each counted at the offset it rounds to (halves away from
// zero); keyed by (dy, dx).
std::map<std::pair<int, int>, int> WeightsByRule(int code) {
  // One code is 1.5 degrees, so code 40 is 60 degrees and the 120 codes cover half a turn, which
  // is enough for a line without a sense of direction.
  const double t = 1.5 * code * std::acos(-1.0) / 180.0;
  const double c = std::cos(t), s = std::sin(t);
  auto round = [](double v) {
    // Exact halves come out of the floating-point product a hair off; no
    // inexact sample lies within 1e-9 of a half.
    const int r = static_cast<int>(std::floor(std::fabs(v) + 0.5 + 1e-9));
    // Rounding the magnitude and then restoring the sign treats both sides alike: 0.5 becomes 1
    // and -0.5 becomes -1. Opposite sample points therefore land on opposite offsets, and the
    // weights are symmetric about the centre.
    return v < 0 ? -r : r;
  };
  std::map<std::pair<int, int>, int> weights;
  // Samples lie 1/101 pixel apart: 1111 along the line make 11 pixels and 101 across it make one,
  // together 1111 * 101 = 112211 points. The ranges are symmetric about 0, so the rectangle is
  // centred on the pixel.
  for (int k = -555; k <= 555; ++k) {
    for (int m = -50; m <= 50; ++m) {
      const int dx = round((k * c - m * s) / 101.0);
      const int dy = round((k * s + m * c) / 101.0);
      ++weights[{dy, dx}];
    }
  }
  return weights;
}

TEST(OrientedFilterTableTest, FollowsTheSamplingRuleWithFourStoredExceptions) {
  for (int code = 0; code < kOrientationCodeCount; ++code) {
    SCOPED_TRACE(code);
    std::map<std::pair<int, int>, int> expected = WeightsByRule(code);
    // These entries replace the counts of the sampling rule. The total is checked for these codes
    // too, so the two weights on one side must keep their sum, 7150 + 3835 = 10985, and a change
    // to one has to be balanced by the other.
    if (code == 12 || code == 108) {
      expected[{0, -1}] = expected[{0, 1}] = 7150;
      expected[{0, -2}] = expected[{0, 2}] = 3835;
    }
    if (code == 48 || code == 72) {
      expected[{-1, 0}] = expected[{1, 0}] = 7150;
      expected[{-2, 0}] = expected[{2, 0}] = 3835;
    }
    // The inner parentheses are needed because the preprocessor would otherwise split the macro's
    // arguments at the comma inside the braces.
    EXPECT_EQ(OrientedFilterTable.centreWeight[code], (expected[{0, 0}]));
    std::vector<std::pair<std::pair<int, int>, int>> taps;
    // The map iterates by row offset and then by column offset, and the slots of the table must
    // have this same order. The condition keeps the rows above the pixel and the part of its own
    // row to the left, which is one tap of each mirrored pair.
    for (const auto& [offset, weight] : expected) {
      const auto [dy, dx] = offset;
      if (dy < 0 || (dy == 0 && dx < 0)) taps.push_back({offset, weight});
    }
    ASSERT_EQ(OrientedFilterTable.tapCount[code], static_cast<int>(taps.size()));
    int total = OrientedFilterTable.centreWeight[code];
    for (int k = 0; k < kTapSlots; ++k) {
      const int dy = OrientedFilterTable.tapRow[code][k];
      const int dx = OrientedFilterTable.tapColumn[code][k];
      const int w = OrientedFilterTable.tapWeight[code][k];
      // Unused slots must hold zeros. The OR of the three values is 0 only if each of them is.
      if (k >= static_cast<int>(taps.size())) {
        EXPECT_EQ(dy | dx | w, 0) << "slot " << k;
        continue;
      }
      EXPECT_EQ(std::make_pair(std::make_pair(dy, dx), w), taps[k]) << "slot " << k;
      EXPECT_EQ((expected[{-dy, -dx}]), w) << "mirror of slot " << k;
      // A stored weight counts twice, for the tap and for its mirror image, while the centre
      // counts once.
      total += 2 * w;
    }
    EXPECT_EQ(total, kOrientedFilterWeight);
  }
}

TEST(OrientedFilterTableTest, TellingRows) {
  // These literal values do not depend on WeightsByRule, so a mistake in that function cannot hide
  // here. Code 1 adds up as 10139 + 2 * 51036 = 112211, where 51036 is the sum of the twelve
  // weights below.
  EXPECT_EQ(OrientedFilterTable.centreWeight[1], 10139);
  const int code1[12][3] = {{-1, -5, 1317}, {-1, -4, 1071}, {-1, -3, 803}, {-1, -2, 533},
                            {-1, -1, 270},  {-1, 0, 32},    {0, -6, 24},   {0, -5, 8848},
                            {0, -4, 9133},  {0, -3, 9400},  {0, -2, 9671}, {0, -1, 9934}};
  ASSERT_EQ(OrientedFilterTable.tapCount[1], 12);
  for (int k = 0; k < 12; ++k) {
    EXPECT_EQ(OrientedFilterTable.tapRow[1][k], code1[k][0]);
    EXPECT_EQ(OrientedFilterTable.tapColumn[1][k], code1[k][1]);
    EXPECT_EQ(OrientedFilterTable.tapWeight[1][k], code1[k][2]);
  }
  EXPECT_EQ(OrientedFilterTable.centreWeight[30], 9343);
  EXPECT_EQ(OrientedFilterTable.tapWeight[30][3], 9242);  // tap (-3, -3)
  // The codes of each list are reflections of one another: 23 gives 60 - 23 = 37, 120 - 37 = 83
  // and 120 - 23 = 97, and 7 gives 53, 67 and 113 in the same way.
  for (int code : {23, 37, 83, 97}) EXPECT_EQ(OrientedFilterTable.tapCount[code], 15);
  for (int code : {7, 53, 67, 113}) EXPECT_EQ(OrientedFilterTable.tapCount[code], 11);
}

// --- One pass ----------------------------------------------------------------

TEST(SmoothAlongRidgesTest, HandComputedPixels) {
  Image image = RandomImage(40, 36, 7);
  const Image before = image;
  Image codes(40, 36, 127);
  codes.at(20, 18) = 0;
  codes.at(10, 12) = 60;
  codes.at(0, 5) = 0;
  SmoothAlongRidges(40, 36, image.rows(), codes.rows());

  auto mean = [&](std::initializer_list<std::pair<int, int>> pixels) {
    int sum = 0;
    for (auto [x, y] : pixels) sum += before.at(x, y);
    return sum / static_cast<int>(pixels.size());
  };
  int row = 0, column = 0;
  // At code 0 each of the eleven offsets -5..5 collects 101 * 101 = 10201 samples, and code 60
  // does the same down the column. Equal weights make the filter a plain mean, which can be
  // computed here without the table.
  for (int d = -5; d <= 5; ++d) {
    row += before.at(20 + d, 18);
    column += before.at(10, 12 + d);
  }
  EXPECT_EQ(image.at(20, 18), row / 11);     // code 0: the row through the pixel
  EXPECT_EQ(image.at(10, 12), column / 11);  // code 60: the column
  // At x = 0 the five taps to the left fall outside the image, so six pixels are summed and the
  // divisor is 6 instead of 11.
  int rightOnly = 0;
  for (int d = 0; d <= 5; ++d) rightOnly += before.at(d, 5);
  EXPECT_EQ(image.at(0, 5), rightOnly / 6);  // code 0 at x = 0
  EXPECT_EQ(image.at(0, 0), mean({{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
  EXPECT_EQ(image.at(39, 20), mean({{38, 19}, {39, 19}, {38, 20}, {39, 20}, {38, 21}, {39, 21}}));
  EXPECT_EQ(image.at(5, 5),
            mean({{4, 4}, {5, 4}, {6, 4}, {4, 5}, {5, 5}, {6, 5}, {4, 6}, {5, 6}, {6, 6}}));
}

TEST(SmoothAlongRidgesTest, MatchesTheDefinitionEverywhere) {
  // Sizes below, at and above the 13 rows and columns of the filter's reach.
  for (auto [w, h] : {std::pair{37, 41}, {13, 13}, {12, 20}, {5, 3}, {1, 1}, {64, 34}}) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    Image image = RandomImage(w, h, w * 100 + h);
    const Image codes = RandomCodes(w, h, w + h);
    // The reference has to be computed before the next call, which overwrites the image.
    const Image expected = ReferenceSmooth(image, codes);
    SmoothAlongRidges(w, h, image.rows(), codes.rows());
    EXPECT_TRUE(image == expected);
  }
}

// Plain parts are copied where the filter's whole reach is plain. A plain
// image of 255 with one pixel of 0 at every column (near the top border and in
// the middle), and a textured patch touching each border of a plain canvas:
// every pixel whose taps reach the odd pixels must still be filtered, at every
// level, also through the mask of the adaptive passes.
TEST(SmoothAlongRidgesTest, PlainReachesOnlyAreCopied) {
  const int w = 72, h = 40;
  std::vector<std::pair<std::string, Image>> images;
  for (int y : {3, 20}) {
    for (int x = 0; x < w; ++x) {
      Image image(w, h, 255);
      // Black on white shows even the lightest tap, because the division truncates. For code 1 the
      // tap six columns away weighs 24 of 112211, so the result is 255 * 112187 / 112211 = 254.9,
      // stored as 254; a pixel wrongly copied would still be 255.
      image.at(x, y) = 0;
      images.emplace_back("odd pixel at " + std::to_string(x) + "," + std::to_string(y), image);
    }
  }
  const Image patch = RandomImage(24, 14, 5);
  // The four places touch the left, right, top and bottom border in turn, and leave plain canvas
  // on the other sides.
  const std::pair<int, int> corners[] = {{0, 13}, {w - 24, 13}, {24, 0}, {24, h - 14}};
  for (auto [px, py] : corners) {
    Image image(w, h, 200);
    for (int y = 0; y < 14; ++y) {
      for (int x = 0; x < 24; ++x) image.at(px + x, py + y) = patch.at(x, y);
    }
    images.emplace_back("patch at " + std::to_string(px) + "," + std::to_string(py), image);
  }
  // Random codes, and one code everywhere for each way the reach is 6: a
  // tap 6 columns or 6 rows away.
  std::vector<Image> codeImages = {RandomCodes(w, h, 17)};
  for (bool rows : {false, true}) {
    for (int c = 0; c < kOrientationCodeCount; ++c) {
      const auto& t = OrientedFilterTable;
      const auto* offsets = rows ? t.tapRow[c] : t.tapColumn[c];
      // The first code with such a tap is taken. For columns that is code 1 with its tap (0, -6),
      // as code 0 reaches only 5 columns.
      if (std::any_of(offsets, offsets + t.tapCount[c], [](int d) { return d == -6; })) {
        codeImages.emplace_back(w, h, static_cast<uint8_t>(c));
        break;
      }
    }
  }
  // Random codes plus one image for each direction of reach; a smaller number means that no code
  // with an offset of -6 was found.
  ASSERT_EQ(codeImages.size(), 3u);
  Image counts(w, h);
  for (int y = 0; y < h; ++y) {
    // One pixel in five along a row gets a count of 1, so a single selective pass over the
    // original is the expected result, with filtered and untouched pixels side by side.
    for (int x = 0; x < w; ++x) counts.at(x, y) = (x * 7 + y * 3) % 5 == 0 ? 1 : 0;
  }
  for (const Image& codes : codeImages) {
    for (const auto& [name, original] : images) {
      const Image expected = ReferenceSmooth(original, codes);
      const Image expectedSelected = ReferencePass(
          original, [&](int x, int y) { return codes.at(x, y) & 0x7F; },
          [&](int x, int y) { return counts.at(x, y) != 0; });
      for (SimdLevel level : {SimdLevel::kScalar, SimdLevel::kSse2, SimdLevel::kAvx2}) {
        const AtSimdLevel at(level);
        Image image = original;
        SmoothAlongRidges(w, h, image.rows(), codes.rows());
        ASSERT_TRUE(image == expected) << name << ", level " << static_cast<int>(level);
        image = original;
        // The adaptive routine leaves the low three bits of the counts at 0, so each run needs a
        // fresh copy.
        Image passes = counts;
        SmoothAlongRidgesAdaptive(w, h, image.rows(), codes.rows(), passes.rows());
        ASSERT_TRUE(image == expectedSelected) << name << ", level " << static_cast<int>(level);
      }
    }
  }
}

TEST(SmoothAlongRidgesTest, CodesWithoutATableRowActLikeNoOrientation) {
  // Codes 120..126 do not occur; should one slip through, it must not reach
  // beyond the table.
  const Image original = RandomImage(20, 18, 9);
  Image undefined = original, unknown = original;
  SmoothAlongRidges(20, 18, undefined.rows(), Image(20, 18, 127).rows());
  // Code 123 also carries the background bit, which must not change the outcome. The temporary
  // code image lives until the end of the full expression, and so for the whole call.
  SmoothAlongRidges(20, 18, unknown.rows(), Image(20, 18, 0x80 | 123).rows());
  EXPECT_TRUE(unknown == undefined);
}

TEST(SmoothAlongRidgesTest, UniformImageStaysUnchangedUnderEveryRoutine) {
  const int w = 40, h = 36;
  Image image(w, h, 93);
  const Image uniform = image;
  Image codes = RandomCodes(w, h, 3);
  Image mask = RandomImage(w, h, 4);
  // The low three bits of 0x35 are 5, so the adaptive routine really runs passes here. On a
  // uniform image the sum is 93 times the weight used, and the division gives 93 exactly, also
  // where taps are cut off at the border.
  Image counts(w, h, 0x35);
  const ExtractionSettings settings = DefaultSettings();
  SmoothAlongRidges(w, h, image.rows(), codes.rows());
  SmoothAlongRidgesRepeated(w, h, image.rows(), codes.rows(), 3);
  SmoothAlongRidgesMasked(w, h, image.rows(), codes.rows(), mask.rows(), 2);
  SmoothAlongRidgesIterated(settings, w, h, image.rows(), 12);
  SmoothAlongRidgesAdaptive(w, h, image.rows(), codes.rows(), counts.rows());
  EXPECT_TRUE(image == uniform);
}

TEST(SmoothAlongRidgesTest, RepeatedAndMaskedPasses) {
  const int w = 30, h = 28;
  const Image original = RandomImage(w, h, 11);
  const Image codes = RandomCodes(w, h, 12);
  Image mask = RandomImage(w, h, 13);
  for (int y = 0; y < h; ++y) {
    // About half of the mask becomes 0 and the rest keeps varied values from 128 up, which checks
    // that a pixel is selected by being nonzero and not by one particular value.
    for (int x = 0; x < w; ++x) mask.at(x, y) = mask.at(x, y) < 128 ? 0 : mask.at(x, y);
  }

  Image repeated = original;
  SmoothAlongRidgesRepeated(w, h, repeated.rows(), codes.rows(), 3);
  Image expected = original;
  // A pass reads the complete output of the one before it, with the same codes throughout.
  for (int pass = 0; pass < 3; ++pass) expected = ReferenceSmooth(expected, codes);
  EXPECT_TRUE(repeated == expected);

  Image none = original;
  SmoothAlongRidgesRepeated(w, h, none.rows(), codes.rows(), 0);
  EXPECT_TRUE(none == original);

  // The mask is input only, unlike the counts of the adaptive routine, so it is compared with this
  // copy afterwards.
  const Image maskBefore = mask;
  Image masked = original;
  SmoothAlongRidgesMasked(w, h, masked.rows(), codes.rows(), mask.rows(), 2);
  expected = original;
  for (int pass = 0; pass < 2; ++pass) {
    expected = ReferencePass(
        expected, [&](int x, int y) { return codes.at(x, y) & 0x7F; },
        [&](int x, int y) { return mask.at(x, y) != 0; });
  }
  EXPECT_TRUE(masked == expected);
  EXPECT_TRUE(mask == maskBefore);
}

// --- Estimated orientation -----------------------------------------------

TEST(SmoothAlongRidgesIteratedTest, FiltersWithCodesEstimatedAfreshEachPass) {
  const int w = 40, h = 38;
  for (int r : {12, 5, 2}) {  // 2: a window smaller than the filter's reach
    SCOPED_TRACE(r);
    Image image = RandomImage(w, h, 21 + r);
    ExtractionSettings settings = DefaultSettings();
    settings.iteratedSmoothingPasses = 2;
    Image expected = image;
    for (int pass = 0; pass < 2; ++pass) {
      // Codes and filter values must come from the same image, the one before this pass. Codes
      // kept from the first pass would give a different second pass wherever smoothing has shifted
      // the estimated direction.
      const Image src = expected;
      expected = ReferencePass(
          src,
          [&](int x, int y) {
            const WindowValues v = ReferenceWindow(src, x, y, r);
            return OrientationCodeFromSums(v.s0, v.s30, v.s60, v.s90);
          },
          [](int, int) { return true; });
    }
    SmoothAlongRidgesIterated(settings, w, h, image.rows(), r);
    EXPECT_TRUE(image == expected);
  }
}

TEST(SmoothAlongRidgesIteratedTest, ZeroPassesLeaveTheImage) {
  Image image = RandomImage(36, 36, 5);
  const Image before = image;
  ExtractionSettings settings = DefaultSettings();
  settings.iteratedSmoothingPasses = 0;
  SmoothAlongRidgesIterated(settings, 36, 36, image.rows(), 12);
  EXPECT_TRUE(image == before);
}

TEST(SmoothingPassCountTest, CountsByReliability) {
  ExtractionSettings settings = DefaultSettings();  // high 30, low 20, base 0, gain 4
  // A larger reliability value means a less certain direction, so the count rises with it. These
  // counts are (reliability - 20) * 4 / 10 rounded to the nearest whole number: 21 gives 0.4 and
  // thus 0, 22 gives 0.8 and thus 1. From 30 upwards the count stays at 4.
  const int defaults[][2] = {{0, 0},  {21, 0}, {22, 1}, {23, 1}, {24, 2}, {26, 2},
                             {27, 3}, {28, 3}, {29, 4}, {30, 4}, {255, 4}};
  for (auto [reliability, count] : defaults) {
    EXPECT_EQ(SmoothingPassCount(settings, reliability), count) << reliability;
  }
  // An odd range: high 25, low 20 (half a step is 2), gain 2.
  settings.passReliabilityHigh = 25;
  settings.smoothingPassGain = 2;
  const int odd[][2] = {{20, 0}, {21, 1}, {23, 1}, {24, 2}, {255, 2}};
  for (auto [reliability, count] : odd) {
    EXPECT_EQ(SmoothingPassCount(settings, reliability), count) << reliability;
  }
  // Out of the settings' limits: an empty range ends, counts stay in 3 bits.
  settings.passReliabilityHigh = 20;
  settings.smoothingPassBase = 2;
  // With high equal to low there is no range to divide by, and the result is the base alone.
  EXPECT_EQ(SmoothingPassCount(settings, 255), 2);
  settings.passReliabilityHigh = 21;
  settings.smoothingPassGain = 7;
  // Base 2 plus gain 7 would be 9, which is held to 7, the largest count that three bits can
  // store.
  EXPECT_EQ(SmoothingPassCount(settings, 255), 7);
}

TEST(EstimateSmoothingPassesTest, CodesAndCountsFromTheImage) {
  const int w = 44, h = 40, r = 12;
  const Image image = RandomImage(w, h, 31);
  SingularPointList points{};
  points.count = 1;
  points.x[0] = 20;
  points.y[0] = 15;
  // {high, low, base, gain}: the defaults first, then rising, falling, empty
  // and clamped counts over the reliabilities of the image.
  const int passSettings[][4] = {
      {30, 20, 0, 4}, {12, 0, 1, 3}, {255, 0, 0, 7}, {8, 2, 0, 40},
      {1, 0, 3, -2},  {5, 5, 2, 4},  {40, 0, 5, 9},  {10, 3, -3, 20},
  };
  for (const auto& p : passSettings) {
    SCOPED_TRACE(::testing::Message() << p[0] << " " << p[1] << " " << p[2] << " " << p[3]);
    ExtractionSettings settings = DefaultSettings();
    settings.passReliabilityHigh = p[0];
    settings.passReliabilityLow = p[1];
    settings.smoothingPassBase = p[2];
    settings.smoothingPassGain = p[3];
    // Codes and counts start with random contents because both are partly input: the background
    // bit of a code and the upper five bits of a count have to survive the call.
    Image codes = RandomCodes(w, h, 32);
    const Image oldCodes = codes;
    Image counts = RandomImage(w, h, 33);
    const Image oldCounts = counts;
    const Image imageBefore = image;
    EstimateSmoothingPasses(settings, w, h, image.rows(), codes.rows(), counts.rows(), points, r);

    EXPECT_TRUE(image == imageBefore);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        SCOPED_TRACE(::testing::Message() << x << "," << y);
        const WindowValues v = ReferenceWindow(image, x, y, r);
        // A threshold of 0 means no contrast test, so even weak differences yield a direction.
        const OrientationEstimate e = OrientationFromSums(v.s0, v.s30, v.s60, v.s90, 0, 625);
        const bool background = oldCodes.at(x, y) & 0x80;
        ASSERT_EQ(codes.at(x, y), e.code | (oldCodes.at(x, y) & 0x80));
        const int dx = x - 20, dy = y - 15;
        const bool nearPoint = dx * dx + dy * dy < 9;
        // Background pixels and those near the singular point get no passes, although their codes
        // are still estimated. The expected count comes from SmoothingPassCount, so this test
        // covers how it is applied and not the formula itself.
        const int count =
            background || nearPoint ? 0 : SmoothingPassCount(settings, e.reliability);
        ASSERT_EQ(counts.at(x, y), (oldCounts.at(x, y) & 0xF8) | count);
      }
    }
  }
}

TEST(EstimateSmoothingPassesTest, UniformImageAndSingularPointDistance) {
  const int w = 36, h = 36;
  const Image image(w, h, 140);
  Image codes(w, h, 5);
  codes.at(3, 3) = 0x80 | 17;
  Image counts(w, h, 0);
  SingularPointList points{};
  points.count = 1;
  points.x[0] = 20;
  points.y[0] = 20;
  EstimateSmoothingPasses(DefaultSettings(), w, h, image.rows(), codes.rows(), counts.rows(),
                          points, 12);
  EXPECT_EQ(codes.at(10, 10), 127);
  // The old code 17 is replaced while the background bit stays.
  EXPECT_EQ(codes.at(3, 3), 0x80 | 127);
  EXPECT_EQ(counts.at(3, 3), 0);    // background
  EXPECT_EQ(counts.at(10, 10), 4);  // unreliable: the most passes
  EXPECT_EQ(counts.at(22, 22), 0);  // squared distance 8
  EXPECT_EQ(counts.at(23, 20), 4);  // squared distance 9
  EXPECT_EQ(counts.at(20, 20), 0);
}

TEST(EstimateSmoothingPassesTest, StripesGiveTheirDirection) {
  const int w = 48, h = 48;
  Image vertical(w, h), horizontal(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Stripes three pixels wide do not change from row to row, so the sum over vertical
      // neighbours is 0 and the estimate is code 60. The horizontal stripes make the sum along the
      // row 0, which gives code 0.
      vertical.at(x, y) = (x / 3) % 2 ? 200 : 50;
      horizontal.at(x, y) = (y / 3) % 2 ? 200 : 50;
    }
  }
  Image codes(w, h), counts(w, h);
  const SingularPointList none{};
  EstimateSmoothingPasses(DefaultSettings(), w, h, vertical.rows(), codes.rows(), counts.rows(),
                          none, 12);
  EXPECT_EQ(codes.at(24, 24), 60);
  EXPECT_EQ(counts.at(24, 24), 0);  // a clear direction needs no further pass
  EstimateSmoothingPasses(DefaultSettings(), w, h, horizontal.rows(), codes.rows(), counts.rows(),
                          none, 12);
  EXPECT_EQ(codes.at(24, 24), 0);
}

TEST(SmoothAlongRidgesAdaptiveTest, FiltersEachPixelAsOftenAsItsCount) {
  const int w = 32, h = 30;
  Image image = RandomImage(w, h, 41);
  const Image codes = RandomCodes(w, h, 42);
  Image counts = RandomImage(w, h, 43);  // low three bits 0..7, upper bits the caller's
  const Image oldCounts = counts;
  Image expected = image;
  // Seven passes cover the largest count of three bits. A pixel with count 5 is filtered in passes
  // 0 to 4 and then keeps its value, while neighbours with passes left go on reading it.
  for (int pass = 0; pass < 7; ++pass) {
    expected = ReferencePass(
        expected, [&](int x, int y) { return codes.at(x, y) & 0x7F; },
        [&](int x, int y) { return (oldCounts.at(x, y) & 7) > pass; });
  }
  SmoothAlongRidgesAdaptive(w, h, image.rows(), codes.rows(), counts.rows());
  EXPECT_TRUE(image == expected);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) ASSERT_EQ(counts.at(x, y), oldCounts.at(x, y) & 0xF8);
  }
}

TEST(SmoothAlongRidgesAdaptiveTest, ZeroCountsChangeNothing) {
  Image image = RandomImage(36, 36, 51);
  const Image before = image;
  const Image codes = RandomCodes(36, 36, 52);
  // The upper five bits are set and the count itself is 0, so a routine that took the whole byte
  // as its count would change the image.
  Image counts(36, 36, 0xF8);
  SmoothAlongRidgesAdaptive(36, 36, image.rows(), codes.rows(), counts.rows());
  EXPECT_TRUE(image == before);
}

// --- A noisy ridge pattern -------------------------------------------------

// Ridges of period 9 pixels running along code 40 (60 degrees), grey 128 +- 60,
// with uniform noise of +-noise added.
Image RidgePattern(int width, int height, int noise, uint32_t seed) {
  const double t = 60.0 * std::acos(-1.0) / 180.0;
  // The vector (nx, ny) is the unit normal of the ridges, so x * nx + y * ny is the distance
  // across them. It stays constant along a ridge, and the grey value with it.
  const double nx = -std::sin(t), ny = std::cos(t);  // across the ridges
  Random random(seed);
  Image image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double phase = 2 * std::acos(-1.0) * (x * nx + y * ny) / 9.0;
      // With noise 70, Below(141) - 70 gives -70..70. The sum can then reach 128 + 60 + 70 = 258
      // or 128 - 60 - 70 = -2, which is why it is clamped before it is stored in a byte.
      const int v = static_cast<int>(std::lround(128 + 60 * std::cos(phase))) +
                    (noise ? random.Below(2 * noise + 1) - noise : 0);
      image.at(x, y) = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
  }
  return image;
}

// Mean absolute difference of pixel pairs (x, y), (x + dx, y + dy) inside a
// central region.
double MeanStep(const Image& image, int dx, int dy) {
  double sum = 0;
  int n = 0;
  // The margin of 12 keeps the second pixel of a pair inside the image for steps of up to 12, and
  // leaves out pixels whose filter taps are cut off at the border. The image must be larger than
  // 24 in both directions, or n stays 0.
  for (int y = 12; y < image.height() - 12; ++y) {
    for (int x = 12; x < image.width() - 12; ++x) {
      sum += std::abs(image.at(x, y) - image.at(x + dx, y + dy));
      ++n;
    }
  }
  return sum / n;
}

// Number of ridge runs (0 pixels) along row y between x0 and x1.
int RidgeRuns(const Image& binary, int y, int x0, int x1) {
  int runs = 0;
  for (int x = x0; x < x1; ++x) {
    // A run is counted at its first pixel. The test for x0 comes first, so the pixel left of the
    // range is not read, and a run already under way at x0 counts once.
    if (binary.at(x, y) == 0 && (x == x0 || binary.at(x - 1, y) != 0)) ++runs;
  }
  return runs;
}

TEST(NoisyRidgePatternTest, SmoothingKeepsRidgesAndRemovesNoiseAlongThem) {
  const int w = 120, h = 100;
  const Image clean = RidgePattern(w, h, 0, 1);
  Image image = RidgePattern(w, h, 70, 2);
  const Image codes(w, h, 40);
  // Along code 40 the ridge runs one pixel right per two down (tan 60 ~ 1.7);
  // across it the step (2, -1) crosses the ridges.
  const double alongBefore = MeanStep(image, 1, 2), acrossBefore = MeanStep(image, 2, -1);
  SmoothAlongRidges(w, h, image.rows(), codes.rows());
  const double alongAfter = MeanStep(image, 1, 2), acrossAfter = MeanStep(image, 2, -1);
  const double cleanAcross = MeanStep(clean, 2, -1);
  EXPECT_LT(alongAfter, alongBefore * 0.5);
  // Across the ridges the step keeps the ridge signal of the clean pattern.
  EXPECT_GT(acrossAfter / acrossBefore, alongAfter / alongBefore);
  EXPECT_GT(acrossAfter, cleanAcross * 0.8);

  // The binarised image shows the clean pattern's ridges along a scan line.
  Image cleanBinary = clean;
  BinarizeLocalMean(w, h, cleanBinary.rows(), 5);
  // The same seed rebuilds the noisy input, because image has already been smoothed in place.
  Image noisyBinary = RidgePattern(w, h, 70, 2);
  BinarizeLocalMean(w, h, noisyBinary.rows(), 5);
  BinarizeLocalMean(w, h, image.rows(), 5);
  for (int y : {30, 50, 70}) {
    const int expected = RidgeRuns(cleanBinary, y, 10, w - 10);
    // Along a row the ridges are 9 / sin 60 = 10.4 pixels apart, so the 100 pixels scanned hold
    // nine or ten of them. This lower limit keeps the comparison below from passing on an empty
    // pattern with 0 runs on both sides.
    EXPECT_GT(expected, 8);
    EXPECT_EQ(RidgeRuns(image, y, 10, w - 10), expected) << y;
    EXPECT_GT(RidgeRuns(noisyBinary, y, 10, w - 10), expected) << y;  // without smoothing
  }
}

}  // namespace
}  // namespace tqe
