// The extraction pipeline: the driver that turns a cropped grey image at the
// working resolution into a FeatureSet by running the engine's stages in a
// fixed order with fixed radii and limits, and its variants that combine the
// same stages otherwise or stop early.
//
// Every routine needs a width and height of 34 to 1024 (the radius-16 window
// filters keep 2 * 16 + 2 rows and the block grid holds at most 64 by 64
// blocks); BinarizeFingerprintImage needs a height of at least 52. A size
// outside these bounds, or a failed allocation of the work images, gives an
// empty result and a reliability of 255 instead of a run.
#pragma once

#include <cstdint>

#include "engine/records.h"
#include "engine/settings.h"
#include "engine/work_images.h"

namespace tqe {

inline constexpr int kPipelineMinSide = 34;
inline constexpr int kPipelineMaxSide = 1024;

// The image becomes the smoothed binary ridge image (ridge 0, background 255)
// with every background pixel 255; every field of the result is written:
// minutiae in the working frame, singular points in pixels, the edge score and
// the block map of the floor grid. Returns the mean foreground reliability.
uint8_t RunPipeline(const ExtractionSettings& settings, int width, int height, RowImage image,
                    FeatureSet& result);
// RunPipeline in work images kept by the caller from one call to the next.
uint8_t RunPipeline(const ExtractionSettings& settings, int width, int height, RowImage image,
                    FeatureSet& result, PipelineWorkImages& work);

// RunPipeline with a single-scale block estimate on the floor grid and the
// pixel orientation estimated without border scaling.
uint8_t RunPipelineSingleScale(const ExtractionSettings& settings, int width, int height,
                               RowImage image, FeatureSet& result);

// RunPipeline with contrast stretching between brightness envelopes and
// minutiae detection that reads ridge widths from the thinning labels.
uint8_t RunPipelineEnvelope(const ExtractionSettings& settings, int width, int height,
                            RowImage image, FeatureSet& result);

// The binary ridge image of the input (left unchanged) into output, with the
// background 255. Returns the mean foreground reliability.
uint8_t BinarizeFingerprintImage(const ExtractionSettings& settings, int width, int height,
                                 RowImage image, RowImage output);

// Writes every block's cleaned orientation code (255 where cleaned away) over
// its 16-by-16 pixels of output, for the blocks of the floor grid; the input
// is left unchanged. Returns 1 (0 when the size is out of bounds).
int BuildBlockOrientationImage(const ExtractionSettings& settings, int width, int height,
                               RowImage image, RowImage output);

// BuildBlockOrientationImage after the envelope contrast stretching, which
// also leaves the upper and lower brightness envelopes in the two images.
int BuildBlockOrientationImageEnvelope(const ExtractionSettings& settings, int width, int height,
                                       RowImage image, RowImage upper, RowImage lower,
                                       RowImage output);

// ---- Building blocks shared by the drivers ----------------------------------

// The fixed radii and limits with which the drivers run the stages.
inline constexpr int kFilterRadius = 16;  // box mean, contrast stretch, segmentation, density
inline constexpr int kPixelOrientationRadius = 12;
inline constexpr int kLocalMeanRadius = 5;  // binarisation without the density map
inline constexpr int kGapSearchRadius = 15;
inline constexpr int kShortBranchLimit = 10;
inline constexpr int kBridgeLimit = 15;
inline constexpr int kEndingSteps = 20;
inline constexpr int kMinEndingSteps = 15;
inline constexpr int kMinBranchSteps = 10;
inline constexpr int kQualityRadius = 10;

// A zero-filled work image that frees itself; release() frees it early.
class ScopedRowImage {
 public:
  ScopedRowImage(int width, int height) : rows_(AllocRowImage(width, height)) {}
  ~ScopedRowImage() { FreeRowImage(rows_); }
  ScopedRowImage(const ScopedRowImage&) = delete;
  ScopedRowImage& operator=(const ScopedRowImage&) = delete;

  RowImage get() const { return rows_; }
  explicit operator bool() const { return rows_ != nullptr; }
  void release() {
    FreeRowImage(rows_);
    rows_ = nullptr;
  }

 private:
  RowImage rows_;
};

// True when both sides lie in kPipelineMinSide..kPipelineMaxSide.
bool IsPipelineSize(int width, int height);

// A FeatureSet without minutiae, singular points or blocks (map all 255).
void ClearFeatureSet(FeatureSet& result);

// 3-by-3 mean of the image, then its contrast stretched between the local
// mean and mean absolute deviation over radius 16, into stretched.
void StretchLocalContrast(int width, int height, RowImage image, RowImage stretched);

// The result's grid (at most 64 by 64) and block map from the first
// gridWidth columns of the first gridHeight rows of codes; 255 elsewhere.
void CopyBlockMapToResult(int gridWidth, int gridHeight, RowImage codes, FeatureSet& result);

// From the grey image smoothed along the pixel orientations to the binary
// ridge image: the first binarisation, the smoothing passes that the settings
// ask for with the second binarisation, and the majority filter. codes holds
// the pixel orientations with the background bit (re-estimated when the
// adaptive passes run); work is overwritten.
void BinarizeRidges(const ExtractionSettings& settings, int width, int height, RowImage image,
                    RowImage codes, RowImage work, const SingularPointList& singularPoints);

// SmoothAlongRidges of the image with the codes, then BinarizeRidges.
void BinarizeSmoothedRidges(const ExtractionSettings& settings, int width, int height,
                            RowImage image, RowImage codes, RowImage work,
                            const SingularPointList& singularPoints);

// From the binary ridge image: its unmasked copy in skeleton is thinned and
// masked, the image itself masked (codes: the background bit). Returns the
// edge score of the unmasked image. thinningWork may be null (see ThinRidges).
uint8_t SkeletonFromRidges(int width, int height, RowImage image, RowImage codes,
                           RowImage skeleton, RowImage thinningWork);

// BinarizeSmoothedRidges and SkeletonFromRidges, with the edge score, run only
// in the window around the foreground that FindRidgeWindow gives, the rest of
// image and skeleton set to 255. False, with image and codes unchanged, when
// there is no such window or its binary image has no moat (see HasWhiteMoat);
// the caller then runs them on the whole image.
bool RunRidgeStagesInWindow(const ExtractionSettings& settings, int width, int height,
                            RowImage image, RowImage codes, RowImage skeleton,
                            const SingularPointList& singularPoints, PipelineWorkImages& work,
                            uint8_t& edgeScore);

// Near the singular blocks of points (block coordinates): combined becomes
// 127 at a squared block distance below 2 and the fine code from before the
// cleaning below 6; farther blocks keep their combined code.
void MixNearSingularPoints(int gridWidth, int gridHeight, const SingularPointList& points,
                           RowImage fineBeforeCleaning, RowImage combined);

// Every pixel takes the code of its 16-pixel block (a ceiling grid of codes).
void ExpandBlockCodes(int width, int height, RowImage blockCodes, RowImage pixelCodes);

// Joins the gaps and cleans the bifurcations of the skeleton (codes: the
// pixel orientations with the background bit), then detects its minutiae into
// result (with the width tests when labels holds the thinning labels), filters
// them (grey: the image for the texture test, or null) and compacts the set.
void FindSkeletonMinutiae(const ExtractionSettings& settings, int width, int height,
                          RowImage skeleton, RowImage codes, RowImage labels, RowImage grey,
                          int minEndingSteps, uint8_t meanReliability, FeatureSet& result);

// When the settings enable the mask output: 255 in settings.maskOutputRows
// where codes has the background bit, 0 elsewhere.
void WriteMaskOutput(const ExtractionSettings& settings, int width, int height, RowImage codes);

}  // namespace tqe
