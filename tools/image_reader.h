// Fingerprint images in from files of every format the programs read, as
// 8-bit grey pixels: BMP and WSQ through the library's own readers, PGM,
// PNG, JPEG and TIFF through their usual libraries. The format is told by
// the file's first bytes, not its name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace tqe::tools {

enum class ImageFormat { kUnknown, kBmp, kWsq, kPgm, kPng, kJpeg, kTiff };

// A grey image: width * height bytes, rows top to bottom without padding.
struct GreyImage {
  std::vector<std::uint8_t> pixels;
  int width = 0;
  int height = 0;
  int storedDpi = 0;  // the resolution the file stores, 0 when it stores none
  ImageFormat format = ImageFormat::kUnknown;
};

// Largest image any reader accepts, in pixels.
inline constexpr std::int64_t kMaxImagePixels = std::int64_t{1} << 26;

// The format whose signature starts bytes.
ImageFormat DetectImageFormat(std::span<const std::uint8_t> bytes);
const char* FormatName(ImageFormat format);

// Whether the file name ends in an extension of a format the readers take.
bool HasImageExtension(const std::filesystem::path& path);

// Loads the image at path. false, with the reason in *error (a missing file,
// a folder, an empty or truncated file, a corrupt image, a format the
// readers do not take, an image too large), when it cannot.
bool LoadGreyImage(const std::filesystem::path& path, GreyImage* image, std::string* error);

// The resolution an image is processed at: the option's when given (above
// 0), else the stored one when it is plausible for a fingerprint scan (250
// to 1000 dpi; programs often store 0, 72 or 96, which mean nothing here),
// else 500.
struct Resolution {
  int dpi;
  const char* source;  // "option", "file" or "default"
};
Resolution ChooseResolution(int storedDpi, int optionDpi);

// Dots per inch from a density in dots per metre, rounded.
int DotsPerInchFromMetre(double perMetre);

}  // namespace tqe::tools
