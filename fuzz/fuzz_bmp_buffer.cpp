// BMP from memory: any bytes give a status, never a crash; a failure leaves
// the image, width and height untouched; a success writes exactly width *
// height pixels within the memory reader's limits.
#include "fuzz/fuzz_support.h"
#include "module/bmp_codec.h"

using namespace tqe;
using namespace tqe::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CanaryBuffer image(static_cast<std::size_t>(kBmpBufferMaxWidth) * kBmpBufferMaxHeight);
  if (size > static_cast<std::size_t>(INT32_MAX)) return 0;
  int width = kCanaryInt;
  int height = kCanaryInt;
  const int status =
      TQE_LoadImageFromBMPBuffer(data, static_cast<int>(size), image.data(), &width, &height);
  const std::size_t pixels =
      CheckLoadedImage(status, width, height, image, kBmpBufferMaxWidth, kBmpBufferMaxHeight);
  image.Reset(pixels);
  return 0;
}
