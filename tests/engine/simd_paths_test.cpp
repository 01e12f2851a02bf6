// Every vector build of the engine's routines gives the scalar build's output,
// on real prints and on random images and sums.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/binarization.h"
#include "engine/edge_density.h"
#include "engine/grey_filters.h"
#include "engine/oriented_smoothing.h"
#include "engine/orientation_field.h"
#include "engine/orientation_from_sums.h"
#include "engine/running_window.h"
#include "engine/settings.h"
#include "engine/simd_dispatch.h"
#include "engine/thinning.h"
#include "engine/window_sums.h"
#include "tests/engine/extraction_test_images.h"
#include "tests/engine/random_image_fixture.h"
#include "tests/engine/simd_level_fixture.h"

namespace tqe {
namespace {

using test_images::Image;
using test_images::RandomImage;

// The vector levels this machine runs.
std::vector<SimdLevel> VectorLevels() {
  std::vector<SimdLevel> levels;
  for (SimdLevel level : {SimdLevel::kSse2, SimdLevel::kAvx2}) {
    if (level <= SupportedSimdLevel()) levels.push_back(level);
  }
  return levels;
}

Image LoadedPrint(const std::string& name) {
  test_images::GreyPixels grey = test_images::LoadBmp(TQE_TEST_DATA_DIR "/" + name);
  Image image(grey.width, grey.height);
  for (int y = 0; y < grey.height; ++y) {
    for (int x = 0; x < grey.width; ++x) image.at(x, y) = grey.row(y)[x];
  }
  return image;
}

// Codes of every kind: directions, "no direction" 127, the unused 120..126
// and the background bit, in runs of random length as along real rows.
Image RandomCodes(int width, int height, uint32_t seed) {
  Image codes = RandomImage(width, height, seed);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t v = codes.at(x, y);
      if (x > 0 && v % 4 != 0) codes.at(x, y) = codes.at(x - 1, y);  // runs
      else codes.at(x, y) = v % 3 == 0 ? static_cast<uint8_t>((v & 0x80) | (120 + v % 8))
                                       : static_cast<uint8_t>(v % 120 | (v & 0x80));
    }
  }
  return codes;
}

// One routine applied to a copy of an image (and of its codes).
using Routine = void (*)(Image& image, Image& codes);

void ExpectLevelsAgree(const char* name, const Image& input, Routine routine) {
  const Image noCodes(input.width(), input.height(), 0);
  Image scalar = input, scalarCodes = RandomCodes(input.width(), input.height(), 7);
  const Image codes = scalarCodes;
  {
    AtSimdLevel level(SimdLevel::kScalar);
    routine(scalar, scalarCodes);
  }
  for (SimdLevel vectorLevel : VectorLevels()) {
    Image vector = input, vectorCodes = codes;
    AtSimdLevel level(vectorLevel);
    routine(vector, vectorCodes);
    EXPECT_TRUE(vector == scalar) << name << " at level " << static_cast<int>(vectorLevel);
    EXPECT_TRUE(vectorCodes == scalarCodes) << name << " codes at level "
                                            << static_cast<int>(vectorLevel);
  }
}

ExtractionSettings DefaultSettings() {
  ExtractionSettings settings;
  SetDefaultSettings(&settings);
  settings.iteratedSmoothingPasses = 2;
  return settings;
}

const struct {
  const char* name;
  Routine routine;
} kRoutines[] = {
    {"SmoothAlongRidgesRepeated",
     [](Image& image, Image& codes) {
       SmoothAlongRidgesRepeated(image.width(), image.height(), image.rows(), codes.rows(), 2);
     }},
    {"SmoothAlongRidgesMasked",
     [](Image& image, Image& codes) {
       Image mask = RandomImage(image.width(), image.height(), 11, 2);
       SmoothAlongRidgesMasked(image.width(), image.height(), image.rows(), codes.rows(),
                               mask.rows(), 2);
     }},
    {"SmoothAlongRidgesIterated",
     [](Image& image, Image&) {
       SmoothAlongRidgesIterated(DefaultSettings(), image.width(), image.height(), image.rows(),
                                 12);
     }},
    {"EstimateSmoothingPasses and SmoothAlongRidgesAdaptive",
     [](Image& image, Image& codes) {
       Image counts = RandomImage(image.width(), image.height(), 5);
       const SingularPointList none{};
       EstimateSmoothingPasses(DefaultSettings(), image.width(), image.height(), image.rows(),
                               codes.rows(), counts.rows(), none, 12);
       SmoothAlongRidgesAdaptive(image.width(), image.height(), image.rows(), codes.rows(),
                                 counts.rows());
     }},
    {"EstimatePixelOrientation",
     [](Image& image, Image& codes) {
       EstimatePixelOrientation(DefaultSettings(), image.width(), image.height(), image.rows(),
                                codes.rows(), 12, 5);
     }},
    {"BoxMean radius 16 and LocalContrastStretch",
     [](Image& image, Image& codes) {
       Image mean = image;
       BoxMean(image.width(), image.height(), mean.rows(), 16);
       LocalContrastStretch(image.width(), image.height(), image.rows(), mean.rows(), 16);
       codes = mean;
     }},
    {"ThinRidgesLabelled on the image binarised at 128",
     [](Image& image, Image& labels) {
       for (int y = 0; y < image.height(); ++y) {
         for (int x = 0; x < image.width(); ++x) image.at(x, y) = image.at(x, y) < 128 ? 0 : 255;
       }
       labels.Fill(0);
       ThinRidgesLabelled(image.width(), image.height(), image.rows(), labels.rows());
     }},
    {"ThinRidgesSinglePass on the image binarised at 128",
     [](Image& image, Image&) {
       for (int y = 0; y < image.height(); ++y) {
         for (int x = 0; x < image.width(); ++x) image.at(x, y) = image.at(x, y) < 128 ? 0 : 255;
       }
       ExtractionSettings settings = DefaultSettings();
       settings.thinningIterationLimit = 20;
       ThinRidgesSinglePass(&settings, image.width(), image.height(), image.rows());
     }},
    {"EdgeDensityMap of the image binarised at 128",
     [](Image& image, Image& codes) {
       for (int y = 0; y < image.height(); ++y) {
         for (int x = 0; x < image.width(); ++x) image.at(x, y) = image.at(x, y) < 128 ? 0 : 255;
       }
       EdgeDensityMap(image.width(), image.height(), image.rows(), codes.rows(), 8);
     }},
    {"BinarizeMultiWindow with a random density and BinarizeTwoMeans",
     [](Image& image, Image& density) {
       Image twoMeans(image.width(), image.height());
       BinarizeTwoMeans(DefaultSettings(), image.width(), image.height(), image.rows(),
                        twoMeans.rows());
       BinarizeMultiWindow(DefaultSettings(), image.width(), image.height(), image.rows(),
                           density.rows());
       density = twoMeans;
     }},
};

TEST(SimdPaths, RoutinesAgreeOnRealPrints) {
  for (const char* file : {"ink_right_thumb.bmp", "plain_right_little.bmp"}) {
    const Image print = LoadedPrint(file);
    ASSERT_GT(print.width(), 0) << file;
    for (const auto& routine : kRoutines) ExpectLevelsAgree(routine.name, print, routine.routine);
  }
}

TEST(SimdPaths, RoutinesAgreeOnRandomImages) {
  // Widths around the 16-pixel chunks and the filter's reach, and a tiny image.
  for (const auto& [width, height] : {std::pair{97, 83}, std::pair{28, 40}, std::pair{13, 9}}) {
    const Image image = RandomImage(width, height, static_cast<uint32_t>(width));
    for (const auto& routine : kRoutines) ExpectLevelsAgree(routine.name, image, routine.routine);
  }
}

// The rule as integer arithmetic, as it reads before any vectorisation.
OrientationEstimate IntegerRule(int64_t s0, int64_t s30, int64_t s60, int64_t s90,
                                int64_t threshold, int64_t area) {
  int64_t start = 45, a = s0, b = s30, c = s60, d = s90, least = s30 + s60;
  if (s60 + s90 < least) least = s60 + s90, start = 75, a = s30, b = s60, c = s90, d = s0;
  if (s90 + s0 < least) least = s90 + s0, start = 105, a = s60, b = s90, c = s0, d = s30;
  if (s0 + s30 < least) start = 15, a = s90, b = s0, c = s30, d = s60;
  const int64_t largest = std::max(std::max(s0, s30), std::max(s60, s90));
  const int64_t z = a + b + c + d - 4 * largest;
  if (z == 0) return {kNoOrientation, kUnreliable};
  const int64_t r = (3 * d + c - 3 * a - b) * 15 / z;
  const int64_t code = start + r == 120 ? 0 : start + r;
  const int64_t lo = c < b ? c : b, hi = c < b ? a : d;
  const int64_t t = (15 - std::abs(r)) * (hi - lo) / 30;
  int64_t reliability = hi + t != 0 ? std::max<int64_t>(0, lo - t) * 255 / (hi + t) : 255;
  if (2 * threshold * area >= largest) reliability = 255;
  return {static_cast<uint8_t>(code), static_cast<uint8_t>(reliability)};
}

TEST(SimdPaths, OrientationRuleRowsMatchTheIntegerRule) {
  // Random sums of every magnitude, with ties and zeros among them.
  const int count = 4099;
  std::vector<int32_t> s[4];
  uint64_t state = 1;
  for (auto& sums : s) {
    sums.resize(count);
    for (int32_t& v : sums) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      const int scale = static_cast<int>(state >> 59);  // 0..31
      v = static_cast<int32_t>((state >> 20) % (uint64_t{1} << std::min(scale, 30)));
      if ((state >> 40) % 7 == 0) v = 1000;
    }
  }
  const int32_t threshold = 3, area = 625;
  std::vector<OrientationEstimate> expected(count);
  for (int i = 0; i < count; ++i) {
    expected[i] = IntegerRule(s[0][i], s[1][i], s[2][i], s[3][i], threshold, area);
  }
  for (SimdLevel level : {SimdLevel::kScalar, SimdLevel::kSse2, SimdLevel::kAvx2}) {
    if (level > SupportedSimdLevel()) continue;
    AtSimdLevel at(level);
    std::vector<uint8_t> codes(count), reliabilities(count), codesOnly(count);
    OrientationEstimatesFromSums(count, s[0].data(), s[1].data(), s[2].data(), s[3].data(),
                                 threshold, area, codes.data(), reliabilities.data());
    OrientationCodesFromSums(count, s[0].data(), s[1].data(), s[2].data(), s[3].data(),
                             codesOnly.data());
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(codes[i], expected[i].code) << "level " << static_cast<int>(level) << " at " << i;
      ASSERT_EQ(codesOnly[i], expected[i].code) << "level " << static_cast<int>(level);
      ASSERT_EQ(reliabilities[i], expected[i].reliability)
          << "level " << static_cast<int>(level) << " at " << i;
    }
  }
}

TEST(SimdPaths, WindowMeanRowsMatchTheScalarMean) {
  const int count = 1001;
  std::vector<int32_t> sums(count), counts(count);
  uint32_t state = 3;
  for (int i = 0; i < count; ++i) {
    state = state * 1664525u + 1013904223u;
    counts[i] = 1 + static_cast<int32_t>(state >> 8) % 4225;  // windows up to 65 by 65
    state = state * 1664525u + 1013904223u;
    sums[i] = static_cast<int32_t>((state >> 4) % (256u * static_cast<uint32_t>(counts[i])));
    if (i % 5 == 0) sums[i] = counts[i] * static_cast<int32_t>(state % 256);  // whole means
  }
  for (SimdLevel level : {SimdLevel::kScalar, SimdLevel::kSse2, SimdLevel::kAvx2}) {
    if (level > SupportedSimdLevel()) continue;
    AtSimdLevel at(level);
    std::vector<uint8_t> means(count);
    WindowMeanRow(count, sums.data(), counts.data(), means.data());
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(means[i], sums[i] / counts[i]) << "level " << static_cast<int>(level) << " at " << i;
    }
  }
}

TEST(SimdPaths, RowWindowSumsMatchDirectSums) {
  for (const auto& [width, r] : {std::pair{1, 0}, std::pair{7, 2}, std::pair{13, 16},
                                 std::pair{64, 5}, std::pair{101, 12}}) {
    std::vector<int32_t> column(width), prefix(width + 1), sums(width);
    for (int x = 0; x < width; ++x) column[x] = (x * 7919 + r * 31) % 40000;
    RowWindowSums(width, r, column.data(), prefix.data(), sums.data());
    for (int x = 0; x < width; ++x) {
      int32_t direct = 0;
      for (int i = std::max(0, x - r); i <= std::min(width - 1, x + r); ++i) direct += column[i];
      ASSERT_EQ(sums[x], direct) << "width " << width << " r " << r << " x " << x;
    }
  }
}

}  // namespace
}  // namespace tqe
