// The images and block maps the quality detector works on: the padded
// six-bit grey image, the binary image, and the grid of 8-by-8 blocks whose
// last column and row are aligned with the image's right and bottom edge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "module/nfiq/nfiq_detector_parameters.h"

namespace tqe::nfiq {

// The grey image shifted to six bits (0..63) inside a frame of grey 128 (32
// in six bits). The frame is kPad wide, wider on the right and bottom of an
// image smaller than a direction window so every window stays inside.
struct PaddedImage {
  int width = 0;  // of the image inside the frame
  int height = 0;
  int stride = 0;  // bytes per padded row
  std::vector<uint8_t> pixels;
  // Offset of image pixel (x, y); x and y may reach into the frame.
  ptrdiff_t Offset(int x, int y) const {
    return static_cast<ptrdiff_t>(y + kPad) * stride + (x + kPad);
  }
  uint8_t At(int x, int y) const { return pixels[static_cast<size_t>(Offset(x, y))]; }
};

PaddedImage MakePaddedImage(const uint8_t* image, int width, int height);

// Binary image: 1 black (ridge), 0 white, width * height bytes.
struct BinaryImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  uint8_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  void Set(int x, int y, uint8_t v) { pixels[static_cast<size_t>(y) * width + x] = v; }
};

// The block maps, mw by mh blocks in rows.
struct BlockMaps {
  int width = 0;                     // mw = ceil(image width / 8)
  int height = 0;                    // mh
  std::vector<int> direction;        // 0..15, kInvalidDirection where none
  std::vector<uint8_t> lowContrast;  // 1 where flagged
  std::vector<uint8_t> lowFlow;
  std::vector<uint8_t> highCurvature;

  bool Inside(int bx, int by) const { return bx >= 0 && by >= 0 && bx < width && by < height; }
  size_t Index(int bx, int by) const { return static_cast<size_t>(by) * width + bx; }
  int Direction(int bx, int by) const { return direction[Index(bx, by)]; }
};

BlockMaps MakeBlockMaps(int imageWidth, int imageHeight);

// Origin of block b on an axis of the given length: 8b, the last block
// ending at the image edge.
inline int BlockOrigin(int b, int length) {
  const int origin = b * kBlockSide;
  return origin + kBlockSide > length ? length - kBlockSide : origin;
}

// Block of pixel v on an axis of the given length, as the blocks are laid
// out: a pixel in the overlap of the last two blocks belongs to the last.
inline int PixelBlock(int v, int length) {
  const int last = (length + kBlockSide - 1) / kBlockSide - 1;
  return length % kBlockSide != 0 && v >= length - kBlockSide ? last : v / kBlockSide;
}

}  // namespace tqe::nfiq
