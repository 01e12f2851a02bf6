// The vector builds of the grey filters' per-pixel steps give the scalar
// results for every input they can meet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/grey_filters.h"
#include "engine/running_window.h"
#include "engine/simd_dispatch.h"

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

}  // namespace
}  // namespace tqe
