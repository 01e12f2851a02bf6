// The engine's top-level extraction: from a grey image at the working
// resolution to the minutiae set and summary of one finger, with the quality
// value and the success decision; and the helpers that pick the minutiae
// worth keeping and score the result.
#pragma once

#include <cstdint>

#include "engine/records.h"
#include "engine/settings.h"
#include "engine/work_images.h"

namespace tqe {

// Quality formulas (and pipelines) selected by ExtractFeatures' qualityType.
inline constexpr int kQualitySingleScale = 0;  // single-scale pipeline, simple formula
inline constexpr int kQualityBlocks = 3;       // block-based formula of the extraction export

// Equalises (when the settings ask for it) and crops the image, checks the
// cropped size (34 to 1024 a side after scaling), scales it by 100 / scale
// (50 doubles it), runs the pipeline, keeps the foreground minutiae that are
// not crowded, converts the results to the output resolution, trims the
// feature area to sizeLimit (0: no trimming) and writes the quality value.
// The image is changed in place and holds the binary ridge image afterwards.
// Returns 1 when the set holds as many minutiae as the success rule asks,
// else 0. A failed size check leaves set and summary as they were. With work
// images given, the main pipeline runs in them (see work_images.h).
int ExtractFeatures(ExtractionSettings* settings, int width, int height, RowImage image,
                    int scale, MinutiaeSet* set, ExtractionSummary* summary, int sizeLimit,
                    int qualityType, PipelineWorkImages* work = nullptr);

// ExtractFeatures with quality type 0.
int ExtractFeaturesSingleScale(ExtractionSettings* settings, int width, int height,
                               RowImage image, int scale, MinutiaeSet* set,
                               ExtractionSummary* summary, int sizeLimit);

// The reduced top level: equalisation, crop, pipeline, the minutiae kept
// without a test against the image bounds, trimming, the simple quality
// formula, and a success rule that also rejects unreliable images. No scaling
// and no conversion to the output resolution.
int ExtractFeaturesSimple(ExtractionSettings* settings, int width, int height, RowImage image,
                          MinutiaeSet* set, ExtractionSummary* summary, int sizeLimit);

// ExtractFeaturesSimple keeping only minutiae inside boundWidth by boundHeight.
int ExtractFeaturesSimpleBounded(ExtractionSettings* settings, int width, int height,
                                 RowImage image, MinutiaeSet* set, ExtractionSummary* summary,
                                 int sizeLimit, int boundWidth, int boundHeight);

// Copies into set, in order, the minutiae of the feature set that lie inside
// width by height and its block grid, in a block with a defined orientation,
// and that have fewer than two other such minutiae closer than 7 pixels.
void FilterDetections(MinutiaeSet* set, const FeatureSet& features, int width, int height);
// FilterDetections without the test against width and height.
void FilterDetectionsNoBounds(MinutiaeSet* set, const FeatureSet& features);

// 0 up to lo, rising linearly (truncated) to 20 at hi.
int ScoreRamp(int value, int lo, int hi);

// The last step of the block-based quality: a score 0..100 mapped so that 50
// gives 80 (below 50 linearly from 0, above it toward 100, reached at 97).
int MapBlockQuality(int score);

// Entries other than 255 in the set's gridW by gridH block map (127 counts).
int CountForegroundBlocks(const MinutiaeSet& set);

}  // namespace tqe
