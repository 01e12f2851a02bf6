// WSQ from a file: the file loader gives the decoder's image for streams of
// up to 1024 by 1024 pixels, width and height 0 with no pixels written for
// a stream that does not decode, and nothing written for a larger image.
#include "fuzz/fuzz_support.h"
#include "module/wsq/wsq_codec.h"

using namespace tqe;
using namespace tqe::fuzz;

namespace {
constexpr int kFileLoaderMaxSide = 1024;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CanaryBuffer image(static_cast<std::size_t>(kFileLoaderMaxSide) * kFileLoaderMaxSide);
  static TempFile file(".wsq");
  int width = kCanaryInt;
  int height = kCanaryInt;
  const int status = TQE_LoadImageFromWSQFile(file.Write(data, size), image.data(), &width, &height);
  wsq::GreyImage decoded;
  const bool ok = wsq::DecodeWsq(data, size, decoded);
  if (!ok) {
    TQE_FUZZ_CHECK(status == TQE_ERROR && width == 0 && height == 0);
    TQE_FUZZ_CHECK(image.UntouchedFrom(0));
    return 0;
  }
  if (decoded.width > kFileLoaderMaxSide || decoded.height > kFileLoaderMaxSide) {
    TQE_FUZZ_CHECK(status == TQE_ERROR && width == kCanaryInt && height == kCanaryInt);
    TQE_FUZZ_CHECK(image.UntouchedFrom(0));
    return 0;
  }
  const std::size_t pixels = static_cast<std::size_t>(decoded.width) * decoded.height;
  TQE_FUZZ_CHECK(status == TQE_OK);
  TQE_FUZZ_CHECK(width == decoded.width && height == decoded.height);
  TQE_FUZZ_CHECK(std::memcmp(image.data(), decoded.pixels.data(), pixels) == 0);
  TQE_FUZZ_CHECK(image.UntouchedFrom(pixels));
  image.Reset(pixels);
  return 0;
}
