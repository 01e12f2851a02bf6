// The template functions of the matcher library: format detection, views,
// preparation for matching and conversion between the formats.
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "include/tqematcher.h"
#include "matcher_module/export_guard.h"
#include "matcher_module/prepared_template.h"
#include "templates/converter/template_converter.h"

using namespace tqe;

namespace {

// The tag letters and header byte of native templates the conversion writes:
// those of templates extracted in the default scanner mode.
constexpr uint16_t kNativeTag = 'Q' << 8 | 'T';
constexpr uint8_t kNativeHeaderHigh = 0;

}  // namespace

TQM_API(int) TQM_DetectFormat(const unsigned char* data, int size, int* format) {
  if (!format) return TQM_ERR_INVALID_PARAMETERS;
  *format = TQM_FORMAT_UNKNOWN;
  if (!data || size < 1) return TQM_ERR_INVALID_PARAMETERS;
  if (size > TQM_MAX_TEMPLATE_BYTES) return TQM_ERR_BAD_TEMPLATE;
  return GuardExport([&] {
    *format = DetectTemplateFormat(std::span<const uint8_t>(data, static_cast<size_t>(size)));
    return *format == TQM_FORMAT_UNKNOWN ? TQM_ERR_BAD_TEMPLATE : TQM_OK;
  });
}

TQM_API(int) TQM_GetViewCount(const unsigned char* data, int size, int* views) {
  if (!views) return TQM_ERR_INVALID_PARAMETERS;
  *views = 0;
  return GuardExport([&] {
    std::unique_ptr<MultiViewMinutiaeRecord> record;
    const int status = ImportCallerTemplate(data, size, &record);
    if (status == TQM_OK) *views = static_cast<int>(record->views.size());
    return status;
  });
}

TQM_API(int) TQM_PrepareTemplate(const unsigned char* data, int size, int view,
                                 TQM_TEMPLATE* prepared) {
  if (!prepared) return TQM_ERR_INVALID_PARAMETERS;
  *prepared = nullptr;
  return GuardExport([&] {
    std::unique_ptr<MultiViewMinutiaeRecord> record;
    int status = ImportCallerTemplate(data, size, &record);
    if (status != TQM_OK) return status;
    if (view < 0) return TQM_ERR_NO_SUCH_VIEW;
    status = SelectView(record.get(), view);
    if (status != TQM_OK) return status;
    std::unique_ptr<TQM_PreparedTemplate> result = PrepareFirstView(*record);
    if (!result) return TQM_ERR_OUT_OF_MEMORY;
    *prepared = result.release();
    return TQM_OK;
  });
}

TQM_API(int) TQM_DeleteTemplate(TQM_TEMPLATE prepared) {
  if (!prepared) return TQM_ERR_INVALID_PARAMETERS;
  delete prepared;
  return TQM_OK;
}

TQM_API(int) TQM_GetTemplateInfo(TQM_TEMPLATE prepared, int* format, int* minutiae) {
  if (!prepared) return TQM_ERR_INVALID_PARAMETERS;
  if (format) *format = prepared->format;
  if (minutiae) *minutiae = prepared->set.count;
  return TQM_OK;
}

TQM_API(int) TQM_ConvertTemplate(const unsigned char* data, int size, int view, int format,
                                 unsigned char* output, int capacity, int* written) {
  if (!written) return TQM_ERR_INVALID_PARAMETERS;
  *written = 0;
  if (!output || capacity < 0 || format < TQM_FORMAT_ANSI2004 || format > TQM_FORMAT_ISO2011)
    return TQM_ERR_INVALID_PARAMETERS;
  return GuardExport([&] {
    std::unique_ptr<MultiViewMinutiaeRecord> record;
    int status = ImportCallerTemplate(data, size, &record);
    if (status != TQM_OK) return status;
    status = SelectView(record.get(), view);
    if (status != TQM_OK) return status;
    const std::vector<uint8_t> converted =
        ExportTemplate(*record, format, kNativeTag, kNativeHeaderHigh);
    if (converted.empty()) return TQM_ERR_CONVERSION_FAILED;
    if (converted.size() > static_cast<size_t>(capacity)) return TQM_ERROR;
    std::memcpy(output, converted.data(), converted.size());
    *written = static_cast<int>(converted.size());
    return TQM_OK;
  });
}
