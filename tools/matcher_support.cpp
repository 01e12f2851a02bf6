/*
 * Joins the matcher library to the tools' error strings: a status becomes text, and a template
 * file's bytes become a prepared template, which passes to the caller.
 */
#include "tools/matcher_support.h"

#include <cstdint>
#include <vector>

#include "tools/output_file.h"

namespace tqe::tools {

std::string MatcherStatusText(int status) {
  char text[TQM_STATUS_TEXT_BYTES] = {};
  TQM_GetErrorString(status, text);
  return text;
}

TQM_TEMPLATE PrepareTemplateFile(const std::filesystem::path& path, std::string* error) {
  std::vector<std::uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes, error)) return nullptr;
  if (bytes.size() > TQM_MAX_TEMPLATE_BYTES) {
    *error = "larger than any template";
    return nullptr;
  }
  TQM_TEMPLATE prepared = nullptr;
  // An empty file does not reach the library; it takes the bad-template status and is reported
  // with that text.
  const int status =
      bytes.empty() ? TQM_ERR_BAD_TEMPLATE
                    : TQM_PrepareTemplate(bytes.data(), static_cast<int>(bytes.size()), 0, &prepared);
  if (status != TQM_OK) *error = MatcherStatusText(status);
  return prepared;
}

}  // namespace tqe::tools
