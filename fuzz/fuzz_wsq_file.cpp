// WSQ from a file: the file loader gives the decoder's image for streams of
// up to 1024 by 1024 pixels, width and height 0 with no pixels written for
// a stream that does not decode, and nothing written for a stream whose frame
// declares a larger image. (The loader reads at most 1 MiB of headers and
// 1 MiB beyond 4 bytes per pixel after them, bounds no fuzz input reaches.)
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
  // A stream whose frame declares an image larger than the loader takes is
  // refused before it is decoded.
  int frameWidth = 0;
  int frameHeight = 0;
  const bool framed = wsq::ReadWsqFrameSize(data, size, frameWidth, frameHeight);
  if (framed && (frameWidth > kFileLoaderMaxSide || frameHeight > kFileLoaderMaxSide)) {
    TQE_FUZZ_CHECK(status == TQE_ERROR && width == kCanaryInt && height == kCanaryInt);
    TQE_FUZZ_CHECK(image.UntouchedFrom(0));
    return 0;
  }
  wsq::GreyImage decoded;
  if (!wsq::DecodeWsq(data, size, decoded)) {
    TQE_FUZZ_CHECK(status == TQE_ERROR && width == 0 && height == 0);
    TQE_FUZZ_CHECK(image.UntouchedFrom(0));
    return 0;
  }
  TQE_FUZZ_CHECK(framed && frameWidth == decoded.width && frameHeight == decoded.height);
  const std::size_t pixels = static_cast<std::size_t>(decoded.width) * decoded.height;
  TQE_FUZZ_CHECK(status == TQE_OK);
  TQE_FUZZ_CHECK(width == decoded.width && height == decoded.height);
  TQE_FUZZ_CHECK(std::memcmp(image.data(), decoded.pixels.data(), pixels) == 0);
  TQE_FUZZ_CHECK(image.UntouchedFrom(pixels));
  image.Reset(pixels);
  return 0;
}
