#include "engine/integer_math.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>

namespace tqe {
namespace {

constexpr double kPi = 3.14159265358979323846;

int RoundedDegrees(double radians) {
  return static_cast<int>(std::floor(radians * 180.0 / kPi + 0.5));
}

TEST(IntegerTables, MatchTheirRules) {
  for (int dy = 0; dy < 50; ++dy)
    for (int dx = 0; dx < 50; ++dx) {
      const int expected = dx == 0 ? 90 : RoundedDegrees(std::atan(double(dy) / dx));
      ASSERT_EQ(AtanTable50x50[dy * 50 + dx], expected) << "dx " << dx << " dy " << dy;
    }
  for (int i = 0; i <= 1024; ++i)
    ASSERT_EQ(AtanTable1024[i], RoundedDegrees(std::atan(i / 1024.0))) << i;
  for (int i = 0; i < 4096; ++i) {
    const int r = IsqrtTable4096[i];
    ASSERT_TRUE(r * r <= i && (r + 1) * (r + 1) > i) << i;
  }
  for (int n = 0; n <= 1024; ++n) ASSERT_EQ(SquareTable[n], n * n);
  EXPECT_EQ(AtanTable50x50[0], 90);
  EXPECT_EQ(AtanTable50x50[15 * 50 + 25], 31);
  EXPECT_EQ(AtanTable1024[0], 0);
  EXPECT_EQ(AtanTable1024[1024], 45);
}

struct SegmentCase {
  int x1, y1, x2, y2, expected;
};

TEST(SegmentDirection, AxesSignsAndHalving) {
  const SegmentCase cases[] = {
      {0, 0, 10, 0, 180},    // from (10, 0) toward the origin: left
      {10, 0, 0, 0, 0},      // right
      {0, 0, 0, 10, 90},     // from (0, 10) up toward the origin
      {0, 10, 0, 0, 270},    // down
      {5, 5, 5, 5, 270},     // equal points
      {10, 0, 0, 10, 45},    // up and right
      {0, 0, 10, 10, 135},   // up and left
      {0, 10, 10, 0, 225},   // down and left
      {10, 10, 0, 0, 315},   // down and right
      {0, 0, 100, 60, 149},  // halved to 25, 15: 180 - 31
      {100, 0, 0, 60, 31},   // same deltas, other quadrant
      {0, 60, 100, 0, 211},
      {100, 60, 0, 0, 329},
      {0, 0, 1000, 1, 180},  // halved until the small delta vanishes
      {1000, 1, 0, 0, 0},
      {0, 1, 1000, 0, 180},
      {1000, 0, 0, 1, 0},
      {0, 0, 1, 1000, 90},
      {1, 1000, 0, 0, 270},
  };
  for (const SegmentCase& c : cases)
    EXPECT_EQ(SegmentDirection(c.x1, c.y1, c.x2, c.y2), c.expected)
        << c.x1 << "," << c.y1 << " from " << c.x2 << "," << c.y2;
}

// Without halving, the result is the rounded true direction from (x2, y2)
// toward (x1, y1) with the y axis up.
TEST(SegmentDirection, SmallDeltasGiveTheRoundedDirection) {
  for (int dy = -49; dy <= 49; ++dy)
    for (int dx = -49; dx <= 49; ++dx) {
      if (dx == 0 && dy == 0) continue;
      int expected = RoundedDegrees(std::atan2(double(dy), double(-dx)));
      if (expected < 0) expected += 360;
      if (expected >= 360) expected -= 360;
      ASSERT_EQ(SegmentDirection(0, 0, dx, dy), expected) << "dx " << dx << " dy " << dy;
    }
}

struct AtanCase {
  int dx, dy, expected;
};

TEST(Atan2Degrees, QuadrantsAndBoundaries) {
  const AtanCase cases[] = {
      {0, 0, 0},         {1, 0, 0},         {0, 1, 90},
      {-1, 0, 180},      {0, -1, 270},      {1, 1, 45},
      {-1, 1, 135},      {-1, -1, 225},     {1, -1, 315},
      {1000, -1, 360},   {1000, 1, 0},      {-1000, 1, 180},
      {-1000, -1, 180},  {1, 1000, 90},     {-1, 1000, 90},
      {1, -1000, 270},   {-1, -1000, 270},  {3, 4, 53},
      {-3, 4, 127},      {-3, -4, 233},     {3, -4, 307},
      {INT_MAX, INT_MAX, 45}, {INT_MIN, 0, 180}, {0, INT_MIN, 270},
      {INT_MAX, INT_MIN, 315},
  };
  for (const AtanCase& c : cases)
    EXPECT_EQ(Atan2Degrees(c.dx, c.dy), c.expected) << c.dx << "," << c.dy;
}

// The table index truncates, so the result stays within a degree of the
// true angle; 360 stands for angles just below a full turn.
TEST(Atan2Degrees, WithinOneDegreeOfTheTrueAngle) {
  for (int dy = -300; dy <= 300; dy += 3)
    for (int dx = -300; dx <= 300; dx += 7) {
      if (dx == 0 && dy == 0) continue;
      double angle = std::atan2(double(dy), double(dx)) * 180.0 / kPi;
      if (angle < 0) angle += 360.0;
      const int result = Atan2Degrees(dx, dy);
      ASSERT_GE(result, 0);
      ASSERT_LE(result, 360);
      double diff = std::fabs(result - angle);
      if (diff > 180.0) diff = 360.0 - diff;
      ASSERT_LE(diff, 1.0) << dx << "," << dy;
    }
}

TEST(IntSqrt, TableBoundaries) {
  EXPECT_EQ(IntSqrt(0), 0);
  EXPECT_EQ(IntSqrt(4095), 63);
  EXPECT_EQ(IntSqrt(4096), 64);
  EXPECT_EQ(IntSqrt(16383), 127);
  EXPECT_EQ(IntSqrt(16384), 128);
  EXPECT_EQ(IntSqrt(65535), 255);
  EXPECT_EQ(IntSqrt(65536), 256);
  EXPECT_EQ(IntSqrt(262143), 511);
  EXPECT_EQ(IntSqrt(262144), 512);
  EXPECT_EQ(IntSqrt(1048575), 1023);
  EXPECT_EQ(IntSqrt(1048576), 1024);
  EXPECT_EQ(IntSqrt(2 * 1023 * 1023), 1446);
  EXPECT_EQ(IntSqrt(INT32_MAX), 46340);
  EXPECT_EQ(IntSqrt(-1), 0);
}

// Every n of the table-driven range, by a running root.
TEST(IntSqrt, ExactOverTheTableRange) {
  int32_t root = 0;
  for (int32_t n = 0; n <= (1 << 24); ++n) {
    if (int64_t(root + 1) * (root + 1) == n) ++root;
    ASSERT_EQ(IntSqrt(n), root) << n;
  }
}

// Every perfect square and its predecessor up to the 32-bit limit, and a dense
// sample between them.
TEST(IntSqrt, ExactOverTheWholeRange) {
  for (int32_t k = 1; k <= 46340; ++k) {
    const int32_t square = k * k;
    ASSERT_EQ(IntSqrt(square), k);
    ASSERT_EQ(IntSqrt(square - 1), k - 1);
  }
  for (int64_t n = 1 << 24; n <= INT32_MAX; n += 1021) {
    const int32_t r = IntSqrt(static_cast<int32_t>(n));
    ASSERT_TRUE(int64_t(r) * r <= n && int64_t(r + 1) * (r + 1) > n) << n;
  }
}

// The pixel estimators scale window sums cut by the border: value * 625 /
// pixels for radius 12, each sum at most 510 per counted pixel. Every such
// quotient, exhaustively.
TEST(ExactReciprocal, EveryCutWindowQuotientOfRadius12) {
  constexpr uint32_t kFull = 25 * 25;
  for (uint32_t pixels = 1; pixels <= kFull; ++pixels) {
    const ExactReciprocal reciprocal(pixels);
    uint32_t wrong = 0;
    for (uint32_t value = 0; value <= 510 * pixels; ++value) {
      const uint32_t n = value * kFull;
      wrong += reciprocal.Divide(n) != n / pixels;
    }
    ASSERT_EQ(wrong, 0u) << pixels;
  }
}

// Every divisor of the larger windows it serves, at the dividends where a
// truncation goes wrong first: both sides of every multiple near the top of
// the range, the top itself, and a spread below.
TEST(ExactReciprocal, EveryDivisorAtTheTopOfTheRange) {
  constexpr uint32_t kTop = (1u << 31) - 1;
  for (uint32_t d = 1; d <= 45 * 45; ++d) {
    const ExactReciprocal reciprocal(d);
    const uint32_t last = kTop / d * d;
    for (uint32_t k = 0; k < 64 && last >= k * d + 1; ++k) {
      const uint32_t multiple = last - k * d;
      ASSERT_EQ(reciprocal.Divide(multiple), multiple / d) << d;
      ASSERT_EQ(reciprocal.Divide(multiple - 1), (multiple - 1) / d) << d;
    }
    ASSERT_EQ(reciprocal.Divide(kTop), kTop / d) << d;
    for (uint32_t n = d - 1; n < kTop - 7919u * d; n += 7919u * d + 1) {
      ASSERT_EQ(reciprocal.Divide(n), n / d) << d << " " << n;
    }
  }
}

}  // namespace
}  // namespace tqe
