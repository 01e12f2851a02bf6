#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "engine/records.h"
#include "engine/resampling.h"
#include "engine/simd_dispatch.h"

namespace tqe {
namespace {

struct Image {
  int width, height;
  RowImage rows;
  Image(int w, int h) : width(w), height(h), rows(AllocRowImage(w, h)) {}
  ~Image() { FreeRowImage(rows); }
  std::vector<uint8_t> Row(int y) const { return {rows[y], rows[y] + width}; }
};

// A flat image with a pseudo-random pattern.
std::vector<uint8_t> Pattern(int width, int height) {
  std::vector<uint8_t> p(static_cast<size_t>(width) * height);
  uint32_t s = 12345;
  for (auto& v : p) v = static_cast<uint8_t>((s = s * 1103515245u + 12345u) >> 16);
  return p;
}

TEST(ResampleBilinear, EqualRatioCopiesAndHalvingTakesEvenPixels) {
  const int w = 37, h = 23;
  const std::vector<uint8_t> src = Pattern(w, h);
  Image same(w, h);
  ResampleBilinear(src.data(), w, h, 550, same.rows, w, h, 550);
  Image half(w / 2, h / 2);
  ResampleBilinear(src.data(), w, h, 2, half.rows, w / 2, h / 2, 1);
  for (int y = 0; y < h; ++y) {
    EXPECT_EQ(0, std::memcmp(same.rows[y], &src[y * w], w)) << y;
  }
  for (int y = 0; y < h / 2; ++y) {
    for (int x = 0; x < w / 2; ++x) ASSERT_EQ(half.rows[y][x], src[2 * y * w + 2 * x]);
  }
}

TEST(ResampleBilinear, FiveHundredToFiveHundredFiftyDpi) {
  // A ramp 0, 10, ..., 190 on two identical rows: output column 11 is source
  // column 10 exactly; the last output columns take the last source column.
  std::vector<uint8_t> src(40);
  for (int x = 0; x < 20; ++x) src[x] = src[20 + x] = static_cast<uint8_t>(10 * x);
  Image dst(22, 2);
  ResampleBilinear(src.data(), 20, 2, 500, dst.rows, 22, 2, 550);
  const std::vector<uint8_t> expected = {0,   9,   18,  27,  36,  45,  55,  64,  73,  82,  91,
                                         100, 109, 118, 127, 136, 145, 155, 164, 173, 182, 190};
  EXPECT_EQ(dst.Row(0), expected);
  EXPECT_EQ(dst.Row(1), expected);
}

TEST(ResampleBilinear, UpscalingByTwoBlendsHalves) {
  // num 1, den 2: weights alternate 1024 and 512; rows blend the same way.
  const std::vector<uint8_t> src = {10, 20, 30, 40};
  Image dst(4, 4);
  ResampleBilinear(src.data(), 2, 2, 1, dst.rows, 4, 4, 2);
  EXPECT_EQ(dst.Row(0), (std::vector<uint8_t>{10, 15, 20, 20}));
  EXPECT_EQ(dst.Row(1), (std::vector<uint8_t>{20, 25, 30, 30}));
  EXPECT_EQ(dst.Row(2), (std::vector<uint8_t>{30, 35, 40, 40}));
  EXPECT_EQ(dst.Row(3), (std::vector<uint8_t>{30, 35, 40, 40}));
}

TEST(ResampleBilinear, LargeRatioTermsDoNotOverflow) {
  // 500 dpi at 550 dpi with the 100 / 108 factor: index * num * 1024 passes
  // 2^31 from index 42 on.
  std::vector<uint8_t> src(64);
  for (int x = 0; x < 64; ++x) src[x] = x % 2 ? 255 : 0;
  Image dst(76, 1);
  ResampleBilinear(src.data(), 64, 1, 500 * 100, dst.rows, 76, 1, 550 * 108);
  const uint8_t expected[76] = {
      0,   214, 81,  134, 162, 53,  242, 28,  187, 108, 106, 189, 26,  240, 55,  160,
      136, 79,  216, 2,   213, 82,  132, 163, 51,  244, 29,  185, 110, 105, 191, 24,
      239, 57,  158, 137, 77,  218, 3,   211, 84,  130, 165, 50,  246, 31,  184, 112,
      103, 192, 22,  237, 59,  156, 139, 75,  220, 5,   209, 86,  129, 167, 48,  247,
      33,  182, 114, 101, 194, 20,  235, 60,  154, 141, 74,  255};
  for (int j = 0; j < 76; ++j) EXPECT_EQ(dst.rows[0][j], expected[j]) << j;
}

TEST(ResampleBilinear, BadSizesWriteNothingAndOversizedOutputsStayInside) {
  const std::vector<uint8_t> src = {1, 2, 3, 4, 5, 6};
  Image dst(8, 8);
  for (auto [sw, sh, num, dw, dh, den] : std::vector<std::array<int, 6>>{
           {0, 2, 1, 8, 8, 1}, {3, 0, 1, 8, 8, 1}, {3, 2, 0, 8, 8, 1},
           {3, 2, 1, 0, 8, 1}, {3, 2, 1, 8, -1, 1}, {3, 2, 1, 8, 8, 0}}) {
    ResampleBilinear(src.data(), sw, sh, num, dst.rows, dw, dh, den);
  }
  for (int y = 0; y < 8; ++y) EXPECT_EQ(dst.Row(y), std::vector<uint8_t>(8, 0));
  // An output larger than the ratio gives repeats the last row and column.
  ResampleBilinear(src.data(), 3, 2, 1, dst.rows, 8, 8, 1);
  EXPECT_EQ(dst.Row(0), (std::vector<uint8_t>{1, 2, 3, 3, 3, 3, 3, 3}));
  EXPECT_EQ(dst.Row(7), (std::vector<uint8_t>{4, 5, 6, 6, 6, 6, 6, 6}));
}

TEST(ResampleBilinear, VectorBuildsGiveTheScalarOutput) {
  // Enlarging and shrinking ratios, outputs larger than the ratio gives (the
  // last column and row repeated), rows shorter than a vector, and pixels
  // random, alternating 0 and 255 (the largest products) and all 255.
  struct Case {
    int sw, sh, num, dw, dh, den;
  } cases[] = {{320, 64, 500, 352, 70, 550},   {61, 17, 500 * 100, 75, 22, 550 * 108},
               {200, 40, 7, 85, 17, 3},         {200, 40, 3, 466, 93, 7},
               {30, 9, 500, 40, 12, 550},        {5, 3, 2, 9, 5, 3},
               {1, 4, 1, 19, 9, 2},              {123, 31, 1000, 120, 30, 999}};
  uint32_t seed = 99;
  for (const Case& c : cases) {
    for (int kind = 0; kind < 3; ++kind) {
      std::vector<uint8_t> src = Pattern(c.sw, c.sh);
      for (size_t k = 0; k < src.size(); ++k) {
        seed = seed * 1103515245u + 12345u;
        if (kind == 1) src[k] = (seed >> 16) & 1 ? 255 : 0;
        if (kind == 2) src[k] = 255;
      }
      Image scalar(c.dw, c.dh);
      SetSimdLevel(SimdLevel::kScalar);
      ResampleBilinear(src.data(), c.sw, c.sh, c.num, scalar.rows, c.dw, c.dh, c.den);
      for (SimdLevel level : {SimdLevel::kSse2, SimdLevel::kAvx2}) {
        SetSimdLevel(level);
        Image vector(c.dw, c.dh);
        ResampleBilinear(src.data(), c.sw, c.sh, c.num, vector.rows, c.dw, c.dh, c.den);
        for (int y = 0; y < c.dh; ++y) {
          ASSERT_EQ(vector.Row(y), scalar.Row(y)) << c.sw << "x" << c.sh << " " << c.num << "/"
                                                  << c.den << " kind " << kind << " row " << y;
        }
      }
      SetSimdLevel(SupportedSimdLevel());
    }
  }
}

TEST(ResampleBilinearAlloc, SizesFromRatioAndSameResultAsFlatSource) {
  const int w = 100, h = 90;
  const std::vector<uint8_t> flat = Pattern(w, h);
  Image src(w, h);
  for (int y = 0; y < h; ++y) std::memcpy(src.rows[y], &flat[y * w], w);
  RowImage out = nullptr;
  int ow = 0, oh = 0;
  ASSERT_TRUE(ResampleBilinearAlloc(src.rows, w, h, 500, &out, &ow, &oh, 550));
  EXPECT_EQ(ow, 110);
  EXPECT_EQ(oh, 99);
  Image expected(110, 99);
  ResampleBilinear(flat.data(), w, h, 500, expected.rows, 110, 99, 550);
  for (int y = 0; y < oh; ++y) EXPECT_EQ(0, std::memcmp(out[y], expected.rows[y], ow)) << y;
  FreeRowImage(out);

  for (auto [sw, num, den] : std::vector<std::array<int, 3>>{{0, 1, 1}, {5, 0, 1}, {5, 1, 0},
                                                              {5, 10, 1}}) {
    out = src.rows;
    EXPECT_FALSE(ResampleBilinearAlloc(src.rows, sw, h, num, &out, &ow, &oh, den));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(ow, 0);
  }
}

TEST(UpsampleDouble, TwoByTwoAndDownsampleUndoesIt) {
  Image src(2, 2);
  src.rows[0][0] = 10, src.rows[0][1] = 20, src.rows[1][0] = 30, src.rows[1][1] = 40;
  Image up(4, 4);
  UpsampleDouble(2, 2, src.rows, up.rows);
  EXPECT_EQ(up.Row(0), (std::vector<uint8_t>{10, 15, 20, 20}));
  EXPECT_EQ(up.Row(1), (std::vector<uint8_t>{20, 25, 30, 30}));
  EXPECT_EQ(up.Row(2), (std::vector<uint8_t>{30, 35, 40, 40}));
  EXPECT_EQ(up.Row(3), (std::vector<uint8_t>{30, 35, 40, 40}));

  // Odd sizes and a one-pixel image round-trip too.
  for (auto [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {7, 5}, {1, 4}}) {
    const std::vector<uint8_t> flat = Pattern(w, h);
    Image a(w, h), doubled(2 * w, 2 * h), back(w, h);
    for (int y = 0; y < h; ++y) std::memcpy(a.rows[y], &flat[y * w], w);
    UpsampleDouble(w, h, a.rows, doubled.rows);
    DownsampleHalf(2 * w, 2 * h, doubled.rows, back.rows);
    for (int y = 0; y < h; ++y) EXPECT_EQ(back.Row(y), a.Row(y)) << w << "x" << h;
  }
}

TEST(DownsampleHalf, OddSizesDropTheLastRowAndColumn) {
  Image src(5, 3), dst(2, 1);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) src.rows[y][x] = static_cast<uint8_t>(10 * y + x);
  DownsampleHalf(5, 3, src.rows, dst.rows);
  EXPECT_EQ(dst.Row(0), (std::vector<uint8_t>{0, 2}));
}

TEST(RescaleBlockMap, ShrinksInPlaceLikeACopy) {
  BlockOrientationMap map, copy, fresh;
  for (int i = 0; i < 64; ++i)
    for (int j = 0; j < 64; ++j) map[i][j] = static_cast<uint8_t>(i * 3 + j);
  copy = map;
  FillBlockOrientationMap(&fresh, 255);
  RescaleBlockMap(55, 60, &copy, 50, 55, &fresh);
  RescaleBlockMap(55, 60, &map, 50, 55, &map);
  // New column 49 comes from old column (25 + 49 * 55) / 50 = 54, new row 54
  // from old row (27 + 54 * 60) / 55 = 59.
  EXPECT_EQ(fresh[54][49], copy[59][54]);
  EXPECT_EQ(fresh[0][0], copy[0][0]);
  for (int i = 0; i < 55; ++i)
    for (int j = 0; j < 50; ++j) ASSERT_EQ(map[i][j], fresh[i][j]) << i << "," << j;
  // Outside the new corner nothing is written.
  EXPECT_EQ(fresh[55][0], 255);
  EXPECT_EQ(fresh[0][50], 255);
  EXPECT_EQ(map[0][50], copy[0][50]);
}

}  // namespace
}  // namespace tqe
