// The texts of the matcher library's status codes.
#include <cstring>

#include "include/tqematcher.h"

namespace {

struct StatusText {
  int code;
  const char* text;
};

constexpr StatusText kTexts[] = {
    {TQM_OK, "OK"},
    {TQM_ERROR, "ERROR"},
    {TQM_ERR_OUT_OF_MEMORY, "ERROR: Out of memory"},
    {TQM_ERR_INVALID_PARAMETERS, "ERROR: Invalid parameters"},
    {TQM_ERR_EXTRACTION_FAILED, "ERROR: Extraction failed"},
    {TQM_ERR_BAD_TEMPLATE, "ERROR: Not a readable template"},
    {TQM_ERR_NO_SUCH_VIEW, "ERROR: No such view in the template"},
    {TQM_ERR_CONVERSION_FAILED, "ERROR: Conversion failed"},
    {TQM_ERR_NOT_CLASSIFIED, "ERROR: Pattern not classified"},
};
static_assert(sizeof "ERROR: No such view in the template" <= TQM_STATUS_TEXT_BYTES);

}  // namespace

TQM_API(int) TQM_GetErrorString(int code, char* text) {
  if (!text) return TQM_ERR_INVALID_PARAMETERS;
  for (const StatusText& entry : kTexts) {
    if (entry.code == code) {
      std::strcpy(text, entry.text);
      return TQM_OK;
    }
  }
  std::strcpy(text, "Undefined status");
  return TQM_ERROR;
}
