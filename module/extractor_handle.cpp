#include "module/extractor_handle.h"

#include <new>

namespace tqe {
namespace {

int CreateHandle(TQE_HANDLE* out) {
    if (!out) return TQE_ERR_INVALID_PARAMETERS;
    *out = nullptr;
    auto* h = new (std::nothrow) ExtractorHandle;
    if (!h) return TQE_ERROR;
    TQE_SetMode(ToHandle(h), TQE_MODE_1007);
    if (!CreateMinutiaeSet(&h->minutiae, &h->summary)) {
        delete h;
        return TQE_ERROR;
    }
    h->positionCheck = 0;
    h->sizeLimit = kDefaultSizeLimit;
    h->isoTemplateFlag = 0;
    h->templateType = TQE_TEMPLATE_NATIVE;
    h->qualityMethod = 1;
    h->contrastGate = 1;
    h->cipher.Init();
    *out = ToHandle(h);
    return TQE_OK;
}

}  // namespace
}  // namespace tqe

extern "C" {

TQE_API(int) TQE_Create(TQE_HANDLE* handle) {
    return tqe::CreateHandle(handle);
}

TQE_API(int) TQE_CreateEx(TQE_HANDLE* handle, const char* /*text: accepted, not used*/) {
    return tqe::CreateHandle(handle);
}

TQE_API(int) TQE_Delete(TQE_HANDLE handle) {
    tqe::ExtractorHandle* h = tqe::FromHandle(handle);
    if (!h) return TQE_ERR_INVALID_PARAMETERS;
    tqe::DestroyMinutiaeSet(h->minutiae, h->summary);
    delete h;
    return TQE_OK;
}

}  // extern "C"
