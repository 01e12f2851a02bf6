// Extraction of a template from a caller's image, and the reading of a
// template back into the handle.
#include "module/extraction_exports.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>

#include "engine/feature_extraction.h"
#include "engine/resampling.h"
#include "module/extractor_handle.h"
#include "module/image_quality.h"
#include "templates/ansi_minutiae_record.h"
#include "templates/iso_minutiae_record.h"
#include "templates/native_template.h"

namespace tqe {
namespace {

// Finger quality written into ANSI INCITS 378 records.
constexpr int kAnsiFingerQuality = 60;
// ExtractFeatures at the image's own scale, with the block-based quality.
constexpr int kExtractionScale = 100;

}  // namespace

std::int64_t ScaleToResolution(int size, int toDpi, int fromDpi, int mode) {
    const std::int64_t enlargement = mode == TQE_MODE_1002 ? kEnlargement1002 : 100;
    return toDpi * enlargement * size / (static_cast<std::int64_t>(fromDpi) * 100);
}

int ResampleToWorkingResolution(const ExtractionSettings& settings, int mode, const std::uint8_t* image,
                                int width, int height, int dpi, RowImage* working, int* workingWidth,
                                int* workingHeight, ReusableRowImage* storage) {
    *working = nullptr;
    *workingWidth = *workingHeight = 0;
    const int dpiOut = settings.workingDpi;
    const std::int64_t w = ScaleToResolution(width, dpiOut, dpi, mode);
    const std::int64_t h = ScaleToResolution(height, dpiOut, dpi, mode);
    // An image without pixels has no contrast.
    if (w <= 0 || h <= 0) return TQE_ERR_EXTRACTION_FAILED;
    // Refused before anything is allocated, so that a low resolution cannot
    // turn a small image into a huge one.
    if (w > kMaxWorkingSide || h > kMaxWorkingSide) return TQE_ERROR;
    // The ratio of source to working pixels; in mode 1002 both sides carry
    // the enlargement in hundredths.
    const bool enlarge = mode == TQE_MODE_1002;
    const std::int64_t num = enlarge ? std::int64_t{dpi} * 100 : dpi;
    const std::int64_t den = enlarge ? std::int64_t{dpiOut} * kEnlargement1002 : dpiOut;
    constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();
    if (num > kIntMax || den > kIntMax) return TQE_ERROR;
    RowImage resampled = storage ? storage->Get(static_cast<int>(w), static_cast<int>(h))
                                 : AllocRowImage(static_cast<int>(w), static_cast<int>(h));
    if (!resampled) return TQE_ERROR;
    ResampleBilinear(image, width, height, static_cast<int>(num), resampled, static_cast<int>(w),
                     static_cast<int>(h), static_cast<int>(den));
    *working = resampled;
    *workingWidth = static_cast<int>(w);
    *workingHeight = static_cast<int>(h);
    return TQE_OK;
}

namespace {

// The grey-level histogram of the image. Four partial histograms, filled in
// turn, keep runs of one level (the background) from waiting on one counter;
// they are added up before any of them could overflow.
void CountLevels(RowImage image, int width, int height, std::int64_t counts[256]) {
    std::uint32_t partial[4][256] = {};
    std::int64_t pending = 0;
    auto addPartial = [&] {
        for (int v = 0; v < 256; ++v) {
            counts[v] += std::int64_t{partial[0][v]} + partial[1][v] + partial[2][v] + partial[3][v];
        }
        std::fill_n(&partial[0][0], 4 * 256, 0u);
        pending = 0;
    };
    for (int y = 0; y < height; ++y) {
        if (pending + width > std::numeric_limits<std::uint32_t>::max()) addPartial();
        const std::uint8_t* row = image[y];
        int x = 0;
        for (; x + 4 <= width; x += 4) {
            ++partial[0][row[x]];
            ++partial[1][row[x + 1]];
            ++partial[2][row[x + 2]];
            ++partial[3][row[x + 3]];
        }
        for (; x < width; ++x) ++partial[0][row[x]];
        pending += width;
    }
    addPartial();
}

}  // namespace

bool PassesContrastGate(RowImage image, int width, int height, bool dominantLevelRule) {
    if (!image || width <= 0 || height <= 0) return false;
    std::int64_t counts[256] = {};
    CountLevels(image, width, height, counts);
    int frequentLevels = 0;
    std::int64_t largest = 0;
    for (std::int64_t count : counts) {
        if (count > 10) ++frequentLevels;
        largest = std::max(largest, count);
    }
    const float dominantLimit = 0.8f * static_cast<float>(width) * static_cast<float>(height);
    return frequentLevels >= 5 && (!dominantLevelRule || static_cast<float>(largest) <= dominantLimit);
}

int CombinedQuality(int estimate, int extractionQuality) {
    return std::max(0, estimate - 2 * std::max(0, 80 - extractionQuality));
}

int FingerPositionStatus(const SingularPointList& points, int cropX, int cropY, int frameWidth,
                         int frameHeight) {
    std::int64_t sumX = 0, sumY = 0;
    int cores = 0;
    const int count = std::clamp<int>(points.count, 0, kMaxSingularPoints);
    for (int i = 0; i < count; ++i) {
        if (points.type[i] != 1) continue;
        sumX += points.x[i] + cropX;
        sumY += points.y[i] + cropY;
        ++cores;
    }
    if (cores == 0) return TQE_ERR_CORE_NOT_DETECTED;
    const std::int64_t mx = sumX / cores, my = sumY / cores;
    // 0 left quarter, 1 middle half, 2 right quarter; likewise top to bottom.
    const int column = mx < frameWidth / 4 ? 0 : mx <= 3 * static_cast<std::int64_t>(frameWidth) / 4 ? 1 : 2;
    const int row = my < frameHeight / 4 ? 0 : my <= 3 * static_cast<std::int64_t>(frameHeight) / 4 ? 1 : 2;
    // The hint points away from the quarter the core lies in.
    static constexpr int kStatus[3][3] = {
        // core left: move right (-bottom, -, -top)
        {TQE_ERR_MOVE_FINGER_RIGHT_BOTTOM, TQE_ERR_MOVE_FINGER_RIGHT, TQE_ERR_MOVE_FINGER_RIGHT_TOP},
        // core in the middle column
        {TQE_ERR_MOVE_FINGER_BOTTOM, TQE_OK, TQE_ERR_MOVE_FINGER_TOP},
        // core right: move left
        {TQE_ERR_MOVE_FINGER_LEFT_BOTTOM, TQE_ERR_MOVE_FINGER_LEFT, TQE_ERR_MOVE_FINGER_LEFT_TOP},
    };
    return kStatus[column][row];
}

int WriteHandleTemplate(ExtractorHandle* h, int frameWidth, int frameHeight, std::uint8_t* out) {
    const std::span<std::uint8_t> bytes(out, static_cast<std::size_t>(h->sizeLimit));
    const int edgeScore = h->summary->edgeScore;
    switch (h->templateType) {
        case TQE_TEMPLATE_ISO19794_2:
            return WriteIsoRecord(&h->settings, h->minutiae, edgeScore, bytes, nullptr, frameWidth, frameHeight,
                                  h->settings.outputDpi);
        case TQE_TEMPLATE_ANSI378:
            return WriteAnsiRecord(h->minutiae, edgeScore, h->settings.cropX, h->settings.cropY, bytes, nullptr,
                                   frameWidth, frameHeight, 0, 0, kAnsiFingerQuality);
        default:
            WriteNativeTemplate(&h->settings, h->minutiae, edgeScore, bytes);
            return static_cast<std::uint16_t>(NativeTemplateSize(bytes));
    }
}

namespace {

// Reads a template of the handle's type into its minutiae set and EdgeScore.
int ReadHandleTemplate(ExtractorHandle* h, std::span<const std::uint8_t> bytes) {
    std::uint8_t* edgeScore = &h->summary->edgeScore;
    switch (h->templateType) {
        case TQE_TEMPLATE_ISO19794_2:
            return ReadIsoRecord(h->minutiae, edgeScore, bytes);
        case TQE_TEMPLATE_ANSI378:
            return ReadAnsiRecord(bytes, h->minutiae, edgeScore);
        default:
            return ReadNativeTemplate(h->minutiae, edgeScore, bytes);
    }
}

int Extract(TQE_HANDLE handle, const unsigned char* image, int width, int height, int dpi,
            unsigned char* templ, int* size, int* quality) {
    ExtractorHandle* h = FromHandle(handle);
    if (!h) return TQE_ERR_INVALID_PARAMETERS;
    if (!image) return TQE_ERROR;
    if (!templ || !quality || width <= 0 || height <= 0 || dpi <= 0) return TQE_ERR_INVALID_PARAMETERS;
    if (h->mode < TQE_MODE_1001 || h->mode > TQE_MODE_1012) return TQE_ERROR;

    RowImage working = nullptr;
    int w = 0, ht = 0;
    const int resampled = ResampleToWorkingResolution(h->settings, h->mode, image, width, height, dpi, &working,
                                                      &w, &ht, &h->work.resampled);
    if (resampled != TQE_OK) return resampled;
    if (!PassesContrastGate(working, w, ht, h->contrastGate != 0)) return TQE_ERR_EXTRACTION_FAILED;
    // The estimate reads the image before the engine changes it.
    const bool estimate = h->qualityMethod == 1;
    const int imageQuality = estimate ? EstimateImageQuality(working[0], w, ht) : 0;
    const int ok = ExtractFeatures(&h->settings, w, ht, working, kExtractionScale, h->minutiae, h->summary,
                                   h->sizeLimit, kQualityBlocks, &h->work.pipeline);
    const int extractionQuality = h->summary->quality;
    *quality = estimate ? CombinedQuality(imageQuality, extractionQuality) : extractionQuality;
    if (!ok) return TQE_ERR_EXTRACTION_FAILED;

    // The results lie in the caller's image brought to the output resolution
    // (and enlarged in mode 1002); the position check and the record headers
    // measure the image in that frame, which at 500 dpi outside mode 1002 is
    // the caller's own.
    const int out = h->settings.outputDpi;
    const int frameWidth = static_cast<int>(ScaleToResolution(width, out, dpi, h->mode));
    const int frameHeight = static_cast<int>(ScaleToResolution(height, out, dpi, h->mode));
    const int status = h->positionCheck
                           ? FingerPositionStatus(h->summary->singularPoints, h->settings.cropX,
                                                  h->settings.cropY, frameWidth, frameHeight)
                           : TQE_OK;
    const int length = WriteHandleTemplate(h, frameWidth, frameHeight, templ);
    if (size) *size = length;
    return status;
}

int GetFeatureNumber(TQE_HANDLE handle, const unsigned char* templ, int size, int* count) {
    ExtractorHandle* h = FromHandle(handle);
    if (!h || !templ || !count) return TQE_ERR_INVALID_PARAMETERS;
    if (size < 0) return TQE_ERROR;
    if (ReadHandleTemplate(h, std::span(templ, static_cast<std::size_t>(size))) != TQE_OK) return TQE_ERROR;
    *count = h->minutiae->count;
    return TQE_OK;
}

}  // namespace
}  // namespace tqe

extern "C" {

TQE_API(int) TQE_ExtractEx(TQE_HANDLE handle, const unsigned char* image, int width, int height,
                           int dpi, unsigned char* templ, int* size, int* quality) {
    return tqe::Extract(handle, image, width, height, dpi, templ, size, quality);
}

TQE_API(int) TQE_Extract(TQE_HANDLE handle, const unsigned char* image, int width, int height, int dpi,
                         unsigned char* templ, int* size, int* quality) {
    return TQE_ExtractEx(handle, image, width, height, dpi, templ, size, quality);
}

TQE_API(int) TQE_GetFeatureNumber(TQE_HANDLE handle, const unsigned char* templ, int size, int* count) {
    return tqe::GetFeatureNumber(handle, templ, size, count);
}

}  // extern "C"
