/*
 * Turns 8-bit grey pixels into the bytes of an image file, held in memory. The lower-cased
 * extension of the path picks the encoding: BMP and PNG share one wrapper around the library's
 * buffer encoders, while PGM is put together directly. IsGreyOutputName and EncodeGreyImage each
 * hold their own list of the three extensions, so a new format has to go into both.
 */
#include "tools/image_writers.h"

#include <algorithm>
#include <cctype>

#include "tqextractor.h"

namespace tqe::tools {

namespace fs = std::filesystem;

namespace {

std::string LowerExtension(const fs::path& path) {
  std::string ext = path.extension().string();
  // tolower is undefined for negative values, so each byte is taken as unsigned char first.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// Encodes through one of the library's buffer encoders, whose output fits
// the room of an 8-bit bitmap of the image.
using LibraryEncoder = int (*)(TQE_HANDLE, const unsigned char*, int, int, unsigned char*, int*);

bool EncodeWithLibrary(LibraryEncoder encode, std::span<const std::uint8_t> pixels, int width,
                       int height, std::vector<std::uint8_t>* out, std::string* error) {
  TQE_HANDLE handle = nullptr;
  if (TQE_Create(&handle) != TQE_OK) {
    *error = "out of memory";
    return false;
  }
  // The encoder is told no capacity, so the buffer needs its full room before the call; it is cut
  // to the reported size afterwards.
  out->resize(TQE_BMP_IMAGE_SIZE(static_cast<size_t>(width), static_cast<size_t>(height)));
  int size = 0;
  const int status = encode(handle, pixels.data(), width, height, out->data(), &size);
  // Deleted before the status is looked at, so that both outcomes release the handle.
  TQE_Delete(handle);
  if (status != TQE_OK) {
    *error = "the encoder failed";
    return false;
  }
  out->resize(static_cast<size_t>(size));
  return true;
}

}  // namespace

bool IsGreyOutputName(const fs::path& path) {
  const std::string ext = LowerExtension(path);
  return ext == ".pgm" || ext == ".bmp" || ext == ".png";
}

bool EncodeGreyImage(const fs::path& path, std::span<const std::uint8_t> pixels, int width,
                     int height, std::vector<std::uint8_t>* out, std::string* error) {
  const std::string ext = LowerExtension(path);
  if (ext == ".bmp") {
    return EncodeWithLibrary(TQE_GetImageBufferToBMPImageBuffer, pixels, width, height, out, error);
  }
  if (ext == ".png") {
    return EncodeWithLibrary(TQE_GetImageBufferToPNGImageBuffer, pixels, width, height, out, error);
  }
  if (ext == ".pgm") {
    // A 300 by 400 image gets a 15-byte header, "P5\n300 400\n255\n", and 120015 bytes in all.
    const std::string header = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    out->assign(header.begin(), header.end());
    out->insert(out->end(), pixels.begin(), pixels.end());
    return true;
  }
  *error = "unknown output format \"" + ext + "\" (use .pgm, .bmp or .png)";
  return false;
}

}  // namespace tqe::tools
