#include "matcher_module/prepared_template.h"

#include <algorithm>
#include <utility>

#include "include/tqematcher.h"
#include "templates/converter/native_format.h"
#include "templates/converter/template_converter.h"

TQM_PreparedTemplate::~TQM_PreparedTemplate() { tqe::FreeMinutiaeArrays(&set); }

namespace tqe {

int ImportCallerTemplate(const unsigned char* data, int size,
                         std::unique_ptr<MultiViewMinutiaeRecord>* record) {
  if (!data || size < 1) return TQM_ERR_INVALID_PARAMETERS;
  if (size > TQM_MAX_TEMPLATE_BYTES) return TQM_ERR_BAD_TEMPLATE;
  *record = ImportTemplate(std::span<const uint8_t>(data, static_cast<size_t>(size)));
  if (!*record || (*record)->views.empty()) return TQM_ERR_BAD_TEMPLATE;
  return TQM_OK;
}

int SelectView(MultiViewMinutiaeRecord* record, int view) {
  if (view == -1) return TQM_OK;
  if (view < 0 || static_cast<size_t>(view) >= record->views.size()) return TQM_ERR_NO_SUCH_VIEW;
  if (view > 0) std::swap(record->views[0], record->views[static_cast<size_t>(view)]);
  record->views.resize(1);
  return TQM_OK;
}

std::unique_ptr<TQM_PreparedTemplate> PrepareFirstView(const MultiViewMinutiaeRecord& record) {
  auto prepared = std::make_unique<TQM_PreparedTemplate>();
  const int count = std::max<int>(1, static_cast<int>(record.views.front().minutiae.size()));
  if (!InitMinutiaeSet(&prepared->set, std::min(count, kMaxFeatureMinutiae))) return nullptr;
  FillBlockOrientationMap(&prepared->set.blockMap, kNoBlockOrientation);
  uint8_t twoBytes[2] = {};
  if (!MultiViewToMinutiaeSet(&record, &prepared->set, twoBytes)) return nullptr;
  prepared->hasBlockMap = UsableMap(record.views.front());
  prepared->format = record.formatCode;
  return prepared;
}

}  // namespace tqe
