// The numbered parameters of a handle and its template type.
#include <algorithm>
#include <cstring>

#include "build_settings.h"
#include "module/extractor_handle.h"

namespace tqe {
namespace {

// Exactly this many bytes are written for the two read-only texts.
constexpr std::size_t kVersionBytes = 18;
constexpr std::size_t kNoticeBytes = 32;
static_assert(sizeof(TQE_VERSION_TEXT) <= kVersionBytes, "TQE_VERSION_TEXT has at most 17 characters");
static_assert(sizeof(TQE_NOTICE_TEXT) <= kNoticeBytes, "TQE_NOTICE_TEXT has at most 31 characters");

// Writes the text and zero-fills the rest of exactly size bytes.
void WriteFixedText(const char* text, std::size_t textBytes, std::size_t size, void* out) {
    auto* bytes = static_cast<char*>(out);
    std::memcpy(bytes, text, textBytes);
    std::memset(bytes + textBytes, 0, size - textBytes);
}

// 256 to 1024, rounded down to a multiple of 32.
std::int32_t ClampSizeLimit(int value) {
    const int clamped = std::clamp(value, kMinSizeLimit, kMaxSizeLimit);
    return clamped / kSizeLimitStep * kSizeLimitStep;
}

}  // namespace
}  // namespace tqe

extern "C" {

TQE_API(int) TQE_SetParameter(TQE_HANDLE handle, int id, const int* value) {
    tqe::ExtractorHandle* h = tqe::FromHandle(handle);
    if (!h || !value) return TQE_ERR_INVALID_PARAMETERS;
    const int v = *value;
    switch (id) {
        case TQE_PARAM_POSITION_CHECK:
            h->positionCheck = v;
            return TQE_OK;
        case TQE_PARAM_SIZE_LIMIT:
            h->sizeLimit = tqe::ClampSizeLimit(v);
            return TQE_OK;
        case TQE_PARAM_ISO_TEMPLATE:
            h->isoTemplateFlag = v != 0;
            if (v != 0) h->templateType = TQE_TEMPLATE_ISO19794_2;
            return TQE_OK;
        case TQE_PARAM_QUALITY_METHOD:
            h->qualityMethod = v;
            return TQE_OK;
        case TQE_PARAM_CONTRAST_GATE:
            if (v != 0 && v != 1) return TQE_ERR_INVALID_PARAMETERS;
            h->contrastGate = v;
            return TQE_OK;
        default:  // unknown, or one of the read-only texts
            return TQE_ERROR;
    }
}

TQE_API(int) TQE_GetParameter(TQE_HANDLE handle, int id, void* value) {
    const tqe::ExtractorHandle* h = tqe::FromHandle(handle);
    if (!h || !value) return TQE_ERR_INVALID_PARAMETERS;
    std::int32_t number;
    switch (id) {
        case TQE_PARAM_VERSION:
            tqe::WriteFixedText(TQE_VERSION_TEXT, sizeof(TQE_VERSION_TEXT), tqe::kVersionBytes, value);
            return TQE_OK;
        case TQE_PARAM_NOTICE:
            tqe::WriteFixedText(TQE_NOTICE_TEXT, sizeof(TQE_NOTICE_TEXT), tqe::kNoticeBytes, value);
            return TQE_OK;
        case TQE_PARAM_POSITION_CHECK: number = h->positionCheck; break;
        case TQE_PARAM_SIZE_LIMIT: number = h->sizeLimit; break;
        case TQE_PARAM_ISO_TEMPLATE: number = h->isoTemplateFlag ? 1 : 0; break;
        case TQE_PARAM_QUALITY_METHOD: number = h->qualityMethod; break;
        case TQE_PARAM_CONTRAST_GATE: number = h->contrastGate; break;
        default:
            return TQE_ERROR;
    }
    // The caller's buffer need not be aligned for an int.
    std::memcpy(value, &number, sizeof number);
    return TQE_OK;
}

TQE_API(int) TQE_SetTemplateType(TQE_HANDLE handle, int type) {
    tqe::ExtractorHandle* h = tqe::FromHandle(handle);
    if (!h) return TQE_ERR_INVALID_PARAMETERS;
    h->templateType = type;
    h->isoTemplateFlag = type == TQE_TEMPLATE_ISO19794_2;
    return TQE_OK;
}

TQE_API(int) TQE_GetTemplateType(TQE_HANDLE handle, int* type) {
    const tqe::ExtractorHandle* h = tqe::FromHandle(handle);
    if (!h || !type) return TQE_ERR_INVALID_PARAMETERS;
    *type = h->templateType;
    return TQE_OK;
}

}  // extern "C"
