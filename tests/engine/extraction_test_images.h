// Real fingerprint images for the pipeline and extraction tests, and a drawing
// of extracted minutiae over an image written as a BMP file for inspection.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/records.h"
#include "module/bmp_codec.h"

namespace tqe::test_images {

// A grey image, rows top to bottom without padding; empty when not loaded.
struct GreyPixels {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;

  bool empty() const { return pixels.empty(); }
  uint8_t* row(int y) { return pixels.data() + static_cast<size_t>(y) * width; }
};

inline GreyPixels LoadBmp(const std::string& path) {
  GreyPixels image;
  std::vector<uint8_t> buffer(static_cast<size_t>(kBmpFileMaxWidth) * kBmpFileMaxHeight);
  if (ReadBmpFileToGray(path.c_str(), &image.width, &image.height, buffer.data()) != 1) {
    return {};
  }
  buffer.resize(static_cast<size_t>(image.width) * image.height);
  image.pixels = std::move(buffer);
  return image;
}

inline GreyPixels LoadRaw(const std::string& path, int width, int height) {
  GreyPixels image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height)};
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  const size_t read = std::fread(image.pixels.data(), 1, image.pixels.size(), file);
  std::fclose(file);
  return read == image.pixels.size() ? image : GreyPixels{};
}

// The image turned by degrees about its centre and moved by (dx, dy), with
// bilinear sampling; uncovered pixels are white.
inline GreyPixels Rotated(const GreyPixels& image, double degrees, double dx, double dy) {
  GreyPixels out{image.width, image.height, std::vector<uint8_t>(image.pixels.size(), 255)};
  const double c = std::cos(degrees * M_PI / 180), s = std::sin(degrees * M_PI / 180);
  const double cx = image.width / 2.0, cy = image.height / 2.0;
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      const double u = x - cx - dx, v = y - cy - dy;
      const double sx = c * u + s * v + cx, sy = -s * u + c * v + cy;
      const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
      if (x0 < 0 || y0 < 0 || x0 + 1 >= image.width || y0 + 1 >= image.height) continue;
      const double fx = sx - x0, fy = sy - y0;
      const auto at = [&](int px, int py) {
        return image.pixels[static_cast<size_t>(py) * image.width + px];
      };
      const double top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
      const double bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
      out.row(y)[x] = static_cast<uint8_t>(top * (1 - fy) + bottom * fy + 0.5);
    }
  return out;
}

// The image without its first left columns and top rows.
inline GreyPixels Cropped(const GreyPixels& image, int left, int top) {
  GreyPixels out{image.width - left, image.height - top, {}};
  for (int y = top; y < image.height; ++y)
    out.pixels.insert(out.pixels.end(),
                      image.pixels.begin() + static_cast<long>(y) * image.width + left,
                      image.pixels.begin() + static_cast<long>(y + 1) * image.width);
  return out;
}

// A RowImage copy of the pixels that frees itself.
class RowCopy {
 public:
  explicit RowCopy(const GreyPixels& image)
      : width_(image.width), height_(image.height), rows_(AllocRowImage(width_, height_)) {
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) rows_[y][x] = image.pixels[static_cast<size_t>(y) * width_ + x];
    }
  }
  RowCopy(const RowCopy&) = delete;
  RowCopy& operator=(const RowCopy&) = delete;
  ~RowCopy() { FreeRowImage(rows_); }

  RowImage get() const { return rows_; }

  // The first width by height pixels as a GreyPixels image.
  GreyPixels Pixels(int width, int height) const {
    GreyPixels image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height)};
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) image.row(y)[x] = rows_[y][x];
    return image;
  }

 private:
  int width_;
  int height_;
  RowImage rows_;
};

// The image with the minutiae drawn on it, at (x + offsetX, y + offsetY), in
// the grey level ink: each ending a square and each bifurcation a diamond,
// with a short stroke along the minutia's angle.
inline bool WriteMinutiaeDrawing(const std::string& path, GreyPixels image,
                                 const MinutiaeSet& set, int offsetX, int offsetY, uint8_t ink) {
  auto plot = [&](int x, int y) {
    if (x >= 0 && y >= 0 && x < image.width && y < image.height) image.row(y)[x] = ink;
  };
  static const int kCos10[24] = {10, 10, 9, 7, 5, 3, 0, -3, -5, -7, -9, -10,
                                 -10, -10, -9, -7, -5, -3, 0, 3, 5, 7, 9, 10};
  for (int i = 0; i < set.count; ++i) {
    const int cx = set.x[i] + offsetX;
    const int cy = set.y[i] + offsetY;
    for (int d = -3; d <= 3; ++d) {
      if (set.type[i] == 0) {
        plot(cx + d, cy - 3), plot(cx + d, cy + 3), plot(cx - 3, cy + d), plot(cx + 3, cy + d);
      } else {
        const int e = 3 - (d < 0 ? -d : d);
        plot(cx + d, cy - e), plot(cx + d, cy + e);
      }
    }
    // Stroke of 10 pixels along the angle (counter-clockwise, y up), in
    // 15-degree steps.
    const int step = ((set.angle[i] + 7) / 15) % 24;
    const int dx = kCos10[step];
    const int dy = -kCos10[(step + 18) % 24];
    for (int t = 4; t <= 10; ++t) plot(cx + dx * t / 10, cy + dy * t / 10);
  }
  std::vector<uint8_t> bmp(GrayBmpImage::EncodedSize(image.width, image.height));
  int size = 0;
  if (bmp.empty() ||
      WriteGrayBmpToBuffer(image.pixels.data(), image.width, image.height, bmp.data(), &size) != 1) {
    return false;
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bmp.data(), 1, size, file) == static_cast<size_t>(size);
  return std::fclose(file) == 0 && written;
}

}  // namespace tqe::test_images
