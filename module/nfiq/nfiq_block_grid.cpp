#include "module/nfiq/nfiq_block_grid.h"

#include <algorithm>

namespace tqe::nfiq {

PaddedImage MakePaddedImage(const uint8_t* image, int width, int height) {
  PaddedImage padded;
  padded.width = width;
  padded.height = height;
  // Room for a whole direction window and its rotation on either side.
  const int right = kPad + std::max(0, kWindowSide + 1 - width);
  const int bottom = kPad + std::max(0, kWindowSide + 1 - height);
  padded.stride = kPad + width + right;
  padded.pixels.assign(static_cast<size_t>(padded.stride) * (kPad + height + bottom),
                       kPadGrey >> 2);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = image + static_cast<size_t>(y) * width;
    uint8_t* out = &padded.pixels[static_cast<size_t>(padded.Offset(0, y))];
    for (int x = 0; x < width; ++x) out[x] = row[x] >> 2;
  }
  return padded;
}

BlockMaps MakeBlockMaps(int imageWidth, int imageHeight) {
  BlockMaps maps;
  maps.width = (imageWidth + kBlockSide - 1) / kBlockSide;
  maps.height = (imageHeight + kBlockSide - 1) / kBlockSide;
  const size_t n = static_cast<size_t>(maps.width) * maps.height;
  maps.direction.assign(n, kInvalidDirection);
  maps.lowContrast.assign(n, 0);
  maps.lowFlow.assign(n, 0);
  maps.highCurvature.assign(n, 0);
  return maps;
}

}  // namespace tqe::nfiq
