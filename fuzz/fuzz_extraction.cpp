// Extraction and the quality score on arbitrary pixels, at any mode,
// template type, size limit and resolution: statuses are the documented
// ones, nothing is written past the size limit, a failed extraction writes
// no template, the quality values lie in their ranges, and every template
// written reads back into the handle.
#include <vector>

#include "fuzz/fuzz_support.h"

using namespace tqe::fuzz;

namespace {

constexpr int kMaxSide = 192;
constexpr int kTypes[] = {TQE_TEMPLATE_NATIVE, TQE_TEMPLATE_ISO19794_2, TQE_TEMPLATE_ANSI378};

bool IsPositionStatus(int status) {
  return status == TQE_ERR_CORE_NOT_DETECTED ||
         (status <= TQE_ERR_MOVE_FINGER_LEFT && status >= TQE_ERR_MOVE_FINGER_LEFT_BOTTOM);
}

void CheckQualityScore(TQE_HANDLE handle, const std::vector<std::uint8_t>& image, int width,
                       int height) {
  int score = kCanaryInt;
  int custom = kCanaryInt;
  TQE_FUZZ_CHECK(TQE_GetQualityScoreEx(handle, image.data(), width, height, &score, &custom) ==
                 TQE_OK);
  TQE_FUZZ_CHECK(score == 20 || score == 40 || score == 60 || score == 80 || score == 100);
  TQE_FUZZ_CHECK(custom >= 0 && custom <= 100);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputReader in(data, size);
  const int mode = TQE_MODE_1001 + in.Byte() % 12;
  const int type = kTypes[in.Byte() % 3];
  const int sizeLimit = 256 + 32 * (in.Byte() % 25);
  const int positionCheck = in.Byte() & 1;
  const int dpi = 250 + 2 * in.Byte();
  const int width = in.U16() % kMaxSide + 1;
  const int height = in.U16() % kMaxSide + 1;
  if (in.rest_size() == 0) return 0;
  // The pixels: the rest of the input, repeated to fill the image.
  std::vector<std::uint8_t> image(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = in.rest()[i % in.rest_size()];

  const TQE_HANDLE handle = ProcessHandle();
  TQE_FUZZ_CHECK(TQE_SetMode(handle, mode) == TQE_OK);
  TQE_FUZZ_CHECK(TQE_SetTemplateType(handle, type) == TQE_OK);
  TQE_FUZZ_CHECK(TQE_SetParameter(handle, TQE_PARAM_SIZE_LIMIT, &sizeLimit) == TQE_OK);
  TQE_FUZZ_CHECK(TQE_SetParameter(handle, TQE_PARAM_POSITION_CHECK, &positionCheck) == TQE_OK);

  CanaryBuffer templ(static_cast<std::size_t>(sizeLimit));
  int templSize = kCanaryInt;
  int quality = kCanaryInt;
  const int status =
      TQE_ExtractEx(handle, image.data(), width, height, dpi, templ.data(), &templSize, &quality);
  TQE_FUZZ_CHECK(quality == kCanaryInt || (quality >= 0 && quality <= 100));
  if (status == TQE_ERR_EXTRACTION_FAILED || status == TQE_ERROR) {
    TQE_FUZZ_CHECK(templSize == kCanaryInt && templ.UntouchedFrom(0));
  } else {
    TQE_FUZZ_CHECK(status == TQE_OK || (positionCheck && IsPositionStatus(status)));
    TQE_FUZZ_CHECK(quality != kCanaryInt);
    TQE_FUZZ_CHECK(templSize >= 1 && templSize <= sizeLimit);
    TQE_FUZZ_CHECK(templ.UntouchedFrom(static_cast<std::size_t>(sizeLimit)));
    int count = kCanaryInt;
    TQE_FUZZ_CHECK(TQE_GetFeatureNumber(handle, templ.data(), templSize, &count) == TQE_OK);
    TQE_FUZZ_CHECK(count >= 0 && count <= 255);
  }
  CheckQualityScore(handle, image, width, height);
  return 0;
}
