#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/integer_math.h"
#include "engine/orientation_field.h"
#include "engine/records.h"
#include "engine/settings.h"
#include "engine/singular_points.h"
#include "tests/engine/filled_image_fixture.h"

namespace tqe {
namespace {

using Image = test_images::FilledImage;

// OrientationCode of an orientation given in degrees (image coordinates).
uint8_t CodeOf(double degrees) {
  double d = std::fmod(degrees, 180.0);
  if (d < 0) d += 180.0;
  const int code = static_cast<int>(std::lround(d / 1.5)) % 120;
  return static_cast<uint8_t>(code);
}

// Orientation field turning by half a turn around (cx, cy): +1/2 (a core) for
// sign 1, -1/2 (a delta) for sign -1.
void DrawHalfTurnField(Image& codes, double cx, double cy, int sign, double scale = 1.0) {
  for (int y = 0; y < codes.height(); ++y) {
    for (int x = 0; x < codes.width(); ++x) {
      const double phi = std::atan2((y + 0.5) * scale - cy, (x + 0.5) * scale - cx);
      codes.at(x, y) = CodeOf(sign * phi * 90.0 / M_PI + 90.0);
    }
  }
}

SingularPointList Candidates(std::initializer_list<std::array<int, 3>> points) {
  SingularPointList list{};
  for (const auto& p : points) {
    const int i = list.count++;
    list.x[i] = static_cast<int16_t>(p[0]);
    list.y[i] = static_cast<int16_t>(p[1]);
    list.direction[i] = -1;
    list.type[i] = static_cast<int8_t>(p[2]);
  }
  return list;
}

TEST(SingularPoints, PoincareIndexOfRings) {
  struct Case {
    std::vector<uint8_t> ring;
    int index;
  };
  const Case cases[] = {
      {{0, 15, 30, 45, 60, 75, 90, 105}, 1},                 // +120 codes: half a turn
      {{105, 90, 75, 60, 45, 30, 15, 0}, -1},                // -120 codes
      {{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110}, 1},
      {{0, 20, 40, 60, 80, 100, 0, 20, 40, 60, 80, 100}, 2},  // +240: a double index
      {{40, 40, 40, 40, 40, 40, 40, 40}, 0},
      {{0, 60, 60, 60, 60, 60, 60, 60}, 0},                  // a step of exactly 60: no index
      {{127, 127, 127, 127, 127, 127, 127, 127}, 0},         // 127 enters like any code
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PoincareIndex(static_cast<int>(c.ring.size()), c.ring.data()), c.index)
        << testing::PrintToString(c.ring);
  }
}

TEST(SingularPoints, DetectFindsCoreAndDeltaBlocks) {
  for (int sign : {1, -1}) {
    SCOPED_TRACE(sign);
    Image blocks(12, 10);
    DrawHalfTurnField(blocks, 6.0, 5.0, sign);  // centre on the corner of blocks (5..6, 4..5)
    SingularPointList candidates{};
    DetectSingularPoints(12, 10, blocks.rows(), candidates);
    ASSERT_GE(candidates.count, 1);
    for (int i = 0; i < candidates.count; ++i) {
      EXPECT_EQ(candidates.type[i], sign);
      EXPECT_EQ(candidates.direction[i], -1);
      EXPECT_GE(candidates.x[i], 5);
      EXPECT_LE(candidates.x[i], 6);
      EXPECT_GE(candidates.y[i], 4);
      EXPECT_LE(candidates.y[i], 5);
    }

    // A 255 block anywhere on the rings disqualifies the block.
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 12; ++x)
        if (std::abs(x - 5.5) < 3 && std::abs(y - 4.5) < 3 && (x + y) % 3 == 0) blocks.at(x, y) = 255;
    DetectSingularPoints(12, 10, blocks.rows(), candidates);
    EXPECT_EQ(candidates.count, 0);
  }

  // Grids too small for the outer ring have no candidates.
  Image small(4, 4);
  SingularPointList candidates{};
  candidates.count = 3;
  DetectSingularPoints(4, 4, small.rows(), candidates);
  EXPECT_EQ(candidates.count, 0);
}

TEST(SingularPoints, LocateGroupsTouchingCandidatesOfOneType) {
  const int w = 160, h = 160;
  Image codes(w, h);
  DrawHalfTurnField(codes, 80.0, 80.0, 1);
  struct Case {
    SingularPointList candidates;
    int located;
    std::vector<int> types;
  };
  Case cases[] = {
      {Candidates({{4, 4, 1}, {5, 5, 1}}), 1, {1}},      // diagonal neighbours: one point
      {Candidates({{4, 4, 1}, {5, 4, -1}}), 0, {}},      // mixed types: dropped
      {Candidates({{3, 4, 1}, {5, 4, 1}}), 2, {1, 1}},   // two blocks apart: two groups
      {Candidates({{3, 4, 1}, {5, 4, 1}, {4, 5, 1}}), 1, {1}},  // linked by a third
      {Candidates({{5, 5, 2}}), 1, {2}},
      {Candidates({}), 0, {}},
  };
  for (Case& c : cases) {
    const int count = c.candidates.count;
    SingularPointList located{};
    LocateSingularPoints(w, h, 16, codes.rows(), c.candidates, located);
    ASSERT_EQ(located.count, c.located) << "from " << count << " candidates";
    for (int i = 0; i < located.count; ++i) {
      EXPECT_EQ(located.type[i], c.types[i]);
      EXPECT_GE(located.direction[i], 0);
      EXPECT_LT(located.direction[i], 360);
    }
    for (int i = 0; i < count; ++i) EXPECT_EQ(c.candidates.type[i], 0);  // consumed
  }
}

TEST(SingularPoints, LocatePlacesTheCoreOnTheTurningPixel) {
  const int w = 160, h = 160;
  Image codes(w, h);
  DrawHalfTurnField(codes, 70.0, 90.0, 1);
  SingularPointList candidates = Candidates({{4, 5, 1}});
  SingularPointList located{};
  LocateSingularPoints(w, h, 16, codes.rows(), candidates, located);
  ASSERT_EQ(located.count, 1);
  EXPECT_NEAR(located.x[0], 70, 2);
  EXPECT_NEAR(located.y[0], 90, 2);
  // A block of 16 pixels plus the 16-pixel second search around it.
  EXPECT_GE(located.x[0], 4 * 16 - 16);
  EXPECT_LE(located.x[0], 4 * 16 + 31);
}

TEST(SingularPoints, InconsistencyAndNearness) {
  Image codes(5, 5, 10);
  EXPECT_EQ(OrientationInconsistency(codes.rows(), 2, 2), 0);
  codes.at(0, 0) = 100;  // folds to 30
  codes.at(4, 4) = 127;  // skipped
  codes.at(1, 0) = 70;   // 60
  EXPECT_EQ(OrientationInconsistency(codes.rows(), 2, 2), 90);
  codes.at(2, 2) = 127;
  EXPECT_EQ(OrientationInconsistency(codes.rows(), 2, 2), 0);

  const SingularPointList list = Candidates({{10, 20, 1}, {30, 40, -1}});
  EXPECT_EQ(IsNearSingularPoint(list, 20, 11, 2), 1);
  EXPECT_EQ(IsNearSingularPoint(list, 21, 11, 2), 0);
  EXPECT_EQ(IsNearSingularPoint(list, 42, 30, 5), 1);
  EXPECT_EQ(IsNearSingularPoint(list, 42, 30, 4), 0);
}

TEST(SingularPoints, DirectionFollowsTheFlow) {
  const int w = 200, h = 200;
  Image codes(w, h, 127);
  // Nothing to follow: every deviation is 60 and the first ring pixel wins.
  EXPECT_EQ(SingularPointDirection(w, h, codes.rows(), 100, 100),
            SegmentDirection(100, 100, 94, 60));
  EXPECT_EQ(SingularPointDirection(w, h, codes.rows(), 5, 5), SegmentDirection(5, 5, -1, -35));

  // Vertical flow below the point only (ridges of a loop's legs): the ray from
  // below runs along them, toward the top of the image: about 90 degrees.
  for (int y = 100; y < h; ++y)
    for (int x = 0; x < w; ++x) codes.at(x, y) = 60 | (x % 2 ? 0x80 : 0);  // bit 7 ignored
  const int direction = SingularPointDirection(w, h, codes.rows(), 100, 100);
  EXPECT_NEAR(direction, 90, 3);
}

// ---------------------------------------------------------------------------
// From grey images to located points

// Grey ridges of period 9 along the level lines of f.
template <typename F>
void DrawLevelLines(Image& grey, F f) {
  for (int y = 0; y < grey.height(); ++y)
    for (int x = 0; x < grey.width(); ++x)
      grey.at(x, y) = static_cast<uint8_t>(128 + 100 * std::cos(2 * M_PI * f(x, y) / 9.0));
}

// Orientation field, block candidates and located points, as the pipeline
// chains them (without its grey-level filters).
SingularPointList FindSingularPoints(Image& grey) {
  ExtractionSettings settings;
  SetDefaultSettings(&settings);
  const int w = grey.width(), h = grey.height();
  int fw, fh, cw, ch;
  GetBlockGridCeil(w, h, &fw, &fh, &cw, &ch, 16);
  Image fine(cw, ch, 127), combined(cw, ch, 127), reliability(cw, ch, 255);
  EstimateBlockOrientationTwoScale(settings, w, h, grey.rows(), cw, ch, 16, fine.rows(),
                                   combined.rows(), reliability.rows());
  CleanBlockMask(settings, cw, ch, fine.rows(), reliability.rows());
  SingularPointList candidates{};
  DetectSingularPoints(fw, fh, fine.rows(), candidates);
  Image codes(w, h);
  EstimatePixelOrientation(settings, w, h, grey.rows(), codes.rows(), 12,
                           settings.pixelOrientationThreshold);
  SingularPointList located{};
  LocateSingularPoints(w, h, 16, codes.rows(), candidates, located);
  return located;
}

TEST(SingularPoints, SyntheticLoopHasOneCore) {
  // Concentric arcs above (cx, cy) continuing as straight legs below it.
  const double cx = 150, cy = 130;
  Image grey(300, 300);
  DrawLevelLines(grey, [&](int x, int y) {
    return y < cy ? std::hypot(x - cx, y - cy) : std::abs(x - cx);
  });
  const SingularPointList points = FindSingularPoints(grey);
  ASSERT_EQ(points.count, 1);
  EXPECT_EQ(points.type[0], 1);
  EXPECT_NEAR(points.x[0], cx, 16);
  EXPECT_NEAR(points.y[0], cy, 16);
  // The core points from the open end of the loop toward its head: upward.
  EXPECT_NEAR(points.direction[0], 90, 20);
}

TEST(SingularPoints, SyntheticDeltaHasOneDelta) {
  // Level lines of r^1.5 cos(1.5 phi): three ridge systems meeting at (cx, cy).
  const double cx = 150, cy = 150;
  Image grey(300, 300);
  DrawLevelLines(grey, [&](int x, int y) {
    const double r = std::hypot(x - cx, y - cy);
    const double phi = std::atan2(y - cy, x - cx);
    return 0.0115 * 9.0 * std::pow(r, 1.5) * std::cos(1.5 * phi);
  });
  const SingularPointList points = FindSingularPoints(grey);
  ASSERT_EQ(points.count, 1);
  EXPECT_EQ(points.type[0], -1);
  EXPECT_NEAR(points.x[0], cx, 16);
  EXPECT_NEAR(points.y[0], cy, 16);
}

TEST(SingularPoints, UniformImageHasNone) {
  Image grey(200, 200, 128);
  EXPECT_EQ(FindSingularPoints(grey).count, 0);
}

// The row form of the nearness test marks the columns the point test accepts.
TEST(SingularPoints, MarkedColumnsMatchThePointTest) {
  SingularPointList points{};
  const int placed[][2] = {{0, 0}, {5, 3}, {-20, 10}, {40, -7}, {63, 40}, {90, 20}, {30, 30}};
  for (const auto& p : placed) {
    points.x[points.count] = static_cast<int16_t>(p[0]);
    points.y[points.count] = static_cast<int16_t>(p[1]);
    ++points.count;
  }
  constexpr int kWidth = 64;
  for (int limit : {-5, 0, 1, 2, 6, 17, 256, 2000}) {
    for (int row = -30; row < 70; ++row) {
      std::vector<uint8_t> near(kWidth, 0);
      MarkColumnsNearSingularPoints(points, row, limit, kWidth, near.data());
      for (int x = 0; x < kWidth; ++x) {
        ASSERT_EQ(near[x], IsNearSingularPoint(points, row, x, limit))
            << "limit " << limit << " at " << x << ", " << row;
      }
    }
  }
}

}  // namespace
}  // namespace tqe
