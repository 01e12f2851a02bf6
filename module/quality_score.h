// The NFIQ-based quality score of a grey image: the NFIQ class (1 best to 5
// worst) mapped to a score from 20 to 100, and the module's own custom score
// from 0 to 100 computed from the quality map and the detected minutiae.
#pragma once

#include <cstdint>
#include <vector>

#include "module/nfiq/nfiq_detector.h"

namespace tqe {

// Results of ComputeNfiqFlexWithQualityMap and ComputeNfiqFeaturesAndScore
// besides 0 and the errors of the detector and the network.
inline constexpr int kNfiqNoForeground = 1;    // no usable foreground: class 5
inline constexpr int kNfiqTooFewMinutiae = 2;  // 5 minutiae or fewer: class 5
inline constexpr int kNfiqMinMinutiae = 6;

// Rates image (width * height bytes, rows without padding, scanned at 500
// pixels per inch). mapImage, when not null, receives width * height bytes:
// every 8-by-8 block painted with 20 * quality + 20, or all 20 when no quality
// map was made. score (20..100) and customScore (0..100) are written where not
// null. Returns 0, or -112 for a null image.
int ComputeQualityScore(const uint8_t* image, uint8_t* mapImage, int width, int height,
                        int* score, int* customScore);

// ComputeNfiqFlexWithQualityMap with the built-in network.
int ComputeNfiqWithQualityMap(int* nfiqClass, float* confidence, const uint8_t* image,
                              int width, int height, int depth, int pixelsPerInch,
                              std::vector<int32_t>* qualityMap, int* mapWidth, int* mapHeight,
                              int* customScore);

// The NFIQ class (1..5) and its confidence of an image under the given network
// (z-normalisation means and deviations of the 11 features, shape, activation
// codes and weights laid out as RunNfiqNetwork reads them); pixelsPerInch -1
// means 500. The quality map of the image is handed out with its size in
// blocks. optionFlag selects nothing and is kept for callers that pass one.
// Returns 0; kNfiqNoForeground or kNfiqTooFewMinutiae with class 5 and
// confidence 1; or the error of the detector (class and confidence
// untouched) or of the network (kNfiqErrorBadNetwork also for a network
// whose input count is not 11 or a null table).
int ComputeNfiqFlexWithQualityMap(int* nfiqClass, float* confidence, const uint8_t* image,
                                  int width, int height, int depth, int pixelsPerInch,
                                  const float* means, const float* stdDevs, int inputs,
                                  int hidden, int outputs, int hiddenActivation,
                                  int outputActivation, const float* weights, int optionFlag,
                                  std::vector<int32_t>* qualityMap, int* mapWidth,
                                  int* mapHeight, int* customScore);

// The 11-value feature vector (as many of its values as length holds) and the
// custom score of the minutiae and the quality map. Returns 0, or
// kNfiqNoForeground when the vector is zeroed (no foreground block, or no
// minutia more reliable than 0.5).
int ComputeNfiqFeaturesAndScore(float* features, int length,
                                const std::vector<NfiqMinutia>& minutiae,
                                const int32_t* qualityMap, int mapWidth, int mapHeight,
                                int* customScore);

// Paints each block (i, j) of the quality map over rows 8i..8i+7 and columns
// 8j..8j+7 of mapImage (width * height bytes) with 20 * q + 20, cut at the
// image edge; pixels that no block covers keep their value.
void PaintQualityMapImage(const int32_t* qualityMap, int mapWidth, int mapHeight,
                          uint8_t* mapImage, int width, int height);

}  // namespace tqe
