// The parameters of the quality detector: block grid, direction finding, map
// clean-up, binarisation, minutia detection and false-minutia removal. All
// lengths are pixels of a 500 pixels-per-inch image.
#pragma once

namespace tqe::nfiq {

// Padding and grid.
inline constexpr int kPad = 13;  // grey 128 around the image
inline constexpr int kPadGrey = 128;
inline constexpr int kBlockSide = 8;
inline constexpr int kDirectionCount = 16;     // ridge flow, 11.25 degrees per step
inline constexpr int kMinutiaDirections = 32;  // minutia direction, 0 north, clockwise
inline constexpr int kInvalidDirection = -1;

// Direction window and its waves.
inline constexpr int kWindowSide = 24;
inline constexpr int kWindowOffset = 8;  // window origin before the block origin
inline constexpr int kWaveCount = 4;     // waves 1..4 cycles per window
inline constexpr double kMinPower = 100000.0;
inline constexpr double kMinNormalisedPower = 3.8;
inline constexpr double kForkNormalisedPower = 0.75 * kMinNormalisedPower;
inline constexpr double kMaxLowWavePower = 50000000.0;
inline constexpr double kForkShare = 0.7;
inline constexpr int kForkSpread = 2;
inline constexpr double kMinPowerSum = 10.0;

// Low contrast.
inline constexpr int kContrastTail = 58;  // pixels cut at either end of the histogram
inline constexpr int kMinContrast = 5;    // in six-bit grey levels

// Map clean-up.
inline constexpr double kMinAverageStrength = 0.2;
inline constexpr int kMinValidNeighbours = 3;
inline constexpr int kMaxDirectionDeviation = 3;
inline constexpr int kFillNeighbours = 7;
inline constexpr int kLowFlowClosingPasses = 2;
inline constexpr int kMinVorticity = 5;
inline constexpr int kMinCurvature = 5;

// Quality map.
inline constexpr int kQualityEdgeBand = 2;
inline constexpr int kQualityWindowRadius = 2;

// Binarisation.
inline constexpr int kBinarisationGridWidth = 7;
inline constexpr int kBinarisationGridHeight = 9;
inline constexpr int kHoleFillPasses = 3;

// Detection.
inline constexpr int kMaxMinutiaDistance = 10;  // |dx|, |dy| below this are near
inline constexpr int kMaxMinutiaDirectionGap = 4;
inline constexpr int kUpdateTraceSteps = 10;
inline constexpr int kCurvatureHalfContour = 14;
inline constexpr int kCurvatureArm = 7;

// Removal.
inline constexpr int kOpposedDirectionGap = 11;
inline constexpr int kIslandDistance = 16;
inline constexpr int kIslandTraceSteps = 30;
inline constexpr int kHoleTraceSteps = 15;
inline constexpr double kPointingReach = 4.0;
inline constexpr int kNearInvalidMargin = 4;
inline constexpr int kSideHalfContour = 7;
inline constexpr int kHookDistance = 16;
inline constexpr int kHookTraceSteps = 30;
inline constexpr int kOverlapDistance = 8;
inline constexpr int kOverlapNearDistance = 6;
inline constexpr int kOverlapDirectionGap = 8;
inline constexpr int kMaxFreePathChanges = 2;
inline constexpr int kMalformationSteps = 20;
inline constexpr int kMalformationMidStep = 10;
inline constexpr double kMalformationMaxLength = 20.0;
inline constexpr double kMalformationMaxRatio = 2.0;
inline constexpr double kPoreReach = 3.0;
inline constexpr int kPoreSearchSteps = 12;
inline constexpr int kPoreLongTrace = 10;
inline constexpr int kPoreShortTrace = 8;
inline constexpr double kPoreMaxRatio = 2.25;
inline constexpr double kPoreMinSquaredWidth = 0.5;

// Reliability.
inline constexpr double kReliabilityRadiusMm = 11.0 / 19.69;
inline constexpr double kMidGrey = 127.0;
inline constexpr double kFullDeviation = 64.0;

}  // namespace tqe::nfiq
