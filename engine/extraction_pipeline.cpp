#include "engine/extraction_pipeline.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/bifurcation_repair.h"
#include "engine/binarization.h"
#include "engine/binary_cleanup.h"
#include "engine/edge_density.h"
#include "engine/gap_joining.h"
#include "engine/grey_filters.h"
#include "engine/minutiae_detection.h"
#include "engine/minutiae_filtering.h"
#include "engine/orientation_from_sums.h"
#include "engine/orientation_field.h"
#include "engine/oriented_smoothing.h"
#include "engine/ridge_window.h"
#include "engine/singular_points.h"
#include "engine/skeleton_vocabulary.h"
#include "engine/thinning.h"

namespace tqe {

namespace {

void FillRowImage(int width, int height, RowImage image, uint8_t value) {
  for (int y = 0; y < height; ++y) std::memset(image[y], value, width);
}

}  // namespace

// Near a singular point the coarse correction of the two-scale estimate blurs
// the turning flow: the blocks right at a point get no orientation, the ring
// around them keeps the fine estimate from before the cleaning.
void MixNearSingularPoints(int gridWidth, int gridHeight, const SingularPointList& points,
                           RowImage fineBeforeCleaning, RowImage combined) {
  if (gridWidth <= 0) return;
  std::vector<uint8_t> marks(2 * static_cast<size_t>(gridWidth));
  uint8_t* atPoint = marks.data();
  uint8_t* nearPoint = atPoint + gridWidth;
  for (int by = 0; by < gridHeight; ++by) {
    std::fill(marks.begin(), marks.end(), 0);
    MarkColumnsNearSingularPoints(points, by, 2, gridWidth, atPoint);
    MarkColumnsNearSingularPoints(points, by, 6, gridWidth, nearPoint);
    for (int bx = 0; bx < gridWidth; ++bx) {
      if (atPoint[bx]) {
        combined[by][bx] = kNoOrientation;
      } else if (nearPoint[bx]) {
        combined[by][bx] = fineBeforeCleaning[by][bx];
      }
    }
  }
}

// Every pixel takes the code of its block (the ceiling grid covers them all):
// the rows of one row of blocks are all alike.
void ExpandBlockCodes(int width, int height, RowImage blockCodes, RowImage pixelCodes) {
  for (int top = 0; top < height; top += kBlockSide) {
    const uint8_t* blocks = blockCodes[top >> kBlockShift];
    uint8_t* first = pixelCodes[top];
    for (int x = 0; x < width; x += kBlockSide) {
      std::memset(first + x, blocks[x >> kBlockShift], std::min(kBlockSide, width - x));
    }
    for (int y = top + 1; y < std::min(height, top + kBlockSide); ++y) {
      std::memcpy(pixelCodes[y], first, width);
    }
  }
}

bool IsPipelineSize(int width, int height) {
  return width >= kPipelineMinSide && width <= kPipelineMaxSide && height >= kPipelineMinSide &&
         height <= kPipelineMaxSide;
}

void ClearFeatureSet(FeatureSet& result) {
  result.count = 0;
  result.singularPoints.count = 0;
  result.edgeScore = 0;
  result.gridW = 0;
  result.gridH = 0;
  FillBlockOrientationMap(&result.blockMap, kNoBlockOrientation);
}

void StretchLocalContrast(int width, int height, RowImage image, RowImage stretched) {
  MeanSmooth(width, height, image);
  CopyRowImage(width, height, image, stretched);
  BoxMean(width, height, stretched, kFilterRadius);
  LocalContrastStretch(width, height, image, stretched, kFilterRadius);
}

void CopyBlockMapToResult(int gridWidth, int gridHeight, RowImage codes, FeatureSet& result) {
  FillBlockOrientationMap(&result.blockMap, kNoBlockOrientation);
  const int columns = std::min(gridWidth, kBlockMapSide);
  const int rows = std::min(gridHeight, kBlockMapSide);
  result.gridW = static_cast<uint8_t>(columns);
  result.gridH = static_cast<uint8_t>(rows);
  for (int by = 0; by < rows; ++by) std::memcpy(result.blockMap[by], codes[by], columns);
}

void BinarizeRidges(const ExtractionSettings& settings, int width, int height, RowImage image,
                    RowImage codes, RowImage work, const SingularPointList& singularPoints) {
  const bool density = settings.useDensityBinarization != 0;
  if (density) {
    BinarizeTwoMeans(settings, width, height, image, work);
    EdgeDensityMap(width, height, work, codes, kFilterRadius);
    BoxMean(width, height, work, kFilterRadius);
    BinarizeMultiWindow(settings, width, height, image, work);
  } else {
    BinarizeLocalMean(width, height, image, kLocalMeanRadius);
  }

  const int adaptivePasses = settings.smoothingPassBase + settings.smoothingPassGain;
  if (settings.iteratedSmoothingPasses + adaptivePasses != 0) {
    if (settings.iteratedSmoothingPasses != 0) {
      SmoothAlongRidgesIterated(settings, width, height, image, kPixelOrientationRadius);
    }
    if (adaptivePasses != 0) {
      // The pass counts go into the low three bits of the density map.
      EstimateSmoothingPasses(settings, width, height, image, codes, work, singularPoints,
                              kPixelOrientationRadius);
      SmoothAlongRidgesAdaptive(width, height, image, codes, work);
    }
    if (density) {
      BinarizeMultiWindow(settings, width, height, image, work);
    } else {
      BinarizeLocalMean(width, height, image, kLocalMeanRadius);
    }
  }
  MajoritySmooth(width, height, image);
}

void WriteMaskOutput(const ExtractionSettings& settings, int width, int height, RowImage codes) {
  if (settings.maskOutputEnabled == 0 || settings.maskOutputRows == nullptr) return;
  for (int y = 0; y < height; ++y) {
    const uint8_t* code = codes[y];
    uint8_t* mask = settings.maskOutputRows[y];
    for (int x = 0; x < width; ++x) mask[x] = (code[x] & kOrientationBackgroundBit) ? 255 : 0;
  }
}

void FindSkeletonMinutiae(const ExtractionSettings& settings, int width, int height,
                          RowImage skeleton, RowImage codes, RowImage labels, RowImage grey,
                          int minEndingSteps, uint8_t meanReliability, FeatureSet& result) {
  JoinRidgeGaps(width, height, skeleton, codes, kGapSearchRadius);
  CleanBifurcations(width, height, skeleton, codes, kShortBranchLimit, kBridgeLimit);
  if (labels != nullptr) {
    DetectMinutiaeWithWidths(width, height, skeleton, labels, codes, result, kEndingSteps,
                             minEndingSteps, kMinBranchSteps, kQualityRadius);
  } else {
    DetectMinutiae(width, height, skeleton, codes, result, kEndingSteps, minEndingSteps,
                   kMinBranchSteps, kQualityRadius);
  }
  FilterMinutiae(settings, width, height, grey, codes, result, meanReliability);
  CompactMinutiae(result);
}

void BinarizeSmoothedRidges(const ExtractionSettings& settings, int width, int height,
                            RowImage image, RowImage codes, RowImage work,
                            const SingularPointList& singularPoints) {
  SmoothAlongRidges(width, height, image, codes);
  BinarizeRidges(settings, width, height, image, codes, work, singularPoints);
}

uint8_t SkeletonFromRidges(int width, int height, RowImage image, RowImage codes,
                           RowImage skeleton, RowImage thinningWork) {
  CopyRowImage(width, height, image, skeleton);
  ApplyBackgroundMask(width, height, image, codes);
  const uint8_t edgeScore = ComputeEdgeScore(width, height, skeleton, codes);
  ThinRidges(width, height, skeleton, thinningWork);
  ApplyBackgroundMask(width, height, skeleton, codes);
  return edgeScore;
}

// The ridge stages in the window that RidgeWindow describes, with its reasons
// why the results are those of the whole image. The input of the window is
// kept, to be put back when the binary image shows no moat.
bool RunRidgeStagesInWindow(const ExtractionSettings& settings, int width, int height,
                            RowImage image, RowImage codes, RowImage skeleton,
                            const SingularPointList& singularPoints, PipelineWorkImages& work,
                            uint8_t& edgeScore) {
  RidgeWindow ridge;
  if (!FindRidgeWindow(settings, width, height, codes, ridge)) return false;
  const PixelBox& box = ridge.window;
  const int w = box.Width();
  const int h = box.Height();
  const RowImage savedGrey = work.windowGrey.Get(w, h);
  const RowImage savedCodes = work.windowCodes.Get(w, h);
  if (!savedGrey || !savedCodes) return false;
  work.windowRows.resize(3 * static_cast<size_t>(h));
  const RowImage grey = WindowRows(image, box, work.windowRows.data());
  const RowImage windowCodes = WindowRows(codes, box, work.windowRows.data() + h);
  const RowImage windowSkeleton = WindowRows(skeleton, box, work.windowRows.data() + 2 * h);
  CopyRowImage(w, h, grey, savedGrey);
  CopyRowImage(w, h, windowCodes, savedCodes);

  SingularPointList points = singularPoints;
  for (int i = 0; i < std::clamp(points.count, 0, kMaxSingularPoints); ++i) {
    points.x[i] = static_cast<int16_t>(points.x[i] - box.left);
    points.y[i] = static_cast<int16_t>(points.y[i] - box.top);
  }
  BinarizeSmoothedRidges(settings, w, h, grey, windowCodes, windowSkeleton, points);
  if (!HasWhiteMoat(ridge, width, height, grey)) {
    CopyRowImage(w, h, savedGrey, grey);
    CopyRowImage(w, h, savedCodes, windowCodes);
    return false;
  }
  edgeScore = SkeletonFromRidges(w, h, grey, windowCodes, windowSkeleton, work.thinning.Get(w, h));
  // Outside the window everything is background.
  FillOutsideBox(width, height, image, box, kBackgroundPixel);
  FillOutsideBox(width, height, skeleton, box, kBackgroundPixel);
  return true;
}

uint8_t RunPipeline(const ExtractionSettings& settings, int width, int height, RowImage image,
                    FeatureSet& result) {
  PipelineWorkImages work;
  return RunPipeline(settings, width, height, image, result, work);
}

// Every work image is written in full before it is read (copies of whole
// images, the block maps filled first), so what a previous call left in
// them does not matter.
uint8_t RunPipeline(const ExtractionSettings& settings, int width, int height, RowImage image,
                    FeatureSet& result, PipelineWorkImages& work) {
  ClearFeatureSet(result);
  if (image == nullptr || !IsPipelineSize(width, height)) return 255;
  const bool textureTest = settings.textureTest != 0;
  const RowImage a = work.stretched.Get(width, height);
  const RowImage b = work.codes.Get(width, height);
  const RowImage grey = textureTest ? work.grey.Get(width, height) : nullptr;
  int floorW = 0, floorH = 0, ceilW = 0, ceilH = 0;
  GetBlockGridCeil(width, height, &floorW, &floorH, &ceilW, &ceilH, kBlockSide);
  const RowImage fine = work.fine.Get(ceilW, ceilH);
  const RowImage combined = work.combined.Get(ceilW, ceilH);
  const RowImage reliability = work.reliability.Get(ceilW, ceilH);
  const RowImage fineCopy = work.fineCopy.Get(ceilW, ceilH);
  if (!a || !b || (textureTest && !grey) || !fine || !combined || !reliability || !fineCopy) {
    return 255;
  }
  if (textureTest) CopyRowImage(width, height, image, grey);

  // Contrast-stretched image in A; a copy smoothed twice in B for the blocks.
  StretchLocalContrast(width, height, image, a);
  CopyRowImage(width, height, a, b);
  MeanSmooth(width, height, b);
  MeanSmooth(width, height, b);

  // Block orientation on two scales, cleaned, and the singular blocks.
  FillRowImage(ceilW, ceilH, fine, kNoOrientation);
  FillRowImage(ceilW, ceilH, combined, kNoOrientation);
  FillRowImage(ceilW, ceilH, fineCopy, kNoOrientation);
  FillRowImage(ceilW, ceilH, reliability, 255);
  EstimateBlockOrientationTwoScale(settings, width, height, b, ceilW, ceilH, kBlockSide,
                                   fine, combined, reliability);
  CopyRowImage(ceilW, ceilH, fine, fineCopy);
  CleanBlockMask(settings, ceilW, ceilH, fine, reliability);
  SingularPointList blockPoints{};
  DetectSingularPoints(floorW, floorH, fine, blockPoints);
  MixNearSingularPoints(ceilW, ceilH, blockPoints, fineCopy, combined);

  // Pixel orientation: smooth along the block codes, then estimate per pixel.
  ExpandBlockCodes(width, height, combined, b);
  SmoothAlongRidges(width, height, a, b);
  EstimatePixelOrientation(settings, width, height, a, b, kPixelOrientationRadius,
                           settings.pixelOrientationThreshold);
  CopyBlockMapToResult(floorW, floorH, fine, result);

  // Singular points on pixels, then the foreground mask in bit 7 of B.
  LocateSingularPoints(width, height, kBlockSide, b, blockPoints, result.singularPoints);
  const uint8_t meanReliability = SegmentForeground(settings, width, height, b, a,
                                                    result.singularPoints, kFilterRadius);

  // The input becomes the masked binary ridge image, A its masked skeleton.
  if (!RunRidgeStagesInWindow(settings, width, height, image, b, a, result.singularPoints, work,
                              result.edgeScore)) {
    BinarizeSmoothedRidges(settings, width, height, image, b, a, result.singularPoints);
    result.edgeScore = SkeletonFromRidges(width, height, image, b, a,
                                          work.thinning.Get(width, height));
  }
  WriteMaskOutput(settings, width, height, b);

  // The skeleton repaired, and the minutiae on it.
  FindSkeletonMinutiae(settings, width, height, a, b, nullptr,
                       textureTest ? grey : nullptr, kMinEndingSteps, meanReliability,
                       result);
  return meanReliability;
}

}  // namespace tqe
