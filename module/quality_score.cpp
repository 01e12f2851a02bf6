#include "module/quality_score.h"

#include <algorithm>
#include <cstring>

#include "engine/feature_extraction.h"
#include "include/tqextractor.h"
#include "module/nfiq/nfiq_network.h"

namespace tqe {

namespace {

constexpr int kWorstClass = 5;
constexpr int kScanResolution = 500;
constexpr double kMmPerInch = 25.4;
constexpr uint8_t kNoMapValue = 20;
// Reliability thresholds counted by the feature vector, in increasing order.
constexpr double kReliabilityThresholds[5] = {0.5, 0.6, 0.7, 0.8, 0.9};
// Minutiae at least this reliable count for the custom score.
constexpr double kCustomReliability = 0.2;
// The mean-quality correction of the score needs more blocks than this.
constexpr int kMinCorrectedBlocks = 16;

uint8_t MapImageValue(int32_t quality) {
  return static_cast<uint8_t>(20 * std::clamp(quality, 0, kNfiqBestQuality) + 20);
}

// 16 times the mean block quality, truncated.
int SixteenfoldMeanQuality(const std::vector<int32_t>& map) {
  double sum = 0.0;
  for (int32_t q : map) sum += q;
  return static_cast<int>(sum / (static_cast<double>(map.size()) * 0.0625));
}

}  // namespace

void PaintQualityMapImage(const int32_t* qualityMap, int mapWidth, int mapHeight,
                          uint8_t* mapImage, int width, int height) {
  for (int i = 0; i < mapHeight; ++i) {
    const int y0 = i * kNfiqBlockSide;
    if (y0 >= height) break;
    const int y1 = std::min(height, y0 + kNfiqBlockSide);
    for (int j = 0; j < mapWidth; ++j) {
      const int x0 = j * kNfiqBlockSide;
      if (x0 >= width) break;
      const int x1 = std::min(width, x0 + kNfiqBlockSide);
      const uint8_t value = MapImageValue(qualityMap[static_cast<size_t>(i) * mapWidth + j]);
      for (int y = y0; y < y1; ++y) {
        std::memset(mapImage + static_cast<size_t>(y) * width + x0, value,
                    static_cast<size_t>(x1 - x0));
      }
    }
  }
}

int ComputeNfiqFeaturesAndScore(float* features, int length,
                                const std::vector<NfiqMinutia>& minutiae,
                                const int32_t* qualityMap, int mapWidth, int mapHeight,
                                int* customScore) {
  float vector[kNfiqFeatureCount] = {};
  const auto writeVector = [&] {
    if (features && length > 0) {
      std::copy_n(vector, std::min(length, kNfiqFeatureCount), features);
    }
  };
  if (customScore) *customScore = 0;
  const int blocks = qualityMap && mapWidth > 0 && mapHeight > 0 ? mapWidth * mapHeight : 0;
  int histogram[kNfiqBestQuality + 1] = {};
  for (int b = 0; b < blocks; ++b) ++histogram[std::clamp(qualityMap[b], 0, kNfiqBestQuality)];
  const int foreground = blocks - histogram[0];
  if (foreground == 0) {
    writeVector();
    return kNfiqNoForeground;
  }

  int reliable[5] = {};
  int customReliable = 0;
  for (const NfiqMinutia& m : minutiae) {
    for (int t = 0; t < 5 && m.reliability > kReliabilityThresholds[t]; ++t) ++reliable[t];
    if (m.reliability >= kCustomReliability) ++customReliable;
  }
  const int d = ScoreRamp(100 * (histogram[3] + histogram[4]) / foreground, 0, 80);
  const int e = ScoreRamp(customReliable, 0, 30);
  const int f = ScoreRamp(foreground, 0, 600);
  if (customScore) *customScore = (3 * d + 2 * e) * (3 * f + 40) / 100;
  if (reliable[0] == 0) {
    writeVector();
    return kNfiqNoForeground;
  }

  vector[0] = static_cast<float>(foreground);
  vector[1] = static_cast<float>(minutiae.size());
  for (int t = 0; t < 5; ++t) vector[2 + t] = static_cast<float>(reliable[t]);
  for (int q = 1; q <= kNfiqBestQuality; ++q) {
    vector[6 + q] = static_cast<float>(histogram[q]) / static_cast<float>(foreground);
  }
  writeVector();
  return 0;
}

int ComputeNfiqFlexWithQualityMap(int* nfiqClass, float* confidence, const uint8_t* image,
                                  int width, int height, int depth, int pixelsPerInch,
                                  const float* means, const float* stdDevs, int inputs,
                                  int hidden, int outputs, int hiddenActivation,
                                  int outputActivation, const float* weights,
                                  int /*optionFlag*/, std::vector<int32_t>* qualityMap,
                                  int* mapWidth, int* mapHeight, int* customScore) {
  if (qualityMap) qualityMap->clear();
  if (mapWidth) *mapWidth = 0;
  if (mapHeight) *mapHeight = 0;
  if (customScore) *customScore = 0;
  if (!nfiqClass || !confidence || !means || !stdDevs || !weights ||
      inputs != kNfiqFeatureCount) {
    return kNfiqErrorBadNetwork;
  }
  const double pixelsPerMm =
      (pixelsPerInch == -1 ? kScanResolution : pixelsPerInch) / kMmPerInch;

  NfiqDetection detection;
  const int detected = DetectNfiqMinutiae(image, width, height, depth, pixelsPerMm, &detection);
  if (detected != 0) return detected;
  if (qualityMap) *qualityMap = detection.qualityMap;
  if (mapWidth) *mapWidth = detection.mapWidth;
  if (mapHeight) *mapHeight = detection.mapHeight;

  int result = kNfiqTooFewMinutiae;
  if (detection.minutiae.size() >= kNfiqMinMinutiae) {
    float features[kNfiqFeatureCount];
    result = ComputeNfiqFeaturesAndScore(features, kNfiqFeatureCount, detection.minutiae,
                                         detection.qualityMap.data(), detection.mapWidth,
                                         detection.mapHeight, customScore);
    if (result == 0) {
      ZNormalizeFeatures(features, kNfiqFeatureCount, means, stdDevs);
      int strongest = 0;
      float activation = 0.0f;
      const int run = RunNfiqNetwork(features, inputs, hidden, outputs, hiddenActivation,
                                     outputActivation, weights, &strongest, &activation);
      if (run != 0) return run;
      *nfiqClass = strongest + 1;
      *confidence = activation;
      return 0;
    }
  }
  *nfiqClass = kWorstClass;
  *confidence = 1.0f;
  return result;
}

int ComputeNfiqWithQualityMap(int* nfiqClass, float* confidence, const uint8_t* image,
                              int width, int height, int depth, int pixelsPerInch,
                              std::vector<int32_t>* qualityMap, int* mapWidth, int* mapHeight,
                              int* customScore) {
  return ComputeNfiqFlexWithQualityMap(
      nfiqClass, confidence, image, width, height, depth, pixelsPerInch, kNfiqMeans,
      kNfiqStdDevs, kNfiqFeatureCount, kNfiqHiddenCount, kNfiqOutputCount, kNfiqSineActivation,
      kNfiqSineActivation, kNfiqWeights, 0, qualityMap, mapWidth, mapHeight, customScore);
}

int ComputeQualityScore(const uint8_t* image, uint8_t* mapImage, int width, int height,
                        int* score, int* customScore) {
  if (!image) return TQE_ERR_INVALID_PARAMETERS;
  int nfiqClass = kWorstClass;
  float confidence = 0.0f;
  int custom = 0;
  std::vector<int32_t> qualityMap;
  int mapWidth = 0;
  int mapHeight = 0;
  // A failed run leaves class 5; the result code itself is not needed.
  ComputeNfiqWithQualityMap(&nfiqClass, &confidence, image, width, height, 8, kScanResolution,
                            &qualityMap, &mapWidth, &mapHeight, &custom);
  int value = 120 - 20 * nfiqClass;

  if (mapImage) {
    if (!qualityMap.empty()) {
      PaintQualityMapImage(qualityMap.data(), mapWidth, mapHeight, mapImage, width, height);
    } else if (width > 0 && height > 0) {
      std::memset(mapImage, kNoMapValue, static_cast<size_t>(width) * height);
    }
  } else if (qualityMap.size() > kMinCorrectedBlocks) {
    value -= std::min(20, std::max(0, 64 - SixteenfoldMeanQuality(qualityMap)));
  }
  if (score) *score = value;
  if (customScore) *customScore = custom;
  return 0;
}

}  // namespace tqe
