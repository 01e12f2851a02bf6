// BMP from a file: as from memory, with the file reader's limits; a file
// holding the bytes of a bitmap that the memory reader accepts gives the
// same pixels.
#include <vector>

#include "fuzz/fuzz_support.h"
#include "module/bmp_codec.h"

using namespace tqe;
using namespace tqe::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CanaryBuffer image(static_cast<std::size_t>(kBmpFileMaxWidth) * kBmpFileMaxHeight);
  static TempFile file(".bmp");
  int width = kCanaryInt;
  int height = kCanaryInt;
  const int status = TQE_LoadImageFromBMPFile(file.Write(data, size), image.data(), &width, &height);
  const std::size_t pixels =
      CheckLoadedImage(status, width, height, image, kBmpFileMaxWidth, kBmpFileMaxHeight);
  if (pixels == 0) return 0;
  if (width <= kBmpBufferMaxWidth && height <= kBmpBufferMaxHeight) {
    std::vector<std::uint8_t> fromMemory(static_cast<std::size_t>(kBmpBufferMaxWidth) *
                                         kBmpBufferMaxHeight);
    int memoryWidth = 0;
    int memoryHeight = 0;
    TQE_FUZZ_CHECK(ReadBmpBufferToGray(data, size, &memoryWidth, &memoryHeight,
                                       fromMemory.data()) == 1);
    TQE_FUZZ_CHECK(memoryWidth == width && memoryHeight == height);
    TQE_FUZZ_CHECK(std::memcmp(fromMemory.data(), image.data(), pixels) == 0);
  }
  image.Reset(pixels);
  return 0;
}
