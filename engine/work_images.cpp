#include "engine/work_images.h"

#include <new>

namespace tqe {

RowImage ReusableRowImage::Get(int width, int height) {
  if (width < 0 || height <= 0) return nullptr;
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (bytes > pixelCapacity_ || (bytes == 0 && !pixels_)) {
    // Zero-filled like a new image, so that a first use reads as one would.
    pixels_.reset(new (std::nothrow) uint8_t[bytes == 0 ? 1 : bytes]());
    pixelCapacity_ = pixels_ ? bytes : 0;
    if (!pixels_) return nullptr;
  }
  if (static_cast<size_t>(height) > rowCapacity_) {
    rows_.reset(new (std::nothrow) uint8_t*[static_cast<size_t>(height)]);
    rowCapacity_ = rows_ ? static_cast<size_t>(height) : 0;
    if (!rows_) return nullptr;
  }
  for (int y = 0; y < height; ++y) rows_[y] = pixels_.get() + static_cast<size_t>(y) * width;
  return rows_.get();
}

}  // namespace tqe
