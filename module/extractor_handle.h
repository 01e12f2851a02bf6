// The record behind the caller's handle: the scanner mode, the engine's
// settings, the minutiae and summary of the last extraction or template read,
// the parameters and the template cipher.
#pragma once

#include <cstdint>

#include "engine/records.h"
#include "engine/settings.h"
#include "templates/template_cipher.h"
#include "tqextractor.h"

namespace tqe {

inline constexpr int kDefaultSizeLimit = 384;
inline constexpr int kMinSizeLimit = 256;
inline constexpr int kMaxSizeLimit = 1024;
inline constexpr int kSizeLimitStep = 32;

struct ExtractorHandle {
    std::int32_t mode = TQE_MODE_1007;
    ExtractionSettings settings{};
    MinutiaeSet* minutiae = nullptr;
    ExtractionSummary* summary = nullptr;
    std::int32_t positionCheck = 0;
    std::int32_t sizeLimit = kDefaultSizeLimit;
    std::int32_t isoTemplateFlag = 0;
    std::int32_t templateType = TQE_TEMPLATE_NATIVE;
    TemplateCipher cipher;
    std::int32_t qualityMethod = 1;
    std::int32_t contrastGate = 1;  // 0: the gate keeps only its grey-level count
};

// The record behind a caller's handle (null for a null handle), and back.
inline ExtractorHandle* FromHandle(TQE_HANDLE handle) {
    return reinterpret_cast<ExtractorHandle*>(handle);
}
inline TQE_HANDLE ToHandle(ExtractorHandle* handle) {
    return reinterpret_cast<TQE_HANDLE>(handle);
}

}  // namespace tqe
