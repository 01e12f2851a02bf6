// The quality detector: the minutiae of a grey image, each with a reliability
// from 0 to 1, and the 8-by-8-block quality map they are rated against.
#pragma once

#include <cstdint>
#include <vector>

#include "module/nfiq/nfiq_block_grid.h"
#include "module/nfiq/nfiq_minutia.h"
#include "module/nfiq/nfiq_quality_map.h"

namespace tqe {

inline constexpr int kNfiqBlockSide = nfiq::kBlockSide;
inline constexpr int kNfiqBestQuality = nfiq::kBestQuality;

struct NfiqMinutia {
  int x = 0;  // pixels of the image, x to the right, y downward
  int y = 0;
  double reliability = 0.0;  // 0..1
  int type = nfiq::kRidgeEnding;
  int direction = 0;  // 0..31 in steps of 11.25 degrees, 0 north, clockwise
};

struct NfiqDetection {
  std::vector<NfiqMinutia> minutiae;
  std::vector<int32_t> qualityMap;  // 0..4 per block, mapWidth by mapHeight
  int mapWidth = 0;
  int mapHeight = 0;
};

// What the detector's stages leave behind, for looking into a run.
struct NfiqDetectorStages {
  nfiq::BlockMaps maps;                              // as the quality map is built from them
  nfiq::BinaryImage binarised;                       // before minutia detection
  nfiq::BinaryImage binary;                          // after every removal step
  std::vector<std::vector<nfiq::Minutia>> minutiae;  // after detection and each removal step
};

// Results of DetectNfiqMinutiae other than 0.
inline constexpr int kNfiqErrorBadImage = -1;  // null image or result, depth not 8, side under 8
inline constexpr int kNfiqErrorNoMemory = -3;

// Detects the minutiae and the quality map of an 8-bit grey image (width *
// height bytes, rows without padding) scanned at pixelsPerMm (taken within 1
// to 200; a value that is not a positive number means 500 ppi). Returns 0 or
// one of the errors above, with the result cleared. stages, when not null,
// receives the intermediate results.
int DetectNfiqMinutiae(const uint8_t* image, int width, int height, int depth, double pixelsPerMm,
                       NfiqDetection* result, NfiqDetectorStages* stages = nullptr);

}  // namespace tqe
