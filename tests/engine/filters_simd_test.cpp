// The vector builds of the grey filters' per-pixel steps give the scalar
// results for every input they can meet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

#include "engine/binarization.h"
#include "engine/edge_density.h"
#include "engine/grey_filters.h"
#include "engine/running_window.h"
#include "engine/settings.h"
#include "engine/simd_dispatch.h"
#include "tests/engine/random_image_fixture.h"

namespace tqe {
namespace {

// Every (source, mean, deviation) triple, one row per mean, at every level.
TEST(FiltersSimd, ContrastStretchRowMatchesThePixelRuleOnEveryInput) {
  // A row longer than 65536 with an odd tail, so both the vector chunks and
  // the scalar tail see every pair.
  constexpr int kPairs = 256 * 256;
  constexpr int kWidth = kPairs + 37;
  std::vector<uint8_t> source(kWidth), deviation(kWidth), mean(kWidth);
  for (int i = 0; i < kWidth; ++i) {
    source[i] = static_cast<uint8_t>(i % 256);
    deviation[i] = static_cast<uint8_t>((i / 256) % 256);
  }
  for (SimdLevel level : {SimdLevel::kScalar, SimdLevel::kSse2, SimdLevel::kAvx2}) {
    if (level > SupportedSimdLevel()) continue;
    SetSimdLevel(level);
    int wrong = 0;
    for (int m = 0; m < 256; ++m) {
      mean.assign(kWidth, static_cast<uint8_t>(m));
      ContrastStretchRow(kWidth, source.data(), deviation.data(), mean.data());
      for (int i = 0; i < kWidth; ++i) {
        wrong += mean[i] != ContrastStretchValue(source[i], m, deviation[i]);
      }
    }
    EXPECT_EQ(wrong, 0) << "level " << static_cast<int>(level);
  }
  SetSimdLevel(SupportedSimdLevel());
}

// WindowMeanRow and AtOrAboveWindowMeanRow on the given sums, counts and
// pixels at every level, against integer division.
template <class Sum>
void ExpectMeanRowsExact(const std::vector<Sum>& sums, const std::vector<Sum>& counts,
                         const std::vector<uint8_t>& pixels) {
  const int n = static_cast<int>(sums.size());
  std::vector<uint8_t> means(n), decisions(n);
  for (SimdLevel level : {SimdLevel::kScalar, SimdLevel::kSse2, SimdLevel::kAvx2}) {
    if (level > SupportedSimdLevel()) continue;
    SetSimdLevel(level);
    WindowMeanRow(n, sums.data(), counts.data(), means.data());
    AtOrAboveWindowMeanRow(n, pixels.data(), sums.data(), counts.data(), decisions.data());
    int wrongMeans = 0, wrongDecisions = 0;
    for (int i = 0; i < n; ++i) {
      wrongMeans += means[i] != sums[i] / counts[i];
      wrongDecisions += decisions[i] != (pixels[i] >= sums[i] / counts[i] ? 255 : 0);
    }
    EXPECT_EQ(wrongMeans, 0) << "level " << static_cast<int>(level);
    EXPECT_EQ(wrongDecisions, 0) << "level " << static_cast<int>(level);
  }
  SetSimdLevel(SupportedSimdLevel());
}

// The quotients nearest to an integer, k - 1/count, k and k + 1/count, for
// every count up to beyond the float quotients' range and every mean k, and
// pixels at, below and above each mean.
TEST(FiltersSimd, WindowMeanRowsMatchTheQuotientNearEveryInteger) {
  std::vector<int32_t> sums, counts;
  std::vector<uint8_t> pixels;
  for (int32_t count = 1; count <= 70000; count += count < 66000 ? 1 : 97) {
    for (int32_t k = 0; k <= 256; ++k) {
      for (int32_t step = -1; step <= 1; ++step) {
        const int64_t sum = int64_t{k} * count + step;
        if (sum < 0 || sum / count > 255) continue;
        sums.push_back(static_cast<int32_t>(sum));
        counts.push_back(count);
        const int pixel = static_cast<int>(sum / count) + (count + k) % 3 - 1;
        pixels.push_back(static_cast<uint8_t>(std::clamp(pixel, 0, 255)));
      }
    }
  }
  ExpectMeanRowsExact(sums, counts, pixels);
}

// The 16-bit window means and decisions for every count of a window of radius
// up to 7 (1..225), at the quotients nearest each mean k (k - 1/count, k and
// k + 1/count, up to the largest sum 255 * 225) and pixels around each mean.
TEST(FiltersSimd, SmallWindowMeanRowsMatchTheQuotientNearEveryInteger) {
  std::vector<uint16_t> sums, counts;
  std::vector<uint8_t> pixels;
  for (int count = 1; count <= 225; ++count) {
    for (int k = 0; k <= 255; ++k) {
      for (int step = -1; step <= 1; ++step) {
        const int sum = k * count + step;
        if (sum < 0 || sum > 255 * count) continue;
        for (int offset = -1; offset <= 1; ++offset) {
          sums.push_back(static_cast<uint16_t>(sum));
          counts.push_back(static_cast<uint16_t>(count));
          pixels.push_back(static_cast<uint8_t>(std::clamp(sum / count + offset, 0, 255)));
        }
      }
    }
  }
  ExpectMeanRowsExact(sums, counts, pixels);
}

// Prefix sums that wrap around at 2^16 many times over (rows of bytes up to
// 255, 3,000 long), column sums of such prefix rows, and their differences
// against direct sums, at every length around the vector widths.
TEST(FiltersSimd, WrappingPrefixSumsGiveTheWindowSums) {
  for (SimdLevel level : {SimdLevel::kScalar, SimdLevel::kSse2, SimdLevel::kAvx2}) {
    if (level > SupportedSimdLevel()) continue;
    SetSimdLevel(level);
    for (int n : {1, 7, 8, 15, 16, 17, 31, 33, 3000}) {
      const test_images::Image rows = test_images::RandomImage(n, 3, static_cast<uint32_t>(n));
      std::vector<uint8_t> bright(n, 255);
      std::vector<uint16_t> prefix(n + 1), entering(n + 1), leaving(n + 1), columns(n + 1, 7);
      BytePrefixSums16(n, bright.data(), prefix.data());
      BytePrefixSums16(n, rows.rows()[1], entering.data());
      BytePrefixSums16(n, rows.rows()[2], leaving.data());
      UpdateColumnSums16(n + 1, entering.data(), leaving.data(), columns.data());
      for (int taps : {1, 15}) {
        if (taps > n) continue;
        const int windows = n + 1 - taps;
        std::vector<uint16_t> sums(windows), columnSums(windows);
        PrefixDifferences16(windows, taps, prefix.data(), sums.data());
        PrefixDifferences16(windows, taps, columns.data(), columnSums.data());
        for (int x = 0; x < windows; ++x) {
          int direct = 0;
          for (int i = x; i < x + taps; ++i) direct += rows.rows()[1][i] - rows.rows()[2][i];
          ASSERT_EQ(sums[x], 255 * taps) << "level " << static_cast<int>(level) << " n " << n;
          ASSERT_EQ(static_cast<int16_t>(columnSums[x]), direct)
              << "level " << static_cast<int>(level) << " n " << n << " x " << x;
        }
      }
    }
  }
  SetSimdLevel(SupportedSimdLevel());
}

// The mean binarisations with windows of radius up to 7 against the rule
// itself at every level, on images near white (the largest window sums),
// random ones, and images narrower and lower than the windows.
TEST(FiltersSimd, SmallWindowBinarisationsMatchTheRule) {
  ExtractionSettings settings;
  SetDefaultSettings(&settings);
  auto mean = [](const test_images::Image& image, int cx, int cy, int r) {
    int sum = 0, count = 0;
    for (int y = std::max(0, cy - r); y <= std::min(image.height() - 1, cy + r); ++y) {
      for (int x = std::max(0, cx - r); x <= std::min(image.width() - 1, cx + r); ++x) {
        sum += image.at(x, y), ++count;
      }
    }
    return sum / count;
  };
  for (SimdLevel level : {SimdLevel::kScalar, SimdLevel::kSse2, SimdLevel::kAvx2}) {
    if (level > SupportedSimdLevel()) continue;
    SetSimdLevel(level);
    for (const auto& [w, h, levels] : {std::tuple{53, 41, 2}, {53, 41, 256}, {6, 19, 256},
                                        {35, 4, 3}}) {
      SCOPED_TRACE(::testing::Message() << "level " << static_cast<int>(level) << " " << w << "x"
                                        << h << " levels " << levels);
      test_images::Image grey = test_images::RandomImage(w, h, static_cast<uint32_t>(w * h));
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) grey.at(x, y) = static_cast<uint8_t>(255 - grey.at(x, y) % levels);
      }
      test_images::Image local = grey, twoMeans(w, h);
      BinarizeLocalMean(w, h, local.rows(), 7);
      BinarizeTwoMeans(settings, w, h, grey.rows(), twoMeans.rows());
      int wrongLocal = 0, wrongTwoMeans = 0;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const int p = grey.at(x, y);
          wrongLocal += local.at(x, y) != (p >= mean(grey, x, y, 7) ? 255 : 0);
          const int m = (mean(grey, x, y, 3) + mean(grey, x, y, 7)) / 2;
          wrongTwoMeans += twoMeans.at(x, y) != (p >= m ? 255 : 0);
        }
      }
      EXPECT_EQ(wrongLocal, 0);
      EXPECT_EQ(wrongTwoMeans, 0);
    }
  }
  SetSimdLevel(SupportedSimdLevel());
}

// Windows of radius 127 and more cover all of an image smaller than that: the
// 16-bit window counts (up to radius 127) and the 32-bit ones beyond give the
// same density map, at every level.
TEST(FiltersSimd, EdgeDensityCountsAgreeAcrossTheSixteenBitRadiusLimit) {
  test_images::Image binary = test_images::RandomImage(45, 38, 9, 2);
  for (int y = 0; y < binary.height(); ++y) {
    for (int x = 0; x < binary.width(); ++x) binary.at(x, y) = binary.at(x, y) ? 255 : 0;
  }
  const test_images::Image codes = test_images::RandomImage(45, 38, 10);
  for (SimdLevel level : {SimdLevel::kScalar, SimdLevel::kSse2, SimdLevel::kAvx2}) {
    if (level > SupportedSimdLevel()) continue;
    SetSimdLevel(level);
    test_images::Image narrow = binary, wide = binary;
    EdgeDensityMap(45, 38, narrow.rows(), codes.rows(), 127);
    EdgeDensityMap(45, 38, wide.rows(), codes.rows(), 128);
    EXPECT_TRUE(narrow == wide) << "level " << static_cast<int>(level);
    test_images::Image narrowUnmasked = binary, wideUnmasked = binary;
    EdgeDensityMapUnmasked(45, 38, narrowUnmasked.rows(), codes.rows(), 127);
    EdgeDensityMapUnmasked(45, 38, wideUnmasked.rows(), codes.rows(), 300);
    EXPECT_TRUE(narrowUnmasked == wideUnmasked) << "level " << static_cast<int>(level);
  }
  SetSimdLevel(SupportedSimdLevel());
}

}  // namespace
}  // namespace tqe
