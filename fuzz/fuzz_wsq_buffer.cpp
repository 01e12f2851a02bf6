// WSQ from memory: the public loader agrees with the codec's decoder on
// every stream, writes exactly width * height pixels on success and leaves
// image, width and height untouched on failure.
#include "fuzz/fuzz_support.h"
#include "module/wsq/wsq_codec.h"

using namespace tqe;
using namespace tqe::fuzz;

namespace {
// Decoded images larger than this are compared through the decoder only;
// the loader would need a caller's buffer of their size on every run.
constexpr std::size_t kLargestLoadedImage = std::size_t{4} << 20;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > static_cast<std::size_t>(INT32_MAX)) return 0;
  wsq::GreyImage decoded;
  const bool ok = wsq::DecodeWsq(data, size, decoded);
  const std::size_t pixels = ok ? static_cast<std::size_t>(decoded.width) * decoded.height : 0;
  if (ok) {
    TQE_FUZZ_CHECK(decoded.width >= 1 && decoded.height >= 1);
    TQE_FUZZ_CHECK(decoded.pixels.size() == pixels);
    if (pixels > kLargestLoadedImage) return 0;
  } else {
    TQE_FUZZ_CHECK(decoded.width == 0 && decoded.height == 0 && decoded.pixels.empty());
  }
  CanaryBuffer image(pixels);
  int width = kCanaryInt;
  int height = kCanaryInt;
  const int status =
      TQE_LoadImageFromWSQBuffer(data, static_cast<int>(size), image.data(), &width, &height);
  if (!ok) {
    TQE_FUZZ_CHECK(status == TQE_ERROR);
    TQE_FUZZ_CHECK(width == kCanaryInt && height == kCanaryInt);
    TQE_FUZZ_CHECK(image.UntouchedFrom(0));
    return 0;
  }
  TQE_FUZZ_CHECK(status == TQE_OK);
  TQE_FUZZ_CHECK(width == decoded.width && height == decoded.height);
  TQE_FUZZ_CHECK(std::memcmp(image.data(), decoded.pixels.data(), pixels) == 0);
  TQE_FUZZ_CHECK(image.UntouchedFrom(pixels));
  return 0;
}
