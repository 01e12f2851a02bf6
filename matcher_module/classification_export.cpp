// The pattern class of a fingerprint image: the engine's extraction at the
// default settings gives the singular points, the block orientations and the
// binary ridge image that the classifier reads.
#include "engine/feature_extraction.h"
#include "engine/settings.h"
#include "include/tqematcher.h"
#include "include/tqextractor.h"
#include "matcher/pattern_classifier.h"
#include "matcher_module/export_guard.h"
#include "module/extraction_exports.h"

using namespace tqe;

namespace {

constexpr int kLeastSide = 34, kMostSide = 2048;
constexpr int kLeastDpi = 250, kMostDpi = 1000;
// The extraction at the image's own scale, untrimmed, so that the ridge image
// and the singular points share one frame.
constexpr int kExtractionScale = 100;
// A delta far from the core counts as offside to the left of it.
constexpr int kDeltaSideLeft = 0;

// Owns a minutiae set, its summary and a row image.
struct ExtractionBuffers {
  MinutiaeSet* set = nullptr;
  ExtractionSummary* summary = nullptr;
  RowImage working = nullptr;
  ~ExtractionBuffers() {
    if (set) DestroyMinutiaeSet(set, summary);
    FreeRowImage(working);
  }
};

int Classify(const unsigned char* image, int width, int height, int resolution,
             int* patternClass) {
  ExtractionSettings settings{};
  SetDefaultSettings(&settings);
  ExtractionBuffers buffers;
  int w = 0, h = 0;
  if (ResampleToWorkingResolution(settings, TQE_MODE_1007, image, width, height, resolution,
                                  &buffers.working, &w, &h) != TQE_OK) {
    return TQM_ERR_EXTRACTION_FAILED;
  }
  if (!CreateMinutiaeSet(&buffers.set, &buffers.summary)) return TQM_ERR_OUT_OF_MEMORY;
  if (ExtractFeatures(&settings, w, h, buffers.working, kExtractionScale, buffers.set,
                      buffers.summary, 0, kQualityBlocks) != 1) {
    return TQM_ERR_EXTRACTION_FAILED;
  }
  PatternClass result = PatternClass::None;
  const int classified =
      ClassifyPattern(buffers.set, buffers.summary, buffers.working, kBlockSide * buffers.set->gridW,
                      kBlockSide * buffers.set->gridH, kDeltaSideLeft, &result);
  *patternClass = static_cast<int>(result);
  return classified == 1 ? TQM_OK : TQM_ERR_NOT_CLASSIFIED;
}

}  // namespace

TQM_API(int) TQM_ClassifyImage(const unsigned char* image, int width, int height, int resolution,
                               int* patternClass) {
  if (!patternClass) return TQM_ERR_INVALID_PARAMETERS;
  *patternClass = TQM_CLASS_NONE;
  if (!image || width < kLeastSide || width > kMostSide || height < kLeastSide ||
      height > kMostSide || resolution < kLeastDpi || resolution > kMostDpi) {
    return TQM_ERR_INVALID_PARAMETERS;
  }
  return GuardExport([&] { return Classify(image, width, height, resolution, patternClass); });
}
