// The record behind a prepared template, and the reading of one view of a
// template of any converter format.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "engine/records.h"
#include "templates/converter/multi_view_record.h"

struct TQM_PreparedTemplate {
  TQM_PreparedTemplate() = default;
  ~TQM_PreparedTemplate();
  TQM_PreparedTemplate(const TQM_PreparedTemplate&) = delete;
  TQM_PreparedTemplate& operator=(const TQM_PreparedTemplate&) = delete;

  tqe::MinutiaeSet set{};  // at 500 dpi, with the view's block map
  bool hasBlockMap = false;  // the view carried one; else the grid only covers the minutiae
  int format = 0;            // the TQM_FORMAT_ it was read from
};

namespace tqe {

// Checks the caller's template bytes and imports them: TQM_OK with the
// record, TQM_ERR_INVALID_PARAMETERS for a null pointer or a size below 1,
// TQM_ERR_BAD_TEMPLATE for more than TQM_MAX_TEMPLATE_BYTES or bytes of no
// format that read.
int ImportCallerTemplate(const unsigned char* data, int size,
                         std::unique_ptr<MultiViewMinutiaeRecord>* record);

// Leaves only view number view in the record (view -1 keeps them all):
// TQM_OK, or TQM_ERR_NO_SUCH_VIEW.
int SelectView(MultiViewMinutiaeRecord* record, int view);

// The minutiae of the record's first view in a new prepared template, or
// null when memory runs out.
std::unique_ptr<TQM_PreparedTemplate> PrepareFirstView(const MultiViewMinutiaeRecord& record);

}  // namespace tqe
