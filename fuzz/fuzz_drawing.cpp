// Drawing a template's minutiae (and the input as a grey image) on a
// surface that lies inside a larger canvas: nothing outside the surface is
// ever touched, every pixel drawn has a zero top byte, and a template that
// cannot be read draws nothing.
#include <vector>

#include "fuzz/fuzz_support.h"

using namespace tqe::fuzz;

namespace {

constexpr std::uint32_t kCanaryPixel = 0xA5A5A5A5;
// Canvas pixels around the surface; the surface's stride spans the canvas row.
constexpr int kGuard = 3;
// Room for the longest template any header can announce; the drawing export
// is given no size, so the caller's buffer holds all of it.
constexpr std::size_t kTemplateRoom = std::size_t{1} << 17;

struct Canvas {
  Canvas(int width, int height)
      : stride(width + 2 * kGuard), rows(height + 2 * kGuard),
        pixels(static_cast<std::size_t>(stride) * rows, kCanaryPixel),
        surface{pixels.data() + kGuard * stride + kGuard, width, height, stride} {}

  bool InsideSurface(int x, int y) const {
    return x >= kGuard && x < kGuard + surface.width && y >= kGuard && y < kGuard + surface.height;
  }
  // Pixels outside the surface hold the canary, those inside it the canary
  // or a colour with a zero top byte; with nothingDrawn, all hold the canary.
  void Check(bool nothingDrawn) const {
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < stride; ++x) {
        const std::uint32_t pixel = pixels[static_cast<std::size_t>(y) * stride + x];
        if (pixel == kCanaryPixel) continue;
        TQE_FUZZ_CHECK(!nothingDrawn && InsideSurface(x, y) && (pixel >> 24) == 0);
      }
    }
  }

  int stride;
  int rows;
  std::vector<std::uint32_t> pixels;
  TQE_Surface surface;
};

// A coordinate anywhere from near the surface to beyond the accepted range.
int Coordinate(InputReader& in, int shift) {
  const int value = static_cast<std::int16_t>(in.U16());
  return static_cast<int>(static_cast<std::int64_t>(value) << shift);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputReader in(data, size);
  const int imageWidth = in.U16() - 1;
  const int imageHeight = in.U16() - 1;
  Canvas canvas(in.Byte() % 64 + 1, in.Byte() % 64 + 1);
  const int shift = in.Byte() % 17;
  const int left = Coordinate(in, shift);
  const int top = Coordinate(in, shift);
  const int right = Coordinate(in, shift);
  const int bottom = Coordinate(in, shift);

  static std::vector<std::uint8_t> templ(kTemplateRoom);
  std::fill(templ.begin(), templ.end(), 0);
  std::copy(in.rest(), in.rest() + std::min(in.rest_size(), kTemplateRoom), templ.begin());
  const int status = TQE_DrawTemplate(templ.data(), imageWidth, imageHeight, &canvas.surface, left,
                                      top, right, bottom);
  TQE_FUZZ_CHECK(status == TQE_OK || status == TQE_ERROR || status == TQE_ERR_INVALID_PARAMETERS);
  canvas.Check(status != TQE_OK);

  // The same rectangle filled with the bytes after the parameters as an
  // image of up to 64 by 64 pixels.
  if (in.rest_size() == 0) return 0;
  const int width = std::max(1, imageWidth % 65);
  const int height = static_cast<int>(std::min<std::size_t>(in.rest_size() / width, 64));
  if (height < 1) return 0;
  Canvas imageCanvas(canvas.surface.width, canvas.surface.height);
  const int imageStatus = TQE_DrawImage(in.rest(), width, height, &imageCanvas.surface, left, top,
                                        right, bottom);
  TQE_FUZZ_CHECK(imageStatus == TQE_OK || imageStatus == TQE_ERR_INVALID_PARAMETERS);
  imageCanvas.Check(imageStatus != TQE_OK);
  return 0;
}
