// The steps of the extraction export that stand on their own: the contrast
// gate on the working image, the quality value reported to the caller, and
// the finger-position hint from the cores.
#pragma once

#include <cstdint>

#include "engine/records.h"
#include "engine/settings.h"
#include "module/extractor_handle.h"

namespace tqe {

// Mode 1002 enlarges the image by this many hundredths beyond the working
// resolution.
inline constexpr int kEnlargement1002 = 108;

// Largest side of the working image. The engine takes a finger area of at
// most 1024 pixels a side; an image four times that each way is mostly
// background, and no caller's image at a sensible resolution comes near.
inline constexpr int kMaxWorkingSide = 4096;

// A length of size pixels at fromDpi brought to toDpi, and in mode 1002
// enlarged by 108 / 100; the division truncates.
std::int64_t ScaleToResolution(int size, int toDpi, int fromDpi, int mode);

// The caller's width by height image at dpi resampled to the working
// resolution of settings (mode 1002 also enlarges it), into a new image
// returned through working with its size (free it with FreeRowImage), or,
// with storage given, into the image that storage keeps.
// TQE_OK; TQE_ERR_EXTRACTION_FAILED, with no image, when it shrinks to
// nothing; TQE_ERROR, at once and with nothing allocated, when it would be
// wider or higher than kMaxWorkingSide, or when it cannot be allocated.
int ResampleToWorkingResolution(const ExtractionSettings& settings, int mode, const std::uint8_t* image,
                                int width, int height, int dpi, RowImage* working, int* workingWidth,
                                int* workingHeight, ReusableRowImage* storage = nullptr);

// False for an image without contrast: fewer than five grey levels that occur
// more than ten times, or (with dominantLevelRule) one level covering more
// than 80 % of the pixels.
bool PassesContrastGate(RowImage image, int width, int height, bool dominantLevelRule = true);

// The reported quality under quality method 1: the image estimate, lowered by
// twice the amount by which the extraction's quality falls short of 80, never
// below 0.
int CombinedQuality(int estimate, int extractionQuality);

// The position-check status for the cores (type 1) among the singular points,
// whose positions are x + cropX, y + cropY in an image of frameWidth by
// frameHeight: TQE_ERR_CORE_NOT_DETECTED without a core, TQE_OK when their
// mean lies in the middle half both ways, else the TQE_ERR_MOVE_FINGER_ status
// that moves the finger toward the middle.
int FingerPositionStatus(const SingularPointList& points, int cropX, int cropY, int frameWidth,
                         int frameHeight);

// Writes the template of the handle's minutiae set in the handle's template
// type (the native format for any type but ISO/IEC 19794-2 and ANSI INCITS
// 378) into out, which holds the handle's size limit, and returns its length.
// The standard records describe an image of frameWidth by frameHeight pixels
// at the output resolution, the frame of the minutiae. The native and ISO
// writers may cut the set to what fits.
int WriteHandleTemplate(ExtractorHandle* handle, int frameWidth, int frameHeight, std::uint8_t* out);

}  // namespace tqe
