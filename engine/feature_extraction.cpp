#include "engine/feature_extraction.h"

#include <algorithm>
#include <memory>

#include "engine/extraction_pipeline.h"
#include "engine/foreground_crop.h"
#include "engine/foreground_equalization.h"
#include "engine/orientation_from_sums.h"
#include "engine/resampling.h"
#include "engine/template_fitting.h"

namespace tqe {

namespace {

constexpr int kCropBlockSide = 8;
constexpr int kNativeScale = 100;  // process the image as it is
constexpr int kDoublingScale = 50;
constexpr int kReferenceDpi = 500;
constexpr int kBottomFitLimit = 384;
constexpr int kMinNeighbourDistanceSquared = 49;  // closer than 7 pixels
constexpr int kMinQualityMinutiae = 8;

// Equalisation and crop to the finger.
void PrepareImage(ExtractionSettings* settings, int* width, int* height, RowImage image) {
  if (settings->equalizeForeground != 0) {
    EqualizeForeground(*settings, *width, *height, image, image);
  }
  CropToForeground(*settings, width, height, image, kCropBlockSide);
}

// Cropped sizes that the pipeline accepts once scaled by 100 / scale.
bool PassesSizeCheck(int width, int height, int scale) {
  if (scale <= 0) return false;
  return width * 100 / scale <= kPipelineMaxSide && height * 100 / scale <= kPipelineMaxSide &&
         width >= kPipelineMinSide && height >= kPipelineMinSide;
}

// Grid, block map, singular points and edge score of the pipeline's result.
void CopyFeatureRecords(const FeatureSet& features, MinutiaeSet* set,
                        ExtractionSummary* summary) {
  set->gridW = features.gridW;
  set->gridH = features.gridH;
  set->blockMap = features.blockMap;
  CopySingularPointList(&summary->singularPoints, &features.singularPoints);
  summary->edgeScore = features.edgeScore;
}

int ToOutputResolution(int value, int in, int out) { return (value * out + in / 2) / in; }

// Brings coordinates, grid, block map, edge score and crop origin from the
// working to the output resolution.
void ConvertToOutputResolution(ExtractionSettings* settings, MinutiaeSet* set,
                               ExtractionSummary* summary) {
  const int in = settings->workingDpi;
  const int out = settings->outputDpi;
  for (int i = 0; i < set->count; ++i) {
    set->x[i] = static_cast<int16_t>(ToOutputResolution(set->x[i], in, out));
    set->y[i] = static_cast<int16_t>(ToOutputResolution(set->y[i], in, out));
  }
  const int oldW = set->gridW;
  const int oldH = set->gridH;
  // A grid never grows past the 64-by-64 map, whatever the two resolutions.
  const int newW = std::min(ToOutputResolution(oldW, in, out), kBlockMapSide);
  const int newH = std::min(ToOutputResolution(oldH, in, out), kBlockMapSide);
  set->gridW = static_cast<uint8_t>(newW);
  set->gridH = static_cast<uint8_t>(newH);
  RescaleBlockMap(oldW, oldH, &set->blockMap, newW, newH, &set->blockMap);
  SingularPointList& points = summary->singularPoints;
  for (int i = 0; i < points.count; ++i) {
    points.x[i] = static_cast<int16_t>(ToOutputResolution(points.x[i], in, out));
    points.y[i] = static_cast<int16_t>(ToOutputResolution(points.y[i], in, out));
  }
  settings->cropX = ToOutputResolution(settings->cropX, in, out);
  settings->cropY = ToOutputResolution(settings->cropY, in, out);
  summary->edgeScore =
      static_cast<uint8_t>(std::min((summary->edgeScore * in + out / 2) / out, 255));
}

void FitToSizeLimit(ExtractionSettings* settings, MinutiaeSet* set, ExtractionSummary* summary,
                    int sizeLimit) {
  if (sizeLimit == 0) return;
  if (settings->fitMethod == 0) {
    FitAroundCore(settings, set, summary, sizeLimit);
  } else if (settings->fitMethod == 1) {
    FitFromBottom(settings, set, summary, std::min(sizeLimit, kBottomFitLimit));
  }
  CompactMinutiaeSet(set);
}

int SquaredDistance(int dx, int dy) { return dx * dx + dy * dy; }

// The block and its four edge neighbours all hold a block.
bool HasForegroundCross(const BlockOrientationMap& map, int bx, int by) {
  return map[by][bx] != kNoBlockOrientation && map[by][bx - 1] != kNoBlockOrientation &&
         map[by][bx + 1] != kNoBlockOrientation && map[by - 1][bx] != kNoBlockOrientation &&
         map[by + 1][bx] != kNoBlockOrientation;
}

// Every singular point's block lies at a squared block distance of 5 or more.
bool IsAwayFromSingularPoints(const SingularPointList& points, int bx, int by) {
  for (int k = 0; k < points.count; ++k) {
    if (SquaredDistance((points.x[k] >> kBlockShift) - bx, (points.y[k] >> kBlockShift) - by) <
        5) {
      return false;
    }
  }
  return true;
}

// The quality formula of the extraction export: inner foreground blocks and
// minutiae away from the singular points, the mean foreground reliability
// and the foreground area, mapped so that 50 gives 80.
int BlockQuality(const MinutiaeSet& set, const ExtractionSummary& summary, int reliability) {
  if (set.count < kMinQualityMinutiae) return 0;
  const SingularPointList& points = summary.singularPoints;
  int innerBlocks = 0;
  for (int by = 1; by <= set.gridH - 2; ++by) {
    for (int bx = 1; bx <= set.gridW - 2; ++bx) {
      if (HasForegroundCross(set.blockMap, bx, by) && IsAwayFromSingularPoints(points, bx, by)) {
        ++innerBlocks;
      }
    }
  }
  int innerMinutiae = 0;
  for (int i = 0; i < set.count; ++i) {
    const int x = set.x[i];
    const int y = set.y[i];
    if (x < kBlockSide || y < kBlockSide) continue;
    const int bx = x >> kBlockShift;
    const int by = y >> kBlockShift;
    if (bx >= set.gridW - 1 || by >= set.gridH - 1) continue;
    if (HasForegroundCross(set.blockMap, bx, by) && IsAwayFromSingularPoints(points, bx, by)) {
      ++innerMinutiae;
    }
  }
  int a = (ScoreRamp(innerBlocks, 70, 140) + 2 * ScoreRamp(innerMinutiae, 8, 18) +
           4 * (20 - ScoreRamp(reliability, 40, 80))) *
          100 / 140;
  a = a * ScoreRamp(CountForegroundBlocks(set), 100, 300) * 5 / 100;
  return MapBlockQuality(a);
}

// Share of the grid's blocks that hold a block, in percent; 0 for an empty grid.
int ForegroundPercentage(const MinutiaeSet& set) {
  const int blocks = set.gridW * set.gridH;
  return blocks == 0 ? 0 : CountForegroundBlocks(set) * 100 / blocks;
}

int CoverageQuality(const MinutiaeSet& set, const ExtractionSummary& summary,
                    int reliability) {
  if (set.count < kMinQualityMinutiae) return 0;
  return ScoreRamp(set.gridW * set.gridH, 200, 300) + (20 - ScoreRamp(reliability, 80, 120)) +
         ScoreRamp(set.count, 10, 30) + ScoreRamp(ForegroundPercentage(set), 60, 80) +
         (summary.singularPoints.count >= 1 ? 20 : 0);
}

int SimpleQuality(const MinutiaeSet& set, int reliability) {
  return 2 * ScoreRamp(set.count, 10, 30) + 2 * ScoreRamp(ForegroundPercentage(set), 40, 80) +
         20 - ScoreRamp(reliability, 40, 120);
}

void WriteQuality(const MinutiaeSet& set, ExtractionSummary* summary, int reliability,
                  int qualityType) {
  int quality;
  switch (qualityType) {
    case 0:
    case 2:
      quality = SimpleQuality(set, reliability);
      break;
    case 1:
      quality = CoverageQuality(set, *summary, reliability);
      break;
    case kQualityBlocks:
      quality = BlockQuality(set, *summary, reliability);
      break;
    default:
      return;
  }
  summary->quality = static_cast<uint8_t>(quality);
}

int RequiredMinutiae(int successRule) {
  if (successRule == 0) return 10;
  if (successRule == 1) return 12;
  return 15;
}

// The simple top level also rejects an image whose mean foreground
// reliability reaches the rule's limit.
int ReliabilityLimit(int successRule) {
  switch (successRule) {
    case 0:
      return 180;
    case 1:
      return 160;
    case 2:
      return 140;
    default:
      return 120;
  }
}

// The minutiae of the feature set that lie in a block with a defined
// orientation (and inside width by height when bounded), dropping those with
// two or more such minutiae closer than 7 pixels.
void FilterDetectionsImpl(MinutiaeSet* set, const FeatureSet& features, bool bounded, int width,
                          int height) {
  const int count = std::clamp(static_cast<int>(features.count), 0, kMaxFeatureMinutiae);
  bool valid[kMaxFeatureMinutiae];
  uint8_t neighbours[kMaxFeatureMinutiae] = {};
  for (int i = 0; i < count; ++i) {
    const int x = features.x[i];
    const int y = features.y[i];
    // Negative coordinates never come from detection; they are refused here
    // rather than read as a block index.
    valid[i] = x >= 0 && y >= 0 && (!bounded || (x < width && y < height)) &&
               (x >> kBlockShift) < features.gridW && (y >> kBlockShift) < features.gridH &&
               (features.blockMap[y >> kBlockShift][x >> kBlockShift] & kOrientationValueMask) !=
                   kNoOrientation;
  }
  for (int i = 0; i < count; ++i) {
    if (!valid[i]) continue;
    for (int j = i + 1; j < count; ++j) {
      if (!valid[j]) continue;
      if (SquaredDistance(features.x[j] - features.x[i], features.y[j] - features.y[i]) <
          kMinNeighbourDistanceSquared) {
        neighbours[i] = static_cast<uint8_t>(std::min(neighbours[i] + 1, 2));
        neighbours[j] = static_cast<uint8_t>(std::min(neighbours[j] + 1, 2));
      }
    }
  }
  int kept = 0;
  for (int i = 0; i < count && kept < set->capacity; ++i) {
    if (!valid[i] || neighbours[i] >= 2) continue;
    set->x[kept] = features.x[i];
    set->y[kept] = features.y[i];
    set->angle[kept] = features.angle[i];
    set->quality[kept] = features.quality[i];
    set->type[kept] = features.type[i];
    ++kept;
  }
  set->count = kept;
}

bool HasOutputs(const ExtractionSettings* settings, RowImage image, const MinutiaeSet* set,
                const ExtractionSummary* summary) {
  return settings != nullptr && image != nullptr && set != nullptr && summary != nullptr &&
         set->x != nullptr;
}

int ExtractFeaturesSimpleImpl(ExtractionSettings* settings, int width, int height,
                              RowImage image, MinutiaeSet* set, ExtractionSummary* summary,
                              int sizeLimit, bool bounded, int boundWidth, int boundHeight) {
  if (!HasOutputs(settings, image, set, summary)) return 0;
  PrepareImage(settings, &width, &height, image);
  if (!IsPipelineSize(width, height)) return 0;
  auto features = std::make_unique<FeatureSet>();
  const int reliability = RunPipeline(*settings, width, height, image, *features);
  FilterDetectionsImpl(set, *features, bounded, boundWidth, boundHeight);
  CopyFeatureRecords(*features, set, summary);
  if (sizeLimit != 0) {
    FitAroundCore(settings, set, summary, sizeLimit);
    CompactMinutiaeSet(set);
  }
  summary->quality = static_cast<uint8_t>(SimpleQuality(*set, reliability));
  if (reliability >= ReliabilityLimit(settings->successRule)) return 0;
  return set->count >= RequiredMinutiae(settings->successRule) ? 1 : 0;
}

}  // namespace

int ScoreRamp(int value, int lo, int hi) {
  if (value >= hi) return 20;
  if (value > lo) return (value - lo) * 20 / (hi - lo);
  return 0;
}

int MapBlockQuality(int score) {
  if (score < 50) return (80 * score + 25) / 50;
  if (score == 50) return 80;
  return std::min(100, 100 + (20 * std::min(score, 100) - 1975) / 50);
}

int CountForegroundBlocks(const MinutiaeSet& set) {
  int count = 0;
  for (int by = 0; by < set.gridH; ++by) {
    for (int bx = 0; bx < set.gridW; ++bx) {
      if (set.blockMap[by][bx] != kNoBlockOrientation) ++count;
    }
  }
  return count;
}

void FilterDetections(MinutiaeSet* set, const FeatureSet& features, int width, int height) {
  FilterDetectionsImpl(set, features, true, width, height);
}

void FilterDetectionsNoBounds(MinutiaeSet* set, const FeatureSet& features) {
  FilterDetectionsImpl(set, features, false, 0, 0);
}

int ExtractFeatures(ExtractionSettings* settings, int width, int height, RowImage image,
                    int scale, MinutiaeSet* set, ExtractionSummary* summary, int sizeLimit,
                    int qualityType, PipelineWorkImages* work) {
  if (!HasOutputs(settings, image, set, summary)) return 0;
  PrepareImage(settings, &width, &height, image);
  if (!PassesSizeCheck(width, height, scale)) return 0;

  // The scaled copy the pipeline works on (the image itself at scale 100).
  RowImage scaled = image;
  if (scale == kDoublingScale) {
    scaled = AllocRowImage(2 * width, 2 * height);
    if (scaled != nullptr) UpsampleDouble(width, height, image, scaled);
    width *= 2;
    height *= 2;
  } else if (scale != kNativeScale) {
    const int num = scale * settings->workingDpi / 100;
    if (num <= 0 || !ResampleBilinearAlloc(image, width, height, num, &scaled, &width, &height,
                                           settings->workingDpi)) {
      scaled = nullptr;
    }
  }
  // Rounding in the scaling can still leave the pipeline's bounds.
  if (scaled == nullptr || !IsPipelineSize(width, height)) {
    if (scaled != image) FreeRowImage(scaled);
    return 0;
  }

  PipelineWorkImages ownImages;
  PipelineWorkImages& images = work != nullptr ? *work : ownImages;
  if (!images.features) images.features = std::make_unique<FeatureSet>();
  FeatureSet* const features = images.features.get();
  int reliability;
  if (qualityType == kQualitySingleScale) {
    reliability = RunPipelineSingleScale(*settings, width, height, scaled, *features);
    FilterDetectionsNoBounds(set, *features);
  } else {
    reliability = RunPipeline(*settings, width, height, scaled, *features, images);
    FilterDetections(set, *features, width, height);
  }
  if (scale == kDoublingScale) DownsampleHalf(width, height, scaled, image);
  if (scaled != image) FreeRowImage(scaled);

  CopyFeatureRecords(*features, set, summary);
  if (settings->workingDpi != kReferenceDpi) ConvertToOutputResolution(settings, set, summary);
  FitToSizeLimit(settings, set, summary, sizeLimit);
  WriteQuality(*set, summary, reliability, qualityType);
  return set->count >= RequiredMinutiae(settings->successRule) ? 1 : 0;
}

int ExtractFeaturesSingleScale(ExtractionSettings* settings, int width, int height,
                               RowImage image, int scale, MinutiaeSet* set,
                               ExtractionSummary* summary, int sizeLimit) {
  return ExtractFeatures(settings, width, height, image, scale, set, summary, sizeLimit,
                         kQualitySingleScale);
}

int ExtractFeaturesSimple(ExtractionSettings* settings, int width, int height, RowImage image,
                          MinutiaeSet* set, ExtractionSummary* summary, int sizeLimit) {
  return ExtractFeaturesSimpleImpl(settings, width, height, image, set, summary, sizeLimit,
                                   false, 0, 0);
}

int ExtractFeaturesSimpleBounded(ExtractionSettings* settings, int width, int height,
                                 RowImage image, MinutiaeSet* set, ExtractionSummary* summary,
                                 int sizeLimit, int boundWidth, int boundHeight) {
  return ExtractFeaturesSimpleImpl(settings, width, height, image, set, summary, sizeLimit, true,
                                   boundWidth, boundHeight);
}

}  // namespace tqe
