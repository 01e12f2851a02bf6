#include "module/nfiq/nfiq_detector.h"

#include <algorithm>
#include <new>

#include "module/nfiq/nfiq_binarisation.h"
#include "module/nfiq/nfiq_direction_map.h"
#include "module/nfiq/nfiq_false_minutiae.h"
#include "module/nfiq/nfiq_high_curvature.h"
#include "module/nfiq/nfiq_map_cleanup.h"
#include "module/nfiq/nfiq_minutiae_detection.h"
#include "module/nfiq/nfiq_quality_map.h"
#include "module/nfiq/nfiq_reliability.h"

namespace tqe {

namespace {

// Images beyond this many pixels (8192 by 8192) are refused rather than
// claim several times their size in work memory: far larger than any
// fingerprint image.
constexpr int64_t kMaxPixels = int64_t{1} << 26;

double UsableResolution(double pixelsPerMm) {
  if (!(pixelsPerMm > 0.0)) return 500.0 / 25.4;
  return std::clamp(pixelsPerMm, 1.0, 200.0);
}

}  // namespace

int DetectNfiqMinutiae(const uint8_t* image, int width, int height, int depth, double pixelsPerMm,
                       NfiqDetection* result, NfiqDetectorStages* stages) {
  if (!result) return kNfiqErrorBadImage;
  *result = NfiqDetection{};
  if (!image || depth != 8 || width < kNfiqBlockSide || height < kNfiqBlockSide ||
      int64_t{width} * height > kMaxPixels) {
    return kNfiqErrorBadImage;
  }
  try {
    pixelsPerMm = UsableResolution(pixelsPerMm);
    const nfiq::PaddedImage padded = nfiq::MakePaddedImage(image, width, height);
    nfiq::BlockMaps maps = nfiq::MakeBlockMaps(width, height);
    nfiq::FindBlockDirections(padded, &maps);
    nfiq::CleanUpDirectionMap(&maps);
    nfiq::MarkHighCurvature(&maps);
    result->qualityMap = nfiq::DeriveQualityMap(maps);
    result->mapWidth = maps.width;
    result->mapHeight = maps.height;

    nfiq::BinaryImage binary = nfiq::Binarise(padded, maps);
    if (stages) {
      stages->maps = maps;
      stages->binarised = binary;
      stages->minutiae.clear();
    }
    std::vector<nfiq::Minutia> minutiae;
    nfiq::DetectMinutiae(&binary, maps, &minutiae);
    const auto keep = [stages](const std::vector<nfiq::Minutia>& list) {
      if (stages) stages->minutiae.push_back(list);
    };
    keep(minutiae);
    nfiq::RemoveFalseMinutiae(&binary, maps, &minutiae, keep);
    if (stages) stages->binary = binary;

    for (const nfiq::Minutia& m : minutiae) {
      result->minutiae.push_back({m.pixel.x, m.pixel.y,
                                  nfiq::ReliabilityAt(image, width, height, pixelsPerMm,
                                                      result->qualityMap, m.pixel.x, m.pixel.y),
                                  m.type, m.direction});
    }
    return 0;
  } catch (const std::bad_alloc&) {
    *result = NfiqDetection{};
    return kNfiqErrorNoMemory;
  }
}

}  // namespace tqe
