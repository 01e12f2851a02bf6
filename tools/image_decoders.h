// The decoders behind LoadGreyImage, one per format, and the pixel rules
// they share. Each fills image (pixels, size, stored resolution) or gives
// false with the reason in *error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "tools/image_reader.h"

namespace tqe::tools {

bool DecodePgm(std::span<const std::uint8_t> bytes, GreyImage* image, std::string* error);
bool DecodePng(std::span<const std::uint8_t> bytes, GreyImage* image, std::string* error);
bool DecodeJpeg(std::span<const std::uint8_t> bytes, GreyImage* image, std::string* error);
bool DecodeTiff(const std::filesystem::path& path, GreyImage* image, std::string* error);

// A colour becomes grey as the library's BMP reader makes it: the mean of
// its three components, rounded down.
inline std::uint8_t GreyOfRgb(unsigned r, unsigned g, unsigned b) {
  return static_cast<std::uint8_t>((r + g + b) / 3);
}

// A sample of 0 to maxValue scaled to 0 to 255, rounded to the nearest.
inline unsigned ScaleToByte(unsigned value, unsigned maxValue) {
  return maxValue == 255 ? value : (value * 255u + maxValue / 2) / maxValue;
}

// Whether width by height is a size the readers accept; else the reason.
bool IsAcceptedSize(std::int64_t width, std::int64_t height, std::string* error);

}  // namespace tqe::tools
