#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/feature_extraction.h"
#include "include/tqextractor.h"
#include "module/bmp_codec.h"
#include "module/nfiq/nfiq_network.h"
#include "module/quality_score.h"

namespace tqe {
namespace {

struct GreyImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

GreyImage LoadBmp(const char* name) {
  GreyImage image;
  std::vector<uint8_t> buffer(static_cast<size_t>(kBmpFileMaxWidth) * kBmpFileMaxHeight);
  const std::string path = std::string(TQE_TEST_DATA_DIR) + "/" + name;
  if (ReadBmpFileToGray(path.c_str(), &image.width, &image.height, buffer.data()) == 1) {
    buffer.resize(static_cast<size_t>(image.width) * image.height);
    image.pixels = std::move(buffer);
  }
  return image;
}

class QualityScoreExport : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(TQE_Create(&handle_), TQE_OK); }
  void TearDown() override { TQE_Delete(handle_); }
  TQE_HANDLE handle_ = nullptr;
};

TEST_F(QualityScoreExport, ImagesWithoutAFingerRate20And0) {
  std::vector<uint8_t> noise(300 * 300);
  std::mt19937 random(11);
  for (uint8_t& p : noise) p = static_cast<uint8_t>(random());
  const std::vector<std::vector<uint8_t>> images = {
      std::vector<uint8_t>(300 * 300, 255),  // blank
      std::vector<uint8_t>(300 * 300, 0),    // saturated
  };
  for (size_t i = 0; i < images.size(); ++i) {
    int score = -1, custom = -1;
    ASSERT_EQ(TQE_GetQualityScoreEx(handle_, images[i].data(), 300, 300, &score, &custom),
              TQE_OK);
    EXPECT_EQ(score, 20) << i;
    EXPECT_EQ(custom, 0) << i;
  }
  // Noise has blocks whose waves happen to line up, so minutiae and a custom
  // score, but it rates worst.
  int noiseScore = -1;
  ASSERT_EQ(TQE_GetQualityScoreEx(handle_, noise.data(), 300, 300, &noiseScore, nullptr),
            TQE_OK);
  EXPECT_EQ(noiseScore, 20);
  // Smaller than one block, and a single pixel.
  const uint8_t tiny[7 * 7] = {};
  int score = -1, custom = -1;
  ASSERT_EQ(TQE_GetQualityScoreEx(handle_, tiny, 7, 7, &score, &custom), TQE_OK);
  EXPECT_EQ(score, 20);
  EXPECT_EQ(custom, 0);
  ASSERT_EQ(TQE_GetQualityScoreEx(handle_, tiny, 1, 1, nullptr, nullptr), TQE_OK);
}

TEST_F(QualityScoreExport, BadArgumentsAreRefused) {
  const std::vector<uint8_t> image(64 * 64, 255);
  int score = 0, custom = 0;
  EXPECT_EQ(TQE_GetQualityScoreEx(nullptr, image.data(), 64, 64, &score, &custom),
            TQE_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TQE_GetQualityScoreEx(handle_, nullptr, 64, 64, &score, &custom),
            TQE_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TQE_GetQualityScoreEx(handle_, image.data(), 0, 64, &score, &custom),
            TQE_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TQE_GetQualityScoreEx(handle_, image.data(), 64, -1, &score, &custom),
            TQE_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(ComputeQualityScore(nullptr, nullptr, 64, 64, &score, &custom),
            TQE_ERR_INVALID_PARAMETERS);
}

TEST_F(QualityScoreExport, AGoodPlainPrintRatesAboveAPoorOne) {
  const GreyImage good = LoadBmp("plain_right_little.bmp");
  ASSERT_FALSE(good.pixels.empty());
  int goodScore = 0, goodCustom = 0;
  ASSERT_EQ(TQE_GetQualityScoreEx(handle_, good.pixels.data(), good.width, good.height,
                                  &goodScore, &goodCustom),
            TQE_OK);
  EXPECT_EQ(goodScore, 100);
  EXPECT_GT(goodCustom, 80);

  // The same print with every other row and column wiped out.
  GreyImage poor = good;
  for (int y = 0; y < poor.height; ++y) {
    for (int x = 0; x < poor.width; ++x) {
      if ((x / 8 + y / 8) % 2) poor.pixels[static_cast<size_t>(y) * poor.width + x] = 255;
    }
  }
  int poorScore = 0, poorCustom = 0;
  ASSERT_EQ(TQE_GetQualityScoreEx(handle_, poor.pixels.data(), poor.width, poor.height,
                                  &poorScore, &poorCustom),
            TQE_OK);
  EXPECT_LT(poorScore, goodScore);
  EXPECT_LT(poorCustom, goodCustom);

  // An inked print of class 4.
  const GreyImage inked = LoadBmp("ink_right_thumb.bmp");
  ASSERT_FALSE(inked.pixels.empty());
  int inkedScore = 0, inkedCustom = 0;
  ASSERT_EQ(TQE_GetQualityScoreEx(handle_, inked.pixels.data(), inked.width, inked.height,
                                  &inkedScore, &inkedCustom),
            TQE_OK);
  EXPECT_EQ(inkedScore, 40);
  EXPECT_LT(inkedCustom, goodCustom);
}

TEST(QualityScore, ScoreRampValues) {
  EXPECT_EQ(ScoreRamp(80, 0, 80), 20);
  EXPECT_EQ(ScoreRamp(40, 0, 80), 10);
  EXPECT_EQ(ScoreRamp(100, 0, 80), 20);
  EXPECT_EQ(ScoreRamp(0, 0, 80), 0);
  EXPECT_EQ(ScoreRamp(-5, 0, 80), 0);
  EXPECT_EQ(ScoreRamp(29, 0, 30), 19);
  EXPECT_EQ(ScoreRamp(1, 0, 600), 0);
}

TEST(QualityScore, MapImageIsPaintedFromTheQualityMapCutAtTheEdge) {
  const int32_t map[9] = {0, 1, 2, 3, 4, 0, 1, 2, 3};
  std::vector<uint8_t> image(20 * 20, 7);
  PaintQualityMapImage(map, 3, 3, image.data(), 20, 20);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      EXPECT_EQ(image[y * 20 + x], 20 * map[(y / 8) * 3 + x / 8] + 20) << x << "," << y;
    }
  }
  // A map that covers only part of the image leaves the rest alone.
  std::vector<uint8_t> wide(20 * 20, 7);
  PaintQualityMapImage(map, 2, 2, wide.data(), 20, 20);
  EXPECT_EQ(wide[0], 20);
  EXPECT_EQ(wide[15 * 20 + 15], 20 * map[1 * 2 + 1] + 20);  // block (1, 1) of a 2-wide map
  EXPECT_EQ(wide[16], 7);
  EXPECT_EQ(wide[19 * 20 + 19], 7);
}

TEST(QualityScore, WithoutAQualityMapTheMapImageIsAll20) {
  const std::vector<uint8_t> image(5 * 4, 90);  // smaller than a block: no map
  std::vector<uint8_t> mapImage(5 * 4, 7);
  int score = 0, custom = -1;
  ASSERT_EQ(ComputeQualityScore(image.data(), mapImage.data(), 5, 4, &score, &custom), 0);
  EXPECT_EQ(score, 20);
  EXPECT_EQ(custom, 0);
  for (uint8_t v : mapImage) EXPECT_EQ(v, 20);
}

std::vector<NfiqMinutia> MinutiaeWith(std::initializer_list<double> reliabilities) {
  std::vector<NfiqMinutia> minutiae;
  for (double r : reliabilities) minutiae.push_back({0, 0, r});
  return minutiae;
}

TEST(QualityScore, FeatureVectorAndCustomScore) {
  // 10 by 10 blocks: 20 background, 10 of quality 1, 20 of 2, 20 of 3, 30 of 4.
  std::vector<int32_t> map(100);
  for (int b = 0; b < 100; ++b) map[b] = b < 20 ? 0 : b < 30 ? 1 : b < 50 ? 2 : b < 70 ? 3 : 4;
  const auto minutiae = MinutiaeWith({0.95, 0.85, 0.75, 0.65, 0.55, 0.5, 0.3, 0.2, 0.1, 0.91});
  float f[11];
  int custom = -1;
  ASSERT_EQ(ComputeNfiqFeaturesAndScore(f, 11, minutiae, map.data(), 10, 10, &custom), 0);
  const float expected[11] = {80, 10, 6, 5, 4, 3, 2, 10 / 80.0f, 20 / 80.0f, 20 / 80.0f,
                              30 / 80.0f};
  for (int i = 0; i < 11; ++i) EXPECT_FLOAT_EQ(f[i], expected[i]) << i;
  // d = ramp(62, 0, 80) = 15; e = ramp(9, 0, 30) = 6; f = ramp(80, 0, 600) = 2:
  // (45 + 12) * (6 + 40) / 100 = 26.
  EXPECT_EQ(custom, 26);

  // No minutia above 0.5: zeroed vector, the custom score stays.
  float g[11];
  std::fill_n(g, 11, 9.0f);
  ASSERT_EQ(ComputeNfiqFeaturesAndScore(g, 11, MinutiaeWith({0.5, 0.4}), map.data(), 10, 10,
                                        &custom),
            kNfiqNoForeground);
  for (float v : g) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(custom, (45 + 2) * 46 / 100);  // e = ramp(2, 0, 30) = 1
  // A map of background only: zeroed vector, custom score 0.
  const std::vector<int32_t> empty(100, 0);
  std::fill_n(g, 11, 9.0f);
  ASSERT_EQ(ComputeNfiqFeaturesAndScore(g, 11, minutiae, empty.data(), 10, 10, &custom),
            kNfiqNoForeground);
  for (float v : g) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(custom, 0);
  // A short vector gets only its first values.
  float shortVector[3] = {};
  ASSERT_EQ(ComputeNfiqFeaturesAndScore(shortVector, 3, minutiae, map.data(), 10, 10, nullptr),
            0);
  EXPECT_EQ(shortVector[2], 6.0f);
}

TEST(QualityScore, FlexRunReportsFewMinutiaeAndBadNetworks) {
  const std::vector<uint8_t> blank(200 * 200, 255);
  int nfiqClass = 0;
  float confidence = 0.0f;
  std::vector<int32_t> map{1, 2, 3};
  int mapWidth = -1, mapHeight = -1, custom = -1;
  EXPECT_EQ(ComputeNfiqWithQualityMap(&nfiqClass, &confidence, blank.data(), 200, 200, 8, -1,
                                      &map, &mapWidth, &mapHeight, &custom),
            kNfiqTooFewMinutiae);
  EXPECT_EQ(nfiqClass, 5);
  EXPECT_EQ(confidence, 1.0f);
  EXPECT_EQ(mapWidth, 25);
  EXPECT_EQ(mapHeight, 25);
  EXPECT_EQ(map.size(), 625u);
  EXPECT_EQ(custom, 0);

  // A detector error leaves class and confidence as they were.
  nfiqClass = 3;
  EXPECT_EQ(ComputeNfiqWithQualityMap(&nfiqClass, &confidence, blank.data(), 200, 200, 16,
                                      500, &map, &mapWidth, &mapHeight, &custom),
            kNfiqErrorBadImage);
  EXPECT_EQ(nfiqClass, 3);
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(mapWidth, 0);

  EXPECT_EQ(ComputeNfiqFlexWithQualityMap(&nfiqClass, &confidence, blank.data(), 200, 200, 8,
                                          500, kNfiqMeans, kNfiqStdDevs, 12, 22, 5,
                                          kNfiqSineActivation, kNfiqSineActivation,
                                          kNfiqWeights, 0, &map, &mapWidth, &mapHeight,
                                          &custom),
            kNfiqErrorBadNetwork);
}

TEST(QualityScore, ImagesWiderThanTheEngineTakesAreRated) {
  // Three prints side by side: wider than the extraction engine takes.
  const GreyImage print = LoadBmp("plain_right_little.bmp");
  ASSERT_FALSE(print.pixels.empty());
  GreyImage wide;
  wide.width = 3 * print.width + 200;
  wide.height = print.height;
  wide.pixels.assign(static_cast<size_t>(wide.width) * wide.height, 255);
  for (int k = 0; k < 3; ++k) {
    for (int y = 0; y < print.height; ++y) {
      std::copy_n(&print.pixels[static_cast<size_t>(y) * print.width], print.width,
                  &wide.pixels[static_cast<size_t>(y) * wide.width + k * (print.width + 100)]);
    }
  }
  int nfiqClass = 0;
  float confidence = 0.0f;
  std::vector<int32_t> map;
  int mapWidth = 0, mapHeight = 0, custom = 0;
  ASSERT_EQ(ComputeNfiqWithQualityMap(&nfiqClass, &confidence, wide.pixels.data(), wide.width,
                                      wide.height, 8, 500, &map, &mapWidth, &mapHeight,
                                      &custom),
            0);
  EXPECT_EQ(mapWidth, (wide.width + 7) / 8);
  EXPECT_GE(nfiqClass, 1);
  EXPECT_LE(nfiqClass, 3);
  EXPECT_GT(custom, 50);
}

}  // namespace
}  // namespace tqe
