// The matcher library's template readers: the first byte picks a view (its
// value minus 1, so that 0 asks for every view where a call allows it), the
// rest is a template. Every call answers with one of its statuses and leaves
// its outputs empty on failure; a prepared template matches itself and is
// searched for with scores from 0 to 9999; each conversion
// fits its buffer and is read back.
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "include/tqematcher.h"

using namespace tqe::fuzz;

namespace {

bool IsTemplateStatus(int status) {
  return status == TQM_OK || status == TQM_ERR_BAD_TEMPLATE || status == TQM_ERR_NO_SUCH_VIEW ||
         status == TQM_ERR_INVALID_PARAMETERS;
}

TQM_HANDLE ProcessMatcher() {
  static TQM_HANDLE handle = [] {
    TQM_HANDLE h = nullptr;
    TQE_FUZZ_CHECK(TQM_Create(&h) == TQM_OK);
    return h;
  }();
  return handle;
}

// A dense template matched against itself is the matcher's slowest case: one
// match, and one search in the mode the view byte picks.
void CheckPrepared(TQM_TEMPLATE prepared, int mode) {
  TQM_HANDLE handle = ProcessMatcher();
  int score = -1;
  TQE_FUZZ_CHECK(TQM_Match(handle, prepared, prepared, &score) == TQM_OK);
  TQE_FUZZ_CHECK(score >= 0 && score <= 9999);
  int indices[2] = {-1, -1}, scores[2] = {-1, -1}, found = 0;
  TQE_FUZZ_CHECK(TQM_SetParameter(handle, TQM_PARAM_SEARCH_MODE, mode) == TQM_OK);
  TQE_FUZZ_CHECK(TQM_Search(handle, prepared, &prepared, 1, 2, indices, scores, &found) == TQM_OK);
  TQE_FUZZ_CHECK(found == 1 && indices[0] == 0 && indices[1] == -1);
  TQE_FUZZ_CHECK(scores[0] >= 0 && scores[0] <= 9999);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputReader input(data, size);
  const int view = input.Byte() - 1;
  const unsigned char* bytes = input.rest();
  const int length = static_cast<int>(input.rest_size());

  int format = -1, views = -1;
  const int detected = TQM_DetectFormat(bytes, length, &format);
  TQE_FUZZ_CHECK(detected == TQM_OK ? format >= 1 && format <= 7 : format == TQM_FORMAT_UNKNOWN);
  const int counted = TQM_GetViewCount(bytes, length, &views);
  TQE_FUZZ_CHECK(IsTemplateStatus(counted));
  TQE_FUZZ_CHECK(counted == TQM_OK ? views >= 1 : views == 0);

  TQM_TEMPLATE prepared = nullptr;
  const int status = TQM_PrepareTemplate(bytes, length, view, &prepared);
  TQE_FUZZ_CHECK(IsTemplateStatus(status));
  TQE_FUZZ_CHECK((status == TQM_OK) == (prepared != nullptr));
  if (status == TQM_OK) TQE_FUZZ_CHECK(counted == TQM_OK && view < views);
  if (prepared) {
    CheckPrepared(prepared, (view + 1) % (TQM_SEARCH_CACHED_REDUCED + 1));
    TQM_DeleteTemplate(prepared);
  }

  for (int to = TQM_FORMAT_ANSI2004; to <= TQM_FORMAT_ISO2011; ++to) {
    CanaryBuffer out(TQM_MAX_CONVERTED_BYTES);
    int written = -1;
    const int converted = TQM_ConvertTemplate(bytes, length, view, to, out.data(),
                                              static_cast<int>(out.size()), &written);
    TQE_FUZZ_CHECK(IsTemplateStatus(converted) || converted == TQM_ERR_CONVERSION_FAILED);
    if (converted != TQM_OK) {
      TQE_FUZZ_CHECK(written == 0 && out.UntouchedFrom(0));
      continue;
    }
    TQE_FUZZ_CHECK(written >= 1 && out.UntouchedFrom(static_cast<std::size_t>(written)));
    TQM_TEMPLATE again = nullptr;
    if (TQM_PrepareTemplate(out.data(), written, 0, &again) == TQM_OK) TQM_DeleteTemplate(again);
  }
  return 0;
}
