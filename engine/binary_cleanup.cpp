#include "engine/binary_cleanup.h"

#include <algorithm>

#include "engine/saved_rows.h"

namespace tqe {

void MajoritySmooth(int width, int height, RowImage image) {
  if (width <= 0 || height <= 0) return;
  SavedRows saved(width, 3);
  for (int y = 1; y + 1 < height; ++y) {
    saved.SaveThrough(y + 1, image);
    const uint8_t* above = saved.Row(y - 1);
    const uint8_t* row = saved.Row(y);
    const uint8_t* below = saved.Row(y + 1);
    uint8_t* out = image[y];
    for (int x = 1; x + 1 < width; ++x) {
      const int sum = above[x - 1] + above[x] + above[x + 1] + row[x - 1] + row[x] + row[x + 1] +
                      below[x - 1] + below[x] + below[x + 1];
      out[x] = sum >= 1152 ? 255 : 0;
    }
  }
  std::fill_n(image[0], width, 255);
  std::fill_n(image[height - 1], width, 255);
  for (int y = 0; y < height; ++y) {
    image[y][0] = 255;
    image[y][width - 1] = 255;
  }
}

void ApplyBackgroundValue(int width, int height, RowImage image, RowImage codes, uint8_t value) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* code = codes[y];
    uint8_t* out = image[y];
    // Every pixel is written (with its own value in the foreground), so that
    // the row vectorises.
    for (int x = 0; x < width; ++x) {
      out[x] = (code[x] & kOrientationBackgroundBit) ? value : out[x];
    }
  }
}

void ApplyBackgroundMask(int width, int height, RowImage image, RowImage codes) {
  ApplyBackgroundValue(width, height, image, codes, 255);
}

}  // namespace tqe
